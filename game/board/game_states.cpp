/*
 * Moves the board through its states, each acting on it through state_board and asking the state
 * manager for the next. A scene change runs through end, start and game: end fades out, performs
 * the change once the fade is complete and requests start, which fades in and requests game when
 * the fade is gone. Break and dragging interrupt play, and their leave methods give back what was
 * held up, such as paused music or the held item.
 */
#include "board/game_states.h"

#include "base/game_flags.h"
#include "base/game_random.h"
#include "base/key_input.h"
#include "board/state_board.h"
#include "core/base/random.h"

using QM50::str;

namespace {
// Pointers of the cursor manager.
constexpr int kSystemPointer = 1;
constexpr int kDragPointer = 6;
constexpr int kEffectsGroup = 0;
}  // namespace

void game_state::enter() {
  if (mBoard) mBoard->set_game_running(true);
}

void game_state::leave() {
  if (mBoard) mBoard->set_game_running(false);
}

void game_state::update() {
  if (!mBoard) return;
  key_input& keys = game_key_input();
  if (is_cheat_mode() && (keys.modifiers() & 3) != 0) {
    // The remainder keeps the test score between 0 and 999.
    if (keys.take_key('S', 0)) mBoard->submit_debug_score(int(game_random().Next() % 1000u));
    if (keys.take_key('P', 0)) mBoard->request_scene_change(str(), true, true);
  }
  mBoard->update_tooltip();
}

void end_state::enter() {
  if (!mBoard) return;
  mBoard->fade_set(1.0f, 0.5f);
  mBoard->fade_show();
  mBoard->hide_description();
  mBoard->block_clicks(true);
  mBoard->set_pointer(kSystemPointer);
  // Kept so that leave can restore the volume that update lowers.
  mRememberedVolume = mBoard->sound_group_volume(kEffectsGroup);
  mFactor = 1.0f;
  const float fade = mBoard->fade_time();
  // The share of the volume lost per unit of time: a fade time of 0.5 gives 2, so a frame of 0.1
  // lowers the factor by 0.2.
  mFadeRate = fade > 0.0f ? 1.0f / fade : 0.0f;
  if (!mBoard->pending_scene_loaded() && mBoard->pending_change_unloads()) mBoard->stop_music();
}

void end_state::update() {
  if (!mBoard) return;
  mBoard->set_pointer(kSystemPointer);
  // Shown and no longer fading means the fade-out is complete; changing earlier would let the swap
  // be seen.
  if (mBoard->fade_shown() && !mBoard->fade_fading()) {
    mBoard->perform_scene_change();
    if (manager()) manager()->request_change(-1, kStateStart, false, 0);
  }
  // With no fade time the volume drops at once.
  mFactor = mFadeRate > 0.0f ? mFactor - mBoard->frame_time() * mFadeRate : 0.0f;
  // The last step can overshoot, as 0.1 - 0.2 = -0.1, and the volume must not go negative.
  if (mFactor < 0.0f) mFactor = 0.0f;
  mBoard->set_sound_group_volume(kEffectsGroup, mRememberedVolume * mFactor);
}

void end_state::leave() {
  if (!mBoard) return;
  mBoard->fade_hide();
  mBoard->stop_scene_sounds();
  mBoard->block_clicks(false);
  mBoard->set_sound_group_volume(kEffectsGroup, mRememberedVolume);
}

void start_state::enter() {
  if (!mBoard) return;
  mBoard->start_scene_change();
  mBoard->fade_hide();
  mBoard->block_clicks(true);
}

void start_state::update() {
  // Play waits until the fade has gone; clicks stay blocked until this state is left.
  if (!mBoard || mBoard->fade_shown()) return;
  if (manager()) manager()->request_change(-1, kStateGame, false, 0);
  mBoard->fade_reset_defaults();
}

void start_state::leave() {
  if (mBoard) mBoard->block_clicks(false);
}

void break_state::enter() {
  // Reset before the early returns, or leave could act on the values of an earlier break.
  mMusicWasPlaying = false;
  mPausesMusic = false;
  if (!mBoard) return;
  mBoard->set_in_break(true);
  mBoard->hide_description();
  mBoard->hide_tooltip();
  mBoard->set_pointer(kSystemPointer);
  mBoard->restore_cursor_pointer();
  if (mObjectName.IsEmpty()) return;
  mPausesMusic = mBoard->break_object_pauses_music(mObjectName);
  if (mPausesMusic && mBoard->music_playing()) {
    mMusicWasPlaying = true;
    mBoard->pause_music();
  }
}

void break_state::leave() {
  if (!mBoard) return;
  // Only music this state paused is resumed; if none was playing when the break began, none is
  // started.
  if (mPausesMusic && mMusicWasPlaying) mBoard->resume_music();
  mBoard->hide_description();
  mBoard->hide_tooltip();
  mBoard->set_in_break(false);
}

void dragging_state::enter() {
  if (mBoard) mBoard->set_pointer(kDragPointer);
}

void dragging_state::update() {
  if (!mBoard) return;
  float x = 0.0f, y = 0.0f;
  // The click is taken before the left button is checked, so one made with that button down does
  // not drop the item later.
  if (mBoard->take_right_click(&x, &y) && !mBoard->left_button_down()) {
    // The item goes first, while the inventory still has it as the held item; the drag itself is
    // cancelled last.
    mBoard->drop_held_item(x, y);
    if (manager()) manager()->request_change(-1, kStateGame, false, 0);
    mBoard->cancel_drag();
  }
  mBoard->update_tooltip();
}

void dragging_state::leave() {
  if (!mBoard) return;
  mBoard->restore_held_item();
  mBoard->set_pointer(kSystemPointer);
}

void add_game_states(state_manager& manager, state_board* board) {
  const struct {
    tirel_state* s;
    const char* name;
    int id;
  } states[] = {
      {new menu_state, "menu", kStateMenu},   {new game_state, "game", kStateGame},
      {new end_state, "end", kStateEnd},      {new start_state, "start", kStateStart},
      {new break_state, "break", kStateBreak}, {new dragging_state, "dragging", kStateDragging},
  };
  for (const auto& e : states) {
    // The board is set before the state is registered, since the states' methods do nothing to the
    // game without one.
    e.s->set_board(board);
    manager.add_state(e.s, e.name, e.id);
  }
}
