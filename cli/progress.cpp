/*
 * Draws a one-line progress bar on standard error and converts UTF-16 texts to UTF-8 for the
 * terminal. Each draw starts with a carriage return and an erase-line code, so it overwrites the
 * bar before it. Redraws are throttled to one per 100 ms while the message stays the same.
 * printLine erases the bar and resets the throttle, so the next update redraws at once under the
 * printed line.
 */
#include "progress.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "common/text.h"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace plenvok::cli {
namespace {

long long nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Piping standard error to a file turns drawing off, so no escape codes go into it; every call
// except printLine then does nothing visible.
ProgressBar::ProgressBar(bool enabled) : drawing_(enabled && isatty(fileno(stderr))) {}

ProgressBar::~ProgressBar() { finish(); }

void ProgressBar::clearLine() {
  if (visible_) std::fputs("\r\033[K", stderr);
  visible_ = false;
}

void ProgressBar::update(double stagePercent, unsigned overallPercent, std::string_view message) {
  if (!drawing_) return;
  const long long now = nowMs();
  // A changed message always redraws; the same message redraws only once 100 ms or more have
  // passed.
  if (message == lastMessage_ && now - lastDrawMs_ < 100) return;
  lastMessage_ = message;
  lastDrawMs_ = now;
  if (stagePercent < 0) stagePercent = 0;
  if (stagePercent > 100) stagePercent = 100;
  if (overallPercent > 100) overallPercent = 100;
  constexpr int kWidth = 30;
  // overallPercent is at most 100 here, so 100 * 30 cannot overflow. For example, 50 gives 1500 /
  // 100 = 15 '#' and 15 '-'.
  const int filled = int(overallPercent * kWidth / 100);
  std::string bar(size_t(filled), '#');
  bar.append(size_t(kWidth - filled), '-');
  std::string text(message.substr(0, 60));
  std::fprintf(stderr, "\r\033[K[%s] %3u%%  stage %5.1f%%  %s", bar.c_str(), overallPercent, stagePercent,
               text.c_str());
  std::fflush(stderr);
  visible_ = true;
}

void ProgressBar::printLine(std::string_view line) {
  clearLine();
  std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
  lastMessage_.clear();
  lastDrawMs_ = 0;
}

void ProgressBar::finish() {
  clearLine();
  std::fflush(stderr);
}

std::string toUtf8(const char16_t* text) { return text ? utf8Of(text) : std::string(); }

std::string shownField(const char16_t* field, size_t capacity) {
  const std::u16string text = escapeControls(std::u16string_view(field, fieldLength(field, capacity)));
  return toUtf8(text.c_str());
}

}  // namespace plenvok::cli
