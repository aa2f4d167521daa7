#pragma once

// Least form of the window manager: only what the application host calls of it, until the
// window system replaces this file. It routes nothing; events are offered to a hook that the
// game (or a test) may install.

#include "core/inputevent.h"

namespace QM50 {

class TWindowManager {
 public:
  TWindowManager() = default;
  virtual ~TWindowManager() = default;

  bool HandleEvent(const TInputEvent& event);
  void Update(float elapsedSeconds);
  void Draw();
  void DestroyAllWindows();
  // Whether a window script exists (none in this form).
  bool HasScript() const { return false; }

  // Set while a movie host covers the game: button and wheel input is dropped.
  bool flashInputActive = false;

  using TEventHook = bool (*)(const TInputEvent& event);
  void SetEventHook(TEventHook hook) { mHook = hook; }

 private:
  TEventHook mHook = nullptr;
};

}  // namespace QM50
