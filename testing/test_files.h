// What every test program needs: whole files in and out, and deterministic
// pseudo-random bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace plenvok::test {

using Bytes = std::vector<uint8_t>;

// The same bytes for the same seed, on every platform.
Bytes randomBytes(size_t n, uint32_t seed);

// The whole file; empty when it cannot be read.
Bytes readAll(const std::filesystem::path& path);
// Creates or empties the file and writes `bytes`; false when that failed.
bool writeAll(const std::filesystem::path& path, const Bytes& bytes);

// Whether a program here can handle a read of a mapped file that was cut
// short (file_mapping.h). Not under user-mode emulation of another processor
// (qemu-i386 runs the 32-bit tests on 64-bit machines), which never lets the
// program's handler put pages in place: such tests skip there.
bool mappingFaultsReachTheProgram();

}  // namespace plenvok::test
