#pragma once

// The extras guide: the page of extras reached from the menu, with its music volume fade.

class guide {
 public:
  // Registers the guide's Lua functions.
  void register_lua() {}
  // Advances the music volume fade.
  void update() {}
};
