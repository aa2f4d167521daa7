#pragma once

// What the window files of this folder share: the window record, the state of every window and
// of the message queue, and the helpers the window API (window.cpp), the SDL event translation
// (window_events.cpp), the peers over a local socket (window_peers.cpp) and the termination
// requests (window_termination.cpp) take from one another. Only those files include it.

#include <SDL2/SDL.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/win32/window.h"

struct host::HWND__ {
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  std::string className;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;
  DWORD style = 0;
  UINT classStyle = 0;
  HCURSOR classCursor = nullptr;
  bool active = false;
  bool inside = false;
  int logicalW = 0;
  int logicalH = 0;
  POINT cursor;
  bool hoverArmed = false;
  bool leaveArmed = false;
  DWORD hoverStart = 0;
  POINT hoverPos;
  int listenFd = -1;
  // A window of another process found with FindWindow: only its connection is kept.
  bool remote = false;
  int remoteFd = -1;
  // When the close box was last used (a second use soon after ends the program).
  bool closeAsked = false;
  DWORD closeAskedAt = 0;
};

namespace host {
namespace window_internal {

struct Timer {
  HWND hwnd;
  uintptr_t id;
  UINT period;
  DWORD next;
};

struct State {
  bool videoUp = false;
  std::map<std::string, WNDCLASS> classes;
  std::vector<std::unique_ptr<HWND__>> windows;
  std::deque<MSG> queue;
  std::vector<Timer> timers;
  bool quitPending = false;
  int quitCode = 0;
  DWORD messageTime = 0;
  DWORD currentMods = 0;  // snapshot of the message being handled (kModValid set when valid)
  bool keyDown[256] = {};
  bool capsToggle = false;
  bool numToggle = false;
  uint32_t buttons = 0;  // MK_ button bits
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND foreground = nullptr;
  HCURSOR cursor = nullptr;
  DWORD (*testClock)() = nullptr;
  std::vector<int> peers;  // accepted connections of other processes
};

constexpr DWORD kModShift = 1;
constexpr DWORD kModControl = 2;
constexpr DWORD kModAlt = 4;
constexpr DWORD kModValid = 0x80000000u;

void Log(const char* text, const char* detail);
State& S();
DWORD Now();
HWND FindLive(HWND h);
HWND LocalWindow(HWND h);
void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool input);
WPARAM MouseKeyFlags();
RECT PictureRect(HWND w, int surfaceW, int surfaceH);

// window_events.cpp
void Translate(const SDL_Event& e);

// window_peers.cpp
std::string SocketName(const char* className);
bool PeerIsSameUser(int fd);
sockaddr_un AbstractAddress(const std::string& name, socklen_t* len);
HWND FirstLocalWindowOfClass(const std::string& cls);
void PollPeers();
void SendToPeer(HWND remote, char what);

// window_termination.cpp
void TakeTerminationRequest();

}  // namespace window_internal
}  // namespace host
