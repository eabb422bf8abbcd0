// An archive's commands read back from its bytes, for recoding them: the
// archive is taken only when it is laid out exactly as the engines write
// archives, so that writing the same commands again gives the same bytes.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "common/patch_format.h"

namespace plenvok {

enum class CommandKind : uint8_t { Literal, SourceCopy, TargetCopy };

struct ArchiveCommand {
  uint64_t length;
  uint32_t position;  // copies only
  CommandKind kind;
};

struct ArchiveCommands {
  PatchHeader header{};
  uint32_t headerSize = 0;  // the bytes before the command count
  uint32_t literalByteCount = 0;
  std::span<const uint8_t> maskedLiterals;
  std::vector<ArchiveCommand> commands;
};

enum class ArchiveReadResult {
  Ok,
  NotAnArchive,  // no intact header, no commands, or streams that do not fit the file
  Unusual,       // a layout the engines never write (see readArchiveCommands)
  NoMemory,
};

// Reads the header and every command. Besides an intact header and streams
// that fill the file exactly, the layout must be the engines' own: each
// stream holds exactly what its commands take, the unused bits of the last
// flag and kind words are 0, a copy's length is escaped exactly when its
// quotient is above 0xFFF0 and its remainder is below 16, and the literal
// byte count is the sum of the literal runs.
ArchiveReadResult readArchiveCommands(std::span<const uint8_t> archive, ArchiveCommands& out);

}  // namespace plenvok
