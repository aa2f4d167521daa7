#pragma once

#include "core/base/str.h"

struct KsGameStateObject;

namespace QM50 {

// Everything that reacts to the game-state bus. The bus offers changes, filters reads and asks
// the queries of every handler in the order the handlers were added.
class TGameStateHandler {
 public:
  TGameStateHandler() = default;
  virtual ~TGameStateHandler();
  TGameStateHandler(const TGameStateHandler&) = delete;
  TGameStateHandler& operator=(const TGameStateHandler&) = delete;

  // A change of key to value; true consumes it (handlers after this one are not told).
  virtual bool OnSetState(const char* key, const char* value) = 0;
  // The value a read of key passes on: value itself or a text owned by the handler that stays
  // valid until the bus has copied it.
  virtual const char* FilterGetState(const char* key, const char* value);
  virtual bool QueryRestartMode();
  virtual bool QueryJumpToMenu();
  virtual bool QueryMuteGame();
  virtual bool QueryPauseGame();
  // Called once by the bus before it deletes the handler.
  virtual void Shutdown();

  bool IsShutDown() const { return mShutDown; }

 protected:
  bool mShutDown = false;
};

struct TDllModule;

// A handler hosted by a plug-in module (see core/gamestatemodule.h for the module's interface).
class TDllGameState : public TGameStateHandler {
 public:
  TDllGameState();
  ~TDllGameState() override;

  // Loads the shared object at path and creates its handler object. A failure is logged and
  // keeps whatever was obtained until the handler is destroyed.
  bool Load(const str& path);

  bool OnSetState(const char* key, const char* value) override;
  const char* FilterGetState(const char* key, const char* value) override;
  bool QueryRestartMode() override;
  bool QueryJumpToMenu() override;
  bool QueryMuteGame() override;
  bool QueryPauseGame() override;

 private:
  TDllModule* mModule;
};

// The folder of the running program, ending in "/"; empty when it cannot be found.
str GetProgramFolder();

// Start-up's plug-in step: loads every file directly in folder (empty: the program's own
// folder) whose name ends exactly in ".ksmod", except "previsa.ksmod", in name order, and adds
// each module that loads to the bus's handler list. Every load and every skipped module is
// logged. Returns the number of modules added.
int LoadGameStateModules(const str& folder = str());

}  // namespace QM50
