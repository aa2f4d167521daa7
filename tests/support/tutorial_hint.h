#pragma once

// The running-game tests play as a new player, who meets the cabin's tutorial hint on the first
// visit. Called once a frame from a test's draw callback, this closes the hint the way a player
// does: once the hint stands (its darkener faded in) and its button takes clicks, a click on
// it, given again while the hint stays; once the hint has gone it clicks no more, so no click
// falls through to the scene.

#include <SDL2/SDL.h>

#include <cstdint>

#include "core/app/platform.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/demo_points.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "ui/win_req_tutorial.h"

class TTutorialHintCloser {
 public:
  // Where the game's picture lies in the window when it is scaled (full screen on a display of
  // another size): game point (x, y) shows at (left + x * scale, top + y * scale).
  void MapTo(float scale, int left, int top) {
    mScale = scale;
    mLeft = left;
    mTop = top;
  }
  // True on the frame the button is clicked.
  bool Step() {
    QM50::TWindowManager* windows = QM50::TPlatform::Instance()->GetWindowManager();
    QM50::TWindow* root = windows ? windows->GetRootWindow() : nullptr;
    auto* hint = dynamic_cast<win_req_tutorial*>(root ? root->FindChildWindow("req_tutorial_window", -1) : nullptr);
    if (!hint) {
      mClicks = 0;
      return false;
    }
    ++mSeen;
    // The hint stands once its darkener has faded in, and its button takes clicks once it is up,
    // enabled and on top; a click that is lost all the same is given again while the hint
    // stays, paced (at least 60 frames and a second apart).
    if (!hint->get_darkener().is_active() || hint->get_darkener().is_fading() || !game_run::Ready("req_tutorial_ok"))
      return false;
    if (mClicks > 0 && !mSinceClick.Over(60)) {
      ++mSinceClick;
      return false;
    }
    sdl_click::PushClick(mLeft + int((float(demo_points::kHintOkX) + 0.5f) * mScale),
                         mTop + int((float(demo_points::kHintOkY) + 0.5f) * mScale),
                         SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND())));
    ++mClicks;
    mSinceClick = 0;
    return true;
  }
  // Frames in which a hint was up, over the whole run.
  int FramesSeen() const { return mSeen; }

 private:
  float mScale = 1.0f;
  int mLeft = 0, mTop = 0;
  int mSeen = 0;
  int mClicks = 0;
  game_run::TFrameCount mSinceClick;
};
