// Another process asking for a window to come to the front, for the window test of
// test_kslib_host: finds the window by its class name and raises it.
//
//   raise_window_driver <class name>
//
// Exit code 0 once asked, 3 when no window of that class was found, 2 on a wrong call.

#include "host/win32/window.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  host::HWND other = host::FindWindow(argv[1]);
  if (!other) return 3;
  host::SetForegroundWindow(other);
  host::ShowWindow(other, host::SW_SHOWNORMAL);
  return 0;
}
