// A plain copy that is also made durable: copies FROM to TO inside the
// kernel as cp does (copy_file_range), then flushes TO and its folder, the
// two flushes that `plenvok decode` makes before and after it names its
// result. The decoding benchmark's second floor, beside cp itself.
//   copy_and_flush FROM TO
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_and_flush FROM TO\n");
    return 2;
  }
  const int from = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int to = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  struct stat state;
  if (from < 0 || to < 0 || fstat(from, &state) != 0) return 1;
  for (off_t left = state.st_size; left > 0;) {
    const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, size_t(left), 0);
    if (copied <= 0) return 1;
    left -= copied;
  }
  if (fsync(to) != 0 || close(to) != 0) return 1;
  const std::string path = argv[2];
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || fsync(directory) != 0) return 1;
  close(directory);
  close(from);
  return 0;
}
