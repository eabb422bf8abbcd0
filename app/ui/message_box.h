// Every message box of the program goes through showMessageBox, so that tests
// can answer the boxes instead of a user.
#pragma once
#include <windows.h>

namespace plenvok::ui {

using MessageBoxHandler = int (*)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// Shows a message box through the current handler (the system's by default).
int showMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

// Replaces the handler; returns the previous one. Passing nullptr restores the system's.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

}  // namespace plenvok::ui
