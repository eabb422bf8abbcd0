// Running decodes in tests and recording what they report.
#pragma once
#include <cstdint>
#include <vector>

#include "testing/archive_builder.h"
#include "common/byte_stream.h"
#include "common/patch_header.h"
#include "decoder/patch_applier.h"
#include "decoder/source_target.h"
#include "decoder/job_report.h"
#include "decoder/testing/memory_decode.h"

namespace plenvok::test {

struct Report {
  uint32_t id;
  double value;
  int32_t percent;
};

// Collects library-mode reports; answers in-loop reports with `answer`
// from the `cancelAt`-th one on.
struct ReportLog {
  std::vector<Report> reports;
  int answer = 0;
  int cancelAt = 1 << 30;
  int loopReports = 0;

  JobReport job() {
    active() = this;
    return JobReport::library(&ReportLog::byActive, 0, nullptr);
  }
  static ReportLog*& active() {
    static ReportLog* log = nullptr;
    return log;
  }
  // The callback's user data is 32 bits wide: the log in use sits in a slot.
  static int PLENVOK_STDCALL byActive(uint32_t id, uint32_t, double value, int32_t percent, uint32_t,
                                      WindowHandle) {
    ReportLog* log = active();
    log->reports.push_back({id, value, percent});
    if ((id == 0xD401 || id == 0xD501) && percent == 48 && value < 100.0 && ++log->loopReports >= log->cancelAt)
      return log->answer;
    return 0;
  }
  std::vector<uint32_t> ids() const {
    std::vector<uint32_t> out;
    for (const auto& r : reports) out.push_back(r.id);
    return out;
  }
};

struct Decoded {
  int result;
  Bytes target;
};

inline Decoded decode(const Bytes& archive, const Bytes& source, const JobReport& report = {}) {
  Decoded d;
  PatchHeader header;
  d.result = decodeInMemory(archive.data(), archive.size(), source.data(), source.size(), d.target, header, report);
  return d;
}

// A stream over memory that only reads, as a file does: the pools copy
// every window instead of viewing the segment in place.
class ReadOnlyStream final : public ByteStream {
 public:
  explicit ReadOnlyStream(const Bytes& bytes) : memory_(bytes.data(), bytes.size()) {}
  size_t read(void* destination, size_t n) override { return memory_.read(destination, n); }
  bool seek(int64_t position) override { return memory_.seek(position); }
  int64_t tell() const override { return memory_.tell(); }

 private:
  MemoryStream memory_;
};

// decode(), with the archive read through ReadOnlyStream.
inline Decoded decodeByReads(const Bytes& archive, const Bytes& source, const JobReport& report = {}) {
  ReadOnlyStream stream(archive);
  PatchHeader header{};
  Decoded d{readPatchHeader(stream, header), {}};
  if (d.result != kHeaderOk) return d;
  reportStart(header, report);
  MemorySource input(source.data(), source.size());
  MemoryTarget output(d.target);
  d.result = applyPatchTo(stream, input, output, header, report);
  return d;
}

}  // namespace plenvok::test
