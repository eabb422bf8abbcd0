// Opening documents, web pages and mail addresses with the user's programs.
#pragma once
#include <string>

namespace plenvok::ui {

// Asks the shell to "open" the target (a file, a web address or a mailto: link)
// with normal show state; returns whether the shell accepted it.
bool openWithShell(const std::wstring& target);

// Opens the folder of `file` in the shell with the file selected; returns
// whether the shell accepted it. Works from any thread.
bool showInFolder(const std::wstring& file);

}  // namespace plenvok::ui
