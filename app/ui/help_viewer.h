// Showing the program's help file, at a topic where Windows can.
#pragma once
#include <string>

namespace plenvok::ui {

// Shows `topic` (a page inside the compiled help file, such as
// "encode_page.htm") of `helpFile` in the system's help viewer. When the
// viewer is not available or cannot show the topic, the shell opens the help
// file itself at its first page. Returns whether either worked.
bool showHelpTopic(const std::wstring& helpFile, const std::wstring& topic);

// Closes the help windows this program opened; called when the program ends.
void closeHelpWindows();

// Tests put a handler in place of the viewer; nullptr restores it.
using HelpViewerHandler = bool (*)(const std::wstring& helpFile, const std::wstring& topic);
HelpViewerHandler setHelpViewerHandler(HelpViewerHandler handler);

}  // namespace plenvok::ui
