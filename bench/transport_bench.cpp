// The transport form of one archive against the LZMA payload of the same
// archive: sizes (each stream's too), the time to make each, and the time
// to restore the archive from each, in memory (median of several runs; the
// restore includes the check of the old file). Times are the processor time
// of this thread, which a busy machine disturbs less than the time on the
// clock. Every restore is compared with the archive byte for byte.
//   transport_bench ARCHIVE OLD [RUNS]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/byte_stream.h"
#include "common/payload_packer.h"
#include "common/payload_unpacker.h"
#include "common/transport_format.h"
#include "decoder/transport_restore.h"
#include "encoder/transport_coder.h"
#include "testing/test_files.h"

namespace {

using namespace plenvok;
using Bytes = std::vector<uint8_t>;
// Codes the archive into its transport form against OLD and packs it as an LZMA payload, timing
// each once, then restores the archive from each form in memory, taking the median of RUNS
// timings. Clock supplies every time through secondsSince and medianSeconds. Each restore is
// compared with the archive, and any failure or mismatch clears `exact` and makes the exit status
// 1. Last, the transport's own layout is read back to print each stream's restored and stored
// sizes.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    // CLOCK_THREAD_CPUTIME_ID counts only this thread's processor time, so time spent blocked or
    // waiting for a processor is left out.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
  }
};

double secondsSince(double start) { return Clock::now() - start; }

template <typename Work>
double medianSeconds(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(secondsSince(start));
  }
  std::sort(times.begin(), times.end());
  // With an even count the upper middle time is taken: for 4 runs it is times[2]. Runs is at least
  // 1, so times is never empty.
  return times[times.size() / 2];
}

const char* streamName(size_t i) {
  // Indexed by stream number; the loop at the end passes every i below kTransportStreamCount, so
  // the table must hold that many names in stream order.
  static const char* names[] = {"ops",          "literal lengths", "copy lengths", "near blocks", "far blocks",
                                "low bits", "target distances", "raw literals", "diff literals"};
  return names[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: transport_bench ARCHIVE OLD [RUNS]\n");
    return 2;
  }
  const Bytes archive = test::readAll(argv[1]), old = test::readAll(argv[2]);
  // A RUNS of 0, a negative number or text gives at most 0 and is raised to 1.
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  if (archive.empty() || old.empty()) {
    std::fprintf(stderr, "transport_bench: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }

  Bytes transport;
  auto start = Clock::now();
  // The sink appends each piece to `transport` and returns true so that coding goes on.
  const CompressResult coded = codeTransport(archive, old, [&](const uint8_t* p, size_t n) {
    transport.insert(transport.end(), p, p + n);
    return true;
  });
  const double codeSeconds = secondsSince(start);
  if (coded != kCompressOk) {
    std::fprintf(stderr, "transport_bench: the archive cannot be coded (%d)\n", int(coded));
    return 1;
  }

  Bytes lzma;
  start = Clock::now();
  MemoryStream archiveStream(archive.data(), archive.size());
  packPayload(archiveStream, archive.size(), [&](const uint8_t* p, size_t n) {
    lzma.insert(lzma.end(), p, p + n);
    return true;
  });
  const double packSeconds = secondsSince(start);

  bool exact = true;
  // Each run opens new streams over the stored bytes, so every run restores the whole archive;
  // `exact` stays true only if every run of both restores succeeds and matches.
  const double restoreSeconds = medianSeconds(runs, [&] {
    MemoryStream in(transport.data(), transport.size());
    MemorySource source(old.data(), old.size());
    ArchiveInMemory restored;
    exact &= restoreArchive(in, transport.size(), source, restored) == kRestoreOk &&
             Bytes(restored.data(), restored.data() + restored.size()) == archive;
  });
  const double unpackSeconds = medianSeconds(runs, [&] {
    MemoryStream in(lzma.data(), lzma.size());
    Bytes restored;
    // Reserving the full size keeps reallocation out of the timed unpack.
    restored.reserve(archive.size());
    exact &= unpackPayload(in, lzma.size(), archive.size(), [&](const uint8_t* p, size_t n) {
               restored.insert(restored.end(), p, p + n);
               return true;
             }) == UnpackResult::Ok &&
             restored == archive;
  });

  const double megabytes = double(archive.size()) / 1e6;
  std::printf("archive %zu bytes\n", archive.size());
  std::printf("%-18s %10s %9s %9s %12s\n", "form", "bytes", "make s", "restore s", "restore MB/s");
  // MB/s uses decimal megabytes of the archive: a 50,000,000-byte archive restored in 0.1 s prints
  // 500.
  std::printf("%-18s %10zu %9.2f %9.4f %12.0f\n", "transport + LZMA", transport.size(), codeSeconds, restoreSeconds,
              megabytes / restoreSeconds);
  std::printf("%-18s %10zu %9.2f %9.4f %12.0f\n", "LZMA of archive", lzma.size(), packSeconds, unpackSeconds,
              megabytes / unpackSeconds);
  MemoryStream in(transport.data(), transport.size());
  TransportLayout layout;
  // The layout is read from a new stream over the transport; if its head does not parse, the
  // stream table is skipped and the exit status still follows `exact`.
  if (readTransportLayout(in, layout) == TransportHeadResult::Ok) {
    std::printf("transport streams: %llu commands\n", (unsigned long long)layout.commandCount);
    for (size_t i = 0; i < kTransportStreamCount; ++i)
      std::printf("  %-17s %10u -> %8u\n", streamName(i), layout.streams[i].restored, layout.streams[i].stored);
  }
  std::printf("restored byte for byte: %s\n", exact ? "yes" : "NO");
  return exact ? 0 : 1;
}
