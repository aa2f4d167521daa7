#include "ui/win_main_menu.h"

#include <lua.hpp>

#include "base/game_host.h"
#include "base/game_text.h"
#include "base/profile_options.h"
#include "base/text_escape.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/file.h"
#include "core/file/settings.h"
#include "core/render/renderer.h"
#include "core/script/luaowner.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/window/text.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"
#include "persist/profiles.h"
#include "sound/music_manager.h"

using QM50::str;
using QM50::TWindow;

namespace {

constexpr int32_t kActivationMessage = 1000;

win_main_menu* bound_menu(lua_State* L) { return QM50::LuaOwnedSelfAs<win_main_menu>(L); }

int lua_create_first_user(lua_State* L) {
  size_t n = 0;
  const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &n) : nullptr;
  if (win_main_menu* menu = bound_menu(L)) menu->create_first_user(name ? str(name, int(n)) : str());
  return 0;
}

int lua_set_welcome_name(lua_State* L) {
  if (win_main_menu* menu = bound_menu(L)) menu->set_welcome_name();
  return 0;
}

}  // namespace

win_main_menu::win_main_menu() {
  QM50::LuaSetOwnedGlobal(game_lua_state(), "create_first_user", lua_create_first_user, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "set_welcome_name", lua_set_welcome_name, this);
}

win_main_menu::~win_main_menu() {
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "create_first_user", this, QM50::TLuaReleased::kNil);
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "set_welcome_name", this, QM50::TLuaReleased::kNil);
  if (music_manager* music = game_music(); music && mMusicContext != 0) music->remove_context(mMusicContext);
}

void win_main_menu::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  mStorm.load_background(style);
  if (!QM50::FileExists("xsell/xsell.xml")) show_child("main_menu_xsell", false);
  if (QM50::TPlatform* platform = QM50::TPlatform::Instance()) platform->ShowCursor(true);
  set_welcome_name();
  if (QM50::GetSettingBool("previsa") || QM50::GetSettingBool("prerelease")) show_child("main_menu_hiscores", false);

  if (music_manager* music = game_music()) {
    mMusicContext = music->create_context();
    music->select_context(mMusicContext);
    const int32_t song = music->music_load("sounds/music/menu.ogg", 0.0f);
    music->add_song_entry(song);
    // Slot 1 lies past the only entry: the programme starts at entry 0, the menu song.
    music->music_play(1, true);
  }
}

void win_main_menu::Draw() {
  // The base sets the frame time (0 while inactive) and runs the effects.
  win_base_fx::Draw();
  mStorm.draw(QM50::TRenderer::Instance());
  // The pictures it shows are loaded before the first draw (those only a strike shows follow in
  // the next frames): with the buttons drawn after it, this frame is the first complete one of
  // the program.
  QM50::NoteFirstContentDrawn();
}

bool win_main_menu::OnMessage(QM50::TMessage* message) {
  if (message && message->type == kActivationMessage) {
    set_inactive(!(message->name == str("activate")));
    return true;
  }
  return win_base_fx::OnMessage(message);
}

bool win_main_menu::OnAnimate() {
  win_base_fx::OnAnimate();
  if (music_manager* music = game_music()) music->update();
  // Once the menu runs: a session that cannot save says so, once, and so does a start that lost
  // saved data to a damaged database, one that cannot reach the players stored before, and a
  // game left for the menu whose save failed.
  if (profiles* store = game_profiles(); store && store->take_no_saving_notice())
    show_notice("no_saving_title", store->no_saving_body());
  else if (store && store->take_lost_data_notice())
    show_notice("lost_data_title", store->lost_data_body());
  else if (store && store->take_unreachable_players_notice())
    show_notice("unreachable_players_title", store->unreachable_players_body());
  else if (const char* body = store ? store->take_failed_leaving_save() : nullptr)
    show_notice("save_failed_title", body);
  return true;
}

void win_main_menu::show_notice(const str& title, const str& body) {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  lua_State* L = game_lua_state();
  const str file = "windows/game/game_req.lua";
  if (!windows || !L || !QM50::FileExists(file)) {
    game_log(str::Format("menu: no window %s for the notice %s", file, body));
    return;
  }
  // The labels are set as values, never spliced into Lua source.
  lua_newtable(L);
  lua_pushstring(L, title.c_str());
  lua_setfield(L, -2, "title");
  lua_pushstring(L, body.c_str());
  lua_setfield(L, -2, "body");
  lua_setglobal(L, "gDialogTable");
  auto* modal = new QM50::TModalWindow();
  windows->PushModal(modal);
  windows->DoScriptFile(modal, file);
}

void win_main_menu::set_buttons_enabled(bool enabled) {
  for (const char* name : kButtons) enable_child(name, enabled);
}

void win_main_menu::set_welcome_name() {
  QM50::TText* text = QM50::TText::FindChildText(this, "main_menu_welcome");
  if (!text) return;
  profiles* store = game_profiles();
  if (store && store->get_num_users() != 0)
    text->SetText(game_text("main_menu_welcome_user", escape_markup(store->get_user_name()), str(), str()));
  else
    text->SetText(game_text("main_menu_welcome", str(), str(), str()));
}

void win_main_menu::create_first_user(const str& name) {
  profiles* store = game_profiles();
  if (!store) return;
  // The menu asks on the stored "finished" value, which a damaged or missing entry can make
  // look like a first run: a player is made only when there is none, and with players but none
  // chosen the first one is taken, never a second default player.
  if (store->get_num_users() > 0) {
    if (store->get_current_user() < 0) store->select_user(0);
    game_log(str::Format("menu: there are %d players already; no first player is made, \"%s\" plays",
                         store->get_num_users(), store->get_user_name()));
    set_welcome_name();
    return;
  }
  store->add_user(name);
  game_log(str::Format("menu: the first player, \"%s\", is made", store->get_user_name()));
  // A new player starts the story unfinished.
  store->set_user_int("finished", 0);
  set_welcome_name();
  if (profile_options* options = game_options()) {
    options->user_name = store->get_user_name();
    store->save_options(*options);
  }
}
