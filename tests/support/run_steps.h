#pragma once

// The steps of a running-game test, driven from the program's draw callback and counted in the
// program's frames (the test's update counts them): the step the run is at, the frames since it
// began, waits for a state with a limit in frames, and a failure that ends the run. Beside them,
// what the steps look at on the offscreen device: whether the cut-scene holds the screen, the
// frames the device has presented, and whether the screen has come to rest.

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "core/app/platform.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "support/game_run.h"

namespace game_run {

template <typename Step = int>
class TRunSteps {
 public:
  // With checks, a failure is also a failed check of the run.
  explicit TRunSteps(Step first = Step{}, TRunChecks* checks = nullptr) : mStep(first), mChecks(checks) {}

  Step Now() const { return mStep; }
  void Next(Step step) {
    mStep = step;
    mBegan = mFrames;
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

  // Waits for a state: true once it holds; the run fails with why when it has not come within
  // limit frames of the step.
  bool Until(bool state, int limit, const char* why) {
    if (state) return true;
    if (PhaseFrames() > limit) Fail(why);
    return false;
  }
  // Waits for a state the step then records, whether it came or not: true once it holds or
  // limit frames of the step have gone by (what is recorded then tells it did not come).
  bool WaitFor(bool state, int limit) const { return state || PhaseFrames() > limit; }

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
  int mFrames = 0, mBegan = 0;
  std::string mFailure;
};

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
