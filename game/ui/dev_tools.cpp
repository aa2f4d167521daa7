/*
 * Owns the console and the menu bar and connects them to the debug output and to the board's
 * managers. Text and the open switch arrive through the installed hooks, while a registered maker
 * gives a new board its debug menus. Both objects live from dev_tools_init to dev_tools_shutdown.
 */
#include "ui/dev_tools.h"

#ifdef KS_DEVELOPER_BUILD

#include <memory>

#include "base/debug_output.h"
#include "board/game_manager.h"
#include "core/base/str.h"
#include "ui/console.h"
#include "ui/debug_menus.h"
#include "ui/menu_ent.h"

using QM50::str;

namespace {

std::unique_ptr<console> gConsole;
std::unique_ptr<menu_ent> gMenuBar;

// After the game's own managers.
constexpr int kDebugMenusRank = 90;

void console_add_text(const str& line, int32_t colour) {
  if (gConsole) gConsole->add_text(line, colour);
}

void console_set_open(bool open) {
  if (gConsole) gConsole->set_active(open);
  if (gMenuBar) gMenuBar->set_enabled(open);
}

// The manager gets a plain pointer, so the bar has to outlive it.
std::unique_ptr<game_manager> make_debug_menus() {
  return gMenuBar ? std::make_unique<debug_menus_manager>(gMenuBar.get()) : nullptr;
}

}  // namespace

console* debug_console() { return gConsole.get(); }
menu_ent* debug_menu_bar() { return gMenuBar.get(); }

void dev_tools_init() {
  // Clears an earlier set-up first, so init can be called again.
  dev_tools_shutdown();
  gConsole = std::make_unique<console>();
  gMenuBar = std::make_unique<menu_ent>();
  gConsole->setup();
  gConsole->set_background(str("misc/debug_background.jpg"));
  gConsole->dock_bottom();
  // Docking moves the box: the command line follows it (it would be left below the screen).
  gConsole->layout_edit();
  gConsole->set_active(false);
  gMenuBar->create_text();
  gMenuBar->set_enabled(false);
  debug_console_hooks hooks;
  hooks.add_text = &console_add_text;
  hooks.set_open = &console_set_open;
  set_debug_console_hooks(hooks);
  register_game_manager_maker(kDebugMenusRank, &make_debug_menus);
}

void dev_tools_shutdown() {
  // The maker and the hooks go before the objects they use, so that nothing calls into them during
  // deletion.
  register_game_manager_maker(kDebugMenusRank, nullptr);
  set_debug_console_hooks(debug_console_hooks());
  gConsole.reset();
  gMenuBar.reset();
}

void dev_tools_draw() {
  if (gMenuBar) gMenuBar->draw();
  if (gConsole) gConsole->print();
}

#endif  // KS_DEVELOPER_BUILD
