#pragma once

// The demo's story route played by injected input in the running game, as a new player, from the
// cabin (after "Play") to the credits and back to the main menu: the captain's note, the crank on
// the winch, the telegraph and the wheel refusing, the telescope, the harbour master's
// conversation, the torn chart mended, the chest's lock, the game left for the menu and resumed,
// the station's levers and the train's page, the travel chart back to the deck, the storm, the
// course and the take-off, the summary and the credits. What the route meets on the way is noted
// in story_route::gRoute for the caller's checks.
//
// The steps are run one after the other by a TRouteRunner from the program's draw callback;
// points are game points, shown in the window through MapTo (identity unless set).

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/game_host.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "objects/obj_speaker.h"
#include "objects/obj_switch.h"
#include "persist/diary_progress.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "puzzles/obj_coded.h"
#include "puzzles/obj_note.h"
#include "puzzles/obj_track.h"
#include "stats/progress_manager.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "ui/win_credits.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

namespace story_route {

// The cabin's note (and where a click closes it), crank and door; the deck's winch, wheel,
// engine telegraph and binnacle.
constexpr int kNoteX = 522, kNoteY = 512, kNoteCloseX = 512, kNoteCloseY = 346;
constexpr int kCrankX = 392, kCrankY = 498;
constexpr int kWinchX = 640, kWinchY = 585;
constexpr int kWheelX = 880, kWheelY = 609;
constexpr int kHelmX = 768, kHelmY = 500;
constexpr int kBinnacleX = 978, kBinnacleY = 600;
// The square's harbour master, shop door and notice board; the shop's way out (the arrow in the
// top right corner).
constexpr int kMasterX = 700, kMasterY = 380;
constexpr int kShopX = 500, kShopY = 420;
constexpr int kBoardX = 958, kBoardY = 540;
constexpr int kExitX = 936, kExitY = 46;
// The shop's chest, and the page and compass in it once open.
constexpr int kChestX = 880, kChestY = 300, kChestPageX = 846, kChestPageY = 290, kCompassX = 912, kCompassY = 292;
// The deck's telescope (its stand: the set sail covers the tube) and its way back; the square's
// station door; the station's levers (their bases), bell, the page on the pier and way out.
constexpr int kTelescopeX = 483, kTelescopeY = 442, kTelescopeExitX = 890, kTelescopeExitY = 640;
constexpr int kStationX = 410, kStationY = 450, kStationExitX = 512, kStationExitY = 640;
constexpr int kLeverFirstX = 300, kLeverFirstY = 638, kLeverSecondX = 300, kLeverSecondY = 428;
constexpr int kBellX = 880, kBellY = 360, kPierPageX = 930, kPierPageY = 262;
// The pause button and the requesters' button.
constexpr int kPauseButtonX = 966, kPauseButtonY = 722;
constexpr int kRequesterOkX = 512, kRequesterOkY = 456;
// The summary's and the credits' plates.
constexpr int kSummaryX = 512, kSummaryY = 543;
constexpr int kCreditsX = 512, kCreditsY = 663;
constexpr int kDragSteps = 10;

// The torn chart's pieces: where each lies at first and its place in the frame (scene pixels).
struct chart_piece {
  int x, y, home_x, home_y;
};
constexpr chart_piece kPieces[] = {
    {170, 590, 615, 475}, {400, 470, 725, 475}, {290, 598, 835, 475},
    {160, 480, 615, 565}, {430, 604, 725, 565}, {280, 490, 835, 565},
};

// What the route met on its way.
struct record {
  // Frames the current step has waited; 0 when a step starts. Its limits are paced (Over).
  game_run::TFrameCount wait;
  // The part of its work the current step has done, for a step that does a few things one after
  // the other; 0 when a step starts.
  int part = 0;
  // The description line as the route's last click was given: a step that reads what the click
  // made the game say waits for the line to differ from it.
  std::string said_before_click;
  // The game's message boxes that have come so far (the runner closes them).
  int requesters = 0;
  // Frames read back on the way (shop, take-off, summary, credits); off, none is read.
  bool keep_frames = true;
  std::string viewed;
  bool sail_set = false;
  std::vector<std::string> scenes;
  std::string early_text, no_chart_text, telescope_text, chart_text, storm_text;
  bool master_met = false;
  bool chart_item = false, lock_opened = false, compass_taken = false;
  std::vector<std::pair<int, int>> lock_clicks;
  // After the save and resume in the shop.
  bool resumed_in_shop = false, chart_still_whole = false, items_kept = false;
  std::string area_after_resume, area_in_map, area_on_deck;
  int pages = -1, pages_in_diary = 0;
  std::string notes;  // each note read: in the diary or not, and the pages counted after it
  bool train_page = false, storm_cleared = false, course_set = false;
  bool take_off_seen = false;
  int percent = -1, tasks_done = 0, tasks = 0;
  bool summary_on_top = false, credits_hidden = false;
  std::string score_text, rank_text, pieces_text;
  int local_count = -1, local_score = -1;
  std::string local_name, player;
  std::vector<std::string> medals;
  bool credits_back = false, credits_rolled = false;
  bool menu_back = false;
  int finished = -1, pieces_after = -1;
  std::vector<uint32_t> shop_frame, takeoff_frame, summary_frame, credits_frame, lock_frame;
};
inline record gRoute;

// Where game points show in the window: (left + x * scale, top + y * scale).
struct mapping {
  double scale = 1;
  int left = 0, top = 0;
};
inline mapping gMap;
inline void MapTo(double scale, int left, int top) { gMap = {scale, left, top}; }
inline int WindowX(int x) { return gMap.left + int(x * gMap.scale); }
inline int WindowY(int y) { return gMap.top + int(y * gMap.scale); }
inline game_run::TDragSteps gDrag(kDragSteps);

inline bool Visible(const char* name) { return game_run::Shown(name); }
inline std::string Text(const char* name) {
  QM50::TText* t = QM50::TText::Cast(game_run::find_window(name));
  return t ? t->GetText().c_str() : "";
}
inline std::string TopModal() {
  QM50::TWindow* top = QM50::TPlatform::Instance()->GetWindowManager()->GetTopModal();
  return top ? top->GetName().c_str() : "";
}
// A label's text; kept once read, so that the checks after the run can use it.
inline std::string Label(const char* label) {
  static std::map<std::string, std::string> known;
  auto it = known.find(label);
  if (it != known.end()) return it->second;
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  QM50::TStringTable* strings = platform ? platform->GetStringTable() : nullptr;
  if (!strings) return "";
  return known[label] = strings->GetString(label).c_str();
}
// A Lua expression of the board's scripts, as text.
inline std::string Lua(const char* expression) {
  QM50::TScript* script = game_script();
  if (!script) return "";
  script->DoLuaString(QM50::str("route_probe = tostring(") + expression + ")");
  return script->GetGlobalString("route_probe").c_str();
}

inline win_game* game_window() { return cast_window<win_game>(game_run::find_window("game_window")); }
// The game window's board; null while it is not up.
inline t5_board* GameBoard() {
  win_game* w = game_window();
  return w ? w->board() : nullptr;
}
// Whether the named item rests in the bar's first slot, nothing flying into the bar.
inline bool FirstInBar(t5_board* b, const char* item) {
  object* o = b ? b->inventory().item_at(0) : nullptr;
  return o && o->get_name() == item && b->inventory().flights().running() == 0;
}
inline void Click(int x, int y) {
  if (win_game* w = game_window(); w && w->board()) gRoute.said_before_click = w->board()->last_description().c_str();
  game_run::Click(WindowX(x), WindowY(y));
}
inline std::vector<uint32_t> ReadFrame() { return gRoute.keep_frames ? game_run::ReadFrame() : std::vector<uint32_t>(); }

inline object* Find(t5_board* b, const char* name) { return b->registry()->find(b->get_current_scene(), name); }
inline bool Playing(t5_board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !b->change_pending();
}
// Whether the scene takes a player's clicks: played, nothing over it (no hint, no message box,
// no fade shown), the bar taking clicks and nothing flying into it.
inline bool Open(t5_board* b) {
  return b && b->states().root_id() == kStateGame && !b->change_pending() && !game_run::find_window("req_tutorial_window") &&
         !game_run::find_window("game_req_window") && !b->fade_shown() && !b->inventory_clicks_blocked() &&
         b->inventory().flights().running() == 0;
}
// From the cabin, once it is reached after "Play" and takes clicks, straight to a scene: the board
// is sent there as a script sends it; true once the scene is played and takes clicks. Called once
// a frame within one step of a test's steps, it keeps where it is in the step's parts; as its
// waits count the frames of the whole step, each limit is the sum of the waits' own up to it
// (4000 frames each). A wait that does not come fails the run with its why.
template <typename Step>
bool StraightFromCabinTo(game_run::TRunSteps<Step>& steps, const char* scene, const char* why) {
  t5_board* b = GameBoard();
  if (steps.Part() == 0) {
    if (!steps.Until(Playing(b, "airship1") && Open(b), 4000, "the cabin was not reached")) return false;
    b->change_scene(scene, false, false, false);
    steps.ToPart(1);
    return false;
  }
  return steps.Until(Playing(b, scene) && Open(b), 8000, why);
}
inline progress_manager* Progress(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* p = dynamic_cast<progress_manager*>(m)) return p;
  return nullptr;
}
// Whether the objectives chart, opened now, names something left to do: a task made known and
// not yet done.
inline bool ChartNamesSomething(const progress_manager& p) {
  for (const auto& [id, t] : p.tasks())
    if (t->enabled() && !t->completed() && !t->is_done()) return true;
  return false;
}
// The objectives sheet's place when shown (its centre), where it is hidden above the screen, and
// whether it stands at a place (its slide there over).
constexpr float kSheetShownY = 300.0f;
inline float SheetHiddenY(const progress_manager& p) {
  float y = 0.0f;
  if (ent_2d* hidden = p.layout_entity("hidden_pos")) hidden->get_pos(nullptr, &y);
  return y;
}
inline bool SheetAt(const progress_manager& p, float y) { return std::fabs(p.panel_y() - y) < 0.5f; }
inline std::string Area() {
  diary_progress* diary = diary_progress::instance();
  return diary ? diary->current_area().c_str() : "";
}
// The inventory slot holding the item, or -1.
inline int SlotOf(t5_board* b, const char* item) {
  for (int n = 0; n < b->inventory().count(); ++n)
    if (object* o = b->inventory().item_at(n); o && o->get_name() == item) return n;
  return -1;
}

// One step of the run: true when it is done (the next step starts on the next frame).
struct step {
  const char* name;
  std::function<bool(t5_board*)> run;
};

// Play on the main menu, clicked until the game's board is up (game_run::TPlayClicker); before
// each frame's look, before runs (labels read while the program runs).
inline step Play(std::function<void()> before = nullptr) {
  return {"play", [before](t5_board*) {
            static game_run::TPlayClicker play(Click);
            if (before) before();
            return play.Step();
          }};
}
// Waits until the scene takes clicks, then clicks.
inline step ClickWhenOpen(const char* name, int x, int y) {
  return {name, [=](t5_board* b) {
            if (!Open(b)) return false;
            Click(x, y);
            return true;
          }};
}
// Clicks once the scene takes clicks, and again every 60 frames while it still does (a click
// lost), until the scene changes to another.
inline step ClickToLeave(const char* name, int x, int y) {
  return {name, [=](t5_board* b) {
            if (!b) return false;
            static std::string from;
            if (gRoute.wait == 0) from = b->current_scene_name().c_str();
            if (b->change_pending() || from != b->current_scene_name().c_str()) return true;
            if (Open(b) && gRoute.wait % 60 == 0) Click(x, y);
            ++gRoute.wait;
            return false;
          }};
}
// Waits until the scene is played and takes clicks; notes it.
inline step Enter(const char* scene) {
  return {scene, [=](t5_board* b) {
            if (!Playing(b, scene) || !Open(b)) return false;
            gRoute.scenes.push_back(scene);
            return true;
          }};
}
// Notes the description line the last click made the game say: once it differs from the line
// before the click, or after a limit (the same line said again).
inline step Describe(const char* name, std::string* text) {
  return {name, [=](t5_board* b) {
            if (b->last_description() == gRoute.said_before_click.c_str() && !(++gRoute.wait).Over(600)) return false;
            *text = b->last_description().c_str();
            return true;
          }};
}
// Drags from a point to another in frame steps.
inline step Drag(const char* name, std::function<std::pair<int, int>(t5_board*)> from, int to_x, int to_y) {
  return {name, [=](t5_board* b) {
            // The press first, the moves from the next frame on.
            if (gRoute.wait++ == 0) {
              const auto [x, y] = from(b);
              gDrag.PressOn(WindowX(x), WindowY(y));
              return false;
            }
            if (gDrag.StepTo(WindowX(to_x), WindowY(to_y))) return false;
            // The drop over: the board out of its dragging state, nothing flying into the bar.
            return b->states().root_id() == kStateGame && !b->change_pending() && b->inventory().flights().running() == 0;
          }};
}
// Drags the item from its inventory slot onto the point.
inline step DragItem(const char* name, const char* item, int to_x, int to_y) {
  return Drag(name,
              [=](t5_board* b) {
                float x = 0, y = 0;
                b->inventory().slot_position(SlotOf(b, item), &x, &y);
                return std::pair<int, int>(int(x), int(y));
              },
              to_x, to_y);
}
// Waits until the object's flight into the inventory (or the diary) is over.
inline step Landed(const char* name, const char* object_name) {
  return {name, [=](t5_board* b) {
            object* o = Find(b, object_name);
            return !((o && o->is_active()) || b->inventory().flights().running() > 0) || (++gRoute.wait).Over(600);
          }};
}
// Waits for the object to show (faded in), clicks it once the scene takes clicks, and again
// every 60 frames while it stays (a click lost), until it has been taken. An object that never
// shows ends the step after a limit (what follows then tells it was not taken).
inline step ClickToTake(const char* name, int x, int y, const char* object_name) {
  return {name, [=](t5_board* b) {
            static bool shown = false;
            static int clicked = -1;
            if (gRoute.wait == 0) shown = false, clicked = -1;
            ++gRoute.wait;
            object* o = Find(b, object_name);
            const bool up = o && o->is_active();
            shown = shown || up;
            if (!up) return shown || gRoute.wait.Over(600);
            if (Open(b) && o->get_fade().is_completed() && (clicked < 0 || gRoute.wait - clicked >= 60)) {
              Click(x, y);
              clicked = gRoute.wait;
            }
            return false;
          }};
}
// Clicks a window's button (by name) once it takes clicks, and again every 60 frames while it
// still does (a click lost), until done holds.
inline step ClickButton(const char* name, const char* button, int x, int y, std::function<bool()> done) {
  return {name, [=](t5_board*) {
            if (done()) return true;
            if (game_run::Ready(button) && gRoute.wait % 60 == 0) Click(x, y);
            if (game_run::Ready(button)) ++gRoute.wait;
            return false;
          }};
}
// Waits until the game's message boxes counted over the run have come to total (each closed by
// the runner) and the scene takes clicks again.
inline step RequestersClosed(int total) {
  return {"requesters closed", [=](t5_board* b) { return gRoute.requesters >= total && Open(b); }};
}
// Opens the note by a click, waits until it is open, closes it by a click and waits until it
// has gone into the diary.
inline void ReadNote(std::vector<step>& s, const char* note_name, int x, int y) {
  s.push_back(ClickWhenOpen(note_name, x, y));
  s.push_back({"note open", [=](t5_board* b) {
                 auto* note = dynamic_cast<obj_note*>(Find(b, note_name));
                 if (!note) return true;
                 if (!note->is_running() || note->animating()) return (++gRoute.wait).Over(600);
                 Click(kNoteCloseX, kNoteCloseY);
                 return true;
               }});
  s.push_back({"note read", [=](t5_board* b) {
                 auto* note = dynamic_cast<obj_note*>(Find(b, note_name));
                 // The close given again every 60 frames while the open note stays (a click lost).
                 if (note && note->is_active() && !(++gRoute.wait).Over(600)) {
                   if (note->is_running() && !note->animating() && gRoute.wait % 60 == 0) Click(kNoteCloseX, kNoteCloseY);
                   return false;
                 }
                 // Gone into the diary: nothing flying there any more.
                 if (b->inventory().flights().running() > 0 && !(++gRoute.wait).Over(600)) return false;
                 const bool kept = diary_progress::instance() && diary_progress::instance()->note_enabled(note_name);
                 if (kept) ++gRoute.pages_in_diary;
                 gRoute.notes += std::string(note_name) + (kept ? " in the diary, " : " not in the diary, ") + "pages " +
                                 Lua("lv_g.pages") + "; ";
                 return true;
               }});
}
// Turns the wheel by a click once the deck takes clicks, and waits until the wheel has answered:
// turned and come to rest, or said why it holds.
inline step WheelTurn(const char* name) {
  return {name, [](t5_board* b) {
            auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
            if (!wheel) return true;
            static int state = 0;
            static bool turned = false;
            if (gRoute.wait == 0) {
              if (!Open(b)) return false;
              state = wheel->get_state();
              turned = false;
              Click(kWheelX, kWheelY);
            }
            ++gRoute.wait;
            turned = turned || wheel->is_rotating() || wheel->get_state() != state;
            const bool said = b->last_description() != gRoute.said_before_click.c_str();
            return (!wheel->is_rotating() && (turned || said)) || gRoute.wait.Over(3000);
          }};
}

// Works the chest's lock (shown by a click on the chest) until it opens: each position still
// wrong is chosen, then the symbol it stands for; the lock's first frame is kept.
inline step OpenLock() {
  return {"lock", [](t5_board* b) {
            auto* lock = dynamic_cast<obj_coded*>(Find(b, "chest_lock"));
            if (!lock) return true;
            // The lock shows first (the chest's click).
            if (!lock->is_active() && gRoute.lock_clicks.empty()) return (++gRoute.wait).Over(600);
            // Each click waits for the answer to the one before: a position chosen shows the
            // symbols, a symbol chosen puts them away; a click lost is given again after 60 frames.
            static bool selecting = false;
            if (!gRoute.lock_clicks.empty() && lock->is_active() && !lock->solved() && lock->selection_active() != selecting &&
                ++gRoute.wait < 60)
              return false;
            gRoute.wait = 0;
            if (gRoute.lock_frame.empty()) gRoute.lock_frame = ReadFrame();
            if (lock->solved() || !lock->is_active()) {
              gRoute.lock_opened = lock->solved() && Find(b, "chest_open") && Find(b, "chest_open")->is_active();
              return true;
            }
            float cx = 0, cy = 0, x = 0, y = 0;
            lock->get_corner(&cx, &cy);
            if (!lock->selection_active()) {
              // The first position still wrong.
              for (size_t n = 0; n < lock->solution().size(); ++n)
                if (lock->codes()[n] >= 0 && lock->guesses()[n] != lock->solution()[n]) {
                  gRoute.lock_clicks.push_back({int(n), 0});
                  lock->guess_position(int32_t(n), &x, &y);
                  Click(int(cx + x), int(cy + y));
                  selecting = true;
                  return false;
                }
              return false;
            }
            // The symbol that position stands for.
            const size_t n = size_t(lock->selected());
            for (size_t a = 0; a < lock->alphabet().size(); ++a)
              if (lock->alphabet()[a] == lock->solution()[n]) {
                lock->cell_position(int32_t(a), &x, &y);
                Click(int(cx + x), int(cy + y));
                selecting = false;
              }
            return gRoute.lock_clicks.size() > 40;
          }};
}

// Waits until the cabin's first-visit hint has come and gone and the cabin takes clicks; notes
// the files viewed so far.
inline step CabinOpen() {
  return {"hint closed", [](t5_board* b) {
            // The cabin's first-visit hint has come and gone, and the cabin takes clicks.
            static bool seen = false;
            seen = seen || game_run::find_window("req_tutorial_window");
            if (!Open(b) || (!seen && !(++gRoute.wait).Over(600))) return false;
            if (profiles* store = game_profiles()) gRoute.viewed = store->get_user_str("viewed_files", "").c_str();
            return true;
          }};
}

// The harbour master's conversation (opened by a click on him): each question answered the way
// that leads on, to the end.
inline step TalkToMaster() {
  return {"conversation", [](t5_board* b) {
            auto* master = dynamic_cast<obj_speaker*>(Find(b, "harbour_master"));
            if (!master) return true;
            // Over: the conversation no longer runs and his objective is done (or it does not
            // come within the limit).
            if (!master->is_active() || !master->is_running()) {
              gRoute.master_met = Progress(b) && Progress(b)->task("meet_harbour_master")->is_done();
              return gRoute.master_met || (++gRoute.wait).Over(600);
            }
            // Each line answered once it is written out, and again every 60 frames while it
            // stays (a click lost).
            if (master->is_asleep() || !master->question().is_complete() || master->is_responding()) {
              gRoute.wait = 0;
              return false;
            }
            if (gRoute.wait++ % 60 != 0) return false;
            int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
            master->box(&x1, &x2, &y1, &y2);
            if (master->answer_count() == 0) {
              // A statement: anywhere inside its box.
              Click((x1 + x2) / 2, (y1 + y2) / 2);
            } else {
              const int e = master->continue_position();
              Click(master->answer_x(e - 1) + (x2 - x1) / 2, master->answer_y(e - 1) + 20);
            }
            return false;
          }};
}

// Waits until the train set going by the levers and the bell has run and stopped, or the page has
// come to the pier.
inline step TrainToPier() {
  return {"train", [](t5_board* b) {
            // The train has run and stopped, or the page has come.
            auto* track = dynamic_cast<obj_track*>(Find(b, "station_track"));
            object* page = Find(b, "harbour_letter");
            static bool ran = false;
            if (gRoute.wait == 0) ran = false;
            const bool running = track && (track->enabled() || track->speed() > 0.0f);
            ran = ran || running;
            gRoute.train_page = page && page->is_active();
            return (!running && (ran || gRoute.train_page)) || (++gRoute.wait).Over(3000);
          }};
}

// From the cabin (once "Play" is clicked) to the shop's chest, opened.
inline std::vector<step> AirshipAndShopSteps() {
  std::vector<step> s;
  s.push_back({"cabin", [](t5_board* b) { return Playing(b, "airship1"); }});
  // The first-visit hint is closed before the cabin is played.
  s.push_back(CabinOpen());
  ReadNote(s, "captain_note", kNoteX, kNoteY);
  s.push_back(ClickToTake("crank", kCrankX, kCrankY, "crank_get"));
  s.push_back(Landed("crank landed", "crank_get"));
  s.push_back(ClickToLeave("cabin door", demo_points::kDoorX, demo_points::kDoorY));
  s.push_back(Enter("airship2"));
  s.push_back(DragItem("crank on the winch", "crank", kWinchX, kWinchY));
  s.push_back({"sail", [](t5_board* b) {
                 object* sail = Find(b, "sail");
                 if (!(sail && sail->get_fade().is_completed() && Open(b)) && !(++gRoute.wait).Over(3000)) return false;
                 gRoute.sail_set = sail && sail->is_active();
                 // Too early: no course, no clear sky.
                 Click(kHelmX, kHelmY);
                 return true;
               }});
  s.push_back(Describe("telegraph refuses", &gRoute.early_text));
  s.push_back(WheelTurn("wheel without a chart"));
  s.push_back(Describe("no chart", &gRoute.no_chart_text));
  s.push_back(ClickToLeave("telescope", kTelescopeX, kTelescopeY));
  s.push_back(Enter("ce_telescope"));
  s.push_back(Describe("the telescope's first look", &gRoute.telescope_text));
  s.push_back(ClickToLeave("telescope exit", kTelescopeExitX, kTelescopeExitY));
  s.push_back(Enter("airship2"));
  s.push_back(ClickToLeave("ladder", demo_points::kLadderX, demo_points::kLadderY));
  s.push_back(Enter("square"));
  // The harbour master: each question answered the way that leads on, to the end.
  s.push_back(ClickWhenOpen("harbour master", kMasterX, kMasterY));
  s.push_back(TalkToMaster());
  s.push_back(ClickToLeave("shop door", kShopX, kShopY));
  s.push_back(Enter("shop"));
  for (const chart_piece& p : kPieces)
    s.push_back(Drag("chart piece", [p](t5_board*) { return std::pair<int, int>(p.x, p.y); }, p.home_x, p.home_y));
  s.push_back({"sea chart", [](t5_board* b) {
                 if (SlotOf(b, "sea_chart") < 0 && !(++gRoute.wait).Over(600)) return false;
                 gRoute.chart_item = SlotOf(b, "sea_chart") >= 0 && Lua("lv.chart_solved") == "true";
                 gRoute.chart_text = b->last_description().c_str();
                 return b->inventory().flights().running() == 0;
               }});
  s.push_back(ClickWhenOpen("chest", kChestX, kChestY));
  s.push_back(OpenLock());
  ReadNote(s, "crossing_chart", kChestPageX, kChestPageY);
  s.push_back(ClickToTake("compass", kCompassX, kCompassY, "compass_get"));
  s.push_back(Landed("compass landed", "compass_get"));
  s.push_back({"compass kept", [](t5_board* b) {
                 gRoute.compass_taken = SlotOf(b, "compass") >= 0;
                 return true;
               }});
  return s;
}

// The game left for the menu through the pause screen (it saves) and resumed.
inline std::vector<step> SaveAndResumeSteps() {
  std::vector<step> s;
  // Each click given once its window takes clicks, and again every 60 frames while it does.
  s.push_back({"pause", [](t5_board* b) {
                 if (game_run::find_window("pause_window")) return true;
                 if (Open(b) && game_run::Ready("game_pause") && gRoute.wait % 60 == 0) Click(kPauseButtonX, kPauseButtonY);
                 ++gRoute.wait;
                 return false;
               }});
  s.push_back({"pause screen", [](t5_board*) {
                 if (!game_run::find_window("pause_window")) return true;
                 if (game_run::Ready("pause_menu") && gRoute.wait % 60 == 0) Click(demo_points::kMenuX, demo_points::kMenuY);
                 ++gRoute.wait;
                 return false;
               }});
  s.push_back({"menu again", [](t5_board* b) {
                 // The game left (its window gone), then Play until it is up again.
                 static bool left = false;
                 left = left || !game_window();
                 if (left && b) return true;
                 if (!game_window() && game_run::MenuTakesClicks() && gRoute.wait % 60 == 0)
                   Click(demo_points::kPlayX, demo_points::kPlayY);
                 ++gRoute.wait;
                 return false;
               }});
  s.push_back({"resumed", [](t5_board* b) {
                 if (!Playing(b, "shop") || !Open(b)) return false;
                 gRoute.resumed_in_shop = true;
                 gRoute.chart_still_whole = Lua("lv.chart_solved") == "true" && Lua("#lv.chart_pieces") == "6";
                 gRoute.items_kept = SlotOf(b, "sea_chart") >= 0 && SlotOf(b, "compass") >= 0;
                 gRoute.area_after_resume = Area();
                 gRoute.shop_frame = ReadFrame();
                 return true;
               }});
  return s;
}

// The station's page, the travel chart back to the deck, the take-off.
inline std::vector<step> StationAndTakeOffSteps() {
  std::vector<step> s;
  s.push_back(ClickToLeave("shop exit", kExitX, kExitY));
  s.push_back(Enter("square"));
  s.push_back(ClickToLeave("station door", kStationX, kStationY));
  s.push_back(Enter("station"));
  // The levers switch at each click: each is clicked once.
  s.push_back(ClickWhenOpen("first lever", kLeverFirstX, kLeverFirstY));
  s.push_back(ClickWhenOpen("second lever", kLeverSecondX, kLeverSecondY));
  s.push_back(ClickWhenOpen("bell", kBellX, kBellY));
  s.push_back(TrainToPier());
  ReadNote(s, "harbour_letter", kPierPageX, kPierPageY);
  s.push_back(ClickToLeave("station exit", kStationExitX, kStationExitY));
  s.push_back(Enter("square"));
  s.push_back(ClickToLeave("notice board", kBoardX, kBoardY));
  s.push_back(Enter("village_map"));
  s.push_back({"airship's pin", [](t5_board*) {
                 gRoute.area_in_map = Area();
                 return true;
               }});
  s.push_back({"to the airship", [](t5_board* b) {
                 if (b->change_pending() || b->current_scene_name() != "village_map") return true;
                 float x = 0, y = 0;
                 if (object* pin = Find(b, "pin_airship")) pin->get_pos(&x, &y);
                 if (Open(b) && gRoute.wait % 60 == 0) Click(int(x), int(y));
                 ++gRoute.wait;
                 return false;
               }});
  s.push_back(Enter("airship2"));
  s.push_back({"the storm has broken", [](t5_board* b) {
                 gRoute.area_on_deck = Area();
                 gRoute.pages = std::atoi(Lua("lv_g.pages").c_str());
                 gRoute.storm_text = b->last_description().c_str();
                 object* rain = Find(b, "rain");
                 gRoute.storm_cleared =
                     rain && !rain->is_active() && Find(b, "clear_sky") && Find(b, "clear_sky")->is_active();
                 return true;
               }});
  s.push_back(DragItem("compass on the binnacle", "compass", kBinnacleX, kBinnacleY));
  s.push_back(DragItem("chart on the binnacle", "sea_chart", kBinnacleX, kBinnacleY));
  s.push_back(WheelTurn("wheel into the wind"));
  s.push_back({"course", [](t5_board* b) {
                 if (!Open(b)) return false;
                 gRoute.course_set = Progress(b) && Progress(b)->task("set_course")->is_done();
                 Click(kHelmX, kHelmY);
                 return true;
               }});
  s.push_back({"take-off", [](t5_board* b) {
                 object* ship = Find(b, "takeoff_ship");
                 if (!(ship && ship->is_active() && ship->get_fade().is_completed()) && !(++gRoute.wait).Over(600)) return false;
                 gRoute.take_off_seen = ship && ship->is_active();
                 gRoute.takeoff_frame = ReadFrame();
                 if (progress_manager* p = Progress(b)) {
                   gRoute.percent = p->completion_percent();
                   for (const char* id :
                        {"find_crank", "set_sail", "set_course", "meet_harbour_master", "diary_pages", "take_off"}) {
                     ++gRoute.tasks;
                     if (p->task(id) && p->task(id)->is_done()) ++gRoute.tasks_done;
                   }
                 }
                 return true;
               }});
  return s;
}

// The summary and the credits, whose button brings the main menu back.
inline std::vector<step> EndSteps() {
  std::vector<step> s;
  s.push_back({"summary", [](t5_board*) {
                 if (!game_run::Ready("summary_close")) return false;
                 gRoute.summary_on_top = TopModal() == "summary";
                 gRoute.credits_hidden = game_run::find_window("credits") && !Visible("credits");
                 gRoute.score_text = Text("summary_score");
                 gRoute.rank_text = Text("summary_rank");
                 gRoute.pieces_text = Text("summary_pieces");
                 if (score_system* scores = game_scores()) {
                   QM50::TKsHiscores& h = scores->hiscores();
                   gRoute.player = h.GetPlayer().c_str();
                   gRoute.local_count = h.GetScoreCount(true);
                   if (const QM50::TScoreEntry* e = h.GetEntry(true, 0)) {
                     gRoute.local_score = e->score;
                     gRoute.local_name = e->name.c_str();
                   }
                   if (const auto* medals = h.GetMedals())
                     for (const QM50::TMedalRecord& m : *medals) gRoute.medals.push_back(m.name.c_str());
                 }
                 gRoute.summary_frame = ReadFrame();
                 Click(kSummaryX, kSummaryY);
                 return true;
               }});
  s.push_back({"credits", [](t5_board*) {
                 // The summary's close given again every 60 frames while it stays (a click lost).
                 if (game_run::find_window("summary_window")) {
                   if (game_run::Ready("summary_close") && ++gRoute.wait % 60 == 0) Click(kSummaryX, kSummaryY);
                   return false;
                 }
                 gRoute.credits_back = TopModal() == "credits" && Visible("credits");
                 if (profiles* store = game_profiles()) {
                   gRoute.finished = store->get_user_int("finished", -1);
                   gRoute.pieces_after = store->get_user_int("tirel_pieces", -1);
                 }
                 // The roll starts below the window: wait until its lines have come up into it.
                 win_credits* roll = win_credits::Cast(game_run::find_window("credits_roll"));
                 if (roll &&
                     roll->first_line() * float(roll->font_size()) < float(roll->GetHeight()) + 4.0f * float(roll->font_size()) &&
                     !(++gRoute.wait).Over(5000))
                   return false;
                 gRoute.credits_rolled = roll != nullptr;
                 gRoute.credits_frame = ReadFrame();
                 Click(kCreditsX, kCreditsY);
                 return true;
               }});
  s.push_back({"credits closed", [](t5_board*) {
                 if (game_run::find_window("credits_window")) {
                   if (game_run::Ready("credits_close") && ++gRoute.wait % 60 == 0) Click(kCreditsX, kCreditsY);
                   return false;
                 }
                 if (!game_run::find_window("menu_window")) return false;
                 gRoute.menu_back = true;
                 return true;
               }});
  return s;
}

// The whole route from "Play" clicked in the main menu to the main menu after the credits.
inline std::vector<step> RouteSteps() {
  std::vector<step> all;
  for (auto part : {AirshipAndShopSteps, SaveAndResumeSteps, StationAndTakeOffSteps, EndSteps})
    for (step& s : part()) all.push_back(std::move(s));
  return all;
}

// Runs steps one after the other, one call a frame from the draw callback: a requester the game
// opens on the way (a power found, the diary's news) is closed by its button first; a step that
// has not come about within max_frames frames (a paced limit) stops the run, named by Stuck().
class TRouteRunner {
 public:
  enum result { kRunning, kDone, kStuck };
  explicit TRouteRunner(int max_frames) : mMaxFrames(max_frames) {}

  result Advance(const std::vector<step>& steps, t5_board* b) {
    if (!mStuck.empty()) return kStuck;
    if (mStep >= steps.size()) return kDone;
    // Each box is clicked once it takes clicks, and again every 60 frames while it stays.
    if (const QM50::TWindow* box = game_run::find_window("game_req_window")) {
      if (box != mRequester) {
        mRequester = box;
        ++gRoute.requesters;
        mRequesterFrames = 0;
      }
      if (game_run::Ready("button1") && mRequesterFrames++ % 60 == 0) Click(kRequesterOkX, kRequesterOkY);
      return kRunning;
    }
    mRequester = nullptr;
    if (steps[mStep].run(b)) {
      mDone.push_back(steps[mStep].name);
      ++mStep;
      gRoute.wait = 0;
      gRoute.part = 0;
      mStepFrames = 0;
    } else if ((++mStepFrames).Over(mMaxFrames)) {
      mStuck = steps[mStep].name;
      return kStuck;
    }
    return mStep >= steps.size() ? kDone : kRunning;
  }

  size_t Index() const { return mStep; }
  const std::string& Stuck() const { return mStuck; }
  // The names of the steps done, separated by "; ".
  std::string Done() const {
    std::string done;
    for (const std::string& d : mDone) done += d + "; ";
    return done;
  }

 private:
  int mMaxFrames;
  size_t mStep = 0;
  game_run::TFrameCount mStepFrames;
  int mRequesterFrames = 0;
  const QM50::TWindow* mRequester = nullptr;
  std::string mStuck;
  std::vector<std::string> mDone;
};

}  // namespace story_route
