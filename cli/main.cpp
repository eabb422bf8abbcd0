// plenvok: makes and applies patch archives from the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <exception>
#include <vector>

#include "commands.h"
#include "common/platform/file_replace.h"
#include "record_fields.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

using plenvok::cli::kExitUsage;

struct Subcommand {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* summary;
};

constexpr Subcommand kSubcommands[] = {
    {"encode", plenvok::cli::runEncode, "make a patch archive from two files, or a patch set from folders"},
    {"decode", plenvok::cli::runDecode, "rebuild a file from its old version and a patch, or update a folder"},
    {"info", plenvok::cli::runInfo, "show what a patch archive or a patch set holds"},
    {"make-installer", plenvok::cli::runMakeInstaller, "wrap a patch archive into a self-extracting installer"},
    {nullptr, nullptr, nullptr},
};

void printUsage(FILE* out) {
  std::fprintf(out,
               "usage: plenvok COMMAND [OPTIONS] ARGS...\n"
               "\n"
               "commands:\n");
  for (const Subcommand* c = kSubcommands; c->name; ++c) std::fprintf(out, "  %-16s %s\n", c->name, c->summary);
  std::fprintf(out,
               "\n"
               "'plenvok COMMAND --help' describes a command's options.\n"
               "exit status: 0 success, 1 the job failed or was cancelled, 2 bad command line\n");
}

#ifdef _WIN32
// The command line as UTF-8: the narrow one that main receives is in the ANSI
// code page, where a name in any other script turns into question marks.
std::vector<std::string> utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return arguments;
  for (int i = 0; i < count; ++i) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), n, nullptr, nullptr);
    arguments.push_back(std::move(text));
  }
  LocalFree(wide);
  return arguments;
}
#endif

// An interrupted job leaves nothing behind: the files being written beside
// their names go (the names themselves change only when a job completes),
// and the interruption ends the process as it would have without this.
#ifdef _WIN32
BOOL WINAPI onConsoleInterrupt(DWORD) {
  plenvok::removeUnfinishedFiles();
  return FALSE;  // and on to the default: the process ends
}

void removeUnfinishedFilesWhenInterrupted() { SetConsoleCtrlHandler(onConsoleInterrupt, TRUE); }
#else
void onInterrupt(int signal) {
  plenvok::removeUnfinishedFiles();
  static const char text[] = "\nplenvok: interrupted; nothing was changed by the unfinished job\n";
  if (write(STDERR_FILENO, text, sizeof text - 1) < 0) {}
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void removeUnfinishedFilesWhenInterrupted() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}
#endif

int run(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return kExitUsage;
  }
  // Names and texts become paths and UTF-16 record fields: only UTF-8 can.
  for (int i = 1; i < argc; ++i) {
    if (plenvok::cli::validUtf8(argv[i])) continue;
    std::fprintf(stderr, "plenvok: argument %d is not valid UTF-8 (%s); names and texts must be UTF-8\n", i,
                 plenvok::cli::shownPath(plenvok::cli::pathOf(argv[i])).c_str());
    return kExitUsage;
  }
  removeUnfinishedFilesWhenInterrupted();
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    printUsage(stdout);
    return 0;
  }
  for (const Subcommand* c = kSubcommands; c->name; ++c) {
    if (std::strcmp(argv[1], c->name)) continue;
    try {
      return c->run(argc - 2, argv + 2);
    } catch (const std::exception& error) {  // a file system that refuses a name, memory, ...
      std::fprintf(stderr, "plenvok %s: %s\n", c->name, error.what());
      return plenvok::cli::kExitFailed;
    }
  }
  std::fprintf(stderr, "plenvok: unknown command '%s'\n\n", argv[1]);
  printUsage(stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  std::vector<std::string> arguments = utf8Arguments();
  if (!arguments.empty()) {
    std::vector<char*> pointers;
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return run(int(arguments.size()), pointers.data());
  }
#endif
  return run(argc, argv);
}
