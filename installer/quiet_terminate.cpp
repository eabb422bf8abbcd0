// What the program does when std::terminate is called: it ends at once. The
// standard library's default handler would first print the type of the
// exception in flight, which brings its name demangler and a printf into the
// program (a large part of it) to write to a console a windowed program has
// not got.
// Defining the handler here keeps the library's own out of the link.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
