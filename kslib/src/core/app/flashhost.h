#pragma once

#include <cstdint>
#include <memory>

#include "core/base/str.h"
#include "core/window/movieplayer.h"

namespace host {
class FlashControl;
}

namespace QM50 {

class TStringTable;

// Shows a movie over the game in the movie control: started once, polled with IsPlaying each
// frame, stopped when it ends or a script stops it. A non-interactive movie has an input
// window over it that passes keys and the left button on to the game; an interactive one takes
// the mouse itself. While a movie shows, the game's cursor is hidden and the device is in
// dialog-box mode. It is the window script's movie player (RegisterMoviePlayer, called by the
// platform facade at start-up).
// Main thread only.
//
// The control here is a stand-in that plays nothing: a started movie reports at once that it
// has ended.
class TFlashHost final : public TMoviePlayer {
 public:
  explicit TFlashHost(const str& name);
  ~TFlashHost() override;
  TFlashHost(const TFlashHost&) = delete;
  TFlashHost& operator=(const TFlashHost&) = delete;

  bool Start(bool loop, bool useFlashVars, bool interactive) override;
  bool IsPlaying() override;
  bool IsReady() const override { return true; }
  str GetVariable(const str& name, const str& defaultValue) override;
  void SetVariable(const str& name, const str& value) override;
  void Stop() override;

  // Makes the window script start its movies in movie hosts.
  static void RegisterMoviePlayer();

  // The FlashVars text from the string table's flash labels: "name=text" pairs joined by "&",
  // the texts percent-encoded, "FLASH_" left off the names that have it.
  static str BuildFlashVars(const TStringTable* strings);
  // The input window's procedure: keys, characters, mouse moves, the left button and mouse
  // leave go to the game's window procedure; true when the game handled the message.
  static bool ForwardInput(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // What a test may look at.
  const host::FlashControl* GetControl() const { return mControl.get(); }
  bool HasInputWindow() const { return mInputWindow; }

 private:
  str mName;
  std::unique_ptr<host::FlashControl> mControl;
  bool mInputWindow = false;
  bool mCursorShown = true;
  bool mInteractive = false;
  bool mStarted = false;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
};

}  // namespace QM50
