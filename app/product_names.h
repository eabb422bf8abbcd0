// The product's names as the program shows them: in captions, in the
// registry key of its settings, in the sheet's title.
#pragma once
#include <windows.h>

#include "common/plenvok_shared.h"

namespace plenvok::app {

inline constexpr wchar_t kCompanyName[] = L"Kestrawn";
inline constexpr wchar_t kProductTitle[] = L"Plenvok\u2122 v" PLENVOK_PRODUCT_VERSION_TEXT;
inline constexpr wchar_t kSheetCaption[] = L"Plenvok\u2122 Binary Delta Patcher " PLENVOK_VERSION_SHORT_TEXT;

}  // namespace plenvok::app
