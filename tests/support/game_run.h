#pragma once

// Runs the game program inside a test process: from the source folder, with the settings the
// program loads at start, under a game name of the test's own (its own user folder), with the
// game's event and shutdown callbacks and the test's init, draw and update. Returns the exit code.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app/game_main.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/settings.h"

inline int RunGameProgram(const char* game_name, QM50::TInitCallback init, QM50::TDrawCallback draw,
                          QM50::TUpdateCallback update) {
  if (chdir(KS_SOURCE_DIR) != 0) std::_Exit(3);
  QM50::TPlatform::LoadSettingsFile();
  apply_startup_settings();
  QM50::TSettings::Set("gamename", game_name);
  return QM50::RunApplication(nullptr, nullptr, "--multiple", 1, init, game_event_callback, draw, update,
                              game_shutdown_callback, false);
}

// The checks of a run in the test's child process: each one that fails is written to stderr and
// counted; Exit ends the process with 0 when every check held.
class TRunChecks {
 public:
  void operator()(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++mFails;
  }
  int Fails() const { return mFails; }
  [[noreturn]] void Exit() const { std::_Exit(mFails == 0 ? 0 : 1); }

 private:
  int mFails = 0;
};
