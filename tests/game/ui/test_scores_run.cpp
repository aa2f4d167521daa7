// The whole game played by injected SDL mouse input through the running program's own
// callbacks, window scripts and the offscreen device, as a new player, and then its end and
// scores. In the main menu "How to play" turns its three pages (run-scores-help.png) and counts
// one help-screen visit; "More games" opens on the fourth game, whose page has a link, and shows
// the first game's page without one (run-scores-more.png); "Our games" shows the series' four
// games from the cross-promotion file (run-scores-xsell.png); the extras copy the game's music
// into a folder on the desktop and open the guide's page. "Play" opens the cabin, first showing
// the storm's cut-scene (recorded as viewed): the captain's
// note read goes into the diary as his first page; the crank taken there and used on the deck's
// winch sets the sail; the engine telegraph refuses, and the wheel turns to no course while the
// binnacle is empty; the telescope asks for the Kite under its lens. Down the ladder the harbour master,
// talked to to the end, completes his objective; in the shop the torn chart dragged together
// becomes the item "sea_chart", and the chest's lock, opened on its word, holds the second page
// and the compass. The game is left for the main menu (it saves) and resumed: the chart is still
// whole and the diary's area is the village (run-route-shop.png). In the station the levers set
// right send the train to the pier, where it brings the last page; the travel chart flies back
// to the deck, where the storm has broken: compass and chart go into the binnacle, the wheel
// sets the course, and the telegraph takes off (run-route-takeoff.png), every objective done and
// the completion at 100%. The summary shows the score, its rank and the game's counts over the
// hidden credits (run-scores-summary.png), keeps the score in the local table and the story's
// and ranks' medals; its button shows the credits, whose lines roll up
// (run-scores-credits.png); their button brings the menu back, where the high-score window shows
// the score under the player's name and the medals earned (run-scores-hiscore.png). The profile
// is finished and its progress reset; the score file exists. The log of the run names no
// missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_host.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/file.h"
#include "core/file/stringtable.h"
#include "core/net/kshiscores.h"
#include "core/script/script.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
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
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "ui/hiscore.h"
#include "ui/win_credits.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
#include "ui/win_more_tirel.h"

using namespace QM50;

namespace {

using namespace demo_points;
using namespace game_run;
// The main menu's "How to play", "High scores" and "More games".
constexpr int kHelpX = 512, kHelpY = 421;
constexpr int kScoresX = 512, kScoresY = 475;
constexpr int kMoreX = 512, kMoreY = 529;
// The instructions' "Next" and "Main menu"; the more-games chooser of the first game and the
// window's "Main menu"; the high-score window's "Main menu".
constexpr int kHelpNextX = 776, kHelpNextY = 623;
constexpr int kHelpCloseX = 512, kHelpCloseY = 623;
constexpr int kFirstGameX = 231, kFirstGameY = 626;
constexpr int kMoreCloseX = 512, kMoreCloseY = 703;
constexpr int kScoresCloseX = 512, kScoresCloseY = 623;
// The main menu's "Our games" plate and the cross-promotion window's "Main menu".
constexpr int kXSellX = 874, kXSellY = 724, kXSellCloseX = 512, kXSellCloseY = 703;
// The main menu's "Extras", and the extras' guide, music and way back.
constexpr int kExtrasX = 512, kExtrasY = 583, kExtrasGuideX = 512, kExtrasGuideY = 259;
constexpr int kExtrasMusicX = 512, kExtrasMusicY = 323, kExtrasCloseX = 512, kExtrasCloseY = 703;
// The cabin's note (and where a click closes it), crank and door; the deck's winch, wheel,
// engine telegraph and binnacle.
constexpr int kNoteX = 522, kNoteY = 512, kNoteCloseX = 512, kNoteCloseY = 346;
constexpr int kCrankX = 392, kCrankY = 498;
constexpr int kWinchX = 640, kWinchY = 585;
constexpr int kWheelX = 880, kWheelY = 609;
constexpr int kHelmX = 768, kHelmY = 500;
constexpr int kBinnacleX = 978, kBinnacleY = 600;
// The square's harbour master, shop door and notice board; the shop's and the travel chart's way
// out (the plate right of the objectives' chart button).
constexpr int kMasterX = 700, kMasterY = 380;
constexpr int kShopX = 500, kShopY = 420;
constexpr int kBoardX = 958, kBoardY = 540;
constexpr int kExitX = 160, kExitY = 44;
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
// The most frames one step of the run may take.
constexpr int kStepFrames = 6000;

// The torn chart's pieces: where each lies at first and its place in the frame (scene pixels).
struct chart_piece {
  int x, y, home_x, home_y;
};
constexpr chart_piece kPieces[] = {
    {170, 620, 615, 475}, {400, 470, 725, 475}, {290, 630, 835, 475},
    {160, 480, 615, 565}, {430, 640, 725, 565}, {280, 490, 835, 565},
};

struct run_record {
  size_t step = 0;
  int wait = 0, frames = 0, step_frames = 0;
  std::string stuck;
  std::chrono::steady_clock::time_point start;
  std::vector<std::string> done;  // the steps reached, by name
  std::string help_pages;
  bool next_hidden_at_end = false;
  int help_visits = -1;
  std::vector<uint32_t> help_frame, more_frame, shop_frame, takeoff_frame, summary_frame, credits_frame, scores_frame;
  std::string more_front_first, more_front_after;
  bool more_link_shown = false, first_link_hidden = false;
  std::string xsell_first, xsell_heading, extras_result, viewed;
  int music_files = 0;
  int xsell_rows = -1;
  std::vector<uint32_t> xsell_frame;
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
  std::string table_name, table_score, medal_line;
  int finished = -1, pieces_after = -1;
  bool score_file = false;
} gRun;
TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would
TDragSteps gDrag(kDragSteps);

bool Visible(const char* name) {
  TWindow* w = find_window(name);
  return w && (w->GetFlags() & TWindow::kVisible) != 0;
}
std::string Text(const char* name) {
  TText* t = TText::Cast(find_window(name));
  return t ? t->GetText().c_str() : "";
}
std::string TopModal() {
  TWindow* top = TPlatform::Instance()->GetWindowManager()->GetTopModal();
  return top ? top->GetName().c_str() : "";
}
// A label's text; kept once read, so that the checks after the run can use it.
std::string Label(const char* label) {
  static std::map<std::string, std::string> known;
  auto it = known.find(label);
  if (it != known.end()) return it->second;
  TPlatform* platform = TPlatform::Instance();
  TStringTable* strings = platform ? platform->GetStringTable() : nullptr;
  if (!strings) return "";
  return known[label] = strings->GetString(label).c_str();
}
// Reads the labels the checks compare with while the program runs.
void KeepLabels() {
  for (const char* label : {"airship2_helm_not_ready", "airship2_wheel_no_chart", "telescope_howto", "shop_chart_done",
                            "airship2_storm_clears", "extras_music_done", "music_folder_name"})
    Label(label);
}
// A Lua expression of the board's scripts, as text.
std::string Lua(const char* expression) {
  TScript* script = game_script_host();
  if (!script) return "";
  script->DoLuaString(str("route_probe = tostring(") + expression + ")");
  return script->GetGlobalString("route_probe").c_str();
}

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }
std::vector<uint32_t> ReadFrame() { return ReadGameFrame(kWidth, kHeight); }
bool SaveFrame(const std::vector<uint32_t>& px, const char* name) { return SaveGameFrame(px, kWidth, kHeight, name); }

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gRun.start = std::chrono::steady_clock::now();
  return ok;
}

object* Find(t5_board* b, const char* name) { return b->registry()->find(b->get_current_scene(), name); }
bool Playing(t5_board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !b->change_pending();
}
progress_manager* Progress(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* p = dynamic_cast<progress_manager*>(m)) return p;
  return nullptr;
}
std::string Area() {
  diary_progress* diary = diary_progress::instance();
  return diary ? diary->current_area().c_str() : "";
}
// The inventory slot holding the item, or -1.
int SlotOf(t5_board* b, const char* item) {
  for (int n = 0; n < b->inventory().count(); ++n)
    if (object* o = b->inventory().item_at(n); o && o->get_name() == item) return n;
  return -1;
}
// The front page of the more-games window.
std::string FrontPage() {
  TWindow* pages = find_window("more_tirel_pages");
  if (!pages || pages->GetChildren().IsEmpty()) return "";
  return (*pages->GetChildren().Front())->GetName().c_str();
}

// One step of the run: true when it is done (the next step starts on the next frame).
struct step {
  const char* name;
  std::function<bool(t5_board*)> run;
};

// Waits some frames (the windows' pictures load in the background), then clicks.
step ClickAfter(const char* name, int x, int y, int frames = 20) {
  return {name, [=](t5_board*) {
            if (++gRun.wait < frames) return false;
            Click(x, y);
            return true;
          }};
}
// Waits until the scene is played and has had some frames; notes it.
step Enter(const char* scene) {
  return {scene, [=](t5_board* b) {
            if (!Playing(b, scene) || ++gRun.wait < 30) return false;
            gRun.scenes.push_back(scene);
            return true;
          }};
}
// Waits some frames, then notes the description line the last action left.
step Describe(const char* name, std::string* text, int frames = 20) {
  return {name, [=](t5_board* b) {
            if (++gRun.wait < frames) return false;
            *text = b->last_description().c_str();
            return true;
          }};
}
// Drags from a point to another in frame steps.
step Drag(const char* name, std::function<std::pair<int, int>(t5_board*)> from, int to_x, int to_y) {
  return {name, [=](t5_board* b) {
            // The press first, the moves from the next frame on.
            if (gRun.wait++ == 0) {
              const auto [x, y] = from(b);
              gDrag.PressOn(x, y);
              return false;
            }
            if (gDrag.StepTo(to_x, to_y)) return false;
            return gRun.wait > kDragSteps + 10;
          }};
}
// Drags the item from its inventory slot onto the point.
step DragItem(const char* name, const char* item, int to_x, int to_y) {
  return Drag(name,
              [=](t5_board* b) {
                float x = 0, y = 0;
                b->inventory().slot_position(SlotOf(b, item), &x, &y);
                return std::pair<int, int>(int(x), int(y));
              },
              to_x, to_y);
}
// Waits until the object's flight into the inventory (or the diary) is over.
step Landed(const char* name, const char* object_name) {
  return {name, [=](t5_board* b) {
            object* o = Find(b, object_name);
            if (((o && o->is_active()) || b->inventory().flights().running() > 0) && ++gRun.wait < 600) return false;
            return ++gRun.wait > 10;
          }};
}
// Opens the note by a click, waits until it is open, closes it by a click and waits until it
// has gone into the diary.
void ReadNote(std::vector<step>& s, const char* note_name, int x, int y) {
  s.push_back(ClickAfter(note_name, x, y));
  s.push_back({"note open", [=](t5_board* b) {
                 auto* note = dynamic_cast<obj_note*>(Find(b, note_name));
                 if (!note) return true;
                 if (!note->is_running() || note->animating()) return ++gRun.wait > 600;
                 if (++gRun.wait < 10) return false;
                 Click(kNoteCloseX, kNoteCloseY);
                 return true;
               }});
  s.push_back({"note read", [=](t5_board* b) {
                 auto* note = dynamic_cast<obj_note*>(Find(b, note_name));
                 if (note && note->is_active() && ++gRun.wait < 600) return false;
                 if (++gRun.wait <= 10) return false;
                 const bool kept = diary_progress::instance() && diary_progress::instance()->note_enabled(note_name);
                 if (kept) ++gRun.pages_in_diary;
                 gRun.notes += std::string(note_name) + (kept ? " in the diary, " : " not in the diary, ") + "pages " +
                               Lua("lv_g.pages") + "; ";
                 return true;
               }});
}
// Turns the wheel by clicks until it points into the wind (its third quarter).
step WheelTurn(const char* name) {
  return {name, [](t5_board* b) {
            auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
            if (!wheel) return true;
            ++gRun.wait;
            if (gRun.wait == 1) {
              Click(kWheelX, kWheelY);
              return false;
            }
            return !((gRun.wait < 5 || wheel->is_rotating()) && gRun.wait < 3000) && gRun.wait > 10;
          }};
}

std::vector<step> MenuSteps() {
  std::vector<step> s;
  s.push_back({"menu", [](t5_board*) {
                 if (!find_window("menu_window") || std::chrono::steady_clock::now() - gRun.start < std::chrono::seconds(1))
                   return false;
                 KeepLabels();
                 Click(kHelpX, kHelpY);
                 return true;
               }});
  s.push_back({"help", [](t5_board*) {
                 if (!find_window("instructions_window") || ++gRun.wait < 20) return false;
                 gRun.help_pages += Visible("page_0") && !Visible("page_1") ? "0" : "?";
                 Click(kHelpNextX, kHelpNextY);
                 return true;
               }});
  s.push_back({"help next", [](t5_board*) {
                 if (++gRun.wait < 20) return false;
                 gRun.help_pages += Visible("page_1") && !Visible("page_0") ? "1" : "?";
                 Click(kHelpNextX, kHelpNextY);
                 return true;
               }});
  s.push_back({"help last", [](t5_board*) {
                 if (++gRun.wait < 20) return false;
                 gRun.help_pages += Visible("page_2") && !Visible("page_1") ? "2" : "?";
                 gRun.next_hidden_at_end = !Visible("help_next");
                 gRun.help_frame = ReadFrame();
                 if (TGameState* bus = TGameState::Instance()) gRun.help_visits = bus->GetState("HelpScreenVisits").ToInt();
                 Click(kHelpCloseX, kHelpCloseY);
                 return true;
               }});
  s.push_back({"help closed", [](t5_board*) {
                 if (find_window("instructions_window") || !find_window("menu_window") || ++gRun.wait < 20) return false;
                 Click(kMoreX, kMoreY);
                 return true;
               }});
  s.push_back({"more", [](t5_board*) {
                 if (!find_window("more_tirel_window") || ++gRun.wait < 20) return false;
                 gRun.more_front_first = FrontPage();
                 gRun.more_link_shown = Visible("more_tirel_tirel4_download");
                 Click(kFirstGameX, kFirstGameY);
                 return true;
               }});
  s.push_back({"more first", [](t5_board*) {
                 if (++gRun.wait < 20) return false;
                 gRun.more_front_after = FrontPage();
                 gRun.first_link_hidden = !Visible("more_tirel_tirel1_download");
                 gRun.more_frame = ReadFrame();
                 Click(kMoreCloseX, kMoreCloseY);
                 return true;
               }});
  s.push_back({"more closed", [](t5_board*) {
                 if (find_window("more_tirel_window") || !find_window("menu_window") || ++gRun.wait < 20) return false;
                 Click(kXSellX, kXSellY);
                 return true;
               }});
  s.push_back({"our games", [](t5_board*) {
                 if (!find_window("xsell_window") || ++gRun.wait < 20) return false;
                 gRun.xsell_first = Text("descrip1");
                 gRun.xsell_heading = Text("centertext1");
                 gRun.xsell_rows = 0;
                 for (const char* row : {"descrip1", "descrip2", "descrip3", "descrip4", "descrip5"})
                   if (Visible(row)) ++gRun.xsell_rows;
                 gRun.xsell_frame = ReadFrame();
                 Click(kXSellCloseX, kXSellCloseY);
                 return true;
               }});
  s.push_back({"our games closed", [](t5_board*) {
                 if (find_window("xsell_window") || !find_window("menu_window") || ++gRun.wait < 20) return false;
                 Click(kExtrasX, kExtrasY);
                 return true;
               }});
  s.push_back({"extras", [](t5_board*) {
                 if (!find_window("extras_window") || ++gRun.wait < 20) return false;
                 Click(kExtrasMusicX, kExtrasMusicY);
                 return true;
               }});
  s.push_back({"music copied", [](t5_board*) {
                 if (++gRun.wait < 20) return false;
                 gRun.extras_result = Text("extras_result");
                 const char* desktop = std::getenv("XDG_DESKTOP_DIR");
                 std::error_code error;
                 for (const auto& entry : std::filesystem::directory_iterator(
                          std::string(desktop ? desktop : ".") + "/" + Label("music_folder_name"), error))
                   if (entry.path().extension() == ".ogg") ++gRun.music_files;
                 Click(kExtrasGuideX, kExtrasGuideY);
                 return true;
               }});
  s.push_back({"the guide", [](t5_board*) {
                 // The music fades out, the page opens (and ends at once here), the music comes back.
                 if (++gRun.wait < 200 || !find_window("extras_window")) return false;
                 Click(kExtrasCloseX, kExtrasCloseY);
                 return true;
               }});
  s.push_back({"extras closed", [](t5_board*) {
                 if (find_window("extras_window") || !find_window("menu_window") || ++gRun.wait < 20) return false;
                 Click(kPlayX, kPlayY);
                 return true;
               }});
  return s;
}

// From the cabin to the shop's chest, opened.
std::vector<step> AirshipAndShopSteps() {
  std::vector<step> s;
  s.push_back({"cabin", [](t5_board* b) { return Playing(b, "airship1"); }});
  // The first-visit hint is closed before the cabin is played.
  s.push_back({"hint closed", [](t5_board*) {
                 if (find_window("req_tutorial_window")) gRun.wait = 0;
                 if (++gRun.wait < 30) return false;
                 if (profiles* store = game_profiles()) gRun.viewed = store->get_user_str("viewed_files", "").c_str();
                 return true;
               }});
  ReadNote(s, "captain_note", kNoteX, kNoteY);
  s.push_back(ClickAfter("crank", kCrankX, kCrankY));
  s.push_back(Landed("crank landed", "crank_get"));
  s.push_back(ClickAfter("cabin door", kDoorX, kDoorY));
  s.push_back(Enter("airship2"));
  s.push_back(DragItem("crank on the winch", "crank", kWinchX, kWinchY));
  s.push_back({"sail", [](t5_board* b) {
                 object* sail = Find(b, "sail");
                 if ((++gRun.wait < 10 || !(sail && sail->get_fade().is_completed())) && gRun.wait < 3000) return false;
                 gRun.sail_set = sail && sail->is_active();
                 // Too early: no course, no clear sky.
                 Click(kHelmX, kHelmY);
                 return true;
               }});
  s.push_back(Describe("telegraph refuses", &gRun.early_text));
  s.push_back(WheelTurn("wheel without a chart"));
  s.push_back(Describe("no chart", &gRun.no_chart_text, 2));
  s.push_back(ClickAfter("telescope", kTelescopeX, kTelescopeY));
  s.push_back(Enter("ce_telescope"));
  s.push_back(Describe("the telescope's first look", &gRun.telescope_text, 2));
  s.push_back(ClickAfter("telescope exit", kTelescopeExitX, kTelescopeExitY));
  s.push_back(Enter("airship2"));
  s.push_back(ClickAfter("ladder", kLadderX, kLadderY));
  s.push_back(Enter("square"));
  // The harbour master: each question answered the way that leads on, to the end.
  s.push_back(ClickAfter("harbour master", kMasterX, kMasterY));
  s.push_back({"conversation", [](t5_board* b) {
                 auto* master = dynamic_cast<obj_speaker*>(Find(b, "harbour_master"));
                 if (!master) return true;
                 if (!master->is_active() || (!master->is_running() && ++gRun.wait > 60)) {
                   gRun.master_met = Progress(b) && Progress(b)->task("meet_harbour_master")->is_done();
                   return ++gRun.wait > 80;
                 }
                 if (master->is_asleep() || !master->question().is_complete()) return false;
                 if (++gRun.wait < 30) return false;
                 gRun.wait = 0;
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
               }});
  s.push_back(ClickAfter("shop door", kShopX, kShopY));
  s.push_back(Enter("shop"));
  for (const chart_piece& p : kPieces)
    s.push_back(Drag("chart piece", [p](t5_board*) { return std::pair<int, int>(p.x, p.y); }, p.home_x, p.home_y));
  s.push_back({"sea chart", [](t5_board* b) {
                 if (SlotOf(b, "sea_chart") < 0 && ++gRun.wait < 600) return false;
                 gRun.chart_item = SlotOf(b, "sea_chart") >= 0 && Lua("lv.chart_solved") == "true";
                 gRun.chart_text = b->last_description().c_str();
                 return b->inventory().flights().running() == 0 && ++gRun.wait > 20;
               }});
  s.push_back(ClickAfter("chest", kChestX, kChestY));
  s.push_back({"lock", [](t5_board* b) {
                 auto* lock = dynamic_cast<obj_coded*>(Find(b, "chest_lock"));
                 if (!lock) return true;
                 // The lock shows first (the chest's click).
                 if (!lock->is_active() && gRun.lock_clicks.empty()) return ++gRun.wait > 600;
                 if (++gRun.wait < 12) return false;
                 gRun.wait = 0;
                 if (lock->solved() || !lock->is_active()) {
                   gRun.lock_opened = lock->solved() && Find(b, "chest_open") && Find(b, "chest_open")->is_active();
                   return true;
                 }
                 float cx = 0, cy = 0, x = 0, y = 0;
                 lock->get_corner(&cx, &cy);
                 if (!lock->selection_active()) {
                   // The first position still wrong.
                   for (size_t n = 0; n < lock->solution().size(); ++n)
                     if (lock->codes()[n] >= 0 && lock->guesses()[n] != lock->solution()[n]) {
                       gRun.lock_clicks.push_back({int(n), 0});
                       lock->guess_position(int32_t(n), &x, &y);
                       Click(int(cx + x), int(cy + y));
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
                   }
                 return gRun.lock_clicks.size() > 40;
               }});
  ReadNote(s, "crossing_chart", kChestPageX, kChestPageY);
  s.push_back(ClickAfter("compass", kCompassX, kCompassY));
  s.push_back(Landed("compass landed", "compass_get"));
  s.push_back({"compass kept", [](t5_board* b) {
                 gRun.compass_taken = SlotOf(b, "compass") >= 0;
                 return true;
               }});
  return s;
}

// The game left for the menu through the pause screen (it saves) and resumed.
std::vector<step> SaveAndResumeSteps() {
  std::vector<step> s;
  s.push_back(ClickAfter("pause", kPauseButtonX, kPauseButtonY));
  s.push_back({"pause screen", [](t5_board*) {
                 if (!find_window("pause_window") || ++gRun.wait < 30) return false;
                 Click(kMenuX, kMenuY);
                 return true;
               }});
  s.push_back({"menu again", [](t5_board*) {
                 if (game_window() || !find_window("menu_window") || ++gRun.wait < 30) return false;
                 Click(kPlayX, kPlayY);
                 return true;
               }});
  s.push_back({"resumed", [](t5_board* b) {
                 if (!b || !Playing(b, "shop")) return false;
                 if (++gRun.wait < 40) return false;
                 gRun.resumed_in_shop = true;
                 gRun.chart_still_whole = Lua("lv.chart_solved") == "true" && Lua("#lv.chart_pieces") == "6";
                 gRun.items_kept = SlotOf(b, "sea_chart") >= 0 && SlotOf(b, "compass") >= 0;
                 gRun.area_after_resume = Area();
                 gRun.shop_frame = ReadFrame();
                 return true;
               }});
  return s;
}

// The station's page, the travel chart back to the deck, the take-off.
std::vector<step> StationAndTakeOffSteps() {
  std::vector<step> s;
  s.push_back(ClickAfter("shop exit", kExitX, kExitY));
  s.push_back(Enter("square"));
  s.push_back(ClickAfter("station door", kStationX, kStationY));
  s.push_back(Enter("station"));
  s.push_back(ClickAfter("first lever", kLeverFirstX, kLeverFirstY));
  s.push_back(ClickAfter("second lever", kLeverSecondX, kLeverSecondY));
  s.push_back(ClickAfter("bell", kBellX, kBellY));
  s.push_back({"train", [](t5_board* b) {
                 auto* track = dynamic_cast<obj_track*>(Find(b, "station_track"));
                 ++gRun.wait;
                 if (track && (track->enabled() || track->speed() > 0.0f) && gRun.wait < 3000) return false;
                 object* page = Find(b, "harbour_letter");
                 gRun.train_page = page && page->is_active();
                 return gRun.wait > 40;
               }});
  ReadNote(s, "harbour_letter", kPierPageX, kPierPageY);
  s.push_back(ClickAfter("station exit", kStationExitX, kStationExitY));
  s.push_back(Enter("square"));
  s.push_back(ClickAfter("notice board", kBoardX, kBoardY));
  s.push_back(Enter("village_map"));
  s.push_back({"airship's pin", [](t5_board* b) {
                 gRun.area_in_map = Area();
                 float x = 0, y = 0;
                 if (object* pin = Find(b, "pin_airship")) pin->get_pos(&x, &y);
                 Click(int(x), int(y));
                 return true;
               }});
  s.push_back(Enter("airship2"));
  s.push_back({"the storm has broken", [](t5_board* b) {
                 gRun.area_on_deck = Area();
                 gRun.pages = std::atoi(Lua("lv_g.pages").c_str());
                 gRun.storm_text = b->last_description().c_str();
                 object* rain = Find(b, "rain");
                 gRun.storm_cleared = rain && !rain->is_active() && Find(b, "clear_sky") && Find(b, "clear_sky")->is_active();
                 return true;
               }});
  s.push_back(DragItem("compass on the binnacle", "compass", kBinnacleX, kBinnacleY));
  s.push_back(DragItem("chart on the binnacle", "sea_chart", kBinnacleX, kBinnacleY));
  s.push_back(WheelTurn("wheel into the wind"));
  s.push_back({"course", [](t5_board* b) {
                 if (++gRun.wait < 10) return false;
                 gRun.course_set = Progress(b) && Progress(b)->task("set_course")->is_done();
                 if (progress_manager* p = Progress(b)) {
                   gRun.percent = p->completion_percent();
                   for (const char* id : {"find_crank", "set_sail", "set_course", "meet_harbour_master", "diary_pages"}) {
                     ++gRun.tasks;
                     if (p->task(id) && p->task(id)->is_done()) ++gRun.tasks_done;
                   }
                 }
                 Click(kHelmX, kHelmY);
                 return true;
               }});
  s.push_back({"take-off", [](t5_board* b) {
                 object* ship = Find(b, "takeoff_ship");
                 if (!(ship && ship->is_active() && ship->get_fade().is_completed()) && ++gRun.wait < 600) return false;
                 gRun.take_off_seen = ship && ship->is_active();
                 gRun.takeoff_frame = ReadFrame();
                 return true;
               }});
  return s;
}

// The summary, the credits and the high-score table.
std::vector<step> EndSteps() {
  std::vector<step> s;
  s.push_back({"summary", [](t5_board*) {
                 if (!find_window("summary_window") || ++gRun.wait < 30) return false;
                 gRun.summary_on_top = TopModal() == "summary";
                 gRun.credits_hidden = find_window("credits") && !Visible("credits");
                 gRun.score_text = Text("summary_score");
                 gRun.rank_text = Text("summary_rank");
                 gRun.pieces_text = Text("summary_pieces");
                 if (score_system* scores = game_scores()) {
                   TKsHiscores& h = scores->hiscores();
                   gRun.player = h.GetPlayer().c_str();
                   gRun.local_count = h.GetScoreCount(true);
                   if (const TScoreEntry* e = h.GetEntry(true, 0)) {
                     gRun.local_score = e->score;
                     gRun.local_name = e->name.c_str();
                   }
                   if (const auto* medals = h.GetMedals())
                     for (const TMedalRecord& m : *medals) gRun.medals.push_back(m.name.c_str());
                 }
                 gRun.summary_frame = ReadFrame();
                 Click(kSummaryX, kSummaryY);
                 return true;
               }});
  s.push_back({"credits", [](t5_board*) {
                 if (find_window("summary_window")) return false;
                 gRun.credits_back = TopModal() == "credits" && Visible("credits");
                 if (profiles* store = game_profiles()) {
                   gRun.finished = store->get_user_int("finished", -1);
                   gRun.pieces_after = store->get_user_int("tirel_pieces", -1);
                 }
                 // The roll starts below the window: wait until its lines have come up into it.
                 win_credits* roll = win_credits::Cast(find_window("credits_roll"));
                 if (roll &&
                     roll->first_line() * float(roll->font_size()) < float(roll->GetHeight()) + 4.0f * float(roll->font_size()) &&
                     ++gRun.wait < 5000)
                   return false;
                 gRun.credits_rolled = roll != nullptr;
                 gRun.credits_frame = ReadFrame();
                 Click(kCreditsX, kCreditsY);
                 return true;
               }});
  s.push_back({"credits closed", [](t5_board*) {
                 if (find_window("credits_window") || !find_window("menu_window") || ++gRun.wait < 20) return false;
                 gRun.menu_back = true;
                 Click(kScoresX, kScoresY);
                 return true;
               }});
  s.push_back({"scores", [](t5_board*) {
                 if (!find_window("hiscore_window") || ++gRun.wait < 30) return false;
                 gRun.table_name = Text("name1");
                 gRun.table_score = Text("score1");
                 gRun.medal_line = Visible("hiscore_medals") ? Text("hiscore_medals") : "";
                 gRun.scores_frame = ReadFrame();
                 gRun.score_file = FileExists("user:hiscore.dat");
                 Click(kScoresCloseX, kScoresCloseY);
                 return true;
               }});
  return s;
}

std::vector<step> Steps() {
  std::vector<step> all;
  for (auto part : {MenuSteps, AirshipAndShopSteps, SaveAndResumeSteps, StationAndTakeOffSteps, EndSteps})
    for (step& s : part()) all.push_back(std::move(s));
  return all;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  static const std::vector<step> steps = Steps();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  if (gRun.step >= steps.size()) {
    TPlatform::Instance()->Quit(0);
    return;
  }
  // A requester the game opens on the way (a power found, the diary's news) is closed by its
  // button first.
  static int requester_frames = 0;
  if (find_window("game_req_window")) {
    if (++requester_frames > 20) {
      Click(kRequesterOkX, kRequesterOkY);
      requester_frames = 0;
    }
    return;
  }
  requester_frames = 0;
  if (steps[gRun.step].run(b)) {
    gRun.done.push_back(steps[gRun.step].name);
    ++gRun.step;
    gRun.wait = 0;
    gRun.step_frames = 0;
  } else if (++gRun.step_frames > kStepFrames) {
    // A step that never comes about ends the run, naming it.
    gRun.stuck = steps[gRun.step].name;
    TPlatform::Instance()->Quit(3);
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gRun.frames, 60000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  // The player's desktop, where the extras copy the music.
  if (const char* desktop = std::getenv("XDG_DESKTOP_DIR")) std::filesystem::create_directories(desktop);
  const int code = RunGameProgram("scores-run-test", Init, Draw, Update);
  TRunChecks check;
  check(code == 0 && gRun.step == Steps().size() && gRun.stuck.empty(), "the run ends with code 0 after its last step");
  check(gRun.help_pages == "012", "the instructions turn their three pages");
  check(gRun.next_hidden_at_end, "the last page has no Next plate");
  check(gRun.help_visits == 1, "the help screen's visit is counted");
  check(SaveFrame(gRun.help_frame, "run-scores-help.png"), "the instructions frame is saved");
  check(gRun.more_front_first == "more_tirel_page4" && gRun.more_link_shown, "more games open on the fourth game");
  check(gRun.more_front_after == "more_tirel_page1" && gRun.first_link_hidden,
        "the first game's page comes to the front without a link");
  check(SaveFrame(gRun.more_frame, "run-scores-more.png"), "the more-games frame is saved");
  check(gRun.xsell_heading == "Our games" && gRun.xsell_rows == 4 &&
            gRun.xsell_first.rfind("The Lighthouse Keeper", 0) == 0,
        "our games show the series' four games from the cross-promotion file");
  check(SaveFrame(gRun.xsell_frame, "run-scores-xsell.png"), "the cross-promotion frame is saved");
  check(gRun.music_files > 0 && gRun.extras_result == Label("extras_music_done"),
        "the extras copy the game's music into a folder on the desktop and say so");
  check(gRun.viewed.find("cut/storm_intro.swf") != std::string::npos, "the storm's cut-scene is shown once and recorded");
  check(gRun.sail_set, "the crank on the winch sets the sail");
  check(!gRun.early_text.empty() && gRun.early_text == Label("airship2_helm_not_ready"), "the telegraph waits for the course");
  check(gRun.no_chart_text == Label("airship2_wheel_no_chart"), "the wheel holds no course without a chart");
  check(gRun.telescope_text == Label("telescope_howto"), "the telescope asks for the Kite under its lens");
  check(gRun.master_met, "the conversation with the harbour master completes his objective");
  check(gRun.chart_item && gRun.chart_text == Label("shop_chart_done"), "the mended chart becomes the item sea_chart");
  check(gRun.lock_opened && gRun.compass_taken, "the chest opens on its word and holds the compass");
  check(gRun.resumed_in_shop && gRun.chart_still_whole && gRun.items_kept,
        "resumed from the save, the chart is still whole and the items kept");
  check(gRun.area_after_resume == "village", "resumed in the village, the diary's area is the village");
  check(SaveFrame(gRun.shop_frame, "run-route-shop.png"), "the resumed shop's frame is saved");
  check(gRun.train_page, "the train brings the captain's last page to the pier");
  check(gRun.pages_in_diary == 3 && gRun.pages == 3, "the captain's three pages are found and in the diary");
  check(gRun.area_in_map == "village", "the travel chart puts the player in the village");
  check(gRun.area_on_deck == "airship", "flown back, the player is at the airship");
  check(gRun.storm_cleared && gRun.storm_text == Label("airship2_storm_clears"), "with the three pages the storm breaks");
  check(gRun.course_set, "chart and compass in the binnacle, the wheel sets the course");
  check(gRun.tasks == 5 && gRun.tasks_done == 5 && gRun.percent == 100, "every objective is done: 100%");
  check(gRun.take_off_seen, "the telegraph takes off and the take-off is shown");
  check(SaveFrame(gRun.takeoff_frame, "run-route-takeoff.png"), "the take-off's frame is saved");
  check(gRun.scenes == std::vector<std::string>{"airship2", "ce_telescope", "airship2", "square", "shop", "square",
                                               "station", "square", "village_map", "airship2"},
        "the deck, the telescope, the square, the shop, the station and the travel chart are played on the way");
  check(gRun.summary_on_top && gRun.credits_hidden, "the take-off ends the game: the summary over the hidden credits");
  check(!gRun.score_text.empty() && gRun.score_text == std::to_string(gRun.local_score), "the summary shows the kept score");
  check(gRun.pieces_text == "0", "the summary shows the pieces");
  check(gRun.rank_text.rfind("Rank: ", 0) == 0, "the summary shows the rank's label");
  check(gRun.local_count == 1 && gRun.local_name == gRun.player && !gRun.player.empty(),
        "the score goes into the local table under the player's name");
  check(gRun.medals.size() >= 2 && gRun.medals[0] == "tirel5_story" && gRun.medals[1] == "tirel5_tireler",
        "the story's medal and the first rank's are kept");
  check(SaveFrame(gRun.summary_frame, "run-scores-summary.png"), "the summary frame is saved");
  check(gRun.credits_back, "the summary's button shows the credits");
  check(gRun.finished == 1 && gRun.pieces_after == 0, "the profile is finished and its progress reset");
  check(gRun.credits_rolled, "the credits roll");
  check(SaveFrame(gRun.credits_frame, "run-scores-credits.png"), "the credits frame is saved");
  check(gRun.menu_back, "the credits' button brings the menu back");
  check(gRun.table_name == gRun.player && gRun.table_score == std::to_string(gRun.local_score),
        "the high-score window shows the score");
  check(gRun.medal_line == "Medals earned: " + std::to_string(gRun.medals.size()), "the high-score window shows the medals");
  check(SaveFrame(gRun.scores_frame, "run-scores-hiscore.png"), "the high-score frame is saved");
  check(gRun.score_file, "the score file is written");
  CheckLogNamesNothingMissing(check, ReadRunLog(),
                              {"could not be loaded", "is missing", "has no entity", "cannot be read", "refused", "doesn't exist"});
  std::string done;
  for (const std::string& d : gRun.done) done += d + "; ";
  std::fprintf(stderr, "code %d, stuck at '%s', steps: %s\nearly '%s', no chart '%s', telescope '%s', chart '%s', storm '%s', "
               "areas %s/%s/%s, pages %d/%d (%s), percent %d (%d of %d), score %s rank '%s', local %d '%s', medals %zu, "
               "table '%s' %s, fails %d\n",
               code, gRun.stuck.c_str(), done.c_str(), gRun.early_text.c_str(), gRun.no_chart_text.c_str(), gRun.telescope_text.c_str(),
               gRun.chart_text.c_str(), gRun.storm_text.c_str(), gRun.area_after_resume.c_str(), gRun.area_in_map.c_str(),
               gRun.area_on_deck.c_str(), gRun.pages, gRun.pages_in_diary, gRun.notes.c_str(), gRun.percent, gRun.tasks_done, gRun.tasks,
               gRun.score_text.c_str(), gRun.rank_text.c_str(), gRun.local_count, gRun.local_name.c_str(), gRun.medals.size(),
               gRun.table_name.c_str(), gRun.table_score.c_str(), check.Fails());
  check.Exit();
}

TEST(GameScreen, TheEndOfTheGameAndItsScoresInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
