#pragma once

// The walk most running-game tests begin with, as a new player makes it: from the main menu
// Play, the cabin loaded and played, its first-visit hint shown and closed, and the cabin's
// frame settled, so the test's first click or capture meets the scene as a player sees it.
// Beside it, whether a scene is played and nothing covers it.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "base/game_mouse.h"
#include "board/board.h"
#include "board/description_box.h"
#include "board/game_states.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "objects/obj_break.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"

namespace game_run {

// The game window's board; null while the game is not up.
inline board* GameBoard() { return board::for_window(find_window("game_window")); }

// The scene is the one played: the game state, no scene change pending.
inline bool ScenePlayed(board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !b->change_pending();
}
// The scene is played and nothing covers it: no hint or requester up, no fade shown (whether
// the darkener still counts as fading once hidden does not matter), clicks not blocked.
inline bool SceneOpen(board* b, const char* scene) {
  return ScenePlayed(b, scene) && !find_window("req_tutorial_window") && !find_window("game_req_window") &&
         !b->fade_shown() && !b->inventory_clicks_blocked();
}
// The scene is open and no line is said over it: a drag starts once the last one's line has gone
// (a press while a line shows works as anywhere else: see the drop-between-frames run).
inline bool OpenToDrag(board* b, const char* scene) {
  return SceneOpen(b, scene) && b->description().state() == description_box::kHidden;
}

// What holds the game out of play or covers its scene, in one line: what a wait for play that
// did not come writes before it fails. The scene and the root state (and the one asked for
// last), a scene change pending, the top window layer, a hint or message box up, the pause
// level, a fade, clicks blocked, the breaks queued with the one in front, and the game's
// pointer (a click goes to what lies under it).
inline std::string PlayHeldBy(board* b) {
  if (!b) return "no game board";
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  const QM50::TWindow* top = windows ? windows->GetTopModal() : nullptr;
  const obj_break* front = b->break_manager().front();
  char line[512];
  std::snprintf(line, sizeof line,
                "scene '%s' state %d (asked %d) change %d top layer '%s' hint %d requester %d paused %d fade %d "
                "blocked %d breaks %zu front '%s' running %d pointer %.0f,%.0f",
                b->current_scene_name().c_str(), int(b->states().root_id()), int(b->states().requested_id()),
                int(b->change_pending()), top ? top->GetName().c_str() : "", find_window("req_tutorial_window") != nullptr,
                find_window("game_req_window") != nullptr, int(b->pause_depth()), int(b->fade_shown()),
                int(b->allow_click_counter()), b->break_manager().queued(), front ? front->get_name().c_str() : "",
                front ? int(front->is_running()) : 0, double(game_mouse_x()), double(game_mouse_y()));
  return line;
}

// The game's pointer is at the game point (x, y), within the rounding of a scaled display.
inline bool PointerAt(int x, int y) {
  return std::fabs(game_mouse_x() - float(x)) <= 1.5f && std::fabs(game_mouse_y() - float(y)) <= 1.5f;
}

class TCabinEntry {
 public:
  using TClick = void (*)(int x, int y);
  // hint: the test's closer of first-visit hints (its Step called once a frame by the test);
  // click: a click at a game point (the scaled one on a display of another size).
  explicit TCabinEntry(TTutorialHintCloser& hint, TClick click = Click) : mHint(hint), mClick(click) {
    IgnoreMoving(mSettle);
  }
  // A settle in the cabin leaves out what moves there for good: the lantern's flickering glow
  // (the box holds it whether its picture is placed by its centre or by its corner).
  static void IgnoreMoving(TFrameSettle& settle) { settle.Ignore(460 - 112, 181 - 112, 460 + 224, 181 + 224); }
  // Runs once, just before the first click on Play (a profile setting the run plays with).
  void BeforePlay(std::function<void()> before) { mBeforePlay = std::move(before); }

  // Called once a frame from the test's draw callback, after the game's draw; true once the
  // cabin is settled. A stage that does not come within its limit fails the run through steps.
  template <typename Steps>
  bool Step(Steps& steps) {
    if (mFrames++ == 0) mBeganMs = NowMs();
    board* b = GameBoard();
    switch (mStage) {
      case kMenu:
        if (b) return Go(kLoading);
        // Play again while the menu stays: a click given while the menu still fades in is lost.
        if (Ready("main_menu_play") && (mClicks == 0 || mFrames - mClicked >= 60)) {
          if (mClicks++ == 0 && mBeforePlay) mBeforePlay();
          mClick(demo_points::kPlayX, demo_points::kPlayY);
          mClicked = mFrames;
        }
        return Within(steps, 4000, "Play did not start the game");
      case kLoading:
        if (ScenePlayed(b, "airship1")) return Go(kHint);
        return Within(steps, 6000, "the cabin was not reached");
      case kHint:
        if (mHint.FramesSeen() > 0 && !find_window("req_tutorial_window")) return Go(kSettle);
        return Within(steps, 4000, "the cabin's first-visit hint did not show and close");
      case kSettle:
        if (mSettle.Look(SceneOpen(b, "airship1"))) return Go(kIn);
        // What held the cabin follows the failure's own line.
        if (Failed(steps, kSettleLimit, "the cabin did not settle") && b)
          std::fprintf(stderr, "cabin: %s fading %d changed %d\n", PlayHeldBy(b).c_str(), b->fade_fading(),
                       mSettle.LastChanged());
        return false;
      case kIn:
        return true;
    }
    return false;
  }
  // For a test without steps of its own: a stage that does not come ends the run with code 1.
  bool Step() {
    struct quitter {
      void Fail(const char* why) {
        std::fprintf(stderr, "FAILED: %s\n", why);
        QM50::TPlatform::Instance()->Quit(1);
      }
    } quit;
    return Step(quit);
  }
  bool In() const { return mStage == kIn; }
  // The cabin's settled frame.
  const std::vector<uint32_t>& Frame() const { return mSettle.Frame(); }

 private:
  enum stage { kMenu, kLoading, kHint, kSettle, kIn };
  static constexpr int kSettleLimit = 4000;
  bool Go(stage next) {
    mStage = next;
    mBegan = mFrames;
    mBeganMs = NowMs();
    return next == kIn;
  }
  // Fails the run once the stage has lasted past its limit, kept to the game's pace
  // (LimitPassed): true on the frame it fails.
  template <typename Steps>
  bool Failed(Steps& steps, int limit, const char* why) {
    if (mFailed || !LimitPassed(mFrames - mBegan, mBeganMs, limit)) return false;
    mFailed = true;
    steps.Fail(why);
    return true;
  }
  template <typename Steps>
  bool Within(Steps& steps, int limit, const char* why) {
    Failed(steps, limit, why);
    return false;
  }

  TTutorialHintCloser& mHint;
  TClick mClick;
  std::function<void()> mBeforePlay;
  bool mFailed = false;
  stage mStage = kMenu;
  int mFrames = 0, mBegan = 0, mClicked = 0, mClicks = 0;
  uint64_t mBeganMs = 0;
  TFrameSettle mSettle;
};

}  // namespace game_run
