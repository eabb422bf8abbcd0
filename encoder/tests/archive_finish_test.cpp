// Closing an archive on a disk that fails: the job of either engine fails
// with the error verdict as its last message, and what stays on disk is not
// a finished archive.
#include <gtest/gtest.h>

#include <vector>

#include "archive_finish.h"
#include "encode_job.h"
#include "encoder_test_support.h"
#include "testing/file_fault.h"

namespace plenvok::test {
namespace {

TEST(FinishArchive, AFailingDiskFailsTheJobOfEitherEngine) {
  ScratchDir dir;
  const fs::path source = dir / "old.bin", target = dir / "new.bin", patch = dir / "patch.bin";
  const Bytes sourceBytes = randomBytes(50000, 11);
  Bytes targetBytes = sourceBytes;
  for (size_t i = 100; i < targetBytes.size(); i += 7000) targetBytes[i] ^= 0x5A;
  writeAll(source, sourceBytes);
  writeAll(target, targetBytes);

  struct Engine {
    uint8_t number;
    FinishMessages ids;
  };
  for (const Engine& engine : {Engine{0, kStandardFinish}, Engine{1, kThalvexFinish}}) {
    const FinishMessages& ids = engine.ids;
    // The disk fails as the command streams are about to be written (their
    // writes fail), or as the header is about to be written again (the seek
    // back to it fails).
    for (uint32_t failAt : {ids.finalizing, ids.updatingHeader}) {
      SCOPED_TRACE(::testing::Message() << "engine " << int(engine.number) << ", disk fails at 0x" << std::hex
                                        << failAt);
      Recorder recorder;
      const EncodeJobParams params = makeParams(source, target, patch, engine.number, 4, &recorder);
      EncodeJob job(params);
      recorder.answer = [&](const Message& m) {
        if (m.id == failAt) FileFault::refuseFromNowOn(job.patch);
        return 0;
      };
      ASSERT_TRUE(job.setUp());
      EXPECT_EQ(job.run(), 1);

      const std::vector<Message> closing = {{ids.finalizing, 100.0, kStageFinalizing},
                                            {ids.updatingHeader, 0, kStageHeaderUpdate},
                                            {ids.closing, 0, kStageClosing},
                                            {ids.done, 0, kStageDone},
                                            {ids.errors, 0, kStageDone}};
      const std::vector<Message> sent = recorder.withoutProgress();
      ASSERT_GE(sent.size(), closing.size());
      EXPECT_EQ(std::vector<Message>(sent.end() - closing.size(), sent.end()), closing);

      // The header's placeholders were never filled in: no reader takes the
      // file for the target's archive.
      const ParsedArchive parsed = parseArchive(readAll(patch));
      EXPECT_EQ(parsed.commandCount, 0u);
      Bytes rebuilt;
      EXPECT_FALSE(parsed.ok && rebuild(parsed, sourceBytes, rebuilt) && rebuilt == targetBytes);
    }
  }
}

}  // namespace
}  // namespace plenvok::test
