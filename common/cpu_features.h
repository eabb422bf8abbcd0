// What the processor can do beyond its baseline, asked once per process.
// Only built for x86 processors.
#pragma once

namespace plenvok {

// CRC32C instructions (SSE4.2).
bool cpuHasSse42();
// 256-bit integer vectors (AVX2), with the system saving their registers.
bool cpuHasAvx2();

}  // namespace plenvok
