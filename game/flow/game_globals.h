#pragma once

// The game-wide objects that live outside the board, how they are made at start-up and released
// at shutdown, and the small game-wide helpers (cheat mode, hard mode, keyboard flags).

#include <cstdint>

#include "core/base/str.h"

struct lua_State;
namespace QM50 {
class TPlatform;
class TRenderer;
class TScript;
class TSoundManager;
class TWindowManager;
}  // namespace QM50

class diary_progress;
class game_sound;
class guide;
class music_manager;
class profiles;
class score_system;
class tirel_cursor;
class win_fx_dispenser;
class key_input;
struct profile_options;

using game_cleanup_function = void (*)();

// The SDK singletons, cached by game_manager_startup.
QM50::TWindowManager* game_windows();
QM50::TPlatform* game_platform();
// The window manager's script, in which every game script runs.
QM50::TScript* game_script_host();
lua_State* game_lua_state();
// Sets the global of the game's Lua state to a closure of fn holding self (its upvalue 1), or to
// nil when fn is null. Windows bind their Lua functions to themselves this way.
void set_bound_global(const char* name, int (*fn)(lua_State*), void* self);
QM50::TRenderer* game_renderer();
QM50::TSoundManager* game_sound_manager();

// Read once at start-up from the settings "cheatmode" and "mycheats".
bool is_cheat_mode();
bool is_hard();
void set_hard(bool hard);
// True while the window script's movie host plays a movie; no movie host plays here.
bool is_flash_playing();
key_input& game_key_input();
// The modifier flags of the last key press (1 shift, 2 control, 4 alt).
int keyb_flags();

// The game-wide objects; null before they are made and after they are released.
profiles* game_profiles();
score_system* game_scores();
guide* game_guide();
diary_progress* game_diary();
win_fx_dispenser* game_win_effects();
tirel_cursor* game_cursor();
music_manager* game_music();
// The buttons' click and hover sounds, from "sounds/general/button_click.ogg" and
// "sounds/general/button_hover.ogg"; null outside a session.
game_sound* game_click_sound();
game_sound* game_hover_sound();
profile_options* game_options();
// Setters for the objects the init callback makes; a setter takes ownership.
void set_game_profiles(profiles* store);
void set_game_scores(score_system* scores);
void set_game_guide(guide* g);
void set_game_diary(diary_progress* diary);
void set_game_win_effects(win_fx_dispenser* dispenser);
void set_game_cursor(tirel_cursor* cursor);
// Deletes the diary progress (the shutdown callback does this before the final release).
void delete_game_diary();

// Screen size and its halves and quarters.
uint32_t screen_width();
uint32_t screen_height();
float half_screen_width();
float half_screen_height();
float quarter_screen_width();
float quarter_screen_height();

// Game windows alive (initialised and not yet destroyed).
int& live_game_window_count();

// The eleven generic window types, in registration order.
void register_generic_window_types();
// Runs a script file in the game's script host with a line in the log; failures are reported
// by the script host and do not stop the caller.
bool game_run_script(const QM50::str& name);
// A start-up or shutdown step in the SDK log: "Game: <text>".
void game_log(const QM50::str& text);

void game_manager_startup(game_cleanup_function cleanup);
void game_start_sounds_and_timers(const QM50::str& version);
void compute_screen_fractions();
// Sets the screen size and its fractions (compute_screen_fractions reads it from the display).
void set_screen_size(uint32_t width, uint32_t height);
void end_session();
void release_game_globals();
