/*
 * Fills in the end-of-game summary, hands the result to the score system and runs the closing
 * steps once. PostChildrenInit does the main work when the window's children are there to receive
 * the texts, and OnAnimate then keeps the music updated. The close message, the modal pop and the
 * destructor all lead to finish(), where mFinished lets only the first of them act. A score
 * system, Lua state or music manager that is absent just skips its own step.
 */
#include "ui/win_summary.h"

#include <lua.hpp>

#include "base/checked_number.h"
#include "base/game_host.h"
#include "base/game_text.h"
#include "board/cursor_manager.h"
#include "core/base/debuglog.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/window/text.h"
#include "core/window/windowmanager.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "persist/t5_profiles.h"
#include "sound/music_manager.h"

using QM50::str;

namespace {

QM50::TWindow* find_from_root(const char* name) {
  QM50::TWindowManager* wm = QM50::TWindowManager::Instance();
  QM50::TWindow* root = wm ? wm->GetRootWindow() : nullptr;
  return root ? root->FindChildWindow(name, -1) : nullptr;
}

void show_window(const char* name, bool on) {
  // Only the visible bit changes, the other flags are written back as read; a name that finds no
  // window is ignored.
  if (QM50::TWindow* w = find_from_root(name))
    w->SetFlags(on ? (w->GetFlags() | QM50::TWindow::kVisible) : (w->GetFlags() & ~uint32_t(QM50::TWindow::kVisible)));
}

int user_int(const char* key) {
  const profiles* store = game_profiles();
  return store ? store->get_user_int(key, 0) : 0;
}

// A medal index of "medals_idx": a whole number within the int range, else 0 (with a log line).
int medal_field(lua_State* L, const char* key) {
  // Expects the medals table on top of the stack and leaves it there, so calls can follow one
  // another.
  lua_getfield(L, -1, key);
  // The type test keeps out numeric strings, which lua_tonumber alone would convert.
  const double v = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
  lua_pop(L, 1);
  return checked_int(v, -1000000, 1000000, "medals_idx");
}

}  // namespace

win_summary::win_summary() {
  if (QM50::TWindowManager* wm = QM50::TWindowManager::Instance())
    if (QM50::TModalWindow* top = wm->GetTopModalWindow()) top->SetFocusChild(this);
  if (tirel_cursor* cursor = game_cursor()) cursor->set_pointer(1);
  show_window("credits", false);
}

// Covers a window destroyed without a close message or modal pop; after either of those, this call
// returns at once.
win_summary::~win_summary() { finish(); }

void win_summary::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  score_system* scores = game_scores();
  // Zeroed first, so that without a score system the texts show score 0 and rank 0.
  mScore = 0;
  mRank = 0;
  if (scores) scores->compute(&mScore, &mRank);
  set_child_text("summary_score", str::Printf("%d", mScore));
  set_child_text("summary_pieces", str::Printf("%d", user_int("tirel_pieces")));
  set_child_text("summary_helps", str::Printf("%d", user_int("help_tips")));
  set_child_text("summary_skiped", str::Printf("%d", user_int("puzzle_skips")));
  set_child_text("summary_rank", game_text(str::Printf("summary_rank_%d", mRank)));
  // Submitted during set-up, not in finish(), so the way the window closes has no effect on it.
  if (scores) scores->submit_score(mScore);

  // The story's medal, then one per rank up to the one reached.
  lua_State* L = game_lua_state();
  if (scores && L) {
    lua_getglobal(L, "medals_idx");
    if (lua_istable(L, -1)) {
      const int story = medal_field(L, "story");
      const int first_rank = medal_field(L, "rank");
      scores->keep_medal(story);
      // The bound is inclusive: with first_rank 5 and mRank 2, medals 5, 6 and 7 are kept.
      for (int i = 0; i <= mRank; ++i) scores->keep_medal(first_rank + i);
    } else {
      QM50::DebugLog(str("win_summary: no table medals_idx; no medal is given"));
    }
    // Removes what lua_getglobal pushed, table or not, so the stack ends balanced on both
    // branches.
    lua_pop(L, 1);
  }

  if (music_manager* music = game_music()) {
    mMusicContext = music->create_context();
    music->select_context(mMusicContext);
    music->add_song_entry(music->music_load(kFirstSong, 0.0f));
    music->add_song_entry(music->music_load(kEndSong, 0.0f));
    music->music_play(0, true);
  }
}

void win_summary::finish() {
  if (mFinished) return;
  // Set before the work, so a nested call during the steps below returns at once.
  mFinished = true;
  if (auto* store = dynamic_cast<t5_profiles*>(game_profiles()); store && store->get_current_user() >= 0) {
    // Comes before the reset because that call is what saves the profile.
    store->set_user_int("finished", 1);
    store->reset_user_progress();  // saves the profile
  }
  show_window("credits", true);
}

bool win_summary::OnMessage(QM50::TMessage* message) {
  if (message && message->type == QM50::TMessage::kCloseWindow) finish();
  return win_base_fx::OnMessage(message);
}

void win_summary::OnModalPopped() {
  win_base_fx::OnModalPopped();
  finish();
}

bool win_summary::OnAnimate() {
  win_base_fx::OnAnimate();
  if (music_manager* music = game_music()) music->update();
  return true;
}
