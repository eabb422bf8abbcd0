// How both engines close an archive: the command streams after the literal
// bytes, then the header again at its place, now complete.
#pragma once
#include <cstdint>

#include "command_writer.h"
#include "encode_job.h"

namespace plenvok {

// The ids one engine reports while it closes the archive, in the order sent.
struct FinishMessages {
  uint32_t finalizing;
  uint32_t updatingHeader;
  uint32_t closing;
  uint32_t done;
  uint32_t finalizedOk;
  uint32_t errors;
};

inline constexpr FinishMessages kStandardFinish{kEncodeMsgStandardFinalizing,     kEncodeMsgStandardUpdatingHeader,
                                                kEncodeMsgStandardClosing,        kEncodeMsgStandardDone,
                                                kEncodeMsgStandardFinalizedOk,    kEncodeMsgStandardErrors};
inline constexpr FinishMessages kThalvexFinish{kEncodeMsgThalvexFinalizing,  kEncodeMsgThalvexUpdatingHeader,
                                               kEncodeMsgThalvexClosing,     kEncodeMsgThalvexDone,
                                               kEncodeMsgThalvexFinalizedOk, kEncodeMsgThalvexErrors};

// Writes the command streams, then the header again with the target's
// checksum, the command count and the low 32 bits of the literal total, and
// sends the closing messages. Every failure (and a scan that did not
// complete) takes the same path: the messages are all sent, the last one
// the error verdict, and the result is 1. Returns 0 on success.
int finishArchive(EncodeJob& job, CommandWriter& out, const FinishMessages& ids, bool scanCompleted);

}  // namespace plenvok
