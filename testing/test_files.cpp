#include "test_files.h"

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#ifndef _WIN32
#include <sys/utsname.h>
#endif

namespace plenvok::test {

Bytes randomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

Bytes readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  return bool(out);
}

bool mappingFaultsReachTheProgram() {
#ifdef _WIN32
  return true;
#else
  // A 32-bit program told that it runs on a 32-bit machine: here, the
  // emulator (a 64-bit kernel tells its 32-bit programs the truth).
  struct utsname system {};
  return sizeof(void*) == 8 || (uname(&system) == 0 && std::string(system.machine) == "x86_64");
#endif
}

}  // namespace plenvok::test
