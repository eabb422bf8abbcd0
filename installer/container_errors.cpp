// What the standard containers throw when they cannot do what was asked, for
// the installer program. The library's own versions build std::length_error,
// std::out_of_range and the like, each carrying a message in a
// reference-counted string, which brings both of the library's string
// implementations into the link (some 50 KB on 64 bits, 80 KB on 32). These
// throw exceptions without a string instead:
//   - a size too large to allocate (length error) throws std::bad_alloc, as
//     running out of memory does: the job cannot be done, and nothing may go
//     on as if it had been;
//   - a position or argument a container refuses (a fault in the program)
//     throws ContainerError, an std::exception with the library's text;
//   - std::bad_alloc, std::bad_array_new_length, std::bad_cast and the other
//     exceptions without a message are thrown as they are.
// The installer program catches none of them by their exact type: whatever
// escapes ends the program with a failure status (quiet_terminate.cpp).
// Every function the library defines beside these is defined here too, so
// that the library's version is never linked in alongside.
// The declarations come from the library's own header, so that each
// definition here matches the one it stands in for.
#include <bits/functexcept.h>

#include <exception>
#include <new>
#include <typeinfo>

namespace {

class ContainerError : public std::exception {
 public:
  explicit ContainerError(const char* what) : what_(what) {}
  const char* what() const noexcept override { return what_; }

 private:
  const char* what_;  // the library passes only literals
};

[[noreturn]] void throwContainerError(const char* what) { throw ContainerError(what); }

}  // namespace

namespace std {

void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_bad_cast() { throw bad_cast(); }
void __throw_bad_typeid() { throw bad_typeid(); }
void __throw_bad_exception() { throw bad_exception(); }

void __throw_length_error(const char*) { throw bad_alloc(); }

void __throw_logic_error(const char* what) { throwContainerError(what); }
void __throw_domain_error(const char* what) { throwContainerError(what); }
void __throw_invalid_argument(const char* what) { throwContainerError(what); }
void __throw_out_of_range(const char* what) { throwContainerError(what); }
// The format's arguments (positions and sizes) are left out of the text.
void __throw_out_of_range_fmt(const char* format, ...) { throwContainerError(format); }
void __throw_runtime_error(const char* what) { throwContainerError(what); }
void __throw_range_error(const char* what) { throwContainerError(what); }
void __throw_overflow_error(const char* what) { throwContainerError(what); }
void __throw_underflow_error(const char* what) { throwContainerError(what); }

}  // namespace std
