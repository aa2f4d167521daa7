#pragma once

// The game-wide objects that live outside the board, how they are made at start-up and released
// at shutdown. The game manager's own objects are declared here; the headers below declare the
// ones the lower folders use, so game code at the top reaches them all through this one.

#include "base/game_flags.h"
#include "base/game_host.h"
#include "base/key_input.h"
#include "base/profile_options.h"
#include "base/screen_size.h"
#include "board/cursor_manager.h"
#include "core/base/str.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "sound/music_manager.h"
#include "ui/win_fx_dispenser.h"

class diary_progress;
class game_sound;
class guide;

using game_cleanup_function = void (*)();

// The SDK's objects are reached through their own Instance() (TPlatform, TWindowManager,
// TRenderer, TSoundManager); the game's script host through base/game_script.h.

// The game-wide objects that only the game manager reaches; null before they are made and
// after they are released. The others live in the lowest folder that uses them: the profile
// store and the score system (persist/), the pointer (board/), the music (sound/), the window
// effects (ui/), the options, flags, keyboard and screen size (base/).
guide* game_guide();
diary_progress* game_diary();
// The buttons' click and hover sounds, from "sounds/general/button_click.ogg" and
// "sounds/general/button_hover.ogg"; null outside a session.
game_sound* game_click_sound();
game_sound* game_hover_sound();
// Setters for the objects the init callback makes; a setter takes ownership.
void set_game_guide(guide* g);
// Also hooks the diary's reload to the profile store's player changes.
void set_game_diary(diary_progress* diary);
// Deletes the diary progress (the shutdown callback does this before the final release).
void delete_game_diary();

// Game windows alive (initialised and not yet destroyed).
int& live_game_window_count();

// The eleven generic window types, in registration order.
void register_generic_window_types();

void game_manager_startup(game_cleanup_function cleanup);
void game_start_sounds_and_timers(const QM50::str& version);
// Sets the screen size and its fractions from the display.
void compute_screen_fractions();
void end_session();
void release_game_globals();
