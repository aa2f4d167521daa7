#pragma once

// The running game on an X display of a given size (an Xvfb of the test's own driven through
// SDL's X11 driver, the game in full screen): where a game point lies on the display, clicks and
// moves at game points, screenshots as the display shows them, the run's steps (run_steps.h),
// and the run played once per display size in a child process. Include it last: it brings
// Xlib's headers (through x_screen.h).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/game_main.h"
#include "core/app/platform.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/setup_skip.h"
#include "support/tutorial_hint.h"
#include "support/xvfb_display.h"
// Last: Xlib's macros.
#include "support/x_screen.h"

namespace screen_run {

// The display and where the game's picture lies on it in full screen.
struct shape {
  int w = 0, h = 0;
  float scale = 1.0f;
  int left = 0, top = 0;
};
inline shape& Shape() {
  static shape s;
  return s;
}
inline void SetShape(int w, int h) {
  shape& s = Shape();
  s.w = w;
  s.h = h;
  s.scale = std::min(float(w) / float(demo_points::kWidth), float(h) / float(demo_points::kHeight));
  s.left = int((float(w) - float(demo_points::kWidth) * s.scale) / 2.0f);
  s.top = int((float(h) - float(demo_points::kHeight) * s.scale) / 2.0f);
}

// The game point (x, y) on the window: scaled in full screen, as it is in a window.
inline bool FullScreen() { return QM50::TPlatform::Instance()->IsFullscreen(); }
inline int X(int x) { return FullScreen() ? Shape().left + int((float(x) + 0.5f) * Shape().scale) : x; }
inline int Y(int y) { return FullScreen() ? Shape().top + int((float(y) + 0.5f) * Shape().scale) : y; }
inline void ClickGame(int x, int y) { sdl_click::PushClick(X(x), Y(y), game_run::WindowId()); }
inline void MoveGame(int x, int y) { sdl_click::PushMouse(SDL_MOUSEMOTION, X(x), Y(y), game_run::WindowId()); }
inline void PressGame(int x, int y) { sdl_click::PushMouse(SDL_MOUSEBUTTONDOWN, X(x), Y(y), game_run::WindowId()); }
inline void ReleaseGame(int x, int y) { sdl_click::PushMouse(SDL_MOUSEBUTTONUP, X(x), Y(y), game_run::WindowId()); }

// Screenshots in two steps: Ask after a frame is drawn, Take at the start of the next frame,
// once that frame was presented; saved as "<prefix>-<w>x<h>-<name>.png" beside the test binary.
class TScreenshots {
 public:
  explicit TScreenshots(const char* prefix) : mPrefix(prefix) {}
  void Ask(const char* name) { mName = name; }
  void Take(TRunChecks& check) {
    if (!mName) return;
    SyncWithServer();
    const ScreenPicture s = ReadScreen();
    const std::string file =
        mPrefix + "-" + std::to_string(Shape().w) + "x" + std::to_string(Shape().h) + "-" + mName + ".png";
    check(s.w == Shape().w && s.h == Shape().h && SaveGameFrame(s.px, s.w, s.h, file.c_str()), (file + " is saved").c_str());
    mName = nullptr;
    ++mCount;
  }
  int Count() const { return mCount; }
  // Whether a screenshot asked for is still to be taken.
  bool Pending() const { return mName != nullptr; }

 private:
  std::string mPrefix;
  const char* mName = nullptr;
  int mCount = 0;
};

// The game program on the display, in a fresh data folder, its first-visit hints closed at the
// display's scale by hint; returns the program's exit code.
inline int RunOnScreen(TTutorialHintCloser& hint, const char* game_name, QM50::TDrawCallback draw,
                       QM50::TUpdateCallback update) {
  hint.MapTo(Shape().scale, Shape().left, Shape().top);
  use_fresh_data_folder();
  return RunGameProgram(game_name, game_init_callback, draw, update);
}

// Runs play(w, h) in a child process for each display size, on an Xvfb of that size; the child
// ends with code 0 when every check held (TRunChecks::Exit).
template <typename Play>
void PlayOnScreens(std::initializer_list<std::pair<int, int>> sizes, Play play) {
  // Forked as it stands: a re-run child would start a server of its own that outlives it.
  GTEST_FLAG_SET(death_test_style, "fast");
  for (const auto& [w, h] : sizes) {
    const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x24";
    XvfbDisplay display(screen.c_str());
    if (display.Name().empty()) SKIP_OR_FAIL_UNDER_CI("no Xvfb");
    EXPECT_EXIT(
        {
          setenv("DISPLAY", display.Name().c_str(), 1);
          setenv("SDL_VIDEODRIVER", "x11", 1);
          SetShape(w, h);
          play(w, h);
        },
        ::testing::ExitedWithCode(0), "")
        << screen;
  }
}

}  // namespace screen_run
