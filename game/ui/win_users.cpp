/*
 * Connects the players list with the profile store and the window script. A script call enters
 * through one of the Lua functions, which finds its window and forwards to the method of the same
 * name; the methods that change the store then refresh the list. The data source holds copies of
 * the names, so it has to be loaded again after a change in the store. One index serves for the
 * list entry, the copied name and the store's player, which relies on load() keeping the store's
 * order.
 */
#include "ui/win_users.h"

#include <lua.hpp>

#include "base/debug_output.h"
#include "base/game_script.h"
#include "base/profile_options.h"
#include "base/text_escape.h"
#include "core/script/luaowner.h"
#include "core/window/button.h"
#include "persist/profiles.h"

using QM50::str;

namespace {

// Must hold the same names as the constructor binds, since the destructor releases by this list.
const char* const kGlobals[] = {"new_user", "delete_user", "edit_user", "get_selected_name"};

win_users* bound_users(lua_State* L) { return QM50::LuaOwnedSelfAs<win_users>(L); }

// Accepts real strings only: a number is not converted, and a missing argument gives an empty
// string.
str arg_text(lua_State* L, int index) {
  size_t n = 0;
  const char* s = lua_type(L, index) == LUA_TSTRING ? lua_tolstring(L, index, &n) : nullptr;
  return s ? str(s, int(n)) : str();
}

int lua_new_user(lua_State* L) {
  if (win_users* w = bound_users(L)) w->new_user(arg_text(L, 1));
  return 0;
}
int lua_delete_user(lua_State* L) {
  if (win_users* w = bound_users(L)) w->delete_user();
  return 0;
}
int lua_edit_user(lua_State* L) {
  if (win_users* w = bound_users(L)) w->edit_user(arg_text(L, 1));
  return 0;
}
// The script gets one string in every case, empty when the window has gone or no player is
// selected.
int lua_get_selected_name(lua_State* L) {
  win_users* w = bound_users(L);
  const str name = w ? w->get_selected_name() : str();
  lua_pushlstring(L, name.c_str(), size_t(name.ByteLength()));
  return 1;
}

}  // namespace

str users_listbox_cb::get_label(int32_t index) {
  return index >= 0 && size_t(index) < mNames.size() ? mNames[size_t(index)] : str();
}

void users_listbox_cb::load(const profiles& store) {
  mNames.clear();
  const int n = store.get_num_users();
  // Shown by text windows: a name is text, never markup.
  for (int i = 0; i < n; ++i) mNames.push_back(escape_markup(store.get_user_name_at(i)));
}

void users_listbox_cb::on_ok() {
  profiles* store = game_profiles();
  if (!store || !store->select_user(mSelected)) return;
  profile_options* options = game_options();
  // Loaded after select_user() has succeeded, so these are the chosen player's options; a refused
  // selection leaves the current ones untouched.
  store->load_options(*options);
  store->apply_options(*options);
  store->write_flash_volume_file(*options);
}

win_users::win_users() {
  QM50::LuaSetOwnedGlobal(game_lua_state(), "new_user", lua_new_user, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "delete_user", lua_delete_user, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "edit_user", lua_edit_user, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "get_selected_name", lua_get_selected_name, this);
}

win_users::~win_users() {
  // Releases only names still bound to this window, so a later players window keeps its own.
  for (const char* name : kGlobals) QM50::LuaReleaseOwnedGlobal(game_lua_state(), name, this, QM50::TLuaReleased::kNil);
}

void win_users::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  mList = win_listbox::Cast(FindChildWindow("listbox_heart", -1));
  profiles* store = game_profiles();
  if (mList) {
    mList->set_selected(store ? store->get_current_user() : -1);
    mList->set_data_source(&mSource);
    // Loaded before the scroll and refresh below, so that the list works with the store's current
    // names and count.
    if (store) mSource.load(*store);
    // The window opens with the current player on a row, however long the list.
    mList->scroll_to_selected();
    mList->refresh();
  }
  update_buttons();
}

// Used after a player is added or deleted. The selection goes back to the store's current player,
// whichever row was selected before.
void win_users::reload() {
  profiles* store = game_profiles();
  if (!mList || !store) {
    update_buttons();
    return;
  }
  mList->set_selected(store->get_current_user());
  mSource.load(*store);
  mList->scroll_to_selected();
  mList->refresh();
  update_buttons();
}

void win_users::update_buttons() {
  profiles* store = game_profiles();
  const int current = store ? store->get_current_user() : -1;
  // The current player's row: the list may be scrolled, so the row is the entry less the top.
  const int row = current - (mList ? mList->top() : 0);
  // With current 7 and top 3 the row is 4, so listbox_button4 is toggled; current 2 gives row -1,
  // scrolled out above, and no button is touched.
  if (current >= 0 && current < kMaxUsers && row >= 0) {
    if (QM50::TButton* b = QM50::TButton::Cast(FindChildWindow(str::Format("listbox_button%d", row), -1)))
      b->SetToggleState(true);
  }
  const int n = store ? store->get_num_users() : 0;
  show_child("users_delete", n > 0);
  show_child("listbox_ok", n > 0);
  show_child("users_edit", n > 0);
  show_child("users_new", n < kMaxUsers);
}

int32_t win_users::selected_user() const {
  profiles* store = game_profiles();
  if (!mList || !store) return -1;
  const int32_t i = mList->selected();
  // Checked against the store's count, not the copied names: with three players, 0 to 2 pass and 3
  // gives -1.
  return i >= 0 && i < store->get_num_users() ? i : -1;
}

void win_users::new_user(const str& name) {
  profiles* store = game_profiles();
  if (!store) return;
  // The limit is tested here too, because the script can call this even while the "users_new"
  // button is hidden.
  if (store->get_num_users() >= kMaxUsers) {
    debug_log("win_users", "new_user: there are %d players already", int(kMaxUsers));
    return;
  }
  store->add_user(name);
  reload();
}

void win_users::delete_user() {
  const int32_t i = selected_user();
  if (i < 0) return;
  // A non-negative index from selected_user() means that the store and the list box were both
  // found.
  game_profiles()->delete_user(i);
  reload();
}

void win_users::edit_user(const str& name) {
  const int32_t i = selected_user();
  if (i < 0) return;
  profiles* store = game_profiles();
  store->rename_user(i, name);
  // Only the names are refreshed; reload() would also move the selection from the renamed player
  // to the current one.
  mSource.load(*store);
  mList->refresh();
}

str win_users::get_selected_name() const {
  const int32_t i = selected_user();
  // Read from the store, not the list's copy, so the script gets the name without markup escapes.
  return i < 0 ? str() : game_profiles()->get_user_name_at(i);
}
