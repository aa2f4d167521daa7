/*
 * Translates game-state changes into PortalHost calls and answers the game's reads and queries
 * from the portal host's state. OnSetState returns true for the keys it consumes and false for
 * those it merely observes. When an event needs a second value, that value is read back from the
 * bus.
 */
#include "core/app/msnzylomhandler.h"

#include <cstdlib>
#include <cstring>

#include "core/app/gamestate.h"
#include "core/app/portalhost.h"

namespace QM50 {

namespace {

int StateInt(const char* key) {
  TGameState* bus = TGameState::Instance();
  return bus ? std::atoi(bus->GetState(key).c_str()) : 0;
}

}  // namespace

bool TMsnZylomHandler::OnSetState(const char* key, const char* value) {
  const std::string k = key ? key : "";
  const char* v = value ? value : "";
  if (k == "windowmessage") {
    PortalHost_OnHostMessage(std::atoi(v));
    return true;
  }
  if (k == "loadbroadcast") {
    PortalHost_LoadProgress(100);
    return true;
  }
  if (k == "sessionready") {
    PortalHost_SessionReady();
    return true;
  }
  if (k == "cmdline") {
    if (PortalHost_IsZylom()) {
      const char* at = std::strstr(v, "-com_interval");
      // One separator character after the switch is skipped unread.
      PortalHost_SetCommercialInterval(at && at[13] != '\0' ? std::atoi(at + 14) : -1);
    } else if (std::strstr(v, "-aol")) {
      mAol = true;
    }
    return false;
  }
  if (k == "level") {
    // The host takes both numbers together but a change carries one, so the other comes from the
    // bus.
    PortalHost_SetLevel(std::atoi(v), StateInt("sublevel"));
  } else if (k == "sublevel") {
    PortalHost_SetLevel(StateInt("level"), std::atoi(v));
  } else if (k == "pause") {
    PortalHost_SetGamePaused(std::atoi(v) != 0);
  } else if (k == "mute") {
    PortalHost_SetGameMute(std::atoi(v) != 0);
    return true;
  } else if (k == "breaknow") {
    PortalHost_GameBreak();
  } else if (k == "score") {
    PortalHost_BroadcastScore(std::atoi(v));
  } else if (k == "gamemode") {
    PortalHost_GameReady(v);
  } else if (k == "gameover") {
    // The score comes from the bus, not from the value of "gameover", and is submitted before the
    // game is ended.
    PortalHost_SubmitScore(StateInt("score"));
    PortalHost_EndGame();
  } else if (k == "restartbutton") {
    PortalHost_Restart();
  }
  return false;
}

const char* TMsnZylomHandler::FilterGetState(const char* key, const char* value) {
  const std::string k = key ? key : "";
  // The answer lives in a member so that the returned pointer outlasts this call; the next read
  // replaces it.
  mAnswer = value ? value : "";
  if (k == "systemmode") {
    if (PortalHost_IsZylom()) mAnswer = "zylom";
    // Later tests win: "aol" replaces "msn", which replaces "zylom".
    if (PortalHost_IsMsn()) mAnswer = "msn";
    if (mAol) mAnswer = "aol";
  } else if (k == "restartbutton") {
    mAnswer.assign(1, PortalHost_CommercialIntervalElapsed() ? '1' : '0');
  }
  return mAnswer.c_str();
}

bool TMsnZylomHandler::QueryRestartMode() { return PortalHost_TakeRestart(); }
bool TMsnZylomHandler::QueryJumpToMenu() { return PortalHost_TakeJumpToMenu(); }
bool TMsnZylomHandler::QueryMuteGame() { return PortalHost_IsMuted(); }
bool TMsnZylomHandler::QueryPauseGame() { return PortalHost_IsHostPaused(); }

}  // namespace QM50
