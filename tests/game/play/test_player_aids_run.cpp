// What a new player meets on screen, played by injected SDL input through the game's own
// callbacks on a display of its own (an Xvfb driven through SDL's X11 driver, the game in full
// screen, clicks at the display's coordinates), at 1280 x 1024 and at 1920 x 1080:
// - Options: the "Full screen" box switches the game to a window and back between frames (no
//   script error), the box follows the display, and "Back" still closes the window.
// - The pointer: in the cabin the game's arrow is drawn over empty places before anything was
//   hovered; over the door the exit arrow, and off the door the plain arrow again.
// - Powers: the lantern's power found says where the powers wait, each message box alone (no
//   banner beside it); with the panel gone in, the pointer at the screen's left edge beside the
//   icons brings it out and keeps it out, and it comes back when the pointer returns there
//   (aids-<w>x<h>-panel.png).
// - Refused drops: the crank dropped on the deck's bell shows a rejection text in the
//   description box; dropped on the empty sky it comes back without a word.
// - Skip (the deck's binnacle given its compass and chart, as after the village): charging and
//   charged look different (aids-<w>x<h>-skip-charging.png and
//   -skip-charged.png: the charged button's own face and glow); a click while it charges says so
//   and skips nothing; a click on the charged button turns the wheel, counts the skip and the
//   solved puzzle puts the skip away.
// - The telescope: its first visit says the lens must rest over the Kite; over the sky the
//   pointer applied is the invisible one and no arrow is drawn; the lens over the Kite lights it,
//   says so and shows the jewel piece.
// The skip's charge of 45 seconds is fast-forwarded by the test (its update with long frames).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/profile_options.h"
#include "board/board.h"
#include "board/cursor_manager.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "core/window/button.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "objects/obj_switch.h"
#include "persist/profiles.h"
#include "puzzles/obj_tele.h"
#include "stats/skip_button_manager.h"
#include "stats/stat_tirel5.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/cabin_entry.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
// Last: Xlib's macros.
#include "support/screen_run.h"
#include "support/story_route.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;
using namespace screen_run;

// Empty places of the cabin's wall, and the cabin's things.
constexpr int kEmptyX = 640, kEmptyY = 120, kEmpty2X = 300, kEmpty2Y = 110;
using story_route::kCrankX, story_route::kCrankY;
constexpr int kPowerX = 400, kPowerY = 270, kJewelX = 520, kJewelY = 280;
using story_route::kRequesterOkX, story_route::kRequesterOkY;
// On the deck: the bell, an empty stretch of sky, the telescope.
constexpr int kBellX = 146, kBellY = 372;
constexpr int kSkyX = 570, kSkyY = 220;
constexpr int kTelescopeX = 480, kTelescopeY = 430;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase {
  kMenu, kOptions, kSwitching, kWindowed, kFullAgain, kBack, kLoading, kCabin, kWall, kOnDoor, kOffDoor, kCrank, kLantern,
  kRequesters, kPanel, kDoor, kDeck, kCharging, kDrop, kDropped, kDropSky, kDroppedSky, kCharged, kSkipped, kTelescope,
  kSky, kSkyAgain, kKite, kDone
};
TRunSteps<phase> gSteps(kMenu, &gChecks);
TScreenshots gShots("aids");
TCabinEntry gEntry(gHint, ClickGame);
TRequesterCloser gCloser(ClickGame, kRequesterOkX, kRequesterOkY);
TFrameSettle gSettle;

// Pixels of a frame with no channel above 16 (-1 for no frame): pictures lost with the device
// leave the frame dark.
int DarkPixels(const std::vector<uint32_t>& px) {
  if (px.empty()) return -1;
  int dark = 0;
  for (uint32_t c : px) dark += Channel(c, 0) <= 16 && Channel(c, 8) <= 16 && Channel(c, 16) <= 16 ? 1 : 0;
  return dark;
}

struct run_record {
  // Options.
  bool started_full = false, windowed = false, box_off = false, full_again = false, box_on = false;
  bool options_closed = false;
  int dark_before_switch = -1, dark_after_switch = -1;
  // Pointer.
  int selected_before_hover = -1, applied_before_hover = -1, arrow_pixels = 0;
  int exit_id = -1, selected_on_door = -1, exit_pixels = 0;
  int selected_off_door = -1, exit_left_on_door = -1, arrow_again_pixels = -1;
  std::vector<uint32_t> empty_a, empty_b, door_frame, off_door_frame;
  // Powers.
  int requesters = 0, banner_with_box = 0;
  bool told_where = false;
  bool panel_went_in = false, panel_out_at_edge = false, panel_stayed = false, panel_in_again = false,
       panel_back = false;
  // The panel's longest shown time of the game's clock, and how long it has been kept out.
  float panel_shown = 0.0f, panel_kept = 0.0f;
  // Drops.
  std::string refusal;
  bool refusal_shown = false;
  int refusal_pixels = 0;
  std::vector<uint32_t> before_drop;
  // Where the drag of the first slot's item was pressed.
  float drag_x = 0.0f, drag_y = 0.0f;
  bool held_on_bell = false, held_on_sky = false;
  std::string after_sky;
  int sky_state = -1;
  // Skip.
  bool charging_look = false, charged_look = false;
  std::vector<uint32_t> charging_frame, charged_frame;
  int button_pixels_changed = 0;
  std::string charging_click;
  int skips_after_charging_click = -1, wheel_after_charging_click = -1;
  int wheel_after_skip = -1, skips_after_skip = -1;
  bool skip_put_away = false;
  // Telescope.
  std::string telescope_told;
  int invisible_id = -1, selected_over_sky = -1, applied_over_sky = -1;
  int arrow_over_sky = -1;
  bool kite_found = false, jewel_shown = false;
  std::string kite_text;
  // Texts of the string table, read while the game runs.
  std::string charging_text, howto_text, found_text;
} gRun;

t5_board* TheBoard() {
  auto* w = cast_window<win_game>(find_window("game_window"));
  return w ? w->board() : nullptr;
}
template <typename T>
T* Manager(t5_board* b) {
  if (b)
    for (game_manager* m : b->managers())
      if (auto* found = dynamic_cast<T*>(m)) return found;
  return nullptr;
}
using story_route::Find;
std::string Text(const char* label) {
  TPlatform* platform = TPlatform::Instance();
  TStringTable* strings = platform ? platform->GetStringTable() : nullptr;
  return strings ? strings->GetString(label).c_str() : "";
}
bool Playing(board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !find_window("req_tutorial_window") &&
         !find_window("game_req_window");
}
// A click on the middle of a window, at its scaled point.
void ClickWindow(const char* name) { game_run::ClickWindow(name, ClickGame); }
bool ToggleOn(const char* name) {
  TButton* box = TButton::Cast(find_window(name));
  return box && box->GetToggleState();
}

// The game's pointers are 32 x 32 pictures whose top-left corner lies near the pointer (the
// arrow's tip is the pointer): the box they are drawn in.
int PointerChanged(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int x, int y) {
  return Changed(a, b, x - 18, y - 18, x + 32, y + 32);
}

// Drags the first inventory slot's item onto the game point (to_x, to_y), called once a frame
// within a phase, in the phase's parts: pressed on the slot once the description box has gone
// (the frame then kept as the one before the drop; part 0), carried a step a frame (parts 1 to
// 8), held at the point until the board has taken the item into the hand (part 9), then let go.
// A drag the board did not take (the press lost) is let go and made again. True once let go
// with the item in the hand and the board out of its dragging state again; held tells whether
// the board took the item.
bool DragFirstItem(t5_board* b, int to_x, int to_y, bool* held) {
  constexpr int kCarry = 8;
  if (gSteps.Once()) *held = false;
  const bool dragging = b->states().root_id() == kStateDragging;
  const int part = gSteps.Part();
  const int sx = int(gRun.drag_x), sy = int(gRun.drag_y);
  if (part == 0) {
    if (b->description().state() != description_box::kHidden || b->change_pending() || dragging) return false;
    b->inventory().slot_position(0, &gRun.drag_x, &gRun.drag_y);
    gRun.before_drop = ReadFrame();
    MoveGame(int(gRun.drag_x), int(gRun.drag_y));
    PressGame(int(gRun.drag_x), int(gRun.drag_y));
    gSteps.ToPart(1);
    return false;
  }
  if (part <= kCarry) {
    MoveGame(sx + (to_x - sx) * part / kCarry, sy + (to_y - sy) * part / kCarry);
    gSteps.ToPart(part + 1);
    return false;
  }
  if (part == kCarry + 1) {
    if (dragging) {
      *held = true;
      ReleaseGame(to_x, to_y);
      gSteps.ToPart(kCarry + 2);
    } else if (gSteps.PartFrames() >= 60) {
      // Not taken into the hand: let go and pressed again.
      ReleaseGame(to_x, to_y);
      gSteps.ToPart(0);
    }
    gSteps.Until(false, 3000, "the crank was not taken into the hand");
    return false;
  }
  return !dragging && !b->change_pending();
}

// The pointer moved to the game point (x, y) once, then true once the game's pointer is there and
// the frame has settled under it (the pointer drawn at its new place).
bool PointerSettledAt(int x, int y) {
  if (gSteps.Once()) {
    gSettle.Reset();
    MoveGame(x, y);
  }
  return gSteps.UntilSettled(gSettle, PointerAt(x, y), 3000, "the pointer did not come to rest where it was moved");
}

void Draw() {
  gShots.Take(gChecks);
  game_draw_callback();
  gHint.Step();
  gCloser.Step();
  t5_board* b = TheBoard();
  tirel_cursor* cursor = game_cursor();
  stat_tirel5* stats = Manager<stat_tirel5>(b);
  skip_button_manager* skip = Manager<skip_button_manager>(b);
  profiles* store = game_profiles();
  switch (gSteps.Now()) {
    case kMenu:
      if (find_window("options_window")) return gSteps.Next(kOptions);
      if (Ready("main_menu_options") && gSteps.Again(60)) {
        gRun.started_full = FullScreen();
        ClickGame(kOptionsX, kOptionsY);
      }
      gSteps.Until(false, 4000, "the options did not open");
      return;
    case kOptions:
      // Off: the game goes to a window at the end of the frame. The frame before, settled with
      // the options up, is the one the switch is compared with.
      if (!gSteps.UntilSettled(gSettle, Ready("options_fullscreen") && FullScreen(), 4000, "the options did not settle"))
        return;
      gRun.dark_before_switch = DarkPixels(gSettle.Frame());
      ClickWindow("options_fullscreen");
      gSettle.Reset();
      return gSteps.Next(kSwitching);
    case kSwitching:
      if (!FullScreen()) {
        gRun.windowed = true;
        return gSteps.Next(kWindowed);
      }
      // A click lost while the box still faded in is given again.
      if (ToggleOn("options_fullscreen") && Ready("options_fullscreen") && gSteps.Again(60) && gSteps.PhaseFrames() > 0)
        ClickWindow("options_fullscreen");
      gSteps.Until(false, 4000, "the box did not switch to a window");
      return;
    case kWindowed: {
      // And on again, in the window's own coordinates, once the options are drawn in the window:
      // the click given again while the box stays off (a click lost).
      if (FullScreen()) {
        gRun.full_again = true;
        gSettle.Reset();
        return gSteps.Next(kFullAgain);
      }
      if (!gSteps.UntilSettled(gSettle, Ready("options_fullscreen"), 4000, "the options did not settle in the window"))
        return;
      if (gSteps.Once()) {
        gRun.box_off = !ToggleOn("options_fullscreen") && !game_options()->fullscreen;
        gSteps.Again(60);
        ClickWindow("options_fullscreen");
      } else if (!ToggleOn("options_fullscreen") && gSteps.Again(60)) {
        ClickWindow("options_fullscreen");
      }
      gSteps.Until(false, 4000, "the box did not switch back to full screen");
      return;
    }
    case kFullAgain:
      if (!gSteps.UntilSettled(gSettle, Ready("options_back") && FullScreen(), 4000, "the options did not settle again"))
        return;
      gRun.dark_after_switch = DarkPixels(gSettle.Frame());
      gRun.box_on = ToggleOn("options_fullscreen") && game_options()->fullscreen;
      ClickWindow("options_back");
      return gSteps.Next(kBack);
    case kBack:
      if (!find_window("options_window")) {
        gRun.options_closed = true;
        return gSteps.Next(kLoading);
      }
      // Back given again while the options stay (a click lost).
      if (Ready("options_back") && gSteps.Again(60) && gSteps.PhaseFrames() > 0) ClickWindow("options_back");
      gSteps.Until(false, 600, "Back did not close the options");
      return;
    case kLoading:
      gRun.charging_text = Text("skip_button_charging");
      gRun.howto_text = Text("telescope_howto");
      gRun.found_text = Text("telescope_found");
      gRun.told_where = Text("stats_get_lantern").find("left edge") != std::string::npos;
      // Play, the cabin, its first-visit hint closed and its frame settled.
      if (gEntry.Step(gSteps)) gSteps.Next(kCabin);
      return;
    case kCabin:
      // Nothing was hovered yet: the pointer rests on the wall, then elsewhere on it.
      if (!PointerSettledAt(kEmptyX, kEmptyY)) return;
      gRun.selected_before_hover = cursor ? cursor->selected_id() : -1;
      gRun.applied_before_hover = cursor ? cursor->applied_id() : -1;
      gRun.empty_a = gSettle.Frame();
      return gSteps.Next(kWall);
    case kWall:
      if (!PointerSettledAt(kEmpty2X, kEmpty2Y)) return;
      gRun.empty_b = gSettle.Frame();
      gRun.arrow_pixels = PointerChanged(gRun.empty_a, gRun.empty_b, kEmptyX, kEmptyY);
      return gSteps.Next(kOnDoor);
    case kOnDoor:
      if (!PointerSettledAt(kDoorX, kDoorY)) return;
      gRun.exit_id = cursor ? cursor->id_of("exit") : -1;
      gRun.selected_on_door = cursor ? cursor->selected_id() : -1;
      gRun.door_frame = gSettle.Frame();
      gRun.exit_pixels = PointerChanged(gRun.door_frame, gRun.empty_b, kDoorX, kDoorY);
      return gSteps.Next(kOffDoor);
    case kOffDoor:
      if (!PointerSettledAt(kEmptyX, kEmptyY)) return;
      gRun.selected_off_door = cursor ? cursor->selected_id() : -1;
      gRun.off_door_frame = gSettle.Frame();
      // The same arrow as before any hover, and nothing left over the door.
      gRun.arrow_again_pixels = PointerChanged(gRun.off_door_frame, gRun.empty_a, kEmptyX, kEmptyY);
      gRun.exit_left_on_door = PointerChanged(gRun.off_door_frame, gRun.empty_a, kDoorX, kDoorY);
      return gSteps.Next(kCrank);
    case kCrank:
      // The crank clicked until it has landed in the bar, then the lantern until it lets its
      // power and jewel piece out.
      if (b->inventory().count() == 0) {
        if (SceneOpen(b, "airship1") && gSteps.Again(60)) ClickGame(kCrankX, kCrankY);
        gSteps.Until(false, 3000, "the crank was not taken");
        return;
      }
      if (b->inventory().flights().running() > 0) return;
      return gSteps.Next(kLantern);
    case kLantern: {
      object* power = Find(b, "lantern_power");
      if (power && power->is_active() && power->get_fade().is_completed()) {
        ClickGame(kPowerX, kPowerY);
        return gSteps.Next(kRequesters);
      }
      if (SceneOpen(b, "airship1") && gSteps.Again(60)) ClickGame(kLanternX, kLanternY);
      gSteps.Until(false, 3000, "the lantern let out no power");
      return;
    }
    case kRequesters: {
      // The power found, then the first full power, each closed by its button; the first says
      // where the powers are. The message box is read alone, without the description box's
      // banner beside it.
      if (gCloser.Up()) {
        if (b->description().state() != description_box::kHidden) ++gRun.banner_with_box;
        return;
      }
      gRun.requesters = gCloser.Closed();
      object* jewel = Find(b, "lantern_jewel");
      if (gCloser.Closed() >= 2 && !(jewel && jewel->is_active())) {
        MoveGame(kEmptyX, 400);
        return gSteps.Next(kPanel);
      }
      // The jewel piece is clicked until it is taken: the power's box, come up before its
      // click, holds the clicks until it is closed.
      if (jewel && jewel->is_active() && jewel->get_fade().is_completed() && gSteps.Again(60)) ClickGame(kJewelX, kJewelY);
      gSteps.Until(false, 3000, "the power's and the full power's message boxes did not both come and go");
      return;
    }
    case kPanel: {
      if (!stats) return gSteps.Fail("no stats");
      float out_x = 0.0f, icon_y = 0.0f;
      stats->icon_position(&out_x, &icon_y, 0);
      const bool out = stats->shown_countdown() > 0.0f && stats->panel_x() > out_x - 1.0f;
      const bool in = stats->shown_countdown() <= 0.0f && stats->panel_x() < 0.0f;
      // Gone in with the pointer away; out with the pointer at the edge beside the icon, and out
      // still after twice its shown time of the game's clock; in again with the pointer away;
      // back at the edge: the phase's parts 0 to 4.
      const int part = gSteps.Part();
      if (part == 0 && in) {
        gRun.panel_went_in = true;
        MoveGame(4, int(icon_y));
        gSteps.ToPart(1);
      } else if (part == 1 && out) {
        gRun.panel_out_at_edge = true;
        gSteps.ToPart(2);
      } else if (part == 2) {
        gRun.panel_shown = std::max(gRun.panel_shown, stats->shown_countdown());
        gRun.panel_kept += game_frame_time();
        if (!out || gRun.panel_kept > 2.0f * gRun.panel_shown) {
          gRun.panel_stayed = out;
          gShots.Ask("panel");
          MoveGame(kEmptyX, 400);
          gSteps.ToPart(3);
        }
      } else if (part == 3 && in) {
        gRun.panel_in_again = true;
        MoveGame(10, int(icon_y) + 20);
        gSteps.ToPart(4);
      } else if (part == 4 && out) {
        gRun.panel_back = true;
        MoveGame(kEmptyX, kEmptyY);
        return gSteps.Next(kDoor);
      }
      if (gSteps.Over(6000)) {
        gChecks(false, "the panel's steps did not all happen");
        MoveGame(kEmptyX, kEmptyY);
        return gSteps.Next(kDoor);
      }
      return;
    }
    case kDoor:
      if (Playing(b, "airship2")) return gSteps.Next(kDeck);
      // The wheel's skip is offered once the binnacle holds the village's compass and chart: the
      // airship's saved values say so, as after the village, before the deck is entered.
      if (TScript* script = game_script(); script && Playing(b, "airship1"))
        script->DoLuaString("lv_g.compass_placed, lv_g.chart_placed, lv_g.binnacle_ready = true, true, true");
      if (SceneOpen(b, "airship1") && gSteps.Again(60)) ClickGame(kDoorX, kDoorY);
      if (gSteps.Over(4000)) gSteps.Fail("the deck was not reached");
      return;
    case kDeck: {
      // The skip slides out and charges.
      if (!skip || !skip->armed()) return gSteps.Over(600) ? gSteps.Fail("the deck armed no skip") : void();
      float px = 0.0f;
      skip->background().get_pos(&px, nullptr);
      if (px > 1099.0f - 170.0f + 2.0f || !SceneOpen(b, "airship2"))
        return gSteps.Over(3000) ? gSteps.Fail("the skip did not slide out") : void();
      gRun.charging_look = skip->charging() && !skip->button().is_charged();
      gRun.charging_frame = ReadFrame();
      gShots.Ask("skip-charging");
      // A click while it charges: said so, nothing skipped.
      {
        float bx = 0.0f, by = 0.0f;
        skip->charging_area().get_pos(&bx, &by);
        ClickGame(int(bx), int(by));
      }
      gSteps.Next(kCharging);
      return;
    }
    case kCharging:
      // The click is answered by the charging text; nothing skipped by then is skipped by it.
      if (!gSteps.WaitFor(b->last_description() == gRun.charging_text.c_str(), 600)) return;
      gRun.charging_click = b->last_description().c_str();
      gRun.skips_after_charging_click = store ? store->get_user_int("puzzle_skips", 0) : -1;
      if (auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"))) gRun.wheel_after_charging_click = wheel->get_state();
      // The crank from its slot onto the bell: pressed, carried a step a frame, let go.
      b->hide_description();
      gSteps.Next(kDrop);
      return;
    case kDrop:
      if (DragFirstItem(b, kBellX, kBellY, &gRun.held_on_bell)) gSteps.Next(kDropped);
      return;
    case kDropped: {
      // The drop over and its refusal shown in the description box at the top of the screen:
      // read every frame from the drop until the box shows a text that changed its pixels
      // (however long a frame takes, the box is seen while it shows), or, at the limit, as it
      // stands then.
      if (b->states().root_id() != kStateGame) return;
      gRun.refusal = b->last_description().c_str();
      const bool shown = b->description().state() == description_box::kShown && !gRun.refusal.empty();
      gRun.refusal_pixels = shown ? Changed(ReadFrame(), gRun.before_drop, 162, 18, 862, 102) : 0;
      if (!(shown && gRun.refusal_pixels > 300) && !gSteps.Over(600)) return;
      for (int i = 0; i < 5; ++i)
        gRun.refusal_shown = gRun.refusal_shown || gRun.refusal == Text(("generic_reject0" + std::to_string(i)).c_str());
      b->hide_description();
      gSteps.Next(kDropSky);
      return;
    }
    case kDropSky:
      if (DragFirstItem(b, kSkyX, kSkyY, &gRun.held_on_sky)) gSteps.Next(kDroppedSky);
      return;
    case kDroppedSky:
      // The drop over: the board out of its dragging state, the crank back in its slot.
      if (!gSteps.WaitFor(b->states().root_id() == kStateGame && b->inventory().held_item() == nullptr &&
                              b->inventory().flights().running() == 0 && !b->change_pending(),
                          600))
        return;
      gRun.sky_state = b->description().state();
      gRun.after_sky = b->last_description().c_str();
      gSteps.Next(kCharged);
      return;
    case kCharged:
      if (gSteps.Once()) {
        // The rest of the 45 seconds at once.
        const float dt = game_frame_time();
        set_game_frame_time(0.5f);
        for (int i = 0; i < 200 && !skip->charged(); ++i) skip->update();
        set_game_frame_time(dt);
        MoveGame(kEmptyX, 400);
      }
      // Charged, its glow up, and the pointer away from it.
      if (!gSteps.Until(skip->charged() && skip->button().is_charged() && skip->button().glow_alpha() > 0.0f &&
                            PointerAt(kEmptyX, 400),
                        3000, "the skip did not charge"))
        return;
      gRun.charged_look = skip->button().is_charged() && skip->button().glow_alpha() > 0.0f;
      gRun.charged_frame = ReadFrame();
      {
        float bx = 0.0f, by = 0.0f;
        skip->button().get_pos(&bx, &by);
        gRun.button_pixels_changed = Changed(gRun.charged_frame, gRun.charging_frame, int(bx) - 58, int(by) - 19,
                                             int(bx) + 58, int(by) + 19);
        gShots.Ask("skip-charged");
        ClickGame(int(bx), int(by));
      }
      gSteps.Next(kSkipped);
      return;
    case kSkipped: {
      // The wheel turned to its end and the skip put away.
      auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
      if (!gSteps.WaitFor(wheel && wheel->get_state() == 2 && !wheel->is_rotating() && !skip->armed(), 3000)) return;
      if (wheel) gRun.wheel_after_skip = wheel->get_state();
      gRun.skips_after_skip = store ? store->get_user_int("puzzle_skips", 0) : -1;
      gRun.skip_put_away = !skip->armed();
      gSteps.Next(kTelescope);
      return;
    }
    case kTelescope:
      if (Playing(b, "ce_telescope")) {
        gRun.telescope_told = b->last_description().c_str();
        return gSteps.Next(kSky);
      }
      if (SceneOpen(b, "airship2") && gSteps.Again(60)) ClickGame(kTelescopeX, kTelescopeY);
      if (gSteps.Over(4000)) {
        QM50::TWindow* top = QM50::TWindowManager::Instance()->GetTopModal();
        gRun.telescope_told = std::string("scene ") + b->current_scene_name().c_str() + ", pending " +
                              std::to_string(b->change_pending()) + ", break " + std::to_string(b->in_break()) +
                              ", pause " + std::to_string(b->pause_depth()) + ", top " +
                              (top ? top->GetName().c_str() : "-") + ", state " + std::to_string(b->states().root_id());
        gSteps.Fail("the telescope was not reached");
      }
      return;
    case kSky:
      // The pointer moved over the sky, then on a little: the pointer the sky applies.
      if (gSteps.Once()) MoveGame(400, 420);
      if (gSteps.Until(PointerAt(400, 420), 3000, "the pointer did not reach the sky")) gSteps.Next(kSkyAgain);
      return;
    case kSkyAgain:
      if (!PointerSettledAt(420, 440)) return;
      {
        gRun.invisible_id = cursor ? cursor->id_of("invisible") : -1;
        gRun.selected_over_sky = cursor ? cursor->selected_id() : -1;
        gRun.applied_over_sky = cursor ? cursor->applied_id() : -1;
        // No arrow at the pointer: its brass is nowhere just below and right of the tip.
        const std::vector<uint32_t>& now = gSettle.Frame();
        int arrow = 0;
        for (int y = 440 + 4; y < 440 + 16; ++y)
          for (int x = 420 + 2; x < 420 + 6; ++x)
            if (!now.empty() && Near(now[size_t(y) * kWidth + size_t(x)], 0xFFFFD684u, 30)) ++arrow;
        gRun.arrow_over_sky = arrow;
        auto* sky = dynamic_cast<obj_tele*>(Find(b, "sky"));
        if (sky && sky->current()) MoveGame(int(sky->current()->centre_x), int(sky->current()->centre_y));
      }
      gSteps.Next(kKite);
      return;
    case kKite: {
      // The lens over the Kite: matched, the jewel piece shown and the find told.
      auto* sky = dynamic_cast<obj_tele*>(Find(b, "sky"));
      object* jewel = Find(b, "kite_jewel");
      const bool found = sky && sky->matching() && jewel && jewel->is_active() && jewel->get_fade().is_completed() &&
                         b->last_description() == gRun.found_text.c_str();
      if (!gSteps.WaitFor(found, 3000)) return;
      gRun.kite_found = sky && sky->matching();
      gRun.jewel_shown = jewel && jewel->is_active();
      gRun.kite_text = b->last_description().c_str();
      gShots.Ask("kite");
      gSteps.Next(kDone);
      return;
    }
    case kDone:
      // Once the last screenshot is taken.
      if (!gShots.Pending()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 40000); }

[[noreturn]] void PlayOn(int w, int h) {
  const int code = RunOnScreen(gHint, "player-aids-test", Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 at the telescope");
  check(gShots.Count() == 4, "the panel, the skip charging and charged and the Kite are captured");
  // Options.
  check(gRun.started_full, "the game starts in full screen");
  check(gRun.windowed && gRun.box_off, "unticking Full screen puts the game in a window and the box shows it");
  check(gRun.full_again && gRun.box_on, "ticking it again brings full screen back and the box shows it");
  check(gRun.options_closed, "Back closes the options after both switches");
  check(gRun.dark_before_switch >= 0 && gRun.dark_after_switch >= 0 &&
            gRun.dark_after_switch <= gRun.dark_before_switch + kWidth * kHeight / 10,
        "the menu's pictures drawn before the switches are drawn again after them");
  // Pointer.
  check(gRun.selected_before_hover == tirel_cursor::kGamePointer && gRun.applied_before_hover == tirel_cursor::kGamePointer,
        "before any hover the game's pointer is selected and applied");
  check(gRun.arrow_pixels > 40, "before any hover the arrow is drawn over the empty wall");
  check(gRun.exit_id > 0 && gRun.selected_on_door == gRun.exit_id, "over the door the exit arrow is selected");
  check(gRun.exit_pixels > 60, "over the door the exit arrow is drawn");
  check(gRun.selected_off_door == tirel_cursor::kGamePointer, "off the door the game's arrow comes back");
  check(gRun.arrow_again_pixels >= 0 && gRun.arrow_again_pixels < 20, "off the door the plain arrow is drawn, as before");
  check(gRun.exit_left_on_door >= 0 && gRun.exit_left_on_door < 20, "no exit arrow stays over the door");
  // Powers.
  check(gRun.requesters >= 2 && gRun.told_where, "the power found says where the powers wait");
  check(gRun.banner_with_box == 0, "no banner shows beside the powers' message boxes");
  check(gRun.panel_went_in, "the panel goes in with the pointer away");
  check(gRun.panel_out_at_edge && gRun.panel_stayed, "the pointer at the left edge brings the panel out and keeps it");
  check(gRun.panel_in_again && gRun.panel_back, "the panel goes in again and comes back when the pointer returns");
  // Drops.
  check(gRun.held_on_bell && gRun.held_on_sky, "the crank is taken into the hand for both drops");
  check(gRun.refusal_shown, "the crank dropped on the bell is refused with a rejection text");
  check(gRun.refusal_pixels > 300, "the rejection shows on screen");
  check(gRun.sky_state == description_box::kHidden && gRun.after_sky == gRun.refusal,
        "dropped on the empty sky the crank comes back without a word");
  // Skip.
  check(gRun.charging_look, "the deck's skip charges, not looking charged");
  check(!gRun.charging_text.empty() && gRun.charging_click == gRun.charging_text && gRun.skips_after_charging_click == 0 &&
            gRun.wheel_after_charging_click != 2,
        "a click while it charges says so and skips nothing");
  check(gRun.charged_look, "the charged skip shows its own face and glow");
  check(gRun.button_pixels_changed > 800, "charged and charging look different on screen");
  check(gRun.wheel_after_skip == 2 && gRun.skips_after_skip == 1, "a click on the charged skip turns the wheel and counts");
  check(gRun.skip_put_away, "the solved puzzle puts the skip away");
  // Telescope.
  check(!gRun.howto_text.empty() && gRun.telescope_told == gRun.howto_text, "the telescope says the lens must rest over the Kite");
  check(gRun.invisible_id >= 2 && gRun.selected_over_sky == gRun.invisible_id && gRun.applied_over_sky == gRun.invisible_id,
        "over the sky the invisible pointer is selected and applied");
  check(gRun.arrow_over_sky == 0, "over the sky no arrow is drawn");
  check(gRun.kite_found && gRun.jewel_shown && gRun.kite_text == gRun.found_text,
        "the lens over the Kite finds it, says so and shows the jewel piece");
  const std::string log = ReadRunLog();
  check(log.find("cannot resume") == std::string::npos && log.find("Lua error") == std::string::npos,
        "the run's log holds no script error");
  CheckLogNamesNothingMissing(check, log, {"could not be loaded", "is missing", "has no entity", "names no pointer"});
  std::fprintf(stderr,
               "%dx%d: phase %d, pointer %d/%d arrow %d exit %d/%d (%d) off %d again %d left %d, refusal '%s' %d px, "
               "sky %d '%s', skip click '%s' button %d px, wheel %d skips %d, told '%s', sky pointer %d/%d/%d arrow %d, "
               "fails %d\n",
               w, h, int(gSteps.Now()), gRun.selected_before_hover, gRun.applied_before_hover, gRun.arrow_pixels,
               gRun.selected_on_door, gRun.exit_id, gRun.exit_pixels, gRun.selected_off_door, gRun.arrow_again_pixels,
               gRun.exit_left_on_door, gRun.refusal.c_str(), gRun.refusal_pixels, gRun.sky_state, gRun.after_sky.c_str(),
               gRun.charging_click.c_str(), gRun.button_pixels_changed, gRun.wheel_after_skip, gRun.skips_after_skip,
               gRun.telescope_told.c_str(), gRun.invisible_id, gRun.selected_over_sky, gRun.applied_over_sky,
               gRun.arrow_over_sky, check.Fails());
  check.Exit();
}

TEST(PlayerAidsRun, OptionsPointerPowersDropsSkipAndTelescopeAsANewPlayerMeetsThem) {
  PlayOnScreens({{1280, 1024}, {1920, 1080}}, PlayOn);
}

}  // namespace
