// PlenvokDecode_v2_55_x86.dll: the decoder core with its exports; the
// export names come from the module-definition file of each width.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
