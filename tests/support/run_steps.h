#pragma once

// The steps of a running-game test, driven from the program's draw callback and counted in the
// program's frames (the test's update counts them): the step the run is at, the frames since it
// began, waits for a state with a limit in frames, and a failure that ends the run. Beside them,
// what the steps look at on the offscreen device: whether the cut-scene holds the screen, the
// frames the device has presented, whether the screen has come to rest, whether the game's
// frame has stopped changing, and whether a window is up and takes clicks.
//
// A step waits for the state it checks, never a number of frames: on a loaded machine frames
// come late and far apart, pictures load behind, and a scene still fading in at frame 30 on a
// quiet machine may be at frame 300. The limits in frames only turn a state that never comes
// into a failure that says why, and are kept to the game's pace (LimitPassed): on a fast machine
// hundreds of frames may go by in a second.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "board/board.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "support/game_run.h"

namespace game_run {

// Whether the game's frame has stopped changing: called once a frame while the state it waits
// under holds, it reads the frame every gap frames and holds once a read differs from the one
// before in at most tolerance pixels (a flickering flame or a drifting particle may move, a fade,
// a sliding panel or a picture still loading may not). A frame in which the state does not hold
// starts it again. Where something moves on for good (scrolling credits, a flickering glow), the
// settle looks at a box of the frame only, or leaves boxes out. A scene where something moves
// all over the screen (rain) is waited for by its state alone.
class TFrameSettle {
 public:
  explicit TFrameSettle(int gap = 8, int tolerance = 3000) : mGap(gap), mTolerance(tolerance) {}
  void Box(int x0, int y0, int x1, int y1) {
    mX0 = x0;
    mY0 = y0;
    mX1 = x1;
    mY1 = y1;
  }
  void Ignore(int x0, int y0, int x1, int y1) { mIgnored.push_back({x0, y0, x1, y1}); }
  bool Look(bool state) {
    if (!state) {
      Reset();
      return false;
    }
    if (++mFrames % mGap != 0) return false;
    std::vector<uint32_t> now = ReadFrame();
    mChanged = Changed(now, mLast, mX0, mY0, mX1, mY1);
    for (const box& i : mIgnored)
      if (mChanged > 0)
        mChanged -= std::max(0, Changed(now, mLast, std::max(i.x0, mX0), std::max(i.y0, mY0), std::min(i.x1, mX1),
                                        std::min(i.y1, mY1)));
    mLast = std::move(now);
    return mChanged >= 0 && mChanged <= mTolerance;
  }
  void Reset() {
    mFrames = 0;
    mChanged = -1;
    mLast.clear();
  }
  // The pixels that differed between the last two reads (-1 before two reads): what a settle
  // that did not come reports.
  int LastChanged() const { return mChanged; }
  // The frame read last: the settled one once Look held.
  const std::vector<uint32_t>& Frame() const { return mLast; }

 private:
  int mGap, mTolerance;
  int mX0 = 0, mY0 = 0, mX1 = demo_points::kWidth, mY1 = demo_points::kHeight;
  struct box {
    int x0, y0, x1, y1;
  };
  std::vector<box> mIgnored;  // not overlapping one another
  int mFrames = 0, mChanged = -1;
  std::vector<uint32_t> mLast;
};

// Whether a window of the running program (by name) is up and takes clicks: shown, enabled, its
// script's set-up done, and in the top modal layer (a window beneath a requester takes none).
inline bool Ready(const char* name) {
  QM50::TWindow* w = find_window(name);
  if (!w) return false;
  const uint32_t flags = w->GetFlags();
  if ((flags & QM50::TWindow::kEnabledVisible) != QM50::TWindow::kEnabledVisible ||
      (flags & (QM50::TWindow::kInitPending | QM50::TWindow::kPostInitPending)) != 0)
    return false;
  QM50::TWindow* top = QM50::TWindowManager::Instance()->GetTopModal();
  for (QM50::TWindow* p = w; p; p = p->GetParent())
    if (p == top) return true;
  return top == nullptr;
}

// Whether the main menu takes clicks: its Play button is up, enabled (it is not while the menu
// fades in, and a click given then is lost) and in the top layer.
inline bool MenuTakesClicks() { return Ready("main_menu_play"); }

// Closes the game's message boxes as a player does, called once a frame: each box is counted as
// it comes, its button clicked once it takes clicks (again every 60 frames while the same box
// stays: a click given while it still fades in may be lost), and counted closed once it has gone
// or another has taken its place.
class TRequesterCloser {
 public:
  using TClick = void (*)(int x, int y);
  explicit TRequesterCloser(TClick click = Click, int ok_x = 512, int ok_y = 456)
      : mClick(click), mOkX(ok_x), mOkY(ok_y) {}
  void Step() {
    ++mFrames;
    const QM50::TWindow* up = find_window("game_req_window");
    if (mUp && up != mUp) ++mClosed;
    if (up && up != mUp) {
      ++mSeen;
      mClicked = -1;
    }
    mUp = up;
    if (up && Ready("button1") && (mClicked < 0 || mFrames - mClicked >= 60)) {
      mClick(mOkX, mOkY);
      mClicked = mFrames;
    }
  }
  bool Up() const { return mUp != nullptr; }
  int Seen() const { return mSeen; }
  int Closed() const { return mClosed; }

 private:
  TClick mClick;
  int mOkX, mOkY;
  const QM50::TWindow* mUp = nullptr;
  int mFrames = 0, mClicked = -1, mSeen = 0, mClosed = 0;
};

template <typename Step = int>
class TRunSteps {
 public:
  // With checks, a failure is also a failed check of the run.
  explicit TRunSteps(Step first = Step{}, TRunChecks* checks = nullptr) : mStep(first), mChecks(checks) {}

  Step Now() const { return mStep; }
  void Next(Step step) {
    mStep = step;
    mBegan = mFrames;
    mBeganMs = NowMs();
    mPacedAt = -1;
    mOnce = false;
    mPart = 0;
    mPartBegan = mFrames;
  }
  // The following step, where the steps are numbered.
  void Next()
    requires std::is_integral_v<Step>
  {
    Next(Step(mStep + 1));
  }

  // The program's frames: the test's update counts them here.
  int& Frames() { return mFrames; }
  int PhaseFrames() const { return mFrames - mBegan; }
  // True once every n frames of the step: a click that did not take (a button still fading in)
  // is given again until the state it leads to comes.
  bool Every(int n) const { return PhaseFrames() % n == n - 1; }
  // True the first time it is asked in a step and then once n frames have gone by since it last
  // was: a click given as soon as the state that takes it comes, and again while the state it
  // leads to has not come (a click given while a button still fades in is lost).
  bool Again(int n) {
    if (mPacedAt >= 0 && mFrames - mPacedAt < n) return false;
    mPacedAt = mFrames;
    return true;
  }
  // True the first time it is asked in a step: what a step does once as it begins.
  bool Once() {
    if (mOnce) return false;
    mOnce = true;
    return true;
  }

  // The parts of a step that does a few things one after the other (pressed, carried a step a
  // frame, held, let go): the part it is at, 0 as each step begins, and the frames since that
  // part began. What a part keeps beyond that belongs in the run's record, not in a static.
  int Part() const { return mPart; }
  void ToPart(int part) {
    mPart = part;
    mPartBegan = mFrames;
  }
  int PartFrames() const { return mFrames - mPartBegan; }

  // Whether limit frames of the step have gone by, kept to the game's pace (LimitPassed).
  bool Over(int limit) const { return LimitPassed(PhaseFrames(), mBeganMs, limit); }

  // Waits for a state: true once it holds; the run fails with why when it has not come within
  // limit frames of the step.
  bool Until(bool state, int limit, const char* why) {
    if (state) return true;
    if (Over(limit)) Fail(why);
    return false;
  }
  // Waits for a state to have held for frames frames of the step in a row (a scene reached and
  // its pictures given time to load, a hint closed and the scene given time to settle): the
  // step's count begins again in each frame in which it does not hold.
  bool HeldFor(bool state, int frames) {
    if (!state) {
      Next(mStep);
      return false;
    }
    return PhaseFrames() >= frames;
  }
  // Waits for a state the step then records, whether it came or not: true once it holds or
  // limit frames of the step have gone by (what is recorded then tells it did not come).
  bool WaitFor(bool state, int limit) const { return state || Over(limit); }
  // Waits for a state and then for the game's frame to settle under it (TFrameSettle): true
  // once both hold, the settled frame then in settle.Frame(); the run fails with why when they
  // have not come within limit frames of the step.
  bool UntilSettled(TFrameSettle& settle, bool state, int limit, const char* why) {
    return Until(settle.Look(state), limit, why);
  }

  // The run's end once its last step has done its work: the steps go on to done (the next step
  // where they are numbered) and the program is asked to end with code 0; the test's checks then
  // read what the steps recorded.
  void Finish(Step done) {
    Next(done);
    QM50::TPlatform::Instance()->Quit(0);
  }
  void Finish()
    requires std::is_integral_v<Step>
  {
    Finish(Step(mStep + 1));
  }

  // Ends the run with code 1, keeping the reason and writing it to stderr (as a failed check
  // where the steps have checks).
  void Fail(const char* why) {
    mFailure = why;
    if (mChecks)
      (*mChecks)(false, why);
    else
      std::fprintf(stderr, "FAILED: %s\n", why);
    QM50::TPlatform::Instance()->Quit(1);
  }
  // The reason the run failed; empty while it has not.
  const std::string& Failure() const { return mFailure; }

 private:
  Step mStep;
  TRunChecks* mChecks;
  int mFrames = 0, mBegan = 0, mPacedAt = -1, mPart = 0, mPartBegan = 0;
  bool mOnce = false;
  uint64_t mBeganMs = NowMs();
  std::string mFailure;
};

// The step a running-game test starts the play with: Play on the main menu clicked as a player
// does, as soon as the menu takes clicks and again every 60 frames while it still does, until the
// game window's board is up. Step is called once a frame and is true once the board is up; click
// is a click at a game point (the scaled one on a display of another size).
class TPlayClicker {
 public:
  using TClick = void (*)(int x, int y);
  explicit TPlayClicker(TClick click = Click) : mClick(click) {}
  bool Step() {
    QM50::TWindow* game = find_window("game_window");
    if (game && board::for_window(game)) return true;
    ++mFrames;
    if (MenuTakesClicks() && (mClicked < 0 || mFrames - mClicked >= 60)) {
      mClick(demo_points::kPlayX, demo_points::kPlayY);
      mClicked = mFrames;
    }
    return false;
  }

 private:
  TClick mClick;
  int mFrames = 0, mClicked = -1;
};

// The same within a test's steps: the run fails when the board has not come within limit frames
// of the step.
template <typename Step>
bool PlayUntilBoard(TRunSteps<Step>& steps, TPlayClicker& play, int limit = 4000) {
  return steps.Until(play.Step(), limit, "Play on the main menu did not bring up the game board");
}

// Whether the cut-scene's splash is the top modal layer or holds it.
inline bool SplashShown() {
  for (QM50::TWindow* w = QM50::TWindowManager::Instance()->GetTopModal(); w; w = w->GetParent())
    if (w->GetName() == "DisplaySplash") return true;
  return false;
}

// The frames the device has presented since it was made.
inline uint64_t Presented() { return host::DXUTGetD3D9Device()->Counters().presentedFrames; }

// The frames in a row in which the device presented nothing new: a screen on which nothing moves
// is not presented again. Look is called once a frame.
class TScreenRest {
 public:
  void Look() {
    const uint64_t presented = Presented();
    mFrames = presented == mLast ? mFrames + 1 : 0;
    mLast = presented;
  }
  // Whether nothing was presented for the last frames frames.
  bool AtRest(int frames) const { return mFrames >= frames; }

 private:
  uint64_t mLast = 0;
  int mFrames = 0;
};

}  // namespace game_run
