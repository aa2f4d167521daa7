// Starts of the running game on a full disk, played by injected input on the offscreen device.
// A file of players damaged in the players' pages and met on a full disk: the start reads the
// players that still read and says that nothing is kept, and leaves the damaged file as it was;
// the next start with room recovers it, tells what was lost, and Play resumes the saved game. A
// first start on a disk with room for a journal only, and the start after it: each says that no
// players were saved here yet, and neither leaves a file of players behind.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/computerid.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "persist/profiles.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/full_disk.h"
#include "support/game_run.h"
#include "support/menu_notice.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"

using namespace QM50;

namespace {

using namespace game_run;

TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
TTutorialHintCloser gHint;
TCabinEntry gCabin(gHint);
TMenuNotice gNotice;

std::string ReadAll(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

std::string StorePath() { return ResolveFileName(str("user:prefsdb.dat"), false).c_str(); }

t5_board* Board() {
  win_game* w = story_route::game_window();
  return w ? w->board() : nullptr;
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

// The first start: a new player enters the cabin; a close request ends the program with the game
// saved whole.
void PlayDraw() {
  game_draw_callback();
  gHint.Step();
  switch (gSteps.Now()) {
    case 0:
      if (gCabin.Step(gSteps)) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = SDL_WINDOWEVENT_CLOSE;
        e.window.windowID = WindowId();
        SDL_PushEvent(&e);
        gSteps.Next();
      }
      return;
    default:
      if (gSteps.Over(300)) {
        gSteps.Fail("the program did not end after the close request");
        gSteps.Next();
      }
      return;
  }
}

void PlayRun() {
  use_fresh_data_folder();
  const int code = RunGameProgram("full-disk-start-test", game_init_callback, PlayDraw, Update);
  gChecks(code == 0, "the first start did not end normally");
  gChecks.Exit();
}

// Before the program's first open of the database (the computer identifier's): a second player
// "Bob" whose many values fill the last pages of the players' values, then random bytes over the
// last of those pages, then the disk full.
std::string gDamaged;
str DamageThenFillTheDisk() {
  {
    TPrefsDB db(true);
    const int bob = db.GetUserCount();
    db.SetString("name", "Bob", bob, false);
    for (int i = 0; i < 400; ++i) db.SetString(str::Format("note%d", i), str(std::string(60, 'b').c_str()), bob, false);
    gChecks(db.Commit(), "Bob was not written");
  }
  const std::string file = StorePath();
  int root = 0, size = 0;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                               "WHERE name = 'uservalues'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      root = sqlite3_column_int(st, 0);
      size = sqlite3_column_int(st, 1);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  std::string bytes = ReadAll(file);
  // The values' root is an interior page; its right-most child holds the values written last.
  const size_t at = size_t(root > 0 ? root - 1 : 0) * size_t(size);
  gChecks(root > 1 && size > 0 && at + 12 <= bytes.size() && uint8_t(bytes[at]) == 0x05,
          "the values do not fill several pages");
  if (gChecks.Fails() == 0) {
    const size_t page = size_t(uint8_t(bytes[at + 8])) << 24 | size_t(uint8_t(bytes[at + 9])) << 16 |
                        size_t(uint8_t(bytes[at + 10])) << 8 | size_t(uint8_t(bytes[at + 11]));
    uint32_t seed = 77;
    for (size_t i = (page - 1) * size_t(size); i < page * size_t(size) && i < bytes.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[i] = char(seed >> 16);
    }
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  gDamaged = bytes;
  full_disk::gFull = true;
  return MakeComputerId();
}

// The start on the full disk: the menu tells that nothing is kept; the players that read are
// there, the saved game with them; the damaged file stays as it was.
void FullDiskDraw() {
  game_draw_callback();
  if (gSteps.Now() != 0 || !gNotice.Step(gSteps)) return;
  profiles* store = game_profiles();
  gChecks(store && store->get_num_users() == 2, "the players that still read are not there");
  gChecks(store && std::string(store->get_user_name().c_str()) == "Courier", "the stored player does not play");
  gChecks(store && store->get_user_int("game_pers_saved_game", 0) == 1, "the saved game is not there");
  const std::string file = StorePath();
  gChecks(ReadAll(file) == gDamaged, "the damaged file is not in its place as it was");
  gChecks(!std::filesystem::exists(file + ".bak") && !std::filesystem::exists(file + "-journal"),
          "a file was left beside it");
  TPlatform::Instance()->Quit(0);
  gSteps.Next();
}

void FullDiskRun() {
  use_fresh_data_folder(false);
  full_disk::UseFullDiskLayer();
  TPlatform::SetComputerIdMaker(DamageThenFillTheDisk);
  const int code = RunGameProgram("full-disk-start-test", game_init_callback, FullDiskDraw, Update);
  gChecks(code == 0, "the start on the full disk did not end normally");
  gChecks(gNotice.Shown(), "no notice said that nothing is kept");
  gChecks(gNotice.Body() == "no_saving_unwritable_body",
          ("the notice does not say the players were read: " + gNotice.Body()).c_str());
  gChecks.Exit();
}

// The next start, with room: the damaged file is recovered, the loss of Bob's page is told, and
// Play resumes the saved game in the cabin.
std::string gResumedIn;
void RoomDraw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  switch (gSteps.Now()) {
    case 0:
      if (!gNotice.Step(gSteps)) return;
      if (profiles* store = game_profiles()) {
        gChecks(store->get_num_users() == 2, "the recovered players are not there");
        gChecks(std::string(store->get_user_name().c_str()) == "Courier", "the stored player does not play");
        gChecks(store->get_user_int("game_pers_saved_game", 0) == 1, "the saved game was not recovered");
      } else {
        gChecks(false, "no profile store");
      }
      gSteps.Next();
      return;
    case 1:  // Play resumes the game
      if (b && b->persistence().is_loaded() && b->get_current_scene() && !b->change_pending()) {
        gResumedIn = b->current_scene_name().c_str();
        TPlatform::Instance()->Quit(0);
        gSteps.Next();
        return;
      }
      if (!b && find_window("menu_window") && gSteps.Every(60)) Click(demo_points::kPlayX, demo_points::kPlayY);
      gSteps.Until(false, 6000, "the game did not resume");
      return;
    default:
      return;
  }
}

void RoomRun() {
  use_fresh_data_folder(false);
  const int code = RunGameProgram("full-disk-start-test", game_init_callback, RoomDraw, Update);
  gChecks(code == 0, "the start with room did not end normally");
  gChecks(gNotice.Shown() && gNotice.Body() == "lost_data_body",
          ("the notice does not say what was kept: " + gNotice.Body()).c_str());
  gChecks(gResumedIn == "airship1", ("the game resumed in \"" + gResumedIn + "\"").c_str());
  const std::string log = ReadRunLog();
  gChecks(log.find("saved players are gone") == std::string::npos, "the players were taken for gone");
  gChecks(log.find("; some were lost") != std::string::npos, "the recovery was not logged");
  gChecks.Exit();
}

TEST(FullDiskStartRun, ADamagedFileOnAFullDiskIsRecoveredByTheNextStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PlayRun(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FullDiskRun(), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(RoomRun(), ::testing::ExitedWithCode(0), "");
}

// A first start on a disk with room for a journal's first bytes and no page of the file.
str FillTheDisk() {
  full_disk::gRoom = 4096;
  return MakeComputerId();
}

void FirstStartDraw() {
  game_draw_callback();
  if (gSteps.Now() != 0 || !gNotice.Step(gSteps)) return;
  TPlatform::Instance()->Quit(0);
  gSteps.Next();
}

void FirstStartRun(bool empty) {
  use_fresh_data_folder(empty);
  full_disk::UseFullDiskLayer();
  TPlatform::SetComputerIdMaker(FillTheDisk);
  const int code = RunGameProgram("full-disk-start-test", game_init_callback, FirstStartDraw, Update);
  gChecks(code == 0, "the start did not end normally");
  gChecks(gNotice.Shown() && gNotice.Body() == "no_saving_first_start_body",
          ("the notice does not say that no players were saved here: " + gNotice.Body()).c_str());
  const std::string file = StorePath();
  gChecks(!std::filesystem::exists(file) && !std::filesystem::exists(file + "-journal"),
          "a file of players was left behind");
  gChecks(ReadRunLog().find("saved players are gone") == std::string::npos, "the players were taken for gone");
  gChecks.Exit();
}

TEST(FullDiskStartRun, AFirstStartOnAFullDiskSaysNoPlayersWereSavedHere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(FirstStartRun(true), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(FirstStartRun(false), ::testing::ExitedWithCode(0), "");
}

}  // namespace
