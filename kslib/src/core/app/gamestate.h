#pragma once

#include <cstdint>

#include "core/base/str.h"

struct lua_State;

namespace QM50 {

class TGameStateHandler;
struct TGameStateData;

// The game-state bus: one process-wide store of text values under text keys. Setting a value
// stores it and offers the change to the handlers in the order they were added; a handler may
// consume it, so that later handlers do not see it. Reading a value lets every handler rewrite
// it in turn. Numbers travel as decimal text and are read back with C atoi rules.
//
// Main thread only; handlers may call the bus from inside their own calls.
class TGameState {
 public:
  virtual ~TGameState();
  TGameState(const TGameState&) = delete;
  TGameState& operator=(const TGameState&) = delete;

  // The bus; created by the first call made once the platform exists (null before).
  static TGameState* Instance();
  // Shuts down and deletes every handler in list order, then deletes the bus.
  static void DestroyInstance();
  // Appends a handler; the list owns it. Allowed before the bus exists.
  static void AddHandler(TGameStateHandler* handler);

  str GetState(const str& key);
  // A key starting "++" counts: the bare key becomes one more than its current integer value
  // and the value given is ignored. "mute" switches the master volume off and back on unless
  // a handler consumes the change.
  void SetState(const str& key, const str& value);
  void SetStateInt(const str& key, int32_t value);

  // Each asks the handlers in order and stops at the first that answers true.
  bool QueryRestartMode();
  bool QueryJumpToMenu();
  // Falls back to the integer value of "mute" when no handler answers true.
  bool QueryMuteGame();

  // Registers the script functions GetState, _SetState, QueryMuteGame, QueryRestartMode and
  // QueryJumpToMenu in a Lua state. The bus does this for the window manager's script when it
  // is created; a window script made later calls it itself.
  static void RegisterLuaFunctions(lua_State* state);

  // Whether the platform object exists. The platform installs its test when it is
  // constructed; without one the bus is never created.
  using TPlatformQuery = bool (*)();
  static void SetPlatformQuery(TPlatformQuery query);

 private:
  TGameState();
  // The bus's own mute: saves and zeroes the master volume, or gives it back.
  void ApplyMute(bool on, bool was);

  TGameStateData* mData;
};

}  // namespace QM50
