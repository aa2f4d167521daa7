/*
 * Runs a window of numbered pages, each with a download button that opens a web link taken from
 * the game's texts. Lua scripts drive it through two globals that the constructor sets and the
 * destructor releases, both leading to show_page or open_link. Init reads the page count, which
 * show_page and open_link then rely on.
 */
#include "ui/win_more_tirel.h"

#include <lua.hpp>

#include "base/checked_number.h"
#include "base/game_host.h"
#include "base/game_text.h"
#include "base/text_escape.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/script/luaowner.h"
#include "core/window/windowstyle.h"

using QM50::str;

namespace {

// Caps the style's num_pages, and with it the loop over the buttons in show_page.
constexpr int32_t kMaxPages = 1000;

win_more_tirel* bound(lua_State* L) { return QM50::LuaOwnedSelfAs<win_more_tirel>(L); }

// The page argument: a whole number, else 0 (no page).
int32_t page_arg(lua_State* L) {
  // Checks the exact type because lua_tonumber would also convert a numeric string. The 0 returned
  // here matches no button in show_page and is refused by open_link.
  if (lua_type(L, 1) != LUA_TNUMBER) return 0;
  return checked_int(lua_tonumber(L, 1), INT32_MIN, INT32_MAX, "win_more_tirel page");
}

int lua_show_tirel(lua_State* L) {
  if (win_more_tirel* w = bound(L)) w->show_page(page_arg(L));
  return 0;
}

int lua_open_tirel_link(lua_State* L) {
  if (win_more_tirel* w = bound(L)) w->open_link(page_arg(L));
  return 0;
}

bool is_web_address(const str& s) {
  return s.Find("http://", str::kIgnoreCase | str::kAtStartOnly, 0) == 0 ||
         s.Find("https://", str::kIgnoreCase | str::kAtStartOnly, 0) == 0;
}

}  // namespace

win_more_tirel::win_more_tirel() {
  QM50::LuaSetOwnedGlobal(game_lua_state(), "show_tirel", lua_show_tirel, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "open_tirel_link", lua_open_tirel_link, this);
}

win_more_tirel::~win_more_tirel() {
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "show_tirel", this, QM50::TLuaReleased::kNil);
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "open_tirel_link", this, QM50::TLuaReleased::kNil);
}

void win_more_tirel::Init(QM50::TWindowStyle& style) {
  win_base_fx::Init(style);
  mPageCount = checked_int(style.GetFloat("num_pages", 0.0), 0, kMaxPages, "win_more_tirel num_pages");
}

void win_more_tirel::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  show_page(kFirstPage);
}

str win_more_tirel::link_of(int32_t page) {
  const str label = str::Printf("more_tirel_link%i", int(page));
  if (!game_text_has(label)) return str();
  const str link = game_text(label);
  if (link.IsEmpty() || link == str("#####") || !is_web_address(link)) return str();
  return link;
}

void win_more_tirel::show_page(int32_t page) {
  show_child("more_tirel_no_browser", false);
  // Leaves one button enabled at most: with 5 pages and page 3, buttons 1, 2, 4 and 5 are
  // disabled.
  for (int32_t j = 1; j <= mPageCount; ++j) enable_child(str::Printf("more_tirel_tirel%i_download", int(j)), j == page);
  // A page without a link has its button hidden, not just disabled.
  if (link_of(page).IsEmpty()) show_child(str::Printf("more_tirel_tirel%i_download", int(page)), false);
  if (QM50::TWindow* w = FindChildWindow(str::Printf("more_tirel_page%i", int(page)), -1))
    w->MoveWithinParent(QM50::TWindow::kMoveToFront);
}

void win_more_tirel::open_link(int32_t page) {
  if (page < 1 || page > mPageCount) return;
  const str link = link_of(page);
  if (link.IsEmpty()) return;
  // Stored before the attempt, so it holds the address even when the platform fails to open it.
  mLastOpened = link;
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  if (platform && platform->OpenUrl(link)) return;
  // Nothing visible happens without a browser: the player is told, with the address to type.
  set_child_text("more_tirel_no_browser", game_text("more_tirel_no_browser", escape_markup(link)));
  // Stays visible until the next show_page hides it.
  show_child("more_tirel_no_browser", true);
}
