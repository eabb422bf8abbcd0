// Entry point of the desktop program: the application object does everything.
#include <windows.h>

#include "plenvok_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  theApp.InitInstance();
  return 0;
}
