// Small helpers for reading and filling dialog controls.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace plenvok::ui {

std::wstring windowText(HWND window);
std::wstring itemText(HWND dialog, int id);
void setItemText(HWND dialog, int id, const std::wstring& text);

// Loads a string-table entry of the program's module; empty when there is none.
std::wstring loadString(UINT id);

// The lines of a list box, top to bottom.
std::vector<std::wstring> listBoxLines(HWND listBox);

// The full path of the running program, and the same path with another extension.
std::wstring modulePath();
std::wstring replaceExtension(const std::wstring& path, const std::wstring& extension);

// The program file's base name (without folder and extension).
std::wstring moduleBaseName();

}  // namespace plenvok::ui
