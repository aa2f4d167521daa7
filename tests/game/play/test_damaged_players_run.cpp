// A preferences database with a damaged page, met by the running game: the players that still
// read are kept (the stored player plays on, not a new "Courier"), and the menu tells the player
// once when anything was lost, in words that fit what was kept.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game_main.h"
#include "core/app/computerid.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/window/window.h"
#include "persist/profiles.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/menu_notice.h"
#include "support/run_steps.h"

using namespace QM50;

namespace {

using namespace game_run;
namespace fs = std::filesystem;

struct damage_case {
  const char* name;
  const char* where;  // the table or index whose pages are overwritten with random bytes; null:
                      // the file's first page
  int pages;          // how many pages from there
  const char* notice; // rows were lost: the menu says so, with this body; null: no notice
  int players;        // the players afterwards
  const char* current;  // the one playing: "Ada" kept, or the first player of a new start
};

std::ostream& operator<<(std::ostream& out, const damage_case& c) { return out << c.name; }

const damage_case kCases[] = {
    // The index of the values: every row still reads whole, nothing is lost or said.
    {"IndexPage", "sqlite_autoindex_uservalues_1", 1, nullptr, 2, "Ada"},
    // A page of the second player's values: those are lost, and the player is told.
    {"PageOfValues", "uservalues", 1, "lost_data_body", 2, "Ada"},
    // 8 KiB over the key check's table and its index: the key is known, every player's row
    // still deciphers with it, nothing of the players is lost.
    {"KeyCheckPages", "metaglobals", 2, nullptr, 2, "Ada"},
    // Nothing reads: the notice says that nothing was kept.
    {"FirstPage", nullptr, 1, "lost_data_all_body", 1, "Courier"},
};

const damage_case* gCase = nullptr;
TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
TMenuNotice gNotice;

std::string ReadAll(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The page a table or index starts on, and the file's page size; 0 when unknown.
int Pragma(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int value = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      value = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return value;
}

// Two players, "Ada" (current, the story begun) and "Bob" with many values, then one page of
// the file overwritten, before the game opens the database.
void PlantDamagedPlayers() {
  {
    TPrefsDB db(true);
    db.SetString("name", "Ada", 0, false);
    db.SetString("finished", "0", 0, false);
    db.SetString("curuser", "0", -1, false);
    db.SetString("name", "Bob", 1, false);
    db.SetString("finished", "0", 1, false);
    for (int i = 0; i < 400; ++i) db.SetString(str::Format("note%d", i), str(std::string(60, 'b').c_str()), 1, false);
    gChecks(db.Commit(), "the players were not written");
  }
  const std::string file = ResolveFileName(str("user:prefsdb.dat"), false).c_str();
  const int size = Pragma(file, "PRAGMA page_size");
  int page = gCase->where ? Pragma(file, std::string("SELECT rootpage FROM sqlite_master WHERE name = '") +
                                             gCase->where + "'")
                          : 1;
  std::string bytes = ReadAll(file);
  gChecks(size > 0 && (page > 1 || !gCase->where), "the page to damage was not found");
  if (gCase->where && std::string(gCase->where) == "uservalues" && size > 0 && page > 1) {
    // The values fill several pages under an interior root; its right-most child holds Bob's
    // last values.
    const size_t at = size_t(page - 1) * size_t(size);
    gChecks(at + 12 <= bytes.size() && uint8_t(bytes[at]) == 0x05, "the values do not fill several pages");
    page = (uint8_t(bytes[at + 8]) << 24) | (uint8_t(bytes[at + 9]) << 16) | (uint8_t(bytes[at + 10]) << 8) |
           uint8_t(bytes[at + 11]);
  }
  uint32_t seed = 77;
  const size_t at = size_t(page > 0 ? page - 1 : 0) * size_t(size);
  for (size_t i = 0; i < size_t(size) * size_t(gCase->pages) && at + i < bytes.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[at + i] = char(seed >> 16);
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// The damaged file is there before the program's first open of it (the computer identifier's).
str PlantThenMakeComputerId() {
  PlantDamagedPlayers();
  return MakeComputerId();
}

void Draw() {
  game_draw_callback();
  if (gSteps.Now() != 0 || !gNotice.Step(gSteps)) return;
  if (profiles* store = game_profiles()) {
    gChecks(store->get_num_users() == gCase->players, "the stored players that read are not there");
    gChecks(std::string(store->get_user_name().c_str()) == gCase->current, "the wrong player plays");
  } else {
    gChecks(false, "no profile store");
  }
  gSteps.Finish();
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

class DamagedPlayersRun : public ::testing::TestWithParam<damage_case> {};

void RunCase(const damage_case& c) {
  gCase = &c;
  use_fresh_data_folder();
  TPlatform::SetComputerIdMaker(PlantThenMakeComputerId);
  const int code = RunGameProgram("damaged-players-test", game_init_callback, Draw, Update);
  gChecks(code == 0, "the program did not end normally");
  gChecks(gNotice.Shown() == (c.notice != nullptr), c.notice ? "the loss was not told" : "a notice was shown");
  gChecks(!c.notice || gNotice.Body() == c.notice, "the notice does not say what was kept");
  const std::string log = ReadRunLog();
  gChecks(log.find("Preferences database moved aside to") != std::string::npos, "the damaged file was not moved aside");
  gChecks(log.find(c.notice ? "; some were lost" : "; none was lost") != std::string::npos,
          "the recovery was not logged");
  std::fprintf(stderr, "notice '%s', fails %d\n", gNotice.Body().c_str(), gChecks.Fails());
  gChecks.Exit();
}

TEST_P(DamagedPlayersRun, StoredPlayersThatStillReadPlayOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunCase(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedPlayersRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

}  // namespace
