// Entry point of the desktop program: the application object does everything.
#include <windows.h>

#include "application.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  plenvok::app::theApp.run();
  return 0;
}
