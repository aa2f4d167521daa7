// The developer tools in a running developer build, played by injected SDL input through the
// game's own callbacks, window scripts and the offscreen device, in cheat mode, starting at the
// station: Shift+C opens the console over its pictures; a Lua line typed into it and confirmed
// with Enter runs and prints through the console's lines (run-dev-console.png). With the console
// open the menu bar runs a macro of "scenes/macros.lua", opens the debug map with a plate per
// scene (run-dev-map.png) and closes it, dumps a message and switches the
// bounding boxes (run-dev-menus.png), and lists the station's objects; Ctrl+C closes it all.
// "E" over the station's track starts the editor: "A" adds a segment joined to the last one,
// "W" over the click area adds a point toward the pointer (run-dev-editor.png), "S" writes
// user:track.lua, which reads as the station's "track" table with the new segment, and "E"
// ends editing. The log of the whole run names no missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/debug_output.h"
#include "base/game_host.h"
#include "base/key_input.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/file/file.h"
#include "core/file/settings.h"
#include "core/script/script.h"
#include "puzzles/obj_track.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "ui/console.h"
#include "ui/dev_tools.h"
#include "ui/menu_ent.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

enum phase {
  kMenu, kLoading, kOpen, kType, kTyped, kMacro, kMap, kMapClosed, kMessages, kUtils, kClose, kClosed, kEditOn,
  kNewSegment, kAddPoint, kEditorFrame, kWrite, kEditOff, kDone
};

TRunSteps<phase> gSteps(kMenu);

struct run_record {
  std::chrono::steady_clock::time_point start;
  bool cheat = false;
  bool opened = false, bar_enabled = false;
  std::string typed_global;
  bool typed_line = false;
  bool macro_line = false, message_line = false, bbox_on = false;
  int map_plates = 0;
  bool map_closed = false;
  std::vector<uint32_t> map_frame;
  std::vector<std::string> station_entries;
  bool closed = false;
  size_t segments_before = 0, segments_after = 0;
  size_t new_points = 0;
  bool editor_on = false, editor_off = false;
  std::string track_file;
  int file_segments = -1;
  std::vector<uint32_t> console_frame, menus_frame, editor_frame;
} gRun;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

// A key pressed with a modifier held (Shift or Control), all released again.
void Chord(SDL_Keycode modifier, SDL_Keycode key) {
  const uint16_t held = modifier == SDLK_LSHIFT ? KMOD_LSHIFT : KMOD_LCTRL;
  KeyEvent(modifier, true, held);
  KeyEvent(key, true, held);
  KeyEvent(key, false, held);
  KeyEvent(modifier, false);
}

bool ConsoleSays(const char* part) {
  console* c = debug_console();
  if (!c) return false;
  for (const auto& l : c->lines())
    if (std::string(l.text.c_str()).find(part) != std::string::npos) return true;
  return false;
}

// The middle of a menu's header on the bar, and of entry n of its list.
bool HeaderPoint(const char* name, int* x, int* y) {
  const menu_ent* bar = debug_menu_bar();
  const menu_ent::header* h = bar ? bar->find(str(name)) : nullptr;
  if (!h) return false;
  *x = int(h->menu->x) + h->width / 2;
  *y = 10;
  return true;
}

int EntryIndex(const char* menu, const char* entry) {
  const menu_ent* bar = debug_menu_bar();
  const menu_ent::header* h = bar ? bar->find(str(menu)) : nullptr;
  if (!h) return -1;
  for (size_t i = 0; i < h->menu->entries.size(); ++i)
    if (h->menu->entries[i] == str(entry)) return int(i);
  return -1;
}

bool EntryPoint(const char* menu, int index, int* x, int* y) {
  const menu_ent* bar = debug_menu_bar();
  const menu_ent::header* h = bar ? bar->find(str(menu)) : nullptr;
  if (!h || index < 0 || !h->menu->is_open()) return false;
  *x = int(h->menu->x) + 200 * (index / 35) + 20;
  *y = 20 + 15 * (index % 35) + 7;
  return true;
}

obj_track* Track(t5_board* b) {
  return b ? dynamic_cast<obj_track*>(b->registry()->find(b->get_current_scene(), "station_track")) : nullptr;
}

std::string ReadUserFile(const char* name) {
  TFile f;
  if (!f.Open(str(name), 0)) return std::string();
  std::string text(size_t(f.GetSize()), '\0');
  const int n = f.Read(reinterpret_cast<uint8_t*>(text.data()), int(text.size()));
  f.Close();
  text.resize(n > 0 ? size_t(n) : 0);
  return text;
}

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  if (TScript* script = game_script()) script->DoLuaString("scene_to_load = 'station'");
  gRun.start = std::chrono::steady_clock::now();
  return ok;
}

bool ClickHeader(const char* menu) {
  int x = 0, y = 0;
  if (!HeaderPoint(menu, &x, &y)) return false;
  Click(x, y);
  return true;
}

// Whether a menu's list has slid fully open: it lays itself out as it draws, so its place is
// known from its second frame open on, and it stands at the bar once the slide is over. open_frames
// counts the frames it has been seen open in a row.
bool SlidOpen(const char* menu, int* open_frames) {
  const menu_ent* bar = debug_menu_bar();
  const menu_ent::header* h = bar ? bar->find(str(menu)) : nullptr;
  if (!h || !h->menu->is_open()) {
    *open_frames = 0;
    return false;
  }
  return ++*open_frames >= 2 && h->menu->y == menu_ent_item::kBarHeight;
}

// Picks entry index of a menu on the bar as a developer does, called once a frame of the step:
// its header is clicked when again says (while the list stays closed), and the entry once the
// list has slid fully open (an entry is hit where the list stands, which moves as it slides).
// True from the frame the entry is clicked on.
class TMenuPick {
 public:
  bool Step(const char* menu, int index, bool again) {
    if (mPicked) return true;
    if (SlidOpen(menu, &mOpenFrames)) {
      int x = 0, y = 0;
      if (!EntryPoint(menu, index, &x, &y)) return false;
      Click(x, y);
      mPicked = true;
      return true;
    }
    if (mOpenFrames == 0 && again) ClickHeader(menu);
    return false;
  }
  bool Step(const char* menu, const char* entry, bool again) { return Step(menu, EntryIndex(menu, entry), again); }
  void Reset() { *this = TMenuPick(); }

 private:
  bool mPicked = false;
  int mOpenFrames = 0;
};

TMenuPick gPick;
TFrameSettle gSettle;
int gStationMenuFrames = 0;
// The step has just begun: it gives its key or click at once.
bool gBegun = true;

void Next(phase step) {
  gPick.Reset();
  gSettle.Reset();
  gSteps.Next(step);
  gBegun = true;
}

// A key or click that did not take (given while a scene still faded in) is given again every
// 60 frames; the first at once.
bool Again() { return gBegun || gSteps.Every(60); }

void Draw() {
  game_draw_callback();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  obj_track* track = Track(b);
  const bool again = Again();
  gBegun = false;
  switch (gSteps.Now()) {
    case kMenu:
      if (MenuTakesClicks()) {
        gRun.cheat = debug_console() != nullptr;
        Click(kPlayX, kPlayY);
        Next(kLoading);
      }
      break;
    case kLoading:
      if (SceneOpen(b, "station") && track) {
        Next(kOpen);
        break;
      }
      if (again && MenuTakesClicks()) Click(kPlayX, kPlayY);
      break;
    case kOpen:
      if (debug_console() && debug_console()->is_active()) {
        gRun.opened = true;
        gRun.bar_enabled = debug_menu_bar() && debug_menu_bar()->is_enabled();
        Type("devrun = whereami(); debug_message('typed in ' .. devrun)");
        KeyEvent(SDLK_RETURN, true);
        KeyEvent(SDLK_RETURN, false);
        Next(kType);
        break;
      }
      if (again) Chord(SDLK_LSHIFT, SDLK_c);
      break;
    case kType:
      if (ConsoleSays("typed in station")) {
        TScript* script = game_script();
        gRun.typed_global = script ? script->GetGlobalString("devrun").c_str() : "";
        gRun.typed_line = true;
        Next(kTyped);
      }
      break;
    case kTyped:
      if (!gSteps.UntilSettled(gSettle, debug_console()->is_active(), 3000, "the console's frame did not settle")) break;
      gRun.console_frame = gSettle.Frame();
      Next(kMacro);
      break;
    case kMacro:
      if (gPick.Step("Macros", "whereami", again) && ConsoleSays("in scene station")) {
        gRun.macro_line = true;
        Next(kMap);
      }
      break;
    case kMap:
      if (!gPick.Step("Macros", "debug_map", again)) break;
      if (!gSteps.UntilSettled(gSettle, Ready("debug_map_window"), 3000, "the debug map did not open and settle")) break;
      gRun.map_plates = 0;
      for (const char* scene : {"airship1", "airship2", "ce_telescope", "square", "shop", "station", "village_map"})
        if (find_window((std::string("debug_map_") + scene).c_str())) ++gRun.map_plates;
      gRun.map_frame = gSettle.Frame();
      Next(kMapClosed);
      break;
    case kMapClosed:
      if (!find_window("debug_map_window")) {
        gRun.map_closed = true;
        Next(kMessages);
        break;
      }
      if (again) Click(512, 703);
      break;
    case kMessages:
      // Its first message, whichever it is.
      if (gPick.Step("Messages", 0, again) && ConsoleSays("messages: ")) {
        gRun.message_line = true;
        Next(kUtils);
      }
      break;
    case kUtils:
      if (gPick.Step("Utils", "toggle_bbox", again) && debug_bboxes_shown()) {
        gRun.bbox_on = true;
        if (const menu_ent::header* h = debug_menu_bar()->find(str("station")))
          for (const str& e : h->menu->entries) gRun.station_entries.push_back(e.c_str());
        gStationMenuFrames = 0;
        Next(kClose);
      }
      break;
    case kClose: {
      // The station's menu open beside the boxes for the picture.
      const bool open = SlidOpen("station", &gStationMenuFrames);
      if (gStationMenuFrames == 0 && again) ClickHeader("station");
      if (!gSteps.UntilSettled(gSettle, open, 3000, "the station's menu did not open and settle")) break;
      gRun.menus_frame = gSettle.Frame();
      Next(kClosed);
      break;
    }
    case kClosed:
      if (debug_console() && !debug_console()->is_active()) {
        gRun.closed = !debug_menu_bar()->is_enabled();
        if (track) gRun.segments_before = track->segments().size();
        Next(kEditOn);
        break;
      }
      if (again) Chord(SDLK_LCTRL, SDLK_c);
      break;
    case kEditOn:
      if (track && track->editor_on()) {
        KeyEvent(SDLK_e, false);
        gRun.editor_on = true;
        Next(kNewSegment);
        break;
      }
      if (again) {
        Mouse(SDL_MOUSEMOTION, 600, 300);
        KeyEvent(SDLK_e, true);
      }
      break;
    case kNewSegment:
      if (track && track->segments().size() > gRun.segments_before) {
        KeyEvent(SDLK_a, false);
        gRun.segments_after = track->segments().size();
        gRun.new_points = track->segments().back()->points.size();
        Next(kAddPoint);
        break;
      }
      if (again) KeyEvent(SDLK_a, true);
      break;
    case kAddPoint: {
      const size_t n = track && !track->segments().empty() ? track->segments().back()->points.size() : 0;
      if (n > gRun.new_points) {
        KeyEvent(SDLK_w, false);
        gRun.new_points = n;
        Next(kEditorFrame);
        break;
      }
      // W adds a point toward the pointer.
      if (again) {
        Mouse(SDL_MOUSEMOTION, 640, 200);
        KeyEvent(SDLK_w, true);
      }
      break;
    }
    case kEditorFrame:
      if (!gSteps.UntilSettled(gSettle, track && track->editor_on(), 3000, "the editor's frame did not settle")) break;
      gRun.editor_frame = gSettle.Frame();
      Next(kWrite);
      break;
    case kWrite:
      if (FileExists(str(obj_track::kEditorFile))) {
        KeyEvent(SDLK_s, false);
        gRun.track_file = ReadUserFile(obj_track::kEditorFile);
        if (TScript* script = game_script()) {
          script->DoLuaString(str(("devfile = {\n" + gRun.track_file + "}\ndevcount = #devfile.track").c_str()));
          gRun.file_segments = int(script->GetGlobalNumber("devcount"));
        }
        Next(kEditOff);
        break;
      }
      if (again) KeyEvent(SDLK_s, true);
      break;
    case kEditOff:
      if (track && !track->editor_on()) {
        KeyEvent(SDLK_e, false);
        gRun.editor_off = true;
        Next(kDone);
        TPlatform::Instance()->Quit(0);
        break;
      }
      if (again) KeyEvent(SDLK_e, true);
      break;
    case kDone:
      break;
  }
  if (gSteps.Now() != kDone && gSteps.Over(3000)) gSteps.Fail("a step did not come about");
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  // Cheat mode for this run: the developer tools exist only then.
  const int code = RunGameProgram("dev-run-test", Init, Draw, Update, true);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.cheat, "cheat mode makes the console");
  check(gRun.opened && gRun.bar_enabled, "Shift+C opens the console and the menu bar");
  check(gRun.typed_line && gRun.typed_global == "station", "the typed line runs and prints into the console");
  check(SaveFrame(gRun.console_frame, "run-dev-console.png"), "the console frame is saved");
  if (!gRun.console_frame.empty()) {
    // Inside the box, right of the text: the dark night blue of its picture, on average over a patch.
    int red = 0, blue = 0, count = 0;
    for (int y = 690; y < 710; ++y)
      for (int x = 880; x < 920; ++x, ++count) {
        red += Channel(gRun.console_frame[size_t(y) * kWidth + size_t(x)], 16);
        blue += Channel(gRun.console_frame[size_t(y) * kWidth + size_t(x)], 0);
      }
    check(blue > red && blue / count < 90, "the box shows its night-blue picture");
  }
  check(gRun.macro_line, "the Macros menu runs a macro of the station");
  check(gRun.map_plates == 7 && gRun.map_closed, "the debug map shows a plate per scene and closes");
  check(SaveFrame(gRun.map_frame, "run-dev-map.png"), "the debug map's frame is saved");
  check(gRun.message_line, "the Messages menu dumps a message into the console");
  check(gRun.bbox_on, "Utils switches the bounding boxes on");
  bool listed = false;
  for (const std::string& e : gRun.station_entries) listed = listed || e == "station_track";
  check(listed, "the station's menu lists its objects");
  check(SaveFrame(gRun.menus_frame, "run-dev-menus.png"), "the menus frame is saved");
  check(gRun.closed, "Ctrl+C closes the console and the bar");
  check(gRun.editor_on, "E over the track starts the editor");
  check(gRun.segments_after == gRun.segments_before + 1, "A adds a segment");
  check(gRun.new_points == 2, "the new segment starts at the last one's end and W adds a point");
  check(SaveFrame(gRun.editor_frame, "run-dev-editor.png"), "the editor frame is saved");
  check(gRun.track_file.rfind("\t\ttrack = {", 0) == 0, "user:track.lua holds the track table");
  check(gRun.file_segments == int(gRun.segments_after), "the written table has every segment, the new one too");
  check(gRun.editor_off, "E ends editing");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"could not be loaded", "is missing", "has no entity"});
  std::fprintf(stderr, "code %d, at %d, segments %zu -> %zu, file %d, fails %d\n", code, int(gSteps.Now()),
               gRun.segments_before, gRun.segments_after, gRun.file_segments, check.Fails());
  check.Exit();
}

TEST(DevRun, TheConsoleTheMenusAndTheTrackEditorInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
