// applyPatch: rebuilds the target from the source and the archive's command
// streams, and accepts it only when its checksum matches the header.
//
// The archive stream stands just behind the header (at the command count).
// Stages are reported through the JobReport; see decode_messages.h.
#pragma once
#include <vector>

#include "common/platform/native_path.h"
#include "common/byte_stream.h"
#include "common/patch_format.h"
#include "job_report.h"
#include "plenvok_decode.h"
#include "source_target.h"

namespace plenvok {

struct PatchFiles {
  NativePath source;
  NativePath target;
  // Files the job reads (the archive or the installer holding it): the target
  // must not name any of them, nor the source.
  std::vector<NativePath> inputs;
};

// The whole job on files: opens the source, creates the target beside its
// name (refusing a name that is not a regular file's or that names an
// input), runs applyPatchTo, and reports in `outcome` how the verified
// target took its name.
int applyPatch(ByteStream& archive, const PatchFiles& files, const PatchHeader& header, const JobReport& report,
               const TargetRules& rules = {}, TargetOutcome* outcome = nullptr);

// First report of every job ("Start processing files").
void reportStart(const PatchHeader& header, const JobReport& report);

// Everything after the target was created: source size and checksum, the
// command loop, the final reports and the verdict. A target whose size and
// checksum match the header is kept (TargetOutput::keep); one that cannot
// be kept fails the job with -3.
int applyPatchTo(ByteStream& archive, SourceInput& source, TargetOutput& target, const PatchHeader& header,
                 const JobReport& report);

}  // namespace plenvok
