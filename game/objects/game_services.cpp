/*
 * Passes path lookup to the path helper and text to the debug log, and ends the program on fatal
 * errors.
 */
#include "objects/game_services.h"

#include <cstdlib>

#include "core/base/debuglog.h"
#include "flow/path_helper.h"

using namespace QM50;

namespace {
void (*gFatalHook)(const str&) = nullptr;
}

str game_resolve_path(const str& name) { return get_path_helper().resolve(name); }

void game_debug_log(const char* category, const str& text) { DebugLog(str(category) + ": " + text); }

// With a hook set, this returns to the caller without logging or exiting.
void game_fatal_exit(const char* category, const str& text) {
  const str message = str(category) + ": " + text;
  if (gFatalHook) {
    gFatalHook(message);
    return;
  }
  DebugLog(message);
  std::exit(1);
}

void set_game_fatal_hook(void (*hook)(const str&)) { gFatalHook = hook; }
