// Helpers for the encoder tests: files in a scratch folder, a job record, a
// recording callback, and a reader that splits an archive into its parts and
// rebuilds the target from it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/patch_format.h"
#include "plenvok_encode.h"
#include "testing/test_files.h"

namespace plenvok::test {

namespace fs = std::filesystem;

// A fresh folder, removed again by the destructor.
struct ScratchDir {
  ScratchDir();
  ~ScratchDir();
  fs::path operator/(const char* name) const { return path / name; }
  fs::path path;
};

struct Message {
  uint32_t id;
  double stage;
  uint32_t overall;
  bool operator==(const Message&) const = default;
};

// Records every message; `answer` decides the callback's result.
struct Recorder {
  std::vector<Message> messages;
  std::function<int32_t(const Message&)> answer;
  // The messages without the periodic engine progress messages, whose
  // pacing depends on earlier jobs of the process.
  std::vector<Message> withoutProgress() const;
};

EncodeJobParams makeParams(const fs::path& source, const fs::path& target, const fs::path& patch, uint8_t engine = 0,
                           uint8_t level = 4, Recorder* recorder = nullptr);

// Runs one job; `engine`/`level` as in the record.
int32_t encode(const Bytes& source, const Bytes& target, Bytes& archive, uint8_t engine = 0, uint8_t level = 4);

struct Command {
  bool copy;
  bool fromTarget;      // copy kind (Thalvex format)
  uint64_t position;    // copies
  uint64_t length;
  bool operator==(const Command&) const = default;
};

struct ParsedArchive {
  PatchHeader header{};
  uint32_t commandCount = 0;
  uint32_t literalByteCount = 0;
  Bytes literalBytes;  // unmasked
  std::vector<Bytes> streams;  // CommandFlags, [CopyKinds], CopyOffsets, LengthHigh, LengthLow, LengthExtra
  std::vector<Command> commands;
  bool ok = false;
};

ParsedArchive parseArchive(const Bytes& archive);
// Rebuilds the target; false when the archive does not describe one.
bool rebuild(const ParsedArchive& archive, const Bytes& source, Bytes& target);

// A 16-byte block starting with `prefix12` whose CRC-32C key is `crc`.
Bytes blockWithCrc(const uint8_t prefix12[12], uint32_t crc);

}  // namespace plenvok::test
