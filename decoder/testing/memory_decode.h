// Decoding an archive held in memory against a source held in memory: the
// same header check and command loop as a job on files, for tests and the
// fuzzer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/patch_format.h"
#include "decoder/job_report.h"

namespace plenvok {

// Returns the header reader's result when the header is refused, else the
// job's result; `target` receives the rebuilt bytes, `header` the header.
int decodeInMemory(const uint8_t* archive, size_t archiveSize, const uint8_t* source, size_t sourceSize,
                   std::vector<uint8_t>& target, PatchHeader& header, const JobReport& report = {});

}  // namespace plenvok
