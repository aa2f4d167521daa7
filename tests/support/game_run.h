#pragma once

// Runs the game program inside a test process: from the source folder, with the settings the
// program loads at start, under a game name of the test's own (its own user folder), with the
// game's event and shutdown callbacks and the test's init, draw and update. Returns the exit code.

#include <SDL2/SDL.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#else
#include <execinfo.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/settings.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/demo_points.h"
#include "support/game_frame.h"
#include "support/sdl_click.h"

inline void ReportExitCalls();

// Runs the game in this process with its working folder `folder` (whose assets/ it reads).
inline int RunGameProgram(const char* game_name, QM50::TInitCallback init, QM50::TDrawCallback draw,
                          QM50::TUpdateCallback update, bool cheat_mode = false,
                          const char* folder = KS_SOURCE_DIR) {
  ReportExitCalls();
  if (chdir(folder) != 0) std::_Exit(3);
  QM50::TPlatform::LoadSettingsFile();
  apply_startup_settings();
  QM50::TSettings::Set("gamename", game_name);
  if (cheat_mode) QM50::TSettings::Set("mycheats", "1");
  return QM50::RunApplication(nullptr, nullptr, "--multiple", 1, init, game_event_callback, draw, update,
                              game_shutdown_callback, false);
}

namespace game_run {
inline std::string ReadRunLog();
}

// The last lines of the run's log, on stderr.
inline void PrintRunLogTail(size_t lines = 40) {
  const std::string log = game_run::ReadRunLog();
  size_t from = log.size();
  for (size_t n = 0; from > 0 && n <= lines; --from)
    if (log[from - 1] == '\n') ++n;
  std::fprintf(stderr, "the run's log ends:\n%s\n", log.c_str() + from);
}

// A run's child process ends by _Exit alone (TRunChecks::Exit, the runs' own codes). A call of
// exit() from anywhere else (a library's fatal-error handler, the last thread ending) would run
// the leak check, whose long report, beginning with an empty line, then stands where the reason
// should. Once this is called, such a call says first that it came, with the exit code and the
// stack that called it, then shows the end of the run's log, and ends the process with code 1
// before the leak check runs (exit handlers run latest first; the leak check's came first).
inline void ExitCallFails(int code, void*) {
  std::fprintf(stderr, "FAILED: the run's process called exit(%d) instead of ending by its own checks; from:\n", code);
  std::fflush(stderr);
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_print_stack_trace();
#else
  void* frames[32];
  backtrace_symbols_fd(frames, backtrace(frames, 32), 2);
#endif
  PrintRunLogTail(20);
  std::fflush(nullptr);
  std::_Exit(1);
}
inline void ReportExitCalls() {
  static bool installed = false;
  if (!installed) installed = on_exit(ExitCallFails, nullptr) == 0;
}

// The checks of a run in the test's child process: each one that fails is written to stderr and
// counted; Exit ends the process with 0 when every check held.
class TRunChecks {
 public:
  void operator()(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++mFails;
  }
  int Fails() const { return mFails; }
  // A failed run also shows the end of the game's log, which says what the game met.
  [[noreturn]] void Exit() const {
    if (mFails != 0) PrintRunLogTail();
    std::_Exit(mFails == 0 ? 0 : 1);
  }

 private:
  int mFails = 0;
};

// What the running-game tests do from their draw and update callbacks: find the game's windows,
// click and drag in the game's window, cap the run's length, and read the run's log.
namespace game_run {

// A window of the running program by name, anywhere below the root; null when it is not up.
inline QM50::TWindow* find_window(const char* name) {
  QM50::TWindowManager* windows = QM50::TPlatform::Instance()->GetWindowManager();
  QM50::TWindow* root = windows ? windows->GetRootWindow() : nullptr;
  return root ? root->FindChildWindow(name, -1) : nullptr;
}

inline uint32_t WindowId() { return SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND())); }
inline void Click(int x, int y) { sdl_click::PushClick(x, y, WindowId()); }
inline void Mouse(uint32_t type, int x, int y) { sdl_click::PushMouse(type, x, y, WindowId()); }
// A click on the middle of a window of the running program, found by name (none while it is not
// up); click is a click at a game point (the scaled one on a display of another size).
inline void ClickWindow(const char* name, void (*click)(int x, int y) = Click) {
  if (QM50::TWindow* w = find_window(name)) {
    const QM50::TRect r = w->GetGlobalRect();
    click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
}
// The program window gaining or losing the keyboard focus, as when the player switches programs.
inline void Focus(bool gained) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  e.window.windowID = WindowId();
  SDL_PushEvent(&e);
}

// A key pressed (down) or let go in the program's window, with the modifier keys held
// (KMOD_LALT ...).
inline void KeyEvent(SDL_Keycode key, bool down, uint16_t modifiers = KMOD_NONE) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = WindowId();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = modifiers;
  SDL_PushEvent(&e);
}
// A key pressed and let go.
inline void Key(SDL_Keycode key, uint16_t modifiers = KMOD_NONE) {
  KeyEvent(key, true, modifiers);
  KeyEvent(key, false, modifiers);
}
// The program window closed, as by its close button.
inline void CloseRequest() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = WindowId();
  SDL_PushEvent(&e);
}

// Text typed into the focused line, one character at a time: each event carries one whole
// UTF-8 sequence, as a key of a keyboard layout or an input method gives it.
inline void Type(const char* text) {
  for (const char* c = text; *c;) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = WindowId();
    size_t n = 0;
    do e.text.text[n++] = *c++;
    while (*c && (static_cast<unsigned char>(*c) & 0xC0) == 0x80 && n + 1 < sizeof e.text.text);
    SDL_PushEvent(&e);
  }
}

// Whether a window of the running program (by name) is up and shown.
inline bool Shown(const char* name) {
  QM50::TWindow* w = find_window(name);
  return w && (w->GetFlags() & QM50::TWindow::kVisible) != 0;
}

// The game's frame at the demo's size read back from the device (empty when it cannot be), and
// saved beside the test binary as a PNG.
inline std::vector<uint32_t> ReadFrame() { return ReadGameFrame(demo_points::kWidth, demo_points::kHeight); }
inline bool SaveFrame(const std::vector<uint32_t>& px, const char* name) {
  return SaveGameFrame(px, demo_points::kWidth, demo_points::kHeight, name);
}
// A colour channel of an 0xAARRGGBB pixel (shift 0 blue, 8 green, 16 red), and whether two
// pixels lie within a tolerance on every channel.
inline int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }
inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
  return true;
}

// Pixels of the box (x0, y0)-(x1, y1) that differ (by more than 24 on a channel) between two
// frames of the demo's size; -1 when either is empty.
inline int Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x0, int y0, int x1, int y1) {
  using demo_points::kHeight;
  using demo_points::kWidth;
  if (a.size() != size_t(kWidth) * kHeight || b.size() != a.size()) return -1;
  int changed = 0;
  for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
    for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
      changed += Near(a[size_t(y) * kWidth + size_t(x)], b[size_t(y) * kWidth + size_t(x)], 24) ? 0 : 1;
  return changed;
}

// A drag with the left button in a number of frame steps: PressOn presses at a point, then
// StepTo, called once a frame, moves the pointer a step towards the target and returns true;
// once there it lets the button go and returns false, and keeps returning false until the next
// press.
class TDragSteps {
 public:
  explicit TDragSteps(int steps) : mSteps(steps) {}
  void PressOn(int x, int y) {
    mFromX = x;
    mFromY = y;
    mStep = 0;
    Mouse(SDL_MOUSEMOTION, x, y);
    Mouse(SDL_MOUSEBUTTONDOWN, x, y);
  }
  bool StepTo(int x, int y) {
    if (mStep > mSteps) return false;
    if (mStep < mSteps) {
      ++mStep;
      Mouse(SDL_MOUSEMOTION, mFromX + (x - mFromX) * mStep / mSteps, mFromY + (y - mFromY) * mStep / mSteps);
      return true;
    }
    Mouse(SDL_MOUSEBUTTONUP, x, y);
    mStep = mSteps + 1;
    return false;
  }

 private:
  int mSteps;
  int mStep = 0;
  int mFromX = 0, mFromY = 0;
};

// The limits of running-game tests are counted in frames and kept to the game's pace of 60
// frames a second: a limit has passed once both its frames and as many sixtieths of a second
// have gone by since it began. On a fast machine the offscreen device draws hundreds of frames
// a second, and a state the game takes seconds of real time to reach (the train's run, a fade)
// would otherwise be failed early; on a loaded machine, where frames come far apart, the frames
// still count.
inline uint64_t NowMs() { return SDL_GetTicks64(); }
inline bool LimitPassed(int frames, uint64_t began_ms, int limit) {
  return frames > limit && NowMs() - began_ms > uint64_t(std::max(limit, 0)) * 1000 / 60;
}

// A step's count of frames and when it began: set to 0 as a step begins, counted up once a frame,
// read as an int; Over(limit) is the paced limit above.
class TFrameCount {
 public:
  TFrameCount& operator=(int frames) {
    mFrames = frames;
    if (frames == 0) mBeganMs = NowMs();
    return *this;
  }
  TFrameCount& operator++() {
    ++mFrames;
    return *this;
  }
  int operator++(int) { return mFrames++; }
  operator int() const { return mFrames; }
  bool Over(int limit) const { return LimitPassed(mFrames, mBeganMs, limit); }

 private:
  int mFrames = 0;
  uint64_t mBeganMs = NowMs();
};

// The game's update, then the run ends with code 2 once it has lasted more than max_frames
// frames (a paced limit, from its first frame): a run that stalls fails instead of hanging the
// suite.
inline void UpdateWithFrameCap(float elapsed, int& frames, int max_frames) {
  static uint64_t began_ms = 0;
  if (frames == 0) began_ms = NowMs();
  game_update_callback(elapsed);
  if (LimitPassed(++frames, began_ms, max_frames)) QM50::TPlatform::Instance()->Quit(2);
}

// Every log file the run wrote below its fresh data folder, one after the other.
inline std::string ReadRunLog() {
  const char* home = std::getenv("XDG_DATA_HOME");
  std::string log;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(home ? home : ".", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() != "logfile.txt") continue;
    std::stringstream text;
    text << std::ifstream(it->path(), std::ios::binary).rdbuf();
    log += text.str();
  }
  return log;
}

// Checks that the run's log names no missing file, label, sound or script: each line holding
// one of the loaders' complaints (or one of the test's own further patterns) is printed and
// fails the check `what`.
inline void CheckLogNamesNothingMissing(TRunChecks& check, const std::string& log,
                                        std::initializer_list<const char*> more = {},
                                        const char* what = "the log names no missing file, label, sound or script") {
  check(!log.empty(), "the run's log is read");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    bool bad = false;
    for (const char* missing : {"Missing string", "not found", "Failed to find", "Failed to run script",
                                "Failed to load", "cannot open", "Cannot open"})
      bad = bad || line.find(missing) != std::string::npos;
    for (const char* missing : more) bad = bad || line.find(missing) != std::string::npos;
    if (!bad) continue;
    std::fprintf(stderr, "missing content: %s\n", line.c_str());
    check(false, what);
  }
}

}  // namespace game_run
