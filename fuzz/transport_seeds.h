// The encoder's archives from the fuzzers' fixed old file to a few new
// files, with both engines: seeds for the decode fuzzer, and the archives
// whose transport forms the transport fuzzer damages.
#pragma once
#include <cstdint>
#include <vector>

namespace plenvok::fuzz {

std::vector<std::vector<uint8_t>> seedArchives();

}  // namespace plenvok::fuzz
