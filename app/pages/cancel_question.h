// The question a page asks before it cancels its running job.
#pragma once
#include <windows.h>

#include "win/job_runner.h"

namespace plenvok::app {

// Asks "Cancel current operation?" (owner the page) while the job waits at
// its next checkpoint, and requests cancellation on Yes; true on Yes.
bool askToCancelJob(plenvok::JobRunner& runner, HWND page);

}  // namespace plenvok::app
