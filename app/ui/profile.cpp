/*
 * Reads and writes per-user registry values under HKEY_CURRENT_USER at the path built by
 * sectionPath, opening the section key for each call and closing it before returning. Every method
 * first checks isSet, so the default-constructed profile from programProfile reads as empty or
 * fallback and refuses writes until it has a registry key. Writes create missing section keys;
 * reads and deletes only open existing ones.
 */
#include "ui/profile.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace plenvok::ui {

Profile::Profile(std::wstring registryKey, std::wstring applicationName)
    : registryKey_(std::move(registryKey)), applicationName_(std::move(applicationName)) {}

// Example: key "Key", application "App" and section "Win" give Software\Key\App\Win.
std::wstring Profile::sectionPath(const std::wstring& section) const {
  return L"Software\\" + registryKey_ + L"\\" + applicationName_ + L"\\" + section;
}

// Two queries: the first, with no buffer, learns the type and the size in bytes; the second reads
// the data. Only REG_SZ and REG_EXPAND_SZ are read, and an expandable value comes back with its
// variables unexpanded. Any other type, an empty value or any failure gives an empty string.
std::wstring Profile::getString(const std::wstring& section, const std::wstring& name) const {
  if (!isSet()) return {};
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, sectionPath(section).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return {};
  std::wstring result;
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
    // One zeroed wchar_t more than the byte count holds, so the text ends in NUL even when the
    // stored value lacks one; example: 10 bytes give a 6-element buffer.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
        ERROR_SUCCESS)
      result = buffer.data();  // stops at the first NUL whether or not the value has one
  }
  RegCloseKey(key);
  return result;
}

// Only checks that a string value exists, then reads it with the two-argument overload, so an
// existing empty value returns empty rather than fallback; a value of another type gives fallback.
std::wstring Profile::getString(const std::wstring& section, const std::wstring& name,
                               const std::wstring& fallback) const {
  if (!isSet()) return fallback;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, sectionPath(section).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return fallback;
  DWORD type = 0;
  const bool exists = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
                      (type == REG_SZ || type == REG_EXPAND_SZ);
  RegCloseKey(key);
  return exists ? getString(section, name) : fallback;
}

// RRF_RT_REG_DWORD makes RegGetValueW fail for any other type, so a string value also yields
// fallback; the DWORD is cast to int, so 0xFFFFFFFF reads as -1.
int Profile::getInt(const std::wstring& section, const std::wstring& name, int fallback) const {
  if (!isSet()) return fallback;
  DWORD value = 0, bytes = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, sectionPath(section).c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                   &bytes) != ERROR_SUCCESS)
    return fallback;
  return static_cast<int>(value);
}

bool Profile::writeInt(const std::wstring& section, const std::wstring& name, int value) const {
  if (!isSet()) return false;
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, sectionPath(section).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // The int is stored as its DWORD bit pattern, so a negative number read back by getInt is the
  // same number.
  const DWORD number = static_cast<DWORD>(value);
  const bool ok = RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                 sizeof number) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool Profile::writeString(const std::wstring& section, const std::wstring& name, const std::wstring& value) const {
  if (!isSet()) return false;
  HKEY key;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, sectionPath(section).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  // The size in bytes includes the terminating NUL: "abc" is stored as 8 bytes.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  const bool ok = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
                  ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// Fails without creating anything when the section or the value does not exist.
bool Profile::deleteValue(const std::wstring& section, const std::wstring& name) const {
  if (!isSet()) return false;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, sectionPath(section).c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return false;
  const bool ok = RegDeleteValueW(key, name.c_str()) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

// A function-local static created on first use and shared by every caller; it gets its key when a
// configured Profile is assigned to the returned reference.
Profile& programProfile() {
  static Profile profile;
  return profile;
}

}  // namespace plenvok::ui
