/*
 * Routes every message box through a function pointer held atomically, so any thread can swap the
 * system box for a test handler.
 */
#include "ui/message_box.h"

#include <atomic>

namespace plenvok::ui {
namespace {

int systemMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return MessageBoxW(owner, text, caption, type);
}

std::atomic<MessageBoxHandler> currentHandler{systemMessageBox};

}  // namespace

int showMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return currentHandler.load()(owner, text, caption, type);
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
  // nullptr falls back to the system box; the previous handler is returned so callers can put it
  // back.
  return currentHandler.exchange(handler ? handler : systemMessageBox);
}

}  // namespace plenvok::ui
