// The job around the command loop: header results, source checks, reports,
// cancellation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/byte_stream.h"
#include "common/patch_header.h"
#include "decode_helpers.h"
#include "decoder/patch_applier.h"
#include "decoder/source_target.h"

namespace plenvok {
namespace {

using namespace test;

using Ids = std::vector<uint32_t>;

// Copy i reads the 16 source bytes starting at offset i; for example, copy 2 appends source[2,
// 18). So `copies` = 40 needs at least 55 source bytes. describe() is given the same source and
// target, so the header matches them.
ArchiveBuilder simpleArchive(const Bytes& source, bool thalvex = false, int copies = 1) {
  ArchiveBuilder a(thalvex);
  Bytes target;
  for (int i = 0; i < copies; ++i) {
    a.copy(uint32_t(i), 16);
    target.insert(target.end(), source.begin() + i, source.begin() + i + 16);
  }
  a.describe(source, target);
  return a;
}

// The header reader's verdict on versions (its cases: PatchHeader.VersionGate)
// is the job's result.
TEST(ApplyPatch, VersionGate) {
  const Bytes source = randomBytes(1000, 1);
  struct Case {
    uint32_t major, minor;
    int result;
  } cases[] = {{2, 64, kHeaderOk}, {2, 65, kHeaderNeedsNewerDecoder}};
  for (const Case& c : cases) {
    ArchiveBuilder a = simpleArchive(source);
    a.header.versionMajor = c.major;
    a.header.versionMinor = c.minor;
    EXPECT_EQ(decode(a.bytes(), source).result, c.result) << c.major << "." << c.minor;
  }
}

TEST(ApplyPatch, ReportsEveryStageInOrder) {
  const Bytes source = randomBytes(1000, 2);
  for (bool thalvex : {false, true}) {
    ArchiveBuilder a = simpleArchive(source, thalvex);
    ReportLog log;
    EXPECT_EQ(decode(a.bytes(), source, log.job()).result, 0);
    // Both engines send ten reports with the same percents; only the ids differ.
    const Ids expected = thalvex ? Ids{0xE400, 0xE210, 0xE401, 0xE301, 0xD403, 0xD501, 0xD501, 0xD502, 0xD505, 0xD506}
                                 : Ids{0xE300, 0xE200, 0xE301, 0xE301, 0xD403, 0xD401, 0xD401, 0xD402, 0xD405, 0xD406};
    EXPECT_EQ(log.ids(), expected);
    const std::vector<int32_t> percents = {5, 16, 21, 21, 32, 48, 48, 69, 100, 100};
    for (size_t i = 0; i < log.reports.size() && i < percents.size(); ++i)
      EXPECT_EQ(log.reports[i].percent, percents[i]) << i;
    EXPECT_EQ(log.reports[4].value, 100.0);
    // Reports 5 and 6 are the loop's: 0.0 before its one command, then the final 100.0.
    EXPECT_EQ(log.reports[5].value, 0.0) << "one command: one report with 0.0 before it";
    EXPECT_EQ(log.reports[6].value, 100.0);
  }
}

TEST(ApplyPatch, LoopReportsAboutTwentyTimes) {
  const Bytes source = randomBytes(1000, 3);
  ArchiveBuilder a = simpleArchive(source, false, 400);
  ReportLog log;
  EXPECT_EQ(decode(a.bytes(), source, log.job()).result, 0);
  std::vector<double> values;
  for (const auto& r : log.reports)
    if (r.id == 0xD401) values.push_back(r.value);
  // Every 21st command is preceded by a report (interval 400 / 20), then the final one.
  ASSERT_EQ(values.size(), 19u + 1);
  // 20 of 400 commands done before the first report gives 20 / 400 = 5%.
  EXPECT_EQ(values[0], 5.0);
  EXPECT_EQ(values.back(), 100.0);
}

TEST(ApplyPatch, CancelStopsTheLoopAndStillSendsTheFinalReports) {
  const Bytes source = randomBytes(1000, 4);
  for (bool thalvex : {false, true}) {
    ArchiveBuilder a = simpleArchive(source, thalvex, 40);
    ReportLog log;
    log.answer = kDecodeCancel;
    log.cancelAt = 1;
    const Decoded d = decode(a.bytes(), source, log.job());
    // A cancelled job ends with result 1, not with an error.
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.target.size(), 32u) << "the first report comes before the third command (interval 40 / 20)";
    const Ids ids = log.ids();
    // Even after the cancel, the closing reports are sent. The last one is 0xD407 (0xD507 for
    // Thalvex), where an uncancelled job ends with 0xD406 (0xD506).
    const Ids tail(ids.end() - 4, ids.end());
    EXPECT_EQ(tail, thalvex ? (Ids{0xD501, 0xD502, 0xD505, 0xD507}) : (Ids{0xD401, 0xD402, 0xD405, 0xD407}));
  }
}

// Callers tell a failed job by its message ids, never by their wording: the
// error messages among those a job sends are exactly those whose texts say
// "ERROR", and a job whose target does not match sends one.
TEST(ApplyPatch, ErrorMessagesAreKnownByTheirIds) {
  const Bytes source = randomBytes(1000, 6);
  for (bool thalvex : {false, true}) {
    for (bool damaged : {false, true}) {
      ArchiveBuilder a = simpleArchive(source, thalvex, 40);
      // Flipping one bit of the expected checksum makes the rebuilt target mismatch.
      if (damaged) a.header.targetChecksum ^= 1;
      ReportLog log;
      EXPECT_EQ(decode(a.bytes(), source, log.job()).result, damaged ? kDecodeFailed : kDecodeOk);
      bool error = false;
      for (uint32_t id : log.ids()) {
        const std::u16string text = PlenvokDecodeGetStringFromId(int(id));
        // rfind(u"ERROR", 0) == 0 only tests whether the text starts with ERROR.
        EXPECT_EQ(isDecodeErrorMessage(id), text.rfind(u"ERROR", 0) == 0) << std::hex << id;
        error |= isDecodeErrorMessage(id);
      }
      EXPECT_EQ(error, damaged) << "thalvex " << thalvex;
    }
  }
}

TEST(ApplyPatch, OtherAnswersDoNotCancel) {
  const Bytes source = randomBytes(1000, 5);
  ArchiveBuilder a = simpleArchive(source, false, 40);
  ReportLog log;
  // The library-mode log ignores this value, so the job runs to the end with result 0.
  log.answer = kInstallerCancel;  // not the library mode's cancel value
  log.cancelAt = 1;
  EXPECT_EQ(decode(a.bytes(), source, log.job()).result, 0);
}

struct InstallerLog {
  static inline std::vector<uint32_t> ids;
  static inline int cancels = 0;
  static int PLENVOK_CDECL callback(uint32_t id, uint32_t, double zero, double, uintptr_t userData, WindowHandle) {
    EXPECT_EQ(zero, 0.0);
    EXPECT_EQ(userData, uintptr_t(0x1234567));
    ids.push_back(id);
    // The postfix decrement cancels on the first `cancels` loop reports. With cancels = 1, the
    // first 0xD401 tests 1 > 0 and cancels, leaving 0. With cancels = 0, the test 0 > 0 never
    // cancels.
    return id == 0xD401 && cancels-- > 0 ? kInstallerCancel : 0;
  }
};

TEST(ApplyPatch, InstallerModeSkipsTheSourcePassReportsAndCancelsWithItsOwnValue) {
  const Bytes source = randomBytes(1000, 6);
  ArchiveBuilder a = simpleArchive(source, false, 40);
  InstallerLog::ids.clear();
  InstallerLog::cancels = 0;
  const JobReport report = JobReport::installer(&InstallerLog::callback, 0x1234567, nullptr);
  EXPECT_EQ(decode(a.bytes(), source, report).result, 0);
  // A library-mode job sends 0xE301 and 0xD403 here. In installer mode, the loop's 0xD401 follows
  // the first three reports directly.
  const Ids head(InstallerLog::ids.begin(), InstallerLog::ids.begin() + 4);
  EXPECT_EQ(head, (Ids{0xE300, 0xE200, 0xE301, 0xD401}));

  InstallerLog::ids.clear();
  InstallerLog::cancels = 1;
  EXPECT_EQ(decode(a.bytes(), source, report).result, 1);
  EXPECT_EQ(InstallerLog::ids.back(), 0xD407u);
}

TEST(ApplyPatch, SourceRefusals) {
  const Bytes source = randomBytes(1000, 7);
  const Bytes archive = simpleArchive(source).bytes();
  Bytes changed = source;
  // Changing the last byte keeps the size right, so only the checksum finds it.
  changed[999] ^= 0x40;
  // Each refusal has its own result: -3 for an empty source, -4 for a wrong size, -5 for a wrong
  // checksum. None leaves target bytes behind.
  const struct {
    const char* what;
    Bytes source;
    int result;
    Ids reports;
  } cases[] = {
      {"changed byte", changed, -5, {0xE300, 0xE200, 0xE301, 0xE301, 0xD403}},
      {"one byte short", Bytes(source.begin(), source.end() - 1), -4, {0xE300, 0xE200}},
      {"empty", Bytes{}, -3, {0xE300, 0xE300}},
  };
  for (const auto& c : cases) {
    ReportLog log;
    const Decoded d = decode(archive, c.source, log.job());
    EXPECT_EQ(d.result, c.result) << c.what;
    EXPECT_TRUE(d.target.empty()) << c.what;
    EXPECT_EQ(log.ids(), c.reports) << c.what;
  }
}

// The same bytes with no view, so that the job reads and checks them piece
// by piece before the loop, as it does a file it cannot map.
class UnviewableSource final : public SourceInput {
 public:
  // Setting size_ but leaving data_ null makes the inherited view() return nullptr for every
  // range, so all reads go through readAt.
  explicit UnviewableSource(const Bytes& bytes) : bytes_(bytes) { size_ = bytes.size(); }
  size_t readAt(uint64_t position, uint8_t* destination, size_t n) override {
    if (position >= size_) return 0;
    // Reads are clipped to the end: with size 1000, position 990 and n 64, 10 bytes are copied. At
    // or past the end, 0 bytes are copied.
    n = size_t(std::min<uint64_t>(n, size_ - position));
    std::memcpy(destination, bytes_.data() + position, n);
    return n;
  }

 private:
  // Only a reference is held, so the Bytes must outlive this object; here `changed` does.
  const Bytes& bytes_;
};

// A source held in memory is checksummed while the loop runs (when it is large
// enough to be worth a thread); every outcome must be the one of checking it
// before the loop: result, reports and target bytes.
TEST(ApplyPatch, LargeSourceCheckedAlongsideTheLoopEndsAsIfCheckedFirst) {
  const Bytes source = randomBytes(1536 * 1024 + 5, 9);
  ArchiveBuilder a;
  Bytes target;
  // 300 copies of 8000 bytes give 2,400,000 target bytes.
  for (uint32_t i = 0; i < 300; ++i) {  // about 2.4 MB: several written pieces before any report
    // The modulus keeps each copy inside the source. For i = 1, 7919 × 13 = 102947, so that copy
    // reads [102947, 110947).
    const uint32_t at = (i * 7919u * 13u) % uint32_t(source.size() - 8000);
    a.copy(at, 8000);
    target.insert(target.end(), source.begin() + at, source.begin() + at + 8000);
  }
  a.describe(source, target);
  const Bytes archive = a.bytes();

  struct Run {
    int result;
    std::vector<Report> reports;
    Bytes target;
  };
  enum Reporting { kLog, kCancellingLog, kNoCallback };
  // The lambda reads the header itself and calls applyPatchTo, so the caller picks which
  // SourceInput the job gets.
  auto run = [&](SourceInput& input, Reporting reporting) {
    Run r;
    ReportLog log;
    log.answer = kDecodeCancel;
    // Only kCancellingLog can cancel; the others use a count the run never reaches, which is why
    // their result below is 0.
    log.cancelAt = reporting == kCancellingLog ? 2 : 1 << 30;
    MemoryStream stream(archive.data(), archive.size());
    PatchHeader header{};
    EXPECT_EQ(readPatchHeader(stream, header), kHeaderOk);
    MemoryTarget output(r.target);
    r.result = applyPatchTo(stream, input, output, header, reporting == kNoCallback ? JobReport{} : log.job());
    r.reports = log.reports;
    return r;
  };
  // -1 leaves the source unchanged. The other values flip a byte at either end, on both sides of
  // 65536, and in the middle.
  for (long changedAt : {-1L, 0L, 65535L, 65536L, 700000L, long(source.size() - 1)}) {
    Bytes changed = source;
    if (changedAt >= 0) changed[size_t(changedAt)] ^= 0x10;
    for (Reporting reporting : {kLog, kCancellingLog, kNoCallback}) {
      MemorySource whole(changed.data(), changed.size());
      UnviewableSource pieces(changed);
      // The same changed bytes are decoded once viewable and once only readable. Result, target
      // and every report field must agree.
      const Run got = run(whole, reporting), expected = run(pieces, reporting);
      const std::string where = "changed at " + std::to_string(changedAt) + ", reporting " + std::to_string(reporting);
      EXPECT_EQ(got.result, expected.result) << where;
      // A changed source gives -5 even in the cancelling run. Without a change, the result is 1
      // only when cancelled.
      EXPECT_EQ(got.result, changedAt >= 0 ? -5 : reporting == kCancellingLog ? 1 : 0) << where;
      EXPECT_EQ(got.target, expected.target) << where;
      // The target is left empty exactly when the source was refused.
      EXPECT_EQ(got.target.empty(), changedAt >= 0) << where;
      ASSERT_EQ(got.reports.size(), expected.reports.size()) << where;
      for (size_t i = 0; i < got.reports.size(); ++i) {
        EXPECT_EQ(got.reports[i].id, expected.reports[i].id) << where << ", report " << i;
        EXPECT_EQ(got.reports[i].value, expected.reports[i].value) << where << ", report " << i;
        EXPECT_EQ(got.reports[i].percent, expected.reports[i].percent) << where << ", report " << i;
      }
    }
  }
}

TEST(ApplyPatch, CommandCountMustBePositive) {
  const Bytes source = randomBytes(1000, 8);
  // Zero and negative counts are both refused with -6, before any byte is appended.
  for (int32_t count : {0, -1}) {
    ArchiveBuilder a = simpleArchive(source);
    a.commandCount = count;
    const Decoded d = decode(a.bytes(), source);
    EXPECT_EQ(d.result, -6);
    EXPECT_TRUE(d.target.empty());
  }
}

}  // namespace
}  // namespace plenvok
