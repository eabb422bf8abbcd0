// A file's path in the form the platform's own calls take: UTF-16 on
// Windows, bytes (normally UTF-8) elsewhere. A plain string underneath, so
// that programs which only open, name and join files (the installer program,
// the decoder library) carry none of the standard library's file system
// code, whose conversions bring its whole locale machinery along.
// NativePath converts to and from it, for the programs that use it.
#pragma once
#include <concepts>
#include <string>
#include <utility>

namespace plenvok {

class NativePath {
 public:
#ifdef _WIN32
  using Char = wchar_t;
#else
  using Char = char;
#endif
  using String = std::basic_string<Char>;

  NativePath() = default;
  NativePath(String text) : text_(std::move(text)) {}
  NativePath(const Char* text) : text_(text) {}
  // From NativePath, without this header depending on it.
  template <class Path>
    requires requires(const Path& p) {
      { p.native() } -> std::convertible_to<const String&>;
    }
  NativePath(const Path& path) : text_(path.native()) {}
  // To NativePath.
  template <class Path>
    requires requires { typename Path::string_type; } && std::constructible_from<Path, const String&>
  operator Path() const {
    return Path(text_);
  }

  const String& native() const { return text_; }
  const Char* c_str() const { return text_.c_str(); }
  bool empty() const { return text_.empty(); }

  // The folder part, up to and including the last separator ('/', and on
  // Windows also '\\' and a drive's ':'); empty for a bare name.
  NativePath folder() const {
#ifdef _WIN32
    const size_t end = text_.find_last_of(L"\\/:");
#else
    const size_t end = text_.find_last_of('/');
#endif
    return end == String::npos ? NativePath() : NativePath(text_.substr(0, end + 1));
  }

  // `name` inside this folder (just `name` when this is empty).
  NativePath operator/(const NativePath& name) const {
    if (text_.empty()) return name;
    const Char last = text_.back();
#ifdef _WIN32
    const bool separated = last == L'\\' || last == L'/' || last == L':';
    return NativePath(separated ? text_ + name.text_ : text_ + L'\\' + name.text_);
#else
    return NativePath(last == '/' ? text_ + name.text_ : text_ + '/' + name.text_);
#endif
  }

 private:
  String text_;
};

}  // namespace plenvok
