// The job interface: messages and their percentages, cancellation, results,
// the refused inputs, and the library's fixed answers.
#include <gtest/gtest.h>

#include <string>

#include "encoder_test_support.h"
#include "testing/version_table.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace plenvok::test {
namespace {

// Builds the exact list that engine 0 must send once the periodic progress messages are dropped.
// With `stage` set, the 0xE300/0xE100/0xE200 stage messages frame the engine's own ones. The list
// is compared element by element, percentages included, so its order is the order the job sends
// in: 0xE210 at 53 follows 0xD402 at 69, and the overall values are not sorted.
std::vector<Message> expectedStandardJob(bool stage) {
  std::vector<Message> m;
  if (stage) m.push_back({0xE300, 0, 5}), m.push_back({0xE300, 0, 16});
  m.push_back({0xE301, 100.0, 16});
  if (stage) m.push_back({0xE100, 0, 21}), m.push_back({0xE200, 0, 32});
  m.insert(m.end(), {{0xD400, 0, 37}, {0xD400, 0, 48}, {0xD402, 100.0, 69}, {0xE210, 0, 53}, {0xD404, 0, 80},
                     {0xD405, 0, 100}, {0xD403, 0, 100}});
  if (stage) m.push_back({0xE300, 0, 80}), m.push_back({0xE300, 0, 100});
  return m;
}

// The engine 1 (Thalvex) counterpart: it has the same stage framing, but its engine messages are
// in the 0xD5xx range and there is no pair at 37 and 48 that precedes the finalize message.
std::vector<Message> expectedThalvexJob(bool stage) {
  std::vector<Message> m;
  if (stage) m.push_back({0xE300, 0, 5}), m.push_back({0xE300, 0, 16});
  m.push_back({0xE301, 100.0, 16});
  if (stage) m.push_back({0xE100, 0, 21}), m.push_back({0xE200, 0, 32});
  m.insert(m.end(), {{0xD502, 100.0, 69}, {0xE221, 0, 53}, {0xD504, 0, 80}, {0xD505, 0, 100}, {0xD503, 0, 100}});
  if (stage) m.push_back({0xE300, 0, 80}), m.push_back({0xE300, 0, 100});
  return m;
}

// Each test gets its own scratch folder, a 5000-byte random source and a target that differs from
// it in a single bit at byte 2500, so both engines find almost the whole target in the source.
struct Job : ::testing::Test {
  ScratchDir dir;
  Recorder recorder;
  fs::path source = dir / "old.bin", target = dir / "new.bin", patch = dir / "patch.bin";

  // Tests also call this again partway through to bring back both inputs after a case has removed,
  // emptied or replaced them.
  void SetUp() override {
    writeAll(source, randomBytes(5000, 1));
    Bytes t = readAll(source);
    t[2500] ^= 1;
    writeAll(target, t);
  }
  // An empty `patchPath` selects the fixture's own patch file. The level is always 4, and the
  // recorder is always attached, so every message is recorded and `recorder.answer` decides what
  // the callback returns.
  int32_t run(uint8_t engine = 0, bool stage = false, const fs::path& patchPath = {}) {
    EncodeJobParams p = makeParams(source, target, patchPath.empty() ? patch : patchPath, engine, 4, &recorder);
    p.stageMessages = stage;
    return PlenvokEncodeMain(&p);
  }
};

// The messages are cleared before each job so that each comparison covers one job only. Each
// engine runs once without stage messages and once with them.
TEST_F(Job, SendsItsMessagesInOrder) {
  for (bool stage : {false, true}) {
    recorder.messages.clear();
    EXPECT_EQ(run(0, stage), 0);
    EXPECT_EQ(recorder.withoutProgress(), expectedStandardJob(stage)) << "stage messages " << stage;
    recorder.messages.clear();
    EXPECT_EQ(run(1, stage), 0);
    EXPECT_EQ(recorder.withoutProgress(), expectedThalvexJob(stage)) << "stage messages " << stage;
  }
}

// A source of 9 MiB + 5 bytes (9437189) gives two 4 MiB steps and then the end: about 44.44, about
// 88.89, then exactly 100.0. The comparison is exact on doubles, so each stage must be computed as
// bytes read × 100.0 / size, and the last one must be 100 itself.
TEST_F(Job, SourceProgressReachesExactlyOneHundred) {
  Bytes big = randomBytes(9 * 1024 * 1024 + 5, 2);
  writeAll(source, big);
  EXPECT_EQ(run(), 0);
  std::vector<double> stages;
  for (const Message& m : recorder.messages)
    if (m.id == 0xE301) stages.push_back(m.stage);
  EXPECT_EQ(stages, (std::vector<double>{4194304 * 100.0 / big.size(), 8388608 * 100.0 / big.size(), 100.0}));
}

// The archive is written beside the patch path and takes its name only when
// the job succeeded: a job that fails, for whatever reason, leaves a file of
// that name byte for byte as it was and nothing beside it.
TEST_F(Job, AFailedJobLeavesAnExistingPatchAsItWas) {
  // The existing patch file whose bytes every failed case must leave untouched.
  const Bytes precious = {'k', 'e', 'e', 'p'};
  // Makes an answer that returns kEncodeCancel for the first message with the given id and 0 for
  // all others.
  const auto cancelOn = [](uint32_t id) { return [id](const Message& m) { return m.id == id ? kEncodeCancel : 0; }; };
  // Files that get shorter while they are read (POSIX lets a mapped file
  // shrink): the reads past the new end give no crash, and the job fails.
  const auto cutAtFirstProgress = [](fs::path file) {
    // The mutable `cut` flag shrinks the file to 1 MiB only once, at the first 0xE301 message, and
    // later messages leave it as it is.
    return [file, cut = false](const Message& m) mutable {
      if (m.id == 0xE301 && !cut) fs::resize_file(file, 1024 * 1024), cut = true;
      return 0;
    };
  };
  struct Case {
    const char* what;
    uint8_t engine;
    std::function<void()> prepare;
    std::function<int32_t(const Message&)> answer;
  };
  // Each case prepares its own failure: a missing or empty input, a cancel at a chosen message, or
  // an input that shrinks while the job runs (POSIX only).
  const Case cases[] = {
      {"missing source", 0, [&] { fs::remove(source); }, nullptr},
      {"empty target", 0, [&] { writeAll(target, {}); }, nullptr},
      {"cancelled while the source is read", 0, [] {}, cancelOn(0xE301)},
      {"cancelled while the target is scanned", 0, [&] { writeAll(target, randomBytes(2500000, 3)); },
       cancelOn(0xD401)},
#ifndef _WIN32
      {"source cut short while it is read", 0, [&] { writeAll(source, randomBytes(9 << 20, 5)); },
       cutAtFirstProgress(source)},
      {"target cut short while it is mapped (Thalvex)", 1,
       [&] { writeAll(source, randomBytes(9 << 20, 5)), writeAll(target, randomBytes(9 << 20, 6)); },
       cutAtFirstProgress(target)},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The shrinking cases are skipped where mappingFaultsReachTheProgram says a read past the new
    // end would not reach the program.
    if (std::string(c.what).find("cut short") != std::string::npos && !mappingFaultsReachTheProgram()) continue;
    // The inputs are restored before each case, because earlier cases removed the source or
    // replaced the files.
    SetUp();
    writeAll(patch, precious);
    c.prepare();
    recorder.answer = c.answer;
    // Every case runs with stage messages on and must return 1. Afterwards no entry whose name
    // contains ".part" may remain in the folder.
    EXPECT_EQ(run(c.engine, true), 1);
    EXPECT_EQ(readAll(patch), precious);
    for (const auto& entry : fs::directory_iterator(dir.path))
      EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }
}

// The 2.5 MB random target shares nothing with the source. Cancelling at the first scan progress
// message (0xD401 or 0xD501) must still be followed by the finalize message, 0xD402 or 0xD502,
// sent straight after that single progress message. Its stage must lie strictly between 0 and 100,
// and the job must end with 0xD406 or 0xD506.
TEST_F(Job, CancellingTheScanFinalizesWithErrors) {
  // Unrelated files of 2.5 MB: more scan steps than one progress interval.
  writeAll(target, randomBytes(2500000, 3));
  for (uint8_t engine : {0, 1}) {
    recorder.messages.clear();
    const uint32_t progress = engine ? 0xD501 : 0xD401;
    recorder.answer = [progress](const Message& m) { return m.id == progress ? kEncodeCancel : 0; };
    EXPECT_EQ(run(engine), 1);
    const std::vector<Message>& m = recorder.messages;
    // At least five messages are needed before the neighbour of the finalize message can be
    // checked.
    ASSERT_GE(m.size(), 5u);
    EXPECT_EQ(m.back().id, engine ? 0xD506u : 0xD406u);
    size_t progressCount = 0;
    for (const Message& x : m) progressCount += x.id == progress;
    EXPECT_EQ(progressCount, 1u);
    const auto finalizing = std::find_if(m.begin(), m.end(), [](const Message& x) { return x.id == 0xD402 || x.id == 0xD502; });
    ASSERT_NE(finalizing, m.end());
    EXPECT_EQ((finalizing - 1)->id, progress);
    EXPECT_GT((finalizing - 1)->stage, 0.0);
    EXPECT_LT((finalizing - 1)->stage, 100.0);
  }
}

// makeParams leaves the recorder null by default, so the job runs with no callback and must still
// write a patch that is not empty.
TEST_F(Job, NoCallbackRunsToTheEnd) {
  EncodeJobParams p = makeParams(source, target, patch);
  EXPECT_EQ(PlenvokEncodeMain(&p), 0);
  EXPECT_GT(fs::file_size(patch), 0u);
}

// The notice handler is a plain function, so what it receives is kept in these globals for the
// test to read.
std::u16string noticeText, noticeCaption;
void takeNotice(const char16_t* text, const char16_t* caption) {
  noticeText = text;
  noticeCaption = caption;
}

// Clearing the first unit of the patch path leaves it empty. The job must then return -1 rather
// than 1, show the notice with this text and caption, and send no callback message. The handler is
// reset afterwards, and the normal run that follows must succeed, which shows that the refused
// call left the lock free.
TEST_F(Job, EmptyPathShowsTheNoticeAndLeavesTheLockFree) {
  PlenvokEncodeSetNoticeHandler(takeNotice);
  EncodeJobParams p = makeParams(source, target, patch, 0, 4, &recorder);
  p.patchPath[0] = 0;
  EXPECT_EQ(PlenvokEncodeMain(&p), -1);
  EXPECT_EQ(noticeText, u"Empty Values?");
  EXPECT_EQ(noticeCaption, u"Initial parameters");
  EXPECT_TRUE(recorder.messages.empty());
  PlenvokEncodeSetNoticeHandler(nullptr);
  EXPECT_EQ(run(), 0);
}

TEST_F(Job, RefusedInputsFailWithTheirMessages) {
  // A refused input yields only two messages, both at 5 percent: the first stage message, then
  // 0xE001 when a file cannot be opened or 0xE000 when the sizes are refused.
  const std::vector<Message> couldNotOpen = {{0xE300, 0, 5}, {0xE001, 0, 5}};
  const std::vector<Message> invalidSizes = {{0xE300, 0, 5}, {0xE000, 0, 5}};

  recorder.messages.clear();
  fs::remove(source);
  EXPECT_EQ(run(0, true), 1);
  EXPECT_EQ(recorder.messages, couldNotOpen);
  // The patch file must not exist after the missing-source job, so the inputs are opened before
  // anything is written.
  EXPECT_FALSE(fs::exists(patch)) << "the inputs are opened first";
  SetUp();

  recorder.messages.clear();
  writeAll(target, {});
  EXPECT_EQ(run(0, true), 1);
  EXPECT_EQ(recorder.messages, invalidSizes);
  SetUp();

  // Sizes the archive cannot describe (a sparse file of 4 GiB).
  recorder.messages.clear();
  // A target of 2^32 bytes (sparse, so cheap to create) is as refused as an empty one. It is
  // shrunk back to 10 bytes before the folder is removed.
  fs::resize_file(target, 0x100000000ull);
  EXPECT_EQ(run(0, true), 1);
  EXPECT_EQ(recorder.messages, invalidSizes);
  fs::resize_file(target, 10);
}

TEST_F(Job, APatchPathNamingAnInputIsRefusedBeforeItIsTouched) {
  const Bytes before = readAll(source);
  const Bytes targetBefore = readAll(target);
  // The inputs spelled plainly, through "." and through "sub/..", and on POSIX through a symbolic
  // link. "sub" is created after the list is built but before any run, so the "sub/.." spelling
  // resolves when it is used.
  std::vector<fs::path> spellings = {source, target, dir.path / "." / "old.bin", dir.path / "sub" / ".." / "new.bin"};
  fs::create_directories(dir.path / "sub");
#ifndef _WIN32
  fs::create_symlink(source, dir / "link.bin");
  spellings.push_back(dir / "link.bin");
#endif
  for (const fs::path& spelling : spellings) {
    recorder.messages.clear();
    // Each spelling must give result 1 and the two messages for a file that cannot be opened, with
    // both inputs left byte for byte as they were.
    EXPECT_EQ(run(0, true, spelling), 1) << spelling;
    EXPECT_EQ(recorder.messages, (std::vector<Message>{{0xE300, 0, 5}, {0xE001, 0, 5}})) << spelling;
    EXPECT_EQ(readAll(source), before);
    EXPECT_EQ(readAll(target), targetBefore);
  }
}

// Callers tell a failed job by its message ids, never by their wording:
// among all that good, refused and full-disk jobs send, the error messages
// are exactly those whose texts say "ERROR", and every failed job sends one.
TEST_F(Job, ErrorMessagesAreKnownByTheirIds) {
  // For every recorded message, isEncodeErrorMessage must agree with whether its text starts with
  // "ERROR" (rfind at position 0 is a prefix test). A job reports failure exactly when at least
  // one such message was sent. The messages are cleared so that the next check sees only its own
  // job.
  const auto check = [&](int32_t result, const char* what) {
    bool error = false;
    for (const Message& m : recorder.messages) {
      const std::u16string text = PlenvokEncodeGetStringFromId(m.id);
      EXPECT_EQ(isEncodeErrorMessage(m.id), text.rfind(u"ERROR", 0) == 0) << what << ": " << std::hex << m.id;
      error |= isEncodeErrorMessage(m.id);
    }
    EXPECT_EQ(error, result != kEncodeOk) << what;
    recorder.messages.clear();
  };
  for (uint8_t engine : {0, 1}) check(run(engine, true), "a good job");
#ifdef __linux__
  // Writing the patch to /dev/full fails for lack of space.
  for (uint8_t engine : {0, 1}) check(run(engine, true, "/dev/full"), "a full disk");
#endif
  // The inputs are not restored in between, so the missing-source job also has an empty target.
  writeAll(target, {});
  check(run(0, true), "an empty target");
  fs::remove(source);
  check(run(0, true), "a missing source");
}

// Every unit of the target path is 'a', so the buffer holds no terminator. The job must refuse it
// as a file it cannot open instead of reading past the field.
TEST_F(Job, AnUnterminatedPathIsRefused) {
  EncodeJobParams p = makeParams(source, target, patch, 0, 4, &recorder);
  p.stageMessages = 1;
  for (char16_t& c : p.targetPath) c = u'a';
  EXPECT_EQ(PlenvokEncodeMain(&p), 1);
  EXPECT_EQ(recorder.messages, (std::vector<Message>{{0xE300, 0, 5}, {0xE001, 0, 5}}));
}

#ifdef __linux__
TEST_F(Job, AFullDiskFailsTheJob) {
  for (uint8_t engine : {0, 1}) {
    recorder.messages.clear();
    EXPECT_EQ(run(engine, false, "/dev/full"), 1);
    // Neither 0xD403 nor 0xD503, the ids that the other tests expect from a successful job, may
    // appear.
    for (const Message& m : recorder.messages) EXPECT_TRUE(m.id != 0xD403 && m.id != 0xD503);
  }
}
#endif

#ifndef _WIN32
// The standard engine reads the target as it scans it; a target that
// shrinks meanwhile (Windows keeps an open file from shrinking) must not
// pass for the whole of it.
TEST_F(Job, ATargetThatShrinksWhileItIsReadFailsTheJob) {
  // The 9 MiB target is cut to 5 MiB at the 0xD400 message with overall 48, the second of that
  // pair, while the standard engine is still reading it. The job must fail and send 0xD406 last.
  writeAll(target, randomBytes(9 * 1024 * 1024, 4));
  recorder.answer = [this](const Message& m) {
    if (m.id == 0xD400 && m.overall == 48) fs::resize_file(target, 5 * 1024 * 1024);
    return 0;
  };
  EXPECT_EQ(run(0), 1);
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_EQ(recorder.messages.back().id, 0xD406u);
}
#endif

// The fixed strings are checked for one good message id and one error message id. Unknown ids,
// such as 2 or 0xE302, all get the same text. The bitness query answers 0x64 for a build with
// 8-byte pointers and 0x32 otherwise.
TEST(EncoderLibrary, AnswersItsFixedQueries) {
  EXPECT_EQ(std::u16string(PlenvokEncodeGetStringFromId(0xD403)), u"Plenvok\u2122 Engine delta processing finalized OK!");
  EXPECT_EQ(std::u16string(PlenvokEncodeGetStringFromId(0xE011)), u"ERROR: Could not open files for processing!");
  for (uint32_t unknown : {2u, 0xE302u})
    EXPECT_EQ(std::u16string(PlenvokEncodeGetStringFromId(unknown)), u"Unknown Callback Message ID");
  test::expectProductVersionTable(PlenvokEncodeGetVersions);
  EXPECT_EQ(PlenvokEncodeIs32bitOr64bitRunning(), sizeof(void*) == 8 ? 0x64u : 0x32u);
}

}  // namespace
}  // namespace plenvok::test
