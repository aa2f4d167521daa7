#include "board/board.h"

#include "board/board_metrics.h"
#include "core/script/luaowner.h"
#include "core/script/scriptbinding.h"
#include "persist/metrics.h"
#include "persist/profiles.h"

#include <algorithm>
#include <iterator>

#include <lua.hpp>

#include "base/debug_output.h"
#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/game_mouse.h"
#include "base/game_script.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "base/screen_size.h"
#include "board/cursor_manager.h"
#include "board/game_manager.h"
#include "board/game_states.h"
#include "board/pausable_window.h"
#include "board/scene.h"
#include "board/script_api_game.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "entities/ent_handler.h"
#include "entities/texture_get.h"
#include "objects/obj_break.h"
#include "objects/object.h"
#include "sound/ambient_sounds.h"
#include "base/game_sound.h"
#include "sound/music_manager.h"
#include "sound/music_map.h"

using QM50::str;

namespace {

// The default sounds by index; the two empty ones are the objects' appearing and disappearing.
const char* const kDefaultSounds[] = {
    "sounds/general/def_story.ogg",   "sounds/general/def_click.ogg",         "sounds/general/def_reject.ogg",
    "sounds/general/def_use.ogg",     "sounds/general/def_item_pick.ogg",     "sounds/general/def_requester.ogg",
    "sounds/general/def_getting.ogg", "sounds/general/def_getting_arrive.ogg", "",
    "",                               "sounds/general/def_note.ogg",          "sounds/general/def_gem.ogg",
    "sounds/general/sting.ogg",       "sounds/general/mini_bad.ogg",          "sounds/general/mini_good.ogg",
    "sounds/general/elvane.ogg",
};

// The boards that found their game window at init, for board::for_window.
std::vector<board*>& live_boards() {
  static std::vector<board*> boards;
  return boards;
}

// The board whose entity handler the game's pointer follows.
board*& cursor_owner() {
  static board* owner = nullptr;
  return owner;
}

}  // namespace

void board_load_task::run() {
  if (mBoard) mBoard->load_job();
}

void board_save_task::run() {
  if (mBoard) mBoard->delete_scenes_if_requested();
}

board::board() {
  // The sixteen default sounds exist from the start: objects and the inventory bar take them
  // while init loads the items, and init fills them later.
  for (size_t n = 0; n < std::size(kDefaultSounds); ++n) mDefaultSounds.push_back(std::make_unique<game_sound>());
}

board::~board() {
  for (game_manager* m : mManagers) m->mBoard = nullptr;
  mManagers.clear();
  if (cursor_owner() == this) {
    if (tirel_cursor* cursor = game_cursor()) cursor->set_hover_source(nullptr);
    cursor_owner() = nullptr;
  }
  mBreaks.stop();
  release_inventory();
  // The handler may outlive the board: the scene layer goes with it.
  if (mHandler && mSceneLayer >= 0) mHandler->remove_layer(mSceneLayer);
  auto& boards = live_boards();
  boards.erase(std::remove(boards.begin(), boards.end(), this), boards.end());
  unregister_save_globals(game_lua_state());
  // "play_flash" held this board's player: it does nothing from now on.
  if (lua_State* L = game_lua_state()) {
    lua_pushcfunction(L, [](lua_State*) { return 0; });
    lua_setfield(L, LUA_GLOBALSINDEX, "play_flash");
  }
  delete_all_scenes();
  for (int32_t slot : mSlots)
    if (slot > 0) get_path_helper().free_slot(slot);
  // No play once the board has gone (the menu is not play).
  if (QM50::TGameState* bus = QM50::TGameState::Instance(); bus && mMetrics) bus->SetStateInt("SessionPlayTime", 0);
}

void board::init(const str& save_name, const str& level_suffix) {
  debug_log("board", "init");
  path_helper& paths = get_path_helper();
  for (int32_t& slot : mSlots) slot = paths.add_slot();
  // The game's Lua functions before anything runs a script: the items' on_init may call them.
  // They go into the script the board's data files run in.
  if (lua_State* L = game_lua_state()) {
    if (music_manager* music = game_music()) mMusicMap = std::make_unique<music_map>(*music);
    mAmbient = std::make_unique<ambient_sounds>();
    mPatches = std::make_unique<patch_map>([this](const str& s) { return mGroups.group_of(s); });
    mCues.load();
    mSoundApi = std::make_unique<script_api_sound>(this, &mCues, game_music(), mMusicMap.get());
    mSoundApi->register_functions();
    (mGameApi = std::make_unique<script_api_game>(this))->register_functions();
    QM50::LuaSetOwnedMethod(L, "play_flash", &mFlash, &flash_splash::request, GetLuaAlive());
  }
  add_game_states(mStates, this);
  mStates.request_change(-1, kStateMenu, false, 0);
  paths.set_slot(mSlots[2], mCommonFolder);
  paths.set_slot(mSlots[3], "sounds/common/");
  mMats.load(mScenesFolder + "mats.lua");
  paths.set_slot(mSlots[0], mScenesFolder + "items/");
  paths.set_slot(mSlots[1], "sounds/items/");
  mItems.load(this, mScenesFolder + "items/scene.lua");
  if (mHandler) {
    mClickValidator = std::make_unique<allow_click_enth_val>(&mAllowClick);
    mSceneLayer = mHandler->add_layer(mClickValidator.get());
  }
  // The pointer follows the "pointer_id" of the entity under the mouse.
  if (tirel_cursor* cursor = game_cursor(); cursor && mHandler) {
    ent_handler* handler = mHandler;
    cursor->set_hover_source([handler] {
      ent_2d* hovered = handler->get_hovered();
      return hovered ? hovered->get_pointer_id() : -1;
    });
    cursor_owner() = this;
  }
  mTooltip.set_entity_handler(mHandler);
  mTooltip.load_settings(game_script());
  init_inventory();
  {
    float x = 0.0f, y = 0.0f;
    int32_t w = 0, h = 0;
    mSceneEntity.get_pos(&x, &y);
    mSceneEntity.get_size(&w, &h);
    mBreaks.start(this, x, y, w, h);
  }
  mGroups.load(mScenesFolder + "groups.lua");
  mLoadTask.set_board(this);
  mSaveTask.set_board(this);
  if (mPendingIo)
    mPers.init(save_name, level_suffix, mPendingIo.release());
  else
    mPers.init(save_name, level_suffix);
  mPers.set_board(this);
  // Developer mode: plain copies of the saved tables when the game script asks for them.
  if (is_cheat_mode())
    if (QM50::TScript* script = game_script())
      mPers.set_plain_copies(script->GetGlobalNumber("persistence_files") == 1.0);
  mLoader.init();
  mPers.set_progress(&mLoader);
  mCloseTask.set_board(this);
  mMenuTask.set_board(this);
  for (pers_mod* module : std::initializer_list<pers_mod*>{&mSpecMod, &mLvMod, &mScenesMod, &mSoundsMod, &mItemsMod, &mStateMod})
    mPers.add_module(module);
  register_save_globals(game_lua_state(), &mScenesMod, &mItemsMod, GetLuaAlive());
  // The items module saves the bar's items in slot order and puts resumed ones back into it.
  mItemsMod.set_inventory_hooks(
      [this] {
        std::vector<object*> held;
        for (int32_t n = 0; n < mInventory.max_slots(); ++n)
          if (object* o = mInventory.item_at(n)) held.push_back(o);
        return held;
      },
      [this](object* item) {
        mInventory.add_item(item);
        mInventory.recount();
      });
  if (mMusicMap) mMusicMap->load();
  for (size_t n = 0; n < std::size(kDefaultSounds); ++n)
    if (*kDefaultSounds[n]) mDefaultSounds[n]->load(kDefaultSounds[n], false, 0);
  find_game_window();
  register_object_kinds();
  mFade.set_animated(true);
  mFade.load_textures();
  mFade.select_texture(1);
  mStoryDarkener.set_animated(true);
  mStoryDarkener.load_textures();
  mStoryDarkener.select_texture(0);
  if (lua_State* L = game_lua_state()) {
    lua_getglobal(L, "do_not_disturb");
    mDoNotDisturb = lua_toboolean(L, -1) != 0 && !(lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == 0);
    lua_pop(L, 1);
  }
  // The session's play time runs from here; a pause holds it.
  if (QM50::TGameState* bus = QM50::TGameState::Instance(); bus && mMetrics) bus->SetStateInt("SessionPlayTime", 1);
}

void board::queue_break(object* o) {
  if (auto* brk = dynamic_cast<obj_break*>(o)) mBreaks.queue(brk);
}

void board::show_story_darkener(int32_t kind, float x, float y) {
  mStoryDarkener.select_texture(kind);
  mStoryDarkener.show(x, y);
}

void board::send_metric(const char* key, int32_t value) {
  if (!mMetrics) return;
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt(key, value);
}

entity* board::current_scene() { return mCurrent; }

void board::fade_show() { mFade.show(half_screen_width(), half_screen_height()); }

float board::frame_time() const { return game_frame_time(); }

void board::fade_set(float alpha, float fade_time) {
  mFade.set_alpha(alpha);
  mFade.set_fade_time(fade_time);
}

void board::update() {
  const bool saving = mPers.is_saving();
  mPersStatus = mPers.poll();
  if (saving && mPersStatus == pers_manager::kAborted) on_save_failed();
  // A close asked while a load or a scene change's save ran: the save to quit follows it.
  if (mCloseRequested && !mLeaving && mPersStatus == pers_manager::kIdle) {
    quit_program();
    return;
  }
  // No pausing while a save or load runs; the last resume enables the button again.
  if (mPauseButton && mPauseDepth == 0) mPauseButton->SetFlag100(mPersStatus == pers_manager::kIdle);
  if (mPersStatus != pers_manager::kIdle) return;
  if (mMusicEnabled && game_music()) game_music()->update();
  if (mAmbient) mAmbient->update();
  if (mCurrent) {
    mCurrent->update();
    // By index: a manager may attach another one while it updates.
    for (size_t i = 0; i < mManagers.size(); ++i) mManagers[i]->update();
  }
  mBreaks.update();
  mStates.update();
  if (mCurrent) update_inventory();
  mFlash.update();
}

void board::on_save_failed() {
  if (mLeaving) return;
  if (mToldSaveFailed) {
    QM50::DebugLog("board: The game could not be saved again; the player was told before");
    return;
  }
  mToldSaveFailed = true;
  QM50::DebugLog("board: The game could not be saved; the player is told");
  profiles* store = game_profiles();
  show_requester(store && store->refused_by_lock() ? "save_failed_locked_body" : "save_failed_body",
                 "save_failed_title", 0.0f, 0.0f);
}

void board::offer_quit_unsaved() {
  profiles* store = game_profiles();
  const bool locked = store && store->refused_by_lock();
  QM50::DebugLog(str::Format("board: The game could not be saved to quit%s; the player is asked whether to quit anyway",
                             locked ? " (another copy of the game holds the database)" : ""));
  if (!open_requester(locked ? "save_failed_quit_locked_body" : "save_failed_quit_body", "save_failed_title", false,
                      true)) {
    // Nothing to ask with: the program ends as asked.
    if (QM50::TPlatform* platform = QM50::TPlatform::Instance()) platform->Quit(0);
  }
}

void board::save_again_to_quit() {
  QM50::DebugLog("board: the save to quit is tried again");
  save_game(&mCloseTask, true);
}

void board::request_close() {
  const bool job = mPers.is_saving() || mPers.is_loading();
  if (mCloseRequested) {
    if (mLeaving && !job && mPers.last_save_failed()) save_again_to_quit();
    return;
  }
  mCloseRequested = true;
  // A second job started over a running one would take its place half done: the running one
  // ends first, and what follows it ends the program (update, and the leaving tasks).
  if (job) {
    QM50::DebugLog("board: the program ends once the running save or load has ended");
    return;
  }
  quit_program();
}

void board::draw_scene() {
  if (mPersStatus == pers_manager::kIdle && mCurrent) {
    mCurrent->draw([this] { mStoryDarkener.update_and_draw(game_mouse_x(), game_mouse_y()); });
    for (size_t i = 0; i < mManagers.size(); ++i) mManagers[i]->print_over_scene();
  }
  mFade.update_and_draw(0.0f, 0.0f);
}

void board::draw_hud() {
  draw_inventory_hud();
  for (size_t i = 0; i < mManagers.size(); ++i) mManagers[i]->print();
  int32_t bar_w = 0, bar_h = 0;
  mInventory.get_size(&bar_w, &bar_h);
  mTooltip.set_lower_edge(bar_h > 0 ? mInventory.top() : 0.0f);
  mTooltip.draw(game_mouse_x(), game_mouse_y());
}

void board::attach_manager(game_manager* m) {
  if (m && std::find(mManagers.begin(), mManagers.end(), m) == mManagers.end()) mManagers.push_back(m);
}

void board::adopt_manager(std::unique_ptr<game_manager> m) {
  if (!m) return;
  m->attach(this);
  mOwnedManagers.push_back(std::move(m));
}

void board::on_scene_named(const str& next) {
  for (size_t i = 0; i < mManagers.size(); ++i) mManagers[i]->leaving_scene(next);
}

void board::on_before_scene_change(const str& name, bool restoring) {
  for (size_t i = 0; i < mManagers.size(); ++i) mManagers[i]->entering_scene(name, restoring);
}

void board::detach_manager(game_manager* m) { mManagers.erase(std::remove(mManagers.begin(), mManagers.end(), m), mManagers.end()); }

void board::go_to_scene(const str& name, bool run_on_enter) {
  if (!find_scene(name)) {
    // A name that is not loaded (mistyped in a scene script, or its scene file failed) leaves the
    // player in the scene shown, with the mouse handling that the change switched off given back.
    QM50::DebugLog(str::Format("board: scene %s is not loaded; staying in %s", name.c_str(),
                               mCurrentSceneName.IsEmpty() ? "no scene" : mCurrentSceneName.c_str()));
    if (mHandler) mHandler->set_disabled(false);
    mPers.clear_force();
    return;
  }
  on_before_scene_change(name, !run_on_enter);
  debug_log("board", "Going to scene %s%s", name.c_str(), run_on_enter ? " (executing on_enter)" : "");
  if (mMusicEnabled && mMusicMap) {
    mMusicMap->on_scene(mGroups.group_of(name));
    mMusicMap->enter_scene(name, true);
  }
  scene* s = find_scene(name);
  set_current_scene(s, false);
  mBreaks.scene_shown(s);
  if (s) {
    if (run_on_enter) s->call_on_enter();
    if (mHandler && mSceneLayer >= 0) {
      mHandler->clear_layer(mSceneLayer);
      for (object* o : s->objects()) mHandler->add(mSceneLayer, o);
    }
  }
  mPers.clear_force();
  if (mAmbient) mAmbient->on_scene(name);
  if (mPatches) mPatches->on_scene(name);
  for (size_t i = 0; i < mManagers.size(); ++i) mManagers[i]->scene_changed(s);
  QM50::TGameState* bus = QM50::TGameState::Instance();
  // The scene the usage metrics' progress records name.
  if (bus && mMetrics) bus->SetState("Scene", name);
  // Moving to another scene is recorded for the usage metrics (not the first scene, not a
  // return to the same one).
  if (bus && mMetrics && mCurrentSceneName.NotEmpty() && mCurrentSceneName != name) {
    bus->SetState("Area", mGroups.group_of(name));
    bus->SetState("SceneLeft", mCurrentSceneName);
    bus->SetState("WentTo", name);
    metrics_scene_pieces_available(*this);
    metrics_scene_left();
  }
  mCurrentSceneName = name;
  // The scene's play time (anew after a move) and the session's run from the scene's entry, not
  // from the next pause's end; while paused the last resume starts them.
  if (mPauseDepth == 0) set_play_timers(true);
}

void board::set_current_scene(scene* s, bool restoring) {
  mCurrent = s;
  mSceneEntity.set_scene(s);
  if (mHandler) mHandler->set_disabled(false);
  mRegistry.set_lookup_realm(s);
  if (s) {
    get_path_helper().set_slot(mSlots[0], mScenesFolder + s->name() + "/");
    get_path_helper().set_slot(mSlots[1], "sounds/" + s->name() + "/");
  }
  set_texture_scene_name(s ? s->name() : str());
  if (s && callbacks_enabled() && !restoring) mScenesMod.load_scene(s->name());
}

scene* board::find_scene(const str& name) const {
  auto it = mScenes.find(name);
  return it == mScenes.end() ? nullptr : it->second.get();
}

scene* board::scene_at(size_t n) const {
  for (const auto& [name, s] : mScenes)
    if (n-- == 0) return s.get();
  return nullptr;
}

scene* board::create_scene(const str& name) {
  delete_scene(name);
  auto s = std::make_unique<scene>(name);
  s->set_board(this, &mFactory, &mRegistry);
  s->set_clicks_blocked([this] { return mAllowClick != 0; });
  s->set_print_runner([this](const std::function<void()>& print) {
    if (!mGameApi) return print();
    message_mngr& messages = mGameApi->messages();
    messages.set_logging(false);
    print();
    messages.set_logging(true);
  });
  scene* out = s.get();
  mScenes[name] = std::move(s);
  if (mAmbient) mAmbient->load_map(name);
  return out;
}

void board::activate_scene(const str& name) { set_current_scene(find_scene(name), true); }

void board::delete_scene(const str& name) {
  auto it = mScenes.find(name);
  if (it == mScenes.end()) return;
  if (mMusicEnabled && mMusicMap) mMusicMap->scene_deleted();
  debug_log("board", "Deleting scene %s.", name.c_str());
  mScenesMod.forget_scene(name);
  mSoundsMod.forget_owner(it->second.get());
  if (mCurrent == it->second.get()) {
    // The handler must not keep pointers to the objects that go now.
    if (mHandler && mSceneLayer >= 0) mHandler->clear_layer(mSceneLayer);
    mCurrent = nullptr;
    mSceneEntity.set_scene(nullptr);
    mRegistry.set_lookup_realm(nullptr);
  }
  for (object* o : it->second->objects()) {
    if (mHandler) mHandler->get_drag_controller().forget(o);
    mInventory.forget(o);
  }
  mScenes.erase(it);
}

void board::delete_all_scenes() {
  std::vector<str> names;
  for (const auto& entry : mScenes) names.push_back(entry.first);
  for (const str& name : names) delete_scene(name);
  // No scene is played until the next one is entered.
  if (QM50::TGameState* bus = QM50::TGameState::Instance(); bus && mMetrics) bus->SetStateInt("ScenePlayTime", 0);
}

void board::delete_scenes_if_requested() {
  if (mUnloadOnChange) delete_all_scenes();
}

bool board::start_game(const str& name, bool reset, bool start, bool synchronous) {
  mStartFlag = start;
  mGroups.list_members(name);
  mScenesMod.set_scene_list(mGroups.members());
  if (!reset && !start && !mGroups.members().empty()) mSpecMod.set_start_scene(mGroups.members().front());
  // A new game starts anew; a started game resumes its save; a scene change loads the scenes
  // alone and leaves the saved game as it is.
  const bool resume = start && !reset;
  if (synchronous) {
    mPers.load_now(reset, resume);
    load_job();
  } else {
    mPers.start_load(&mLoadTask, reset, resume);
  }
  return true;
}

void board::load_job() {
  const std::vector<str>& members = mGroups.members();
  // A restored game enters its saved scene (without its on_enter when the game was started),
  // otherwise the first scene of the group loaded.
  const bool restored = mPers.saved_data_flag() && mPers.resume() && find_scene(mSpecMod.start_scene());
  str target = restored ? mSpecMod.start_scene() : (members.empty() ? str() : members.front());
  if (target.IsEmpty()) return;
  if (!find_scene(target)) {
    // Its scene file failed: play goes on in the first scene of the group that loaded.
    for (const str& name : members) {
      if (!find_scene(name)) continue;
      QM50::DebugLog(str::Format("board: the start scene %s is not loaded; the game starts in %s", target, name));
      target = name;
      break;
    }
  }
  go_to_scene(target, !(mStartFlag && restored));
  // The area of the scene the game starts or resumes in (a move has recorded it already).
  if (QM50::TGameState* bus = QM50::TGameState::Instance(); bus && mMetrics) {
    const str area = mGroups.group_of(target);
    if (bus->GetState("Area") != area) bus->SetState("Area", area);
  }
}

void board::restore_scene_change(const str& name, bool unload, bool no_save) {
  mPendingScene = name;
  mUnloadOnChange = unload;
  mNoSaveOnChange = no_save;
  mChangePending = true;
}

void board::save_game(pers_task* task, bool marker) {
  // Items still flying are saved where they are going.
  mInventory.finish_flights();
  mPers.start_save(task, marker);
}

void board::save_now() { save_game(&mSaveTask, false); }

void board::change_scene(const str& name, bool unload, bool no_save, bool start) {
  mPendingScene = name;
  mUnloadOnChange = unload;
  mNoSaveOnChange = no_save;
  mStartFlag = start;
  mChangePending = true;
  mStates.request_change(-1, kStateEnd, false, 0);
}

void board::request_scene_change(const str& scene_name, bool free_current, bool discard_current, bool no_save) {
  change_scene(scene_name, free_current, discard_current || no_save, false);
}

void board::request_scene_change(const str& scene_name, bool unload, bool start) {
  change_scene(scene_name.IsEmpty() ? mCurrentSceneName : scene_name, unload, false, start);
}

void board::perform_scene_change() {
  if (mCurrent) mCurrent->call_on_exit();
  if (mHandler) mHandler->set_disabled(true);
  on_scene_named(mPendingScene);
  if (mUnloadOnChange && !mNoSaveOnChange) save_now();
}

void board::start_scene_change() {
  if (pending_scene_loaded() && !(mUnloadOnChange && mNoSaveOnChange)) {
    go_to_scene(mPendingScene, true);
  } else {
    // Unloading without a save: the loaded scenes go before the target group loads.
    if (mUnloadOnChange && mNoSaveOnChange) delete_all_scenes();
    if (!mUnloadOnChange) mItemsMod.clear_loaded_mark();
    start_game(mPendingScene, false, mStartFlag, false);
  }
  mChangePending = false;
}

void board::find_game_window() {
  mPauseDepth = 0;
  mGameWindow = nullptr;
  mPausable = nullptr;
  mPauseButton = nullptr;
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  QM50::TWindow* root = windows ? windows->GetRootWindow() : nullptr;
  QM50::TWindow* found = root ? root->FindChildWindow("game_window", -1) : nullptr;
  // Only a game window counts: the game's windows are the pausable ones.
  mPausable = dynamic_cast<pausable_window*>(found);
  mGameWindow = mPausable ? found : nullptr;
  if (found) mPauseButton = found->FindChildWindow("game_pause", -1);
  auto& boards = live_boards();
  if (mGameWindow && std::find(boards.begin(), boards.end(), this) == boards.end()) boards.push_back(this);
}

board* board::for_window(const QM50::TWindow* w) {
  if (!w) return nullptr;
  for (board* b : live_boards())
    if (b->mGameWindow == w) return b;
  return nullptr;
}

void board::pause(bool pause_sounds) {
  if (mPauseDepth == 0) {
    mPauseSounds = pause_sounds;
    hide_description();
    mTooltip.hide();
    if (mPausable) mPausable->set_inactive(true);
    if (mPauseButton) mPauseButton->SetFlag100(false);
    mPausedSounds.clear();
    QM50::TSoundManager* sounds = QM50::TSoundManager::Instance();
    if (pause_sounds && sounds) {
      // Only what plays now is paused and remembered: a sound the game paused itself stays
      // paused after the resume.
      for (const auto& instance : sounds->GetInstances(-1)) {
        if (instance->IsStopped() || instance->IsUserPaused()) continue;
        instance->Pause(true, 0.0f);
        mPausedSounds.push_back(instance);
      }
    }
    set_play_timers(false);
  }
  ++mPauseDepth;
}

void board::resume() {
  if (mPauseDepth <= 0) return;
  if (--mPauseDepth > 0) return;
  if (mPausable) mPausable->set_inactive(false);
  if (mPauseButton) mPauseButton->SetFlag100(true);
  const int32_t requested = get_state_value();
  if (requested != kStateEnd && requested != kStateStart) {
    mFade.set_animated(true);
    mFade.hide();
  }
  if (tirel_cursor* cursor = game_cursor()) cursor->hide(false);
  if (mPauseSounds) {
    for (const auto& weak : mPausedSounds)
      if (auto instance = weak.lock(); instance && !instance->IsStopped() && instance->IsUserPaused())
        instance->Pause(false, 0.0f);
  }
  mPausedSounds.clear();
  set_play_timers(true);
}

void board::set_play_timers(bool running) {
  QM50::TGameState* bus = QM50::TGameState::Instance();
  if (!mMetrics || !bus) return;
  bus->SetStateInt("ScenePlayTime", running ? 1 : 0);
  bus->SetStateInt("SessionPlayTime", running ? 1 : 0);
}

void board::pause_for_window() {
  if (mHandler && mHandler->get_drag_controller().is_dragging()) {
    mHandler->get_drag_controller().cancel();
    mStates.request_change(-1, kStateGame, false, 0);
    mStates.process_requests();
  }
  pause(true);
}

// ---------------------------------------------------------------------------------------------
// Leaving the game

void board_close_task::run() {
  if (mBoard) mBoard->end_after_close_save();
}

void board::end_after_close_save() {
  write_leave_metrics();
  // A save that failed is not left behind unsaid: the game stays and asks.
  if (mPers.last_save_failed()) {
    offer_quit_unsaved();
    return;
  }
  if (QM50::TPlatform* platform = QM50::TPlatform::Instance()) platform->Quit(0);
}

void board::end_after_game_over() {
  mLeaving = true;
  QM50::DebugLog("board: the game-over save has ended; the program ends as asked");
  if (QM50::TPlatform* platform = QM50::TPlatform::Instance()) platform->Quit(0);
}

void board_menu_task::run() {
  // Closed while leaving: the save was the save to quit.
  if (mBoard && mBoard->close_requested()) {
    mBoard->end_after_close_save();
    return;
  }
  if (mBoard) mBoard->write_leave_metrics();
  // The board goes with its layer: the menu, shown next, tells of a save that failed.
  if (mBoard && mBoard->persistence().last_save_failed()) {
    if (profiles* store = game_profiles())
      store->note_failed_leaving_save(store->refused_by_lock() ? "save_failed_locked_body" : "save_failed_menu_body");
  }
  if (QM50::TWindowManager* windows = QM50::TWindowManager::Instance()) windows->DoPopModal("game");
}

void board::write_leave_metrics() {
  QM50::TGameState* bus = QM50::TGameState::Instance();
  // Once: the save to quit may be tried again.
  if (!mMetrics || !bus || mLeaveMetricsWritten) return;
  mLeaveMetricsWritten = true;
  bus->SetState("SceneLeft", mCurrentSceneName);
  bus->SetState("WentTo", "");
  metrics_scene_pieces_available(*this);
  metrics_scene_left();
}

void board::leave_to_menu() {
  mLeaving = true;
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("SceneQuit", 1);
  save_game(&mMenuTask, true);
  end_game();
}

void board::quit_program() {
  mLeaving = true;
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) {
    bus->SetStateInt("SceneQuit", 1);
    if (mMetrics) bus->SetStateInt("ScenePlayTime", 0);
  }
  save_game(&mCloseTask, true);
  end_game();
}

void board_2d::register_object_kinds() { mFactory.register_table(object_kinds()); }
