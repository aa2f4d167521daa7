#include "ui/lua_binding.h"

#include "base/game_host.h"

bool global_bound_to(const char* name, const void* self) { return owned_global_is(game_lua_state(), name, self); }

void clear_bound_global(const char* name, const void* self) {
  release_owned_global(game_lua_state(), name, self, true);
}
