// Bad content and damaged saves in the running game, played by injected input on the offscreen
// device over a copy of the demo's content that each case damages (and a saved game it plants):
// the error is logged, play goes on, the pause button opens the pause screen, "Main menu" saves
// and brings the menu back, and a saved row that failed is replaced by that save. Scripts that
// run too long are stopped in the callback that ran too long, and play goes on the same way.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/game_main.h"
#include "board/board.h"
#include "board/game_states.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "core/script/script.h"
#include "core/script/scripttimelimit.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "persist/profiles.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "support/story_route.h"

using namespace QM50;

namespace {

using namespace game_run;

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

namespace fs = std::filesystem;
using namespace demo_points;

// The crank on the cabin's table.
using story_route::kCrankX, story_route::kCrankY;

struct edit {
  const char* file;     // below assets/
  const char* find;     // text replaced; null: the text is put before the file's start; "": the whole file
  const char* replace;  // null: the file is removed
};

struct bad_case {
  const char* name;
  std::vector<edit> edits = {};
  // Saved rows planted before "Play" (key below the game prefix, Lua text); with any, the game
  // resumes a saved game that holds a valid scene list.
  std::vector<std::pair<const char*, const char*>> saved = {};
  bool click_crank = false;
  bool no_scene = false;                 // the game starts in no scene
  bool notice = false;                   // the menu tells the player once that nothing is saved
  std::vector<const char*> logged = {};  // lines the log must hold
  const char* replaced_row = nullptr;    // a planted row that the save on leaving must replace
  int time_limit = 0;               // seconds a script may run on the main thread during the click; 0 the default
  bool no_jit = false;              // the "nojit" setting
  std::vector<const char*> not_logged = {};  // texts the log must not hold
  int stored_name_mb = 0;           // a first player stored before the start, named by so many MB
  // A first player stored before the start under this name, with these stored texts of its
  // "finished" value (null: none stored) and of the current player.
  const char* stored_name = nullptr;
  const char* stored_finished = "0";
  const char* stored_current = "0";
  int players_after = 0;                // players the store holds when the menu is back; 0 not checked
  bool no_pause_window = false;         // the pause button opens nothing; the game is left by quitting
  std::vector<const char*> fifos = {};  // user files that are FIFOs at the start
};

std::ostream& operator<<(std::ostream& out, const bad_case& c) { return out << c.name; }

const char kGetCrank[] = "    kind = \"get\",\n";

// A saved scene row past the 1 MB a saved table may have.
const std::string kOversizedRow = "diff = {'" + std::string((1 << 20) + 16, 'x') + "'}";

const char kNoPauseLine[] = "game screen: no pause window, windows/pause/pause.lua is missing";

const bad_case kCases[] = {
    {"ErrorInAClickCallback",
     {{"scenes/airship1/scene.lua", kGetCrank, "    kind = \"get\",\n    on_click_fnc = function() error(\"the crank is jammed\") end,\n"}},
     {},
     true,
     false,
     false,
     {"the crank is jammed"},
     nullptr},
    {"RunawayRecursionInAClickCallback",
     {{"scenes/airship1/scene.lua", kGetCrank,
       "    kind = \"get\",\n    on_click_fnc = function() local function f() return f() + 1 end f() end,\n"}},
     {},
     true,
     false,
     false,
     {"stack overflow"},
     nullptr},
    {"ErrorAtTheTopOfASceneFile",
     {{"scenes/airship2/scene.lua", nullptr, "error(\"the deck is flooded\")\n"}},
     {{"spec", "game_spec = {block_amount = 0, scenes = {'airship1', 'airship2'}, current_scene = 'airship2'}"}},
     false,
     false,
     false,
     {"the deck is flooded"},
     nullptr},
    {"ErrorAtTheTopOfTheStartScene",
     {{"scenes/airship1/scene.lua", nullptr, "error(\"the cabin is flooded\")\n"}},
     {},
     false,
     true,
     false,
     {"the cabin is flooded", "board: scene airship1 is not loaded"},
     nullptr},
    {"SavedSceneRowThatFails",
     {},
     {{"airship1", "diff = {} + 1"}},
     false,
     false,
     false,
     {"pers: saved text game_airship1 cannot run: game_airship1:1: attempt to perform arithmetic"},
     "airship1"},
    {"SavedSceneRowThatNeverEnds",
     {},
     {{"airship1", "while true do end"}},
     false,
     false,
     false,
     {"pers: saved text game_airship1 cannot run", "budget of instructions"},
     "airship1"},
    {"SavedItemsRowThatNeverEnds",
     {},
     {{"items", "local n = 0 while true do n = n + 1 end"}},
     false,
     false,
     false,
     {"pers: saved text game_items cannot run", "budget of instructions"},
     "items"},
    {"SavedRowWithARunawayString",
     {},
     {{"airship1", "local s = 'x' for i = 1, 40 do s = s .. s end diff = {s}"}},
     false,
     false,
     false,
     {"pers: saved text game_airship1 cannot run", "not enough memory"},
     "airship1"},
    // String methods are functions too: a saved text reaches none, so a pattern that would
    // keep the matcher busy for ever, or a method called in a loop, ends at once.
    {"SavedRowCallingAStringMethod",
     {},
     {{"airship1", "diff = {} x = ('a'):rep(1000):find(('a*'):rep(3)..'b')"},
      {"items", "local s = 'x' for i = 1, 23 do s = s .. s end while true do s = s:upper() end"}},
     false,
     false,
     false,
     {"pers: saved text game_airship1 cannot run: game_airship1:1: attempt to index a string value",
      "pers: saved text game_items cannot run: game_items:1: attempt to index local 's' (a string value)"},
     "airship1"},
    {"SavedPictureOutsideTheContent",
     {},
     {{"airship1", "diff = {{}, {sprites = {{filename = '../../../../etc/shadow'}}}}"}},
     true,
     false,
     false,
     {"\"../../../../etc/shadow\" is no file of the content"},
     nullptr},
    {"SavedPictureThatIsMissing",
     {},
     {{"airship1", "diff = {{sprites = {{filename = 'scenes/airship1/gone.png'}}}}"}},
     false,
     false,
     false,
     {"\"scenes/airship1/gone.png\" is no file of the content"},
     nullptr},
    {"SavedCurrentSceneThatIsNoScene",
     {},
     {{"spec", "game_spec = {block_amount = 0, scenes = {'airship1', 'airship2'}, current_scene = '../x'}"}},
     false,
     false,
     false,
     {"the saved current_scene \"../x\" is no scene of the saved list"},
     nullptr},
    // A callback that runs too long is stopped, and the stop ends that callback alone: the
    // window library's message loop that ran it goes on, so the pause button still works. The
    // loop interpreted, compiled by the JIT (stopped once it ends), and compiled around a call of
    // a native function (stopped in that call: compiled code never looks at the stop hook).
    {"EndlessInterpretedLoopInAClickCallback",
     {{"scenes/airship1/scene.lua", kGetCrank,
       "    kind = \"get\",\n    on_click_fnc = function() local n = 0 while true do n = n + 1 end end,\n"}},
     {},
     true,
     false,
     false,
     {"Script stopped: it ran on the main thread for more than 1 seconds", "script stopped: it ran past its time limit"},
     nullptr,
     1,
     true,
     {"gScreenInit\"]"}},
    {"LongCompiledLoopInAClickCallback",
     {{"scenes/airship1/scene.lua", kGetCrank,
       "    kind = \"get\",\n    on_click_fnc = function() local x = 0 for i = 1, 3e9 do x = x + i end "
       "crank_sum = x end,\n"}},
     {},
     true,
     false,
     false,
     {"Script stopped: it ran on the main thread for more than 1 seconds", "script stopped: it ran past its time limit"},
     nullptr,
     1,
     false,
     {"gScreenInit\"]"}},
    {"EndlessLoopCallingANativeFunctionInAClickCallback",
     {{"scenes/airship1/scene.lua", kGetCrank,
       "    kind = \"get\",\n    on_click_fnc = function() while true do get_game_state() end end,\n"}},
     {},
     true,
     false,
     false,
     {"Script stopped: it ran on the main thread for more than 1 seconds", "script stopped: it ran past its time limit"},
     nullptr,
     1,
     false,
     {"gScreenInit\"]"}},
    // Coroutines resuming coroutines without end: an ordinary error at a bounded depth.
    {"CoroutineRecursionInAClickCallback",
     {{"scenes/airship1/scene.lua", kGetCrank,
       "    kind = \"get\",\n    on_click_fnc = function() local function f() local c = coroutine.create(f) "
       "coroutine.resume(c) end f() end,\n"}},
     {},
     true,
     false,
     false,
     {"coroutines nested more than 200 deep"},
     nullptr},
    // A stored name far longer than any the game writes is not read: the menu, its scripts
    // and the game go on as for a player without a name.
    {"StoredFiftyMegabytePlayerName",
     {},
     {},
     false,
     false,
     false,
     {"the stored value of 'name' has", "more than the 1048576 a text may have; it is not read"},
     nullptr,
     0,
     false,
     {"Script stopped"},
     50},
    // A saved row too large to be a saved table of the game is not read (its length is asked
    // first): logged, and replaced by the save on leaving.
    {.name = "SavedRowPastOneMegabyte",
     .saved = {{"airship1", kOversizedRow.c_str()}},
     .logged = {"the stored value of 'game_airship1' has", "more than the 1048576 a text may have; it is not read"},
     .replaced_row = "airship1"},
    // Content mistakes that used to pass silently.
    {.name = "ObjectNameThatIsATable",
     .edits = {{"scenes/airship1/scene.lua", "    name = \"crank_get\",\n", "    name = {\"crank_get\"},\n"}},
     .logged = {"scenes/airship1/scene.lua, element", "its name is a table, not a text; the object has no name"}},
    // The scene parts every scene file runs first, missing or broken: each scene file stops
    // with a line that names the parts' file, and the game goes on in no scene.
    {.name = "MissingSceneParts",
     .edits = {{"scenes/scene_parts.lua", "", nullptr}},
     .no_scene = true,
     .logged = {"path_helper: File not found: scenes/scene_parts.lua", "board: scene airship1 is not loaded"}},
    {.name = "BrokenSceneParts",
     .edits = {{"scenes/scene_parts.lua", nullptr, "error(\"the parts are lost\")\n"}},
     .no_scene = true,
     .logged = {"the parts are lost", "Failed to run script scenes/scene_parts.lua",
                "board: scene airship1 is not loaded"}},
    {.name = "EmptyMaterialsFile",
     .edits = {{"scenes/mats.lua", "", ""}},
     .logged = {"defines no table mats; no material has a sound"}},
    {.name = "MissingPauseWindow",
     .edits = {{"windows/pause/pause.lua", "", nullptr}},
     .logged = {kNoPauseLine},
     .no_pause_window = true},
    // A stored first player whose "finished" value is missing, -1 or past the range of a number,
    // or a stored current player of -1: the menu makes no second player and the stored one plays.
    {.name = "StoredPlayerWithoutFinished",
     .logged = {"menu: there are 1 players already; no first player is made, \"Ada\" plays"},
     .stored_name = "Ada",
     .stored_finished = nullptr,
     .players_after = 1},
    {.name = "StoredPlayerFinishedMinusOne",
     .logged = {"no first player is made, \"Ada\" plays"},
     .stored_name = "Ada",
     .stored_finished = "-1",
     .players_after = 1},
    {.name = "StoredPlayerFinishedOutOfRange",
     .logged = {"the value of 'finished' is out of range", "no first player is made, \"Ada\" plays"},
     .stored_name = "Ada",
     .stored_finished = "99999999999999999999",
     .players_after = 1},
    {.name = "StoredCurrentPlayerMinusOne",
     .stored_name = "Ada",
     .stored_current = "-1",
     .players_after = 1},
    // A FIFO in the place of a file the game keeps is refused, named in the log, and the game
    // starts (opening one would wait for a writer forever).
    {.name = "FifoAsTheScoreFile",
     .logged = {"hiscore.dat is not a regular file; it is not opened"},
     .fifos = {"user:hiscore.dat"}},
    {.name = "FifoAsThePreferencesDatabase",
     .notice = true,
     .logged = {"prefsdb.dat is not a regular file; it is left as it is"},
     .fifos = {"user:prefsdb.dat"}},
    {.name = "FifoAsTheSavingMarker",
     .logged = {"we_are_saving is not a regular file; it is not opened"},
     .fifos = {"user:we_are_saving"}},
    {"NoKeySettingSavesNothingAndSaysSoOnce",
     {{"settings.xml", "<encryptionkey>a2VzdHJpby10aXJlbDU=</encryptionkey>", ""}},
     {},
     false,
     false,
     true,
     {"values are kept in memory only for this session", "profiles: this session runs without saving; the player is told"},
     nullptr},
};

// The demo's content copied to folder/assets, with the case's edits.
bool MakeContent(const fs::path& folder, const bad_case& c) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  fs::copy(KS_ASSETS_DIR, folder / "assets", fs::copy_options::recursive, ec);
  if (ec) return false;
  for (const edit& e : c.edits) {
    const fs::path file = folder / "assets" / e.file;
    if (!e.replace) {
      if (!fs::remove(file, ec)) return false;
      continue;
    }
    std::stringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    std::string s = text.str();
    if (e.find && !*e.find) {
      s = e.replace;
    } else if (e.find) {
      const size_t at = s.find(e.find);
      if (at == std::string::npos) return false;
      s.replace(at, std::string(e.find).size(), e.replace);
    } else {
      s = e.replace + s;
    }
    std::ofstream(file, std::ios::binary | std::ios::trunc) << s;
  }
  return true;
}

const bad_case* gCase = nullptr;
TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
bool gPaused = false, gBackToMenu = false, gNoticeShown = false;

// Whether the run's log holds each of the lines.
bool LogHolds(const std::vector<const char*>& lines) {
  const std::string log = ReadRunLog();
  for (const char* line : lines)
    if (log.find(line) == std::string::npos) return false;
  return true;
}

void PlantSave() {
  profiles* store = game_profiles();
  if (!store || gCase->saved.empty()) return;
  bool spec = false;
  std::string keys;
  auto put = [&](const std::string& key, const std::string& text) {
    store->set_user_binary(str(key.c_str()), reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
    keys += (keys.empty() ? "" : " ") + key;
  };
  for (const auto& [key, text] : gCase->saved) {
    put(std::string("game_") + key, text);
    spec = spec || std::string(key) == "spec";
  }
  if (!spec) put("game_spec", "game_spec = {block_amount = 0, scenes = {'airship1', 'airship2'}, current_scene = 'airship1'}");
  store->set_user_str("game_pers_io_data_saved", str(keys.c_str()));
  store->set_user_int("game_saved_data", 1);
  store->set_user_int("game_pers_saved_game", 1);
  store->save();
}

// The save made on leaving replaced the damaged row with one of its own.
void CheckReplacedRow() {
  if (!gCase->replaced_row) return;
  profiles* store = game_profiles();
  const str key = str("game_") + gCase->replaced_row;
  const int length = store ? store->get_user_binary(key, nullptr, 0) : -1;
  std::string row(size_t(length > 0 ? length : 0), '\0');
  if (length > 0) store->get_user_binary(key, reinterpret_cast<uint8_t*>(row.data()), length);
  std::string planted;
  for (const auto& [k, text] : gCase->saved)
    if (std::string(k) == gCase->replaced_row) planted = text;
  gChecks(length > 0 && row != planted, "the damaged row was not replaced");
}

// The players the store holds once the menu is back: the stored one alone, still current.
void CheckPlayers() {
  if (gCase->players_after <= 0) return;
  profiles* store = game_profiles();
  gChecks(store && store->get_num_users() == gCase->players_after, "the menu made another player");
  gChecks(store && gCase->stored_name && std::string(store->get_user_name().c_str()) == gCase->stored_name,
          "the stored player is not the one playing");
}

// The stored first player, before the game opens the preferences.
void PlantStoredName() {
  if (gCase->stored_name_mb <= 0 && !gCase->stored_name) return;
  TPrefsDB db(true);
  const std::string name =
      gCase->stored_name ? std::string(gCase->stored_name) : std::string(size_t(gCase->stored_name_mb) << 20, 'N');
  db.SetString("name", str(name.c_str()), 0, false);
  if (gCase->stored_finished) db.SetString("finished", gCase->stored_finished, 0, false);
  db.SetString("curuser", gCase->stored_current, -1, false);
  gChecks(db.Commit(), "the stored player was not written");
}

// The case's FIFOs in the places of the user files, before the game opens any.
void PlantFifos() {
  for (const char* name : gCase->fifos) {
    const std::string path = ResolveFileName(str(name), false).c_str();
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The start may have made the file already (the preferences database is).
    fs::remove(path, ec);
    gChecks(mkfifo(path.c_str(), 0600) == 0, "a FIFO was not made");
  }
}

bool Init(const char* commandLine) {
  PlantStoredName();
  PlantFifos();
  return game_init_callback(commandLine);
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  board* b = GameBoard();
  switch (gSteps.Now()) {
    case 0:  // the menu is up (and, when the session cannot save, says so once): plant the save
      if (!find_window("menu_window")) return;
      if (gCase->notice) {
        if (!gNoticeShown) {
          gNoticeShown = find_window("game_req_window") != nullptr;
          if (gSteps.Over(2000)) gSteps.Fail("no notice");
          return;
        }
        if (TWindow* ok = find_window("game_req_window") ? find_window("button1") : nullptr) {
          if (gSteps.Every(40)) {
            const TRect rc = ok->GetGlobalRect();
            Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
          }
          return;
        }
      }
      PlantSave();
      gSteps.Next();
      return;
    case 1:
      if (b && (b->get_current_scene() || (gCase->no_scene && b->persistence().is_loaded())) &&
          b->states().root_id() == kStateGame) {
        gSteps.Next();
        return;
      }
      if (!find_window("game_window") && gSteps.Every(60)) Click(kPlayX, kPlayY);
      if (gSteps.Over(4000)) gSteps.Fail("the game did not start");
      return;
    case 2:  // the case's own click, given once the cabin takes clicks, until the log holds its lines
      if (!gCase->click_crank) {
        gSteps.Next();
        return;
      }
      if (SceneOpen(b, "airship1")) {
        // The log is read a few times a second, not each frame: it is a walk of the data folder.
        if (gSteps.Every(10) && LogHolds(gCase->logged)) {
          TScriptTimeLimit::SetLimit(TScriptTimeLimit::kDefaultSeconds);
          gSteps.Next();
          return;
        }
        // Again while the lines have not come: a click given as the hint closes may be lost.
        // The case's short time limit holds for the click alone (starting the game takes longer).
        if (gSteps.Again(120)) {
          if (gCase->time_limit > 0) TScriptTimeLimit::SetLimit(gCase->time_limit);
          Click(kCrankX, kCrankY);
        }
      }
      if (gSteps.Over(3000))
        gSteps.Fail(("the click on the crank did not log what it should; the game: " + PlayHeldBy(b)).c_str());
      return;
    case 3: {  // the pause button opens the pause screen
      if (gCase->no_pause_window) {
        // It opens nothing but says so; play goes on and the game is left by quitting.
        if (gSteps.Every(40) && ReadRunLog().find(kNoPauseLine) != std::string::npos) {
          gPaused = gBackToMenu = true;
          CheckReplacedRow();
          gSteps.Finish(5);
          return;
        }
      } else if (find_window("pause_window")) {
        gPaused = true;
        gSteps.Next();
        return;
      }
      TWindow* button = find_window("game_pause");
      if (button && gSteps.Every(40)) {
        const TRect rc = button->GetGlobalRect();
        Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
      }
      if (gSteps.Over(2000)) gSteps.Fail(gCase->no_pause_window ? "the missing pause window was not logged" : "the pause screen did not open");
      return;
    }
    case 4:  // "Main menu" saves and the menu comes back
      if (find_window("menu_window") && !find_window("game_window")) {
        gBackToMenu = true;
        CheckReplacedRow();
        CheckPlayers();
        gSteps.Finish();
        return;
      }
      if (find_window("pause_window") && gSteps.Every(40)) Click(kMenuX, kMenuY);
      if (find_window("game_req_window")) gSteps.Fail("the notice came twice");
      if (gSteps.Over(4000)) gSteps.Fail("no way back to the menu");
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

class BadContentRun : public ::testing::TestWithParam<bad_case> {};

void RunCase(const bad_case& c) {
  gCase = &c;
  use_fresh_data_folder();
  ReportExitCalls();
  const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "content";
  gChecks(MakeContent(folder, c), "the content copy was not made");
  // The running program reads the damaged copy: its working folder holds the "assets" folder.
  if (chdir(folder.c_str()) != 0) std::_Exit(3);
  TPlatform::LoadSettingsFile();
  apply_startup_settings();
  TSettings::Set("gamename", "bad-content-test");
  if (c.no_jit) {
    TSettings::Set("nojit", "1");
    TScript::ForgetJitSetting();
  }
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, Init, game_event_callback, Draw, Update,
                                  game_shutdown_callback, false);
  gChecks(code == 0, "the program did not end normally");
  gChecks(gPaused, "the pause screen never opened");
  gChecks(gBackToMenu, "the main menu did not come back");
  gChecks(gNoticeShown == c.notice, gCase->notice ? "the notice was not shown" : "a notice was shown");
  const std::string log = ReadRunLog();
  for (const char* line : c.logged)
    if (log.find(line) == std::string::npos) {
      std::fprintf(stderr, "not logged: %s\n", line);
      gChecks(false, "a line is missing from the log");
    }
  for (const char* text : c.not_logged)
    if (log.find(text) != std::string::npos) {
      std::fprintf(stderr, "logged: %s\n", text);
      gChecks(false, "the log holds a text it must not hold");
    }
  gChecks(log.find("PANIC") == std::string::npos, "the log holds a PANIC");
  gChecks.Exit();
}

TEST_P(BadContentRun, IsLoggedAndPlayGoesOnToPauseAndLeaving) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunCase(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, BadContentRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<bad_case>& info) { return std::string(info.param.name); });

}  // namespace
