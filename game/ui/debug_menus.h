#pragma once

// What the game puts on the debug menu bar: "Utils" (the bounding-box switch), "Messages"
// (a message prototype's description into the debug log), one menu per loaded scene listing
// its objects, and "Macros": Lua functions of the global table `macros` that
// "scenes/macros.lua" defines, those of its table `general` and of the table named after the
// current scene, rebuilt at every scene change. A board manager keeps them in step with the
// board. Developer builds only.

#ifdef KS_DEVELOPER_BUILD

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "board/game_manager.h"
#include "core/base/str.h"
#include "core/script/luafunction.h"
#include "ui/menu_ent.h"

namespace QM50 {
class TLuaTable;
}  // namespace QM50
class board_services;
class scene;

class debug_utils_menu_cb : public menu_callback {
 public:
  void select(int32_t index) override;
  QM50::str item_name(int32_t index) override;
};

class message_menu_cb : public menu_callback {
 public:
  explicit message_menu_cb(board_services* b) : mBoard(b) {}
  // Writes the prototype's description with debug_log under "messages".
  void select(int32_t index) override;
  QM50::str item_name(int32_t index) override;

 private:
  board_services* mBoard;
};

class scene_menu_cb : public menu_callback {
 public:
  explicit scene_menu_cb(scene* s) : mScene(s) {}
  void select(int32_t) override {}
  // Read while the menu is added only.
  QM50::str item_name(int32_t index) override;

 private:
  scene* mScene;
};

struct debug_macro {
  QM50::str name;
  std::unique_ptr<QM50::TLuaFunction> function;  // none for an entry without one
};

class debug_macros;

class debug_macros_menu_cb : public menu_callback {
 public:
  explicit debug_macros_menu_cb(debug_macros* macros) : mMacros(macros) {}
  // Calls the macro's function with no arguments; a macro without one does nothing.
  void select(int32_t index) override;
  QM50::str item_name(int32_t index) override;

 private:
  debug_macros* mMacros;
};

class debug_macros {
 public:
  explicit debug_macros(menu_ent* bar) : mBar(bar) {}
  ~debug_macros();
  // Runs "scenes/macros.lua" in the game's script state.
  void load();
  // The macros of `general`, then those of the scene's table, as the new "Macros" menu.
  void rebuild_menu(const QM50::str& scene_name);
  const std::vector<debug_macro>& macros() const { return mMacros; }

 private:
  void collect(QM50::TLuaTable* table);

  menu_ent* mBar;
  std::vector<debug_macro> mMacros;
};

// The board's side of the debug menus: made with each game board (in developer builds), it
// adds "Messages", loads the macros, adds "Utils" and puts the bar over the board's entity
// handler; rebuilds "Macros" at each scene change, keeps one menu per loaded scene and the
// scenes' debug outlines in step with the bounding-box switch; takes its menus off the bar when
// the board goes.
class debug_menus_manager : public game_manager {
 public:
  explicit debug_menus_manager(menu_ent* bar) : mBar(bar), mMacros(bar) {}
  ~debug_menus_manager() override;
  void attach(board* b) override;
  void update() override;
  void entering_scene(const QM50::str& name, bool restoring) override;

  debug_macros& macros() { return mMacros; }

 private:
  void sync_scene_menus();

  menu_ent* mBar;
  debug_macros mMacros;
  std::set<QM50::str> mSceneMenus;
  int mLayer = -1;
};

#endif  // KS_DEVELOPER_BUILD
