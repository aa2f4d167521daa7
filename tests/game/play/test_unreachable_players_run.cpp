// Stored players this installation cannot reach, met by the running game: their installation is
// named otherwise, their installation row is gone, or the copy's assets/install.txt was deleted
// (the installation then gets the program folder's key). The menu says so, naming the cause,
// once: the next start says nothing more. The players stay in the file as they were.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game_main.h"
#include "core/app/computerid.h"
#include "core/app/platform.h"
#include "core/file/cipher.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "core/window/window.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/menu_notice.h"
#include "support/run_steps.h"

using namespace QM50;

namespace {

using namespace game_run;
namespace fs = std::filesystem;

struct unreachable_case {
  const char* name;
  const char* plant;    // SQL run on the stored players once written; %KEY% is install.txt's key
  bool no_install;      // the game runs from a copy of the content without install.txt
  const char* body;     // the notice's body
  const char* log;      // the cause, in the log
};

std::ostream& operator<<(std::ostream& out, const unreachable_case& c) { return out << c.name; }

const unreachable_case kCases[] = {
    {"OtherInstallation", "UPDATE install SET key = 'another-installation'", false, "unreachable_players_body",
     "their installation is named otherwise"},
    {"OrphanedPlayers", "UPDATE users SET install = 4242", false, "unreachable_players_body",
     "their installation is named otherwise"},
    // The players were saved by the named installation; its install.txt is gone.
    {"InstallFileDeleted", "UPDATE install SET key = '%KEY%'", true, "unreachable_players_no_install_body",
     "install.txt is missing, so this copy counts as a new installation"},
};

const unreachable_case* gCase = nullptr;
TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
TMenuNotice gNotice;

std::string ReadAll(const fs::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

fs::path DataFolder() { return fs::path(std::getenv("XDG_DATA_HOME")); }

// The rows a query of the stored file gives.
int CountRows(const char* sql) {
  const std::string file = ResolveFileName(str("user:prefsdb.dat"), false).c_str();
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
      for (rows = 0; sqlite3_step(st) == SQLITE_ROW;) ++rows;
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

// "Ada" (the current player, the story begun) written by the game's database, then her
// installation made one this start does not reach.
void PlantUnreachablePlayer() {
  {
    TPrefsDB db(true);
    db.SetString("name", "Ada", 0, false);
    db.SetString("finished", "0", 0, false);
    db.SetString("curuser", "0", -1, false);
    gChecks(db.Commit(), "the player was not written");
  }
  std::string plant = gCase->plant;
  if (const size_t at = plant.find("%KEY%"); at != std::string::npos) {
    std::string name = ReadAll(fs::path(KS_ASSETS_DIR) / "install.txt");
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    TCipher cipher(TSettings::Get("encryptionkey", ""));
    plant.replace(at, 5, cipher.EncryptString(str(name.c_str())).c_str());
  }
  const std::string file = ResolveFileName(str("user:prefsdb.dat"), false).c_str();
  sqlite3* db = nullptr;
  gChecks(sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, plant.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK && sqlite3_changes(db) == 1,
          "the player was not moved out of reach");
  sqlite3_close(db);
}

// The player is there before the program's first open of the database (the computer
// identifier's).
str PlantThenMakeComputerId() {
  PlantUnreachablePlayer();
  return MakeComputerId();
}

void Draw() {
  game_draw_callback();
  if (gSteps.Now() != 0 || !gNotice.Step(gSteps)) return;
  gSteps.Finish();
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

// A folder whose assets/ holds the demo's content but install.txt, as a copy whose
// install.txt was deleted.
fs::path ContentWithoutInstallFile() {
  const fs::path folder = DataFolder() / "copy";
  std::error_code ec;
  fs::create_directories(folder / "assets", ec);
  for (const auto& entry : fs::directory_iterator(KS_ASSETS_DIR))
    if (entry.path().filename() != "install.txt")
      fs::create_symlink(entry.path(), folder / "assets" / entry.path().filename(), ec);
  return folder;
}

// One start of the game; the first plants the player out of reach.
void RunStart(const unreachable_case& c, bool first) {
  gCase = &c;
  use_fresh_data_folder(first);
  if (first) TPlatform::SetComputerIdMaker(PlantThenMakeComputerId);
  const fs::path folder = c.no_install ? ContentWithoutInstallFile() : fs::path(KS_SOURCE_DIR);
  const int code = RunGameProgram("unreachable-players-test", game_init_callback, Draw, Update, false, folder.c_str());
  gChecks(code == 0, "the program did not end normally");
  gChecks(gNotice.Shown() == first, first ? "the unreachable players were not told" : "the notice came again");
  gChecks(!first || gNotice.Body() == c.body, "the notice does not name the cause");
  gChecks(!first || ReadRunLog().find(c.log) != std::string::npos, "the log does not name the cause");
  // The players out of reach stay as they were (beside the new first player of this start).
  gChecks(CountRows("SELECT id FROM users") == 2, "the stored player is not kept beside the new one");
  std::fprintf(stderr, "notice '%s', fails %d\n", gNotice.Body().c_str(), gChecks.Fails());
  gChecks.Exit();
}

class UnreachablePlayersRun : public ::testing::TestWithParam<unreachable_case> {};

TEST_P(UnreachablePlayersRun, TheMenuSaysSoOnceNamingTheCause) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunStart(GetParam(), true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RunStart(GetParam(), false), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreachablePlayersRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<unreachable_case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
