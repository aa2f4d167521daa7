#pragma once

// The board: the spine of a running game. It owns every loaded scene and makes one current,
// the six game states and the fade-driven scene change between scenes, the object factory and
// registry, the scene groups, items and materials, the music map, the ambient sounds and
// music patches, the fade darkener and the persistence manager whose load jobs bring scenes
// in, one scene per update. The game window calls update and draw_scene from its draw pass
// and draw_hud from its post-draw pass. `board_2d` adds the 2D object kinds; the game's own
// board is `t5_board`.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/script/luaowner.h"
#include "board/board_save_modules.h"
#include "board/board_services.h"
#include "board/darkener.h"
#include "board/description_box.h"
#include "board/ent_break_mngr.h"
#include "board/ent_scene.h"
#include "board/flash_splash.h"
#include "board/game_manager.h"
#include "board/inventory_manager.h"
#include "board/loader.h"
#include "board/scene_groups.h"
#include "board/script_api_sound.h"
#include "board/state.h"
#include "board/state_board.h"
#include "board/tooltip_manager.h"
#include "core/base/str.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_registry.h"
#include "persist/pers_io.h"
#include "persist/pers_manager.h"

namespace QM50 {
class TSoundInstance;
class TWindow;
}  // namespace QM50
class ambient_sounds;
class ent_handler;
class enth_validator;
class game_sound;
class music_map;
class pausable_window;
class patch_map;
class scene;
class script_api_game;

class game_manager;

class board_load_task : public pers_task {
 public:
  void run() override;
};

class board_save_task : public pers_task {
 public:
  void run() override;
};

// Leaving the game, once its save has ended: the close task quits the program, the menu task
// pops the modal layers down to and including "game" (the game window and the board go), or,
// when a close was asked while its save ran, ends the program as the close task does.
class board_close_task : public pers_task {
 public:
  void run() override;
};

class board_menu_task : public pers_task {
 public:
  void run() override;
};

// The game finished: once its save has ended the board's new_game runs, and the program ends
// when a close was asked while the save ran.
class board_game_over_task : public pers_task {
 public:
  void run() override;
};

class board : public object_board,
              public state_board,
              public inventory_host,
              public board_services,
              public QM50::TLuaOwner {
 public:
  board();
  ~board() override;

  // Sets everything up (once, after the game window gave the entity handler): the search
  // folders, the states (menu requested), materials, items, groups, the persistence manager
  // with its modules, the music map, the default sounds, the fade darkener and the object kinds.
  void init(const QM50::str& save_name, const QM50::str& level_suffix);
  // A storage back end of the caller's for the persistence manager (before init; tests).
  void set_pers_io(pers_io* io) { mPendingIo.reset(io); }
  void set_entity_handler(ent_handler* handler) { mHandler = handler; }
  ent_handler* entity_handler() const override { return mHandler; }

  virtual void register_object_kinds() = 0;
  virtual void end_game() = 0;
  virtual void update();
  virtual void draw_scene();
  virtual void draw_hud();
  // Makes the loaded scene current (running its on_enter when asked) and shows its objects; a
  // name that is not loaded is logged and the scene shown stays.
  virtual void go_to_scene(const QM50::str& name, bool run_on_enter);
  // A scene change, after the scene left ran its on_exit: tells the managers (leaving_scene).
  virtual void on_scene_named(const QM50::str& next);
  // Before a scene is made current: tells the managers (entering_scene).
  virtual void on_before_scene_change(const QM50::str& name, bool restoring);

  // Loads the group of name (or its space-separated scenes) through a load job; the load task
  // then enters the first of them. Returns true.
  bool start_game(const QM50::str& name, bool reset, bool start, bool synchronous);
  // Stores the change and requests the end state: the fade darkens, then the change runs.
  void change_scene(const QM50::str& name, bool unload, bool no_save, bool start);
  // What the load task runs when a load job ends: enters the first scene of the group loaded.
  void load_job();
  // Lands every item flight, then starts a save whose end runs task (marker: the saving marker).
  void save_game(pers_task* task, bool marker);
  void save_now();

  scene* find_scene(const QM50::str& name) const override;
  // The n-th loaded scene in name order; null past the end.
  scene* scene_at(size_t n) const override;
  // A new empty scene linked to the board and kept in the scene map (replacing one of that name).
  scene* create_scene(const QM50::str& name);
  void activate_scene(const QM50::str& name);
  void set_current_scene(scene* s, bool restoring);
  void delete_scene(const QM50::str& name);
  void delete_all_scenes();
  void delete_scenes_if_requested();
  void add_state(state* s, const QM50::str& name, int32_t id) { mStates.add_state(s, name, id); }
  int32_t get_state_value() const { return mStates.requested_id(); }

  scene* get_current_scene() const override { return mCurrent; }
  const QM50::str& current_scene_name() const override { return mCurrentSceneName; }
  state_manager& states() { return mStates; }
  object_factory& factory() { return mFactory; }
  pers_manager& persistence() { return mPers; }
  void add_save_module(pers_mod* module) override { mPers.add_module(module); }
  scene_group_map& groups() { return mGroups; }
  item_map& items() { return mItems; }
  darkener& fade_darkener() { return mFade; }
  // The darkener stories and notes show around themselves, drawn between the scene's objects
  // and their top layer.
  darkener& story_darkener() { return mStoryDarkener; }
  // The break objects' queue.
  ent_break_mngr& break_manager() { return mBreaks; }
  // The validator of the scene layer: refuses while clicks are blocked.
  enth_validator* click_validator() const override { return mClickValidator.get(); }
  int32_t persistence_status() const { return mPersStatus; }
  bool change_pending() const { return mChangePending; }
  const QM50::str& pending_scene() const { return mPendingScene; }
  int32_t allow_click_counter() const override { return mAllowClick; }
  void set_allow_click_counter(int32_t n) { mAllowClick = n; }
  // The start flag of the last start_game: a started game resumes its save.
  bool start_flag() const { return mStartFlag; }
  void set_start_flag(bool on) { mStartFlag = on; }
  bool pending_change_discards() const { return mNoSaveOnChange; }
  // A saved scene change taken up again: its target and flags, pending (the state follows).
  void restore_scene_change(const QM50::str& name, bool unload, bool no_save);
  // The save modules.
  mod_spec& spec_module() { return mSpecMod; }
  mod_scenes& scenes_module() { return mScenesMod; }
  mod_sounds& sounds_module() { return mSoundsMod; }
  mod_items& items_module() { return mItemsMod; }
  bool game_running() const override { return mGameRunning; }
  size_t scene_count() const { return mScenes.size(); }
  script_api_game* game_api() const override { return mGameApi.get(); }
  game_sound* default_sound(size_t n) const override { return n < mDefaultSounds.size() ? mDefaultSounds[n].get() : nullptr; }

  // The inventory bar, the scene layer entity, the description box and the rejection texts
  // (defined in inventory_board.cpp).
  inventory_manager& inventory() { return mInventory; }
  // A flight of the inventory to a screen point (defined in inventory_board.cpp).
  void fly_item_to_point(object* item, float from_x, float from_y, float to_x, float to_y) override;
  ent_scene& scene_layer_entity() { return mSceneEntity; }
  description_box& description() { return mDescription; }
  // A held item flies back to its own slot from (x, y); any other flies to the next free slot
  // when there is room. False when refused.
  virtual bool drop_item(object* item, float x, float y);
  // The next free slot; false (with the "inventory_full" requester) when the bar is full.
  virtual bool has_inventory_room(int32_t* slot);
  // The body and title are string-table labels; a point other than (0, 0) makes a tutorial hint.
  void show_requester(const QM50::str& body, const QM50::str& title, float x, float y) override;
  // A save job that storage refused or a module broke off: the player is told once per board
  // with the requester card ("save_failed_title", "save_failed_body", or
  // "save_failed_locked_body" when another copy of the game holds the database); the log holds
  // the cause. The save made on leaving the game is told by its task instead.
  void on_save_failed();
  // The save made to quit failed: the game stays, and the requester says so and offers to
  // quit anyway or to try the save again (on_close_game).
  void offer_quit_unsaved();
  // The save to quit once more, after the one the requester told of failed.
  void save_again_to_quit();
  // A request to end the program (the program window closed, "Save and quit", the card's "Try
  // again"): the game is saved, then the program ends. A load or save that runs ends first,
  // whatever started it: a load or a scene change's save is followed by the save to quit, the
  // save of leaving for the menu ends the program in place of showing the menu, and the
  // game-over save ends it after its new game. Asked again once the save to quit has failed
  // (the requester is up), that save runs once more.
  void request_close();
  // Whether a close was asked: the program ends once the game is saved.
  bool close_requested() const { return mCloseRequested; }
  // The end of a save that was to end the program: the leave records, then the program ends
  // with code 0, or, when the save failed, the game stays and the requester asks
  // (offer_quit_unsaved).
  void end_after_close_save();
  // The end of the game-over save when a close was asked: the program ends with code 0.
  void end_after_game_over();
  int32_t reject_text_count() const { return mRejectCount; }
  // The text last handed to the description box.
  const QM50::str& last_description() const { return mLastDescription; }
  // Whether the scene layer's validator lets the object react now.
  bool validate_scene_object(ent_2d* e);
  bool add_item_to_inventory(object* item, float x, float y) override;
  void inventory_add_item(object* item) override;
  void inventory_remove_item(object* item) override;
  QM50::str random_reject_text() override;
  void set_description_text(const QM50::str& text) override;
  void hide_description() override;
  bool take_right_click(float* x, float* y) override;
  bool left_button_down() const override;
  void drop_held_item(float x, float y) override;
  void cancel_drag() override;
  void restore_held_item() override;
  bool inventory_drop_item(object* item, float x, float y) override { return drop_item(item, x, y); }
  void inventory_request_state(int32_t id) override { request_state(id); }
  bool inventory_clicks_blocked() const override { return mAllowClick != 0; }
  bool inventory_change_pending() const override { return mChangePending; }
  game_sound* inventory_getting_sound() override { return default_sound(6); }

  // object_board (the two that board_services names as well keep object_board's behaviour)
  void call_object_callback(object* obj, QM50::TLuaFunction* callback) override {
    object_board::call_object_callback(obj, callback);
  }
  void show_description(const QM50::str& text) override { object_board::show_description(text); }
  entity* current_scene() override;
  void list_sound(const entity* owner, game_sound* sound) override { mSoundsMod.add_sound(owner, sound); }
  object_registry* registry() override { return &mRegistry; }
  QM50::str material_sound(const QM50::str& name) override { return mMats.lookup(name); }
  game_sound* default_click_sound() override { return default_sound(1); }
  game_sound* default_reject_sound() override { return default_sound(2); }
  game_sound* default_use_sound() override { return default_sound(3); }
  game_sound* default_item_pick_sound() override { return default_sound(4); }
  game_sound* default_appearing_sound() override { return default_sound(8); }
  game_sound* default_disappearing_sound() override { return default_sound(9); }
  game_sound* default_story_sound() override { return default_sound(0); }
  void queue_break(object* o) override;
  void show_story_darkener(int32_t kind, float x, float y) override;
  void hide_story_darkener() override { mStoryDarkener.hide(); }
  void send_metric(const char* key, int32_t value) override;
  // The game script's do_not_disturb, read at init.
  bool do_not_disturb() const override { return mDoNotDisturb; }
  void request_state(int32_t id) override { mStates.request_change(-1, id, false, 0); }
  // A door: free_current unloads the loaded scenes, discard_current leaves them unsaved.
  void request_scene_change(const QM50::str& scene, bool free_current, bool discard_current, bool no_save) override;

  // state_board
  void set_game_running(bool running) override { mGameRunning = running; }
  void request_scene_change(const QM50::str& scene, bool unload, bool start) override;
  void fade_set(float alpha, float fade_time) override;
  // The fade covers the screen from its centre.
  void fade_show() override;
  void fade_hide() override { mFade.hide(); }
  bool fade_shown() const override { return mFade.is_active(); }
  bool fade_fading() const override { return mFade.is_fading(); }
  float fade_time() const override { return mFade.fade_time(); }
  void fade_reset_defaults() override { fade_set(0.9f, 0.5f); }
  // Unblocking never takes the count below 0 (a count below 0 would block clicks too): a script
  // that allowed clicks in between leaves the states' own unblock nothing to undo. While clicks
  // are blocked something covers the scene (a take-off, a scene change's fade, a trip on the
  // chart, a power at work): the scene takes no pointer, and the tooltip of what lies beneath
  // goes at once instead of fading over it.
  void block_clicks(bool block) override {
    if (block) {
      if (mAllowClick++ == 0) mTooltip.hide();
    } else if (mAllowClick > 0) {
      --mAllowClick;
    }
  }
  float frame_time() const override;
  bool pending_scene_loaded() const override { return find_scene(mPendingScene) != nullptr; }
  bool pending_change_unloads() const override { return mUnloadOnChange; }
  void perform_scene_change() override;
  void start_scene_change() override;
  // A sound group's own volume (without the master volume) on the sound manager; 1 without one
  // (defined in board_states.cpp).
  float sound_group_volume(int group) const override;
  void set_sound_group_volume(int group, float volume) override;
  // The game's pointer (the cursor manager's id) and the one it had before it was hidden.
  void set_pointer(int pointer) override;
  void restore_cursor_pointer() override;
  // The scenes' sounds and the music for the states (defined in board_states.cpp).
  void stop_scene_sounds() override { mSoundsMod.stop_all(); }
  bool music_playing() const override;
  void stop_music() override;
  void pause_music() override;
  void resume_music() override;
  void set_in_break(bool in_break) override { mInBreak = in_break; }
  // The tooltip of the entity under the pointer: updated in the states game and dragging,
  // hidden by a pause and by a break's start and end, drawn with the on-screen displays.
  void update_tooltip() override { mTooltip.update(); }
  void hide_tooltip() override { mTooltip.hide(); }
  tooltip_manager_entity& tooltip() { return mTooltip; }
  bool in_break() const { return mInBreak; }
  bool break_object_pauses_music(const QM50::str& name) const override;

  // Pause levels nest. The first level makes the game window inactive (its draw no longer
  // updates the board), disables the pause button and, when pause_sounds is set, pauses every
  // sound playing now; the last resume undoes exactly that: sounds paused before or started
  // since are left as they are. A resume with no pause level open does nothing.
  virtual void pause(bool pause_sounds);
  void resume() override;
  // For a window that stops the game while it is open: a running drag is cancelled and the
  // game state entered at once, then one pause level with the sounds.
  void pause_for_window() override;
  int32_t pause_depth() const { return mPauseDepth; }
  // The window named "game_window" found at init (when it is a game window) and its child
  // "game_pause"; null when absent.
  QM50::TWindow* game_window() const { return mGameWindow; }
  QM50::TWindow* pause_button() const { return mPauseButton; }
  // The point a tutorial hint shows at (screen coordinates).
  void set_tutorial_hint(float x, float y) {
    mHintX = x;
    mHintY = y;
  }
  float tutorial_hint_x() const override { return mHintX; }
  float tutorial_hint_y() const override { return mHintY; }
  // The live, initialised board whose game window is w; null when none. Windows opened over
  // the game reach the board this way and never keep a board that has gone.
  static board* for_window(const QM50::TWindow* w);
  // What the game window uses: usage metrics on the game-state bus, the loading screen, and
  // leaving the game.
  void set_metrics(bool on) { mMetrics = on; }
  bool metrics_on() const { return mMetrics; }
  // A click that changed something counts for the usage metrics only while they are on.
  void count_useful_click() override {
    if (mMetrics) object_board::count_useful_click();
  }
  loader& loading_screen() { return mLoader; }
  // Back to the menu: "SceneQuit" on the bus, a save (with the saving marker) whose end pops the
  // game's modal layers, then the game ends (end_game).
  void leave_to_menu();
  // Out of the program: the same with a save whose end quits the program with code 0.
  void quit_program();
  // The managers attached to the board (game_manager::attach), in attach order.
  const std::vector<game_manager*>& managers() const override { return mManagers; }
  void attach_manager(game_manager* m);
  void detach_manager(game_manager* m);
  // Attaches the manager and keeps it until the board goes (after the persistence manager, so
  // the save modules a manager owns outlive it).
  void adopt_manager(std::unique_ptr<game_manager> m);
  // The leave records of the scene the player is in, on the bus when metrics are on.
  void write_leave_metrics();
  // The Lua function game_over: a save (without the marker) whose end runs new_game. Refused
  // with a log line while a save or load job runs.
  void run_game_over_job();
  // The saved game goes (see discard_saved_game), every sound group stops and the game window
  // closes with its modal layer "game" (the window deletes the board later, not now).
  virtual void new_game();

 protected:
  // Deletes the save set's entries and files and stores in the profile that there is no saved
  // game.
  void discard_saved_game();

  object_factory mFactory;

 private:
  // Finds "game_window" under the root window and its pause button.
  void find_game_window();
  // With metrics on: the play-time timers on the game-state bus stopped (0) or running (1).
  void set_play_timers(bool running);

  // Opens the requester window (a tutorial hint, or a message box; with quit_choice the box
  // offers to quit anyway or to try again instead of its button); false when there is none.
  bool open_requester(const QM50::str& body, const QM50::str& title, bool tutorial, bool quit_choice);

  QM50::str mCurrentSceneName;
  int32_t mPersStatus = pers_manager::kIdle;
  bool mToldSaveFailed = false;  // the player was told once that a save failed
  bool mLeaving = false;         // the save to leave the game (for the menu or to quit) runs or ran
  bool mCloseRequested = false;  // the program ends once the game is saved (request_close)
  bool mLeaveMetricsWritten = false;
  // Search folders: scene, scene sounds, common scenes, common sounds.
  int32_t mSlots[4] = {0, 0, 0, 0};
  std::map<QM50::str, std::unique_ptr<scene>> mScenes;
  ent_handler* mHandler = nullptr;
  int mSceneLayer = -1;
  std::unique_ptr<enth_validator> mClickValidator;
  scene_group_map mGroups;
  // Not owned: each manager leaves the list when it goes, and is let go when the board goes.
  std::vector<game_manager*> mManagers;
  std::unique_ptr<music_map> mMusicMap;
  bool mMusicEnabled = true;
  std::unique_ptr<ambient_sounds> mAmbient;
  std::unique_ptr<patch_map> mPatches;
  // The cue sounds and the script sounds with their Lua globals.
  board_cue_sounds mCues;
  std::unique_ptr<script_api_sound> mSoundApi;
  std::unique_ptr<script_api_game> mGameApi;
  QM50::str mScenesFolder = "scenes/";
  QM50::str mCommonFolder = "scenes/common/";
  scene* mCurrent = nullptr;
  board_load_task mLoadTask;
  board_save_task mSaveTask;
  mod_scenes mScenesMod{this};
  mod_spec mSpecMod{this, &mScenesMod};
  mod_lv mLvMod;
  mod_sounds mSoundsMod;
  mod_items mItemsMod{this};
  mod_state mStateMod{this, &mSpecMod};
  // The managers the board owns; before the persistence manager, which releases their save
  // modules when it goes.
  std::vector<std::unique_ptr<game_manager>> mOwnedManagers;
  // After its modules and tasks: it releases the modules when it goes.
  pers_manager mPers;
  std::unique_ptr<pers_io> mPendingIo;
  darkener mFade;
  darkener mStoryDarkener;
  ent_break_mngr mBreaks;
  bool mDoNotDisturb = false;
  material_map mMats;
  item_map mItems;
  state_manager mStates;
  int32_t mAllowClick = 0;
  std::vector<std::unique_ptr<game_sound>> mDefaultSounds;
  object_registry mRegistry;
  // The scene change in progress.
  QM50::str mPendingScene;
  bool mUnloadOnChange = false;
  bool mNoSaveOnChange = false;
  bool mStartFlag = false;
  bool mChangePending = false;
  bool mGameRunning = true;
  bool mInBreak = false;
  // The inventory and what shows around it.
  void init_inventory();
  void release_inventory();
  void update_inventory();
  void draw_inventory_hud();
  inventory_manager mInventory;
  tooltip_manager_entity mTooltip;
  ent_scene mSceneEntity;
  description_box mDescription;
  flash_splash mFlash;  // the cut-scene queued by "play_flash"
  int32_t mRejectCount = 0;
  QM50::str mLastDescription;
  // Pausing.
  int32_t mPauseDepth = 0;
  bool mPauseSounds = false;
  QM50::TWindow* mGameWindow = nullptr;
  // The same window, frozen while paused.
  pausable_window* mPausable = nullptr;
  QM50::TWindow* mPauseButton = nullptr;
  std::vector<std::weak_ptr<QM50::TSoundInstance>> mPausedSounds;
  float mHintX = 0.0f, mHintY = 0.0f;
  // Leaving the game and its loading screen.
  bool mMetrics = false;
  loader mLoader;
  board_close_task mCloseTask;
  board_menu_task mMenuTask;
  board_game_over_task mGameOverTask;
};

// The board with the 2D object kinds of the factory table.
class board_2d : public board {
 public:
  void register_object_kinds() override;
  void end_game() override {}
};
