// Helpers for driving the program's real windows from a test: answering
// message boxes, running steps while a modal loop runs, and a profile of our
// own in the registry.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plenvok::app {

struct BoxCall {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;
};

// Answers every message box shown while it lives: the queued answers first,
// then the default answer. Records what was asked.
class MessageBoxScript {
 public:
  explicit MessageBoxScript(std::vector<int> answers = {}, int defaultAnswer = IDYES);
  ~MessageBoxScript();
  const std::vector<BoxCall>& calls() const { return calls_; }
  void queue(int answer) { answers_.push_back(answer); }

 private:
  static int handler(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);
  std::vector<int> answers_;
  int defaultAnswer_;
  std::vector<BoxCall> calls_;
};

// Runs steps from a thread timer (so inside any modal loop of this thread),
// one step per tick; a step that returns false is tried again at the next tick.
class TimerScript {
 public:
  using Step = std::function<bool()>;
  explicit TimerScript(std::vector<Step> steps, UINT intervalMs = 60);
  ~TimerScript();
  bool finished() const { return next_ >= steps_.size(); }

 private:
  static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD);
  std::vector<Step> steps_;
  size_t next_ = 0;
  UINT_PTR timer_ = 0;
};

// Points the program's profile at the tests' own key and empties its section.
void useFreshProfile(const std::wstring& section);

// Processes this thread's messages for a while.
void pumpMessages(DWORD milliseconds);

// Sends text to an edit control the way typing does (key down, then character).
void typeInto(HWND edit, const std::wstring& text);

// The pixels (0x??RRGGBB, top-down rows) that `draw` paints into a memory
// bitmap of `size`.
std::vector<uint32_t> pixelsDrawnBy(SIZE size, const std::function<void(HDC)>& draw);

}  // namespace plenvok::app
