// Every web and mail address the program shows or opens, in one place.
#pragma once

namespace plenvok::app::site {

inline constexpr wchar_t kProductWebSite[] = L"https://www.example.com/plenvok/";
inline constexpr wchar_t kProductWebSiteText[] = L"www.example.com";
inline constexpr wchar_t kSupportSite[] = L"https://support.example.com/plenvok/";
inline constexpr wchar_t kSupportSiteText[] = L"support.example.com";
inline constexpr wchar_t kInfoMail[] = L"mailto:info@example.com";
inline constexpr wchar_t kInfoMailText[] = L"info@example.com";
inline constexpr wchar_t kSalesMail[] = L"mailto:sales@example.com";
inline constexpr wchar_t kSalesMailText[] = L"sales@example.com";

// Partners shown on the About page.
inline constexpr wchar_t kPartnerArdentVale[] = L"https://ardentvale.example.org/";
inline constexpr wchar_t kPartnerCorvasse[] = L"https://corvasse.example.org/";
inline constexpr wchar_t kPartnerLumenQuarry[] = L"https://lumenquarry.example.org/";

// Trademark pages of the acknowledgements page.
inline constexpr wchar_t kThalvexPage[] = L"https://www.example.com/plenvok/thalvex/";
inline constexpr wchar_t kFenwispPage[] = L"https://www.example.com/plenvok/fenwisp/";
inline constexpr wchar_t kKestrawnPage[] = L"https://www.example.com/";

}  // namespace plenvok::app::site
