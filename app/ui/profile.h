// Per-user settings in the registry, laid out as
//   HKEY_CURRENT_USER\Software\<registry key>\<application name>\<section>
// with string and number values. Reads that fail give empty texts; writes report only
// whether they worked.
#pragma once
#include <string>

namespace plenvok::ui {

class Profile {
 public:
  Profile() = default;
  Profile(std::wstring registryKey, std::wstring applicationName);

  const std::wstring& registryKey() const { return registryKey_; }
  const std::wstring& applicationName() const { return applicationName_; }
  bool isSet() const { return !registryKey_.empty(); }

  // Full path of a section below HKEY_CURRENT_USER.
  std::wstring sectionPath(const std::wstring& section) const;

  std::wstring getString(const std::wstring& section, const std::wstring& name) const;
  // The same, but `fallback` when the value does not exist (an empty value is kept).
  std::wstring getString(const std::wstring& section, const std::wstring& name, const std::wstring& fallback) const;
  // A number value (REG_DWORD); `fallback` when it does not exist or is not a number.
  int getInt(const std::wstring& section, const std::wstring& name, int fallback) const;
  bool writeInt(const std::wstring& section, const std::wstring& name, int value) const;
  bool writeString(const std::wstring& section, const std::wstring& name, const std::wstring& value) const;
  bool deleteValue(const std::wstring& section, const std::wstring& name) const;

 private:
  std::wstring registryKey_;
  std::wstring applicationName_;
};

// The profile of the running program; empty until the application sets its key.
Profile& programProfile();

}  // namespace plenvok::ui
