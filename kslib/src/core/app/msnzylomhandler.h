#pragma once

#include <string>

#include "core/app/gamestatehandler.h"

namespace QM50 {

// The portal link's handler on the game-state bus: turns the game's changes into events for
// the host page, answers "systemmode" and "restartbutton", and passes the page's requests
// (restart, go to the menu, mute, pause) to the game's queries.
class TMsnZylomHandler : public TGameStateHandler {
 public:
  bool OnSetState(const char* key, const char* value) override;
  const char* FilterGetState(const char* key, const char* value) override;
  bool QueryRestartMode() override;
  bool QueryJumpToMenu() override;
  bool QueryMuteGame() override;
  bool QueryPauseGame() override;

 private:
  bool mAol = false;
  std::string mAnswer;
};

}  // namespace QM50
