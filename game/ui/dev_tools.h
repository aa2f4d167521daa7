#pragma once

// The developer tools of a developer build: the console and the debug menu bar, made at
// start-up in cheat mode and deleted at shutdown; the debug output's console lines and toggle
// reach them through the hooks they install. A release build compiles none of this.

#ifdef KS_DEVELOPER_BUILD

class console;
class menu_ent;

// Null outside cheat mode and before dev_tools_init.
console* debug_console();
menu_ent* debug_menu_bar();

// Cheat mode only (the caller checks): makes and sets up the console (closed, docked at the
// bottom over "misc/debug_background.jpg") and the menu bar (disabled), installs the debug
// output's hooks, and registers the board manager of the debug menus.
void dev_tools_init();
// Deletes both and removes the hooks.
void dev_tools_shutdown();
// The game window's debug layers, in one 2D pass: the menu bar, then the console.
void dev_tools_draw();

#endif  // KS_DEVELOPER_BUILD
