// The subcommands of the `plenvok` tool. Each takes the arguments after its
// own name and returns the process exit status (0 success).
#pragma once

namespace plenvok::cli {

int runEncode(int argc, char** argv);
int runDecode(int argc, char** argv);
int runInfo(int argc, char** argv);
int runMakeInstaller(int argc, char** argv);

// Exit statuses shared by all subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the job failed or was cancelled
inline constexpr int kExitUsage = 2;   // bad command line

}  // namespace plenvok::cli
