// What the standard containers do when they cannot do what was asked (and
// what a call through an empty std::function does), for the installer
// program, which is built without exceptions. The library's own versions
// throw std::length_error, std::out_of_range and the like, each carrying a
// message in a reference-counted string; that brings the exception machinery
// and both of the library's string implementations into the link, a large
// part of the program (bench/installer_size.sh). A size too large to
// allocate, a position or argument a container refuses, a bad cast: none of
// these can be recovered from here, and nothing may go on as if the request
// had been met, so each ends the program with a failure status, as an
// exception nobody catches would.
// Every function the library defines beside these is defined here too, so
// that the library's version is never linked in alongside. The declarations
// come from the library's own header, so that each definition matches the
// one it stands in for.
#include <bits/functexcept.h>

#include <cstdlib>

namespace std {

void __throw_bad_alloc() { abort(); }
void __throw_bad_array_new_length() { abort(); }
void __throw_bad_cast() { abort(); }
void __throw_bad_typeid() { abort(); }
void __throw_bad_exception() { abort(); }
void __throw_bad_function_call() { abort(); }

void __throw_length_error(const char*) { abort(); }
void __throw_logic_error(const char*) { abort(); }
void __throw_domain_error(const char*) { abort(); }
void __throw_invalid_argument(const char*) { abort(); }
void __throw_out_of_range(const char*) { abort(); }
void __throw_out_of_range_fmt(const char*, ...) { abort(); }
void __throw_runtime_error(const char*) { abort(); }
void __throw_range_error(const char*) { abort(); }
void __throw_overflow_error(const char*) { abort(); }
void __throw_underflow_error(const char*) { abort(); }

}  // namespace std
