#pragma once

// The game's profile store: the profile store with the game's Lua functions.

#include "persist/profiles.h"

class t5_profiles : public profiles {
 public:
  // Removes the Lua functions it registered.
  ~t5_profiles() override;
  // Also registers "get_user_int" (key, default) and "set_user_int" (key, value).
  bool init(bool writable) override;

 private:
  lua_State* mLua = nullptr;
};
