// A one-line live progress bar on standard error, for jobs that report a
// stage percent, an overall percent and a message text.
#pragma once
#include <string>
#include <string_view>

namespace plenvok::cli {

class ProgressBar {
 public:
  // Draws only when `enabled` and standard error is a terminal.
  explicit ProgressBar(bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws the bar (throttled to a few times a second unless `message` changed).
  void update(double stagePercent, unsigned overallPercent, std::string_view message);
  // Prints a line above the bar (or plainly when there is no bar).
  void printLine(std::string_view line);
  // Removes the bar from the terminal.
  void finish();

  bool drawing() const { return drawing_; }

 private:
  void clearLine();
  bool drawing_;
  bool visible_ = false;
  std::string lastMessage_;
  long long lastDrawMs_ = 0;
};

// UTF-8 form of a library text (UTF-16, NUL-terminated).
std::string toUtf8(const char16_t* text);

// UTF-8 form of a text field read from a file (at most `capacity` units, not
// necessarily terminated) for the terminal: control characters escaped.
std::string shownField(const char16_t* field, size_t capacity);

}  // namespace plenvok::cli
