/*
 * Connects the options window's controls to the shared record returned by game_options(). Toggle
 * buttons arrive through Lua globals bound to the window, sliders through callback members; both
 * change the record in memory, and the destructor stores it. Sound changes go straight on to the
 * sound manager, while a display change is only queued in gDisplaySwitch until
 * apply_queued_display_switch carries it out. The difficulty box bypasses the record and saves to
 * the player's profile as soon as a different row is chosen.
 */
#include "ui/win_options.h"

#include <lua.hpp>

#include "base/game_host.h"
#include "base/game_text.h"
#include "base/profile_options.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/script/luaowner.h"
#include "core/sound/soundmanager.h"
#include "core/window/button.h"
#include "core/window/windowmanager.h"
#include "persist/profiles.h"
#include "base/game_sound.h"

using QM50::str;

namespace {

// The destructor releases exactly these names, so a global added in the constructor has to be
// listed here as well.
const char* const kGlobals[] = {"switch_fullscreen", "switch_mute", "switch_custom_cursor"};

win_options* bound_options(lua_State* L) { return QM50::LuaOwnedSelfAs<win_options>(L); }

// The script receives false both when the switch was refused and when no window is bound.
int lua_switch_fullscreen(lua_State* L) {
  win_options* w = bound_options(L);
  lua_pushboolean(L, w && w->switch_fullscreen() ? 1 : 0);
  return 1;
}
int lua_switch_mute(lua_State* L) {
  if (win_options* w = bound_options(L)) w->switch_mute();
  return 0;
}
int lua_switch_custom_cursor(lua_State* L) {
  if (win_options* w = bound_options(L)) w->switch_custom_cursor();
  return 0;
}

void publish_fullscreen(bool on) {
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("FullScreenMode", on ? 1 : 0);
}

void set_group_volume(int group, float volume) {
  if (QM50::TSoundManager* sounds = QM50::TSoundManager::Instance()) sounds->SetGroupVolume(group, volume);
}

// Returns a reference so that on_change can write through it; a group other than 0 and 2 ends up
// at the music level.
float& player_level(profile_options& o, int group) {
  return group == 0 ? o.sfx_level : group == 2 ? o.voice_level : o.music_level;
}

bool voiceover_active() { return QM50::TPlatform::GetSetting("voiceoveractive", "1") == "1"; }

// The display mode asked for by the options' check box, switched between frames: the switch
// resets the device, which must not happen while the box's script command still runs.
struct display_switch_request {
  // The fullscreen value below has a meaning only while this is true.
  bool pending = false;
  bool fullscreen = false;
} gDisplaySwitch;

}  // namespace

bool display_switch_pending() { return gDisplaySwitch.pending; }

void apply_queued_display_switch() {
  if (!gDisplaySwitch.pending) return;
  // Cleared before the attempt, so a request is tried once: a switch that fails, or finds no
  // platform, is not repeated on the next frame.
  gDisplaySwitch.pending = false;
  const bool target = gDisplaySwitch.fullscreen;
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  if (!platform) return;
  profile_options& o = *game_options();
  platform->SetFullscreen(target);
  // The mode is read back from the platform, so the record and the published state change only
  // when the target was really reached.
  if (platform->IsFullscreen() == target) {
    o.fullscreen = target;
    publish_fullscreen(target);
  } else {
    QM50::DebugLog(QM50::str::Format("options: the display did not switch to %s; it stays as it was",
                                     target ? "full screen" : "a window"));
  }
  // The check box shows the mode the display is in, whichever way the switch went.
  if (QM50::TWindowManager* windows = QM50::TWindowManager::Instance())
    if (QM50::TWindow* root = windows->GetRootWindow())
      if (QM50::TButton* box = QM50::TButton::Cast(root->FindChildWindow("options_fullscreen", -1)))
        box->SetToggleState(o.fullscreen);
}

void apply_mute_volumes(const profile_options& o) {
  set_group_volume(0, o.effective_sfx());
  set_group_volume(2, o.effective_voice());
  set_group_volume(1, o.effective_music());
  if (QM50::TSoundManager* sounds = QM50::TSoundManager::Instance()) sounds->SetMasterVolume(o.mute ? 0.0f : 1.0f);
}

volume_slide_callback::volume_slide_callback(int group, const char* feedback) : mGroup(group) {
  // Without a feedback name mFeedback stays null, which on_release takes as silence.
  if (!feedback) return;
  mFeedback = std::make_unique<game_sound>();
  mFeedback->load(feedback, false, group);
}

volume_slide_callback::~volume_slide_callback() = default;

void volume_slide_callback::on_change(float value) {
  profile_options* o = game_options();
  // The record takes the slider's own level even while muted, so the setting survives the mute: at
  // 0.6 with mute on, 0.6 is recorded and the group gets 0.
  player_level(*o, mGroup) = value;
  // The effective level is what the group gets: 0 while muted.
  set_group_volume(mGroup, o->mute ? 0.0f : value);
}

void volume_slide_callback::on_release() {
  if (mFeedback) mFeedback->play();
}

str difficulty_listbox_cb::get_label(int32_t index) {
  return game_text(index == 1 ? "options_difficulty_hard" : "options_difficulty_casual");
}

void difficulty_listbox_cb::on_select(int32_t index) {
  profiles* store = game_profiles();
  if (!store || index < 0 || index > 1 || store->get_current_user() < 0) return;
  // A missing entry counts as 0, so choosing row 0 on a profile without one, or the same row
  // again, returns before anything is written to the store.
  if (store->get_user_int("diff_hard", 0) == index) return;
  store->set_user_int("diff_hard", index);
  store->save();
}

win_options::win_options() {
  QM50::LuaSetOwnedGlobal(game_lua_state(), "switch_fullscreen", lua_switch_fullscreen, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "switch_mute", lua_switch_mute, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "switch_custom_cursor", lua_switch_custom_cursor, this);
}

win_options::~win_options() {
  if (profiles* store = game_profiles()) {
    store->save_options(*game_options());
    store->write_flash_volume_file(*game_options());
  }
  for (const char* name : kGlobals) QM50::LuaReleaseOwnedGlobal(game_lua_state(), name, this, QM50::TLuaReleased::kNil);
}

void win_options::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  const profile_options& o = *game_options();
  if (QM50::TButton* b = QM50::TButton::Cast(FindChildWindow("options_fullscreen", -1))) {
    b->SetToggleState(o.fullscreen);
    // The state is published from the record here, and only when the script has the check box.
    publish_fullscreen(o.fullscreen);
  }
  if (QM50::TButton* b = QM50::TButton::Cast(FindChildWindow("options_mute", -1))) b->SetToggleState(o.mute);
  if (QM50::TButton* b = QM50::TButton::Cast(FindChildWindow("options_custom_cursor", -1)))
    b->SetToggleState(o.custom_cursor);
  // Pairs the two sliders that have a feedback sound with their callback and recorded level; the
  // music slider gets the same treatment further down.
  const struct {
    const char* name;
    slide_callback* cb;
    float level;
  } sliders[] = {{"sound_slide", &mSound, o.sfx_level}, {"voice_slide", &mVoice, o.voice_level}};
  for (const auto& s : sliders) {
    if (win_slide* slide = win_slide::Cast(FindChildWindow(s.name, -1))) {
      slide->set_callback(s.cb);
      slide->SetValue(s.level, false);
    }
  }
  if (!voiceover_active()) {
    show_child("voice_slide", false);
    show_child("options_voice_text", false);
  }
  if (win_slide* slide = win_slide::Cast(FindChildWindow("music_slide", -1))) {
    slide->set_callback(&mMusic);
    slide->SetValue(o.music_level, false);
  }
  if (win_combobox* box = win_combobox::Cast(FindChildWindow("options_difficulty", -1))) {
    profiles* store = game_profiles();
    box->set_data_source(&mDifficulty);
    box->set_top(0);
    // Row numbers equal the stored "diff_hard" values; without a profile store, or with a value
    // other than 1, row 0 is selected.
    box->select_row(store && store->get_user_int("diff_hard", 0) == 1 ? 1 : 0);
  }
}

bool win_options::OnAnimate() {
  win_base_fx::OnAnimate();
  // Asks for a redraw on every animation call, whether or not an option changed.
  if (QM50::TWindowManager* wm = QM50::TWindowManager::Instance()) wm->Invalidate();
  return true;
}

bool win_options::switch_fullscreen() {
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  if (!platform) return false;
  // A second click before the switch happened takes the first one back.
  const bool current = gDisplaySwitch.pending ? gDisplaySwitch.fullscreen : game_options()->fullscreen;
  const bool target = !current;
  // Only the way back to a window can be refused; a request for full screen is always queued. The
  // refusal comes before gDisplaySwitch is touched, so an earlier request stays as it was.
  if (!target && !platform->IsWindowedModeAllowed()) return false;
  gDisplaySwitch.fullscreen = target;
  // Pending only if the target differs from the record. Starting windowed, the first click queues
  // true; the second sees the queued true, targets false, which equals the record, and pending
  // drops back to false, so no switch happens.
  gDisplaySwitch.pending = target != game_options()->fullscreen;
  return true;
}

void win_options::switch_mute() {
  profile_options& o = *game_options();
  o.mute = !o.mute;
  // Must follow the flip, since the effective levels and the master volume are worked out from the
  // new mute flag.
  apply_mute_volumes(o);
}

void win_options::switch_custom_cursor() {
  profile_options& o = *game_options();
  o.custom_cursor = !o.custom_cursor;
  // The option is flipped in the record even without a profile store, but the pointer is then not
  // updated here.
  if (profiles* store = game_profiles()) store->apply_cursor_option(o);
}
