/*
 * Shows one page of a help screen at a time by hiding and showing child windows. Init reads the
 * page count from the style, PostChildrenInit shows page 0, and from then on the Lua functions
 * bound in the constructor step the page index. The count has to be known before a page is shown,
 * because show_page loops over it.
 */
#include "ui/win_instructions.h"

#include <lua.hpp>

#include "base/checked_number.h"
#include "base/game_host.h"
#include "core/app/gamestate.h"
#include "core/script/luaowner.h"
#include "core/window/windowstyle.h"

using QM50::str;

namespace {

win_instructions* bound(lua_State* L) { return QM50::LuaOwnedSelfAs<win_instructions>(L); }

int lua_next_page(lua_State* L) {
  if (win_instructions* w = bound(L)) w->next_page();
  return 0;
}

int lua_previous_page(lua_State* L) {
  if (win_instructions* w = bound(L)) w->previous_page();
  return 0;
}

// Far more pages than any help screen has; a larger count is content gone wrong.
constexpr int32_t kMaxPages = 1000;

}  // namespace

win_instructions::win_instructions() {
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("++HelpScreenVisits", 0);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "next_page", lua_next_page, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "previous_page", lua_previous_page, this);
}

win_instructions::~win_instructions() {
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "next_page", this, QM50::TLuaReleased::kNil);
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "previous_page", this, QM50::TLuaReleased::kNil);
}

void win_instructions::Init(QM50::TWindowStyle& style) {
  win_base_fx::Init(style);
  mPageCount = checked_int(style.GetFloat("num_pages", 0.0), 0, kMaxPages, "win_instructions num_pages");
}

void win_instructions::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base::PostChildrenInit(style);
  mPage = 0;
  show_page(0);
}

void win_instructions::show_page(int32_t n) {
  // Hiding comes first because page n is normally among the hidden ones: with three pages and n =
  // 1, page_0, page_1 and page_2 are hidden, then page_1 is shown again.
  for (int32_t i = 0; i < mPageCount; ++i) show_child(str::Printf("page_%d", int(i)), false);
  show_child(str::Printf("page_%d", int(n)), true);
}
