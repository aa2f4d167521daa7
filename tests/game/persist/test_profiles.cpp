// Players and their options on a real preferences database in a throw-away user folder.

#include <gtest/gtest.h>
#include <lua.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/file/prefsdb.h"
#include "core/sound/soundmanager.h"
#include "host/dsound/mixer.h"
#include "core/base/clock.h"
#include "persist/pers_files.h"
#include "persist/score_system.h"
#include "persist/t5_profiles.h"
#include "support/full_disk.h"
#include "support/pers_fixture.h"

namespace {

namespace fs = std::filesystem;
using QM50::str;

class Profiles : public PersTest {
 protected:
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < store->get_num_users(); ++i)
      names.push_back(store->database()->GetString("name", str(), i).c_str());
    return names;
  }
};

class GameProfiles : public Profiles {
 protected:
  GameProfiles() {
    make_store = [] {
      std::unique_ptr<profiles> s = std::make_unique<t5_profiles>();
      return s;
    };
  }
};

// The store starts with player 0 "Bob", selected.
TEST_F(Profiles, PlayersAreAddedSelectedRenamedAndDeletedAndKept) {
  struct Case {
    const char* what;
    std::function<void(profiles&)> run;
    std::vector<std::string> names;
    int current;
  };
  const std::vector<Case> cases = {
      {"add appends and selects", [](profiles& p) { p.add_user("Al"); }, {"Bob", "Al"}, 1},
      {"select another", [](profiles& p) { p.add_user("Al"); EXPECT_TRUE(p.select_user(0)); }, {"Bob", "Al"}, 0},
      {"select none", [](profiles& p) { EXPECT_TRUE(p.select_user(-1)); }, {"Bob"}, -1},
      {"select past the end changes nothing",
       [](profiles& p) { EXPECT_FALSE(p.select_user(1)); EXPECT_FALSE(p.select_user(-2)); }, {"Bob"}, 0},
      {"rename", [](profiles& p) { p.rename_user(0, "Rob"); }, {"Rob"}, 0},
      {"rename out of range", [](profiles& p) { p.rename_user(3, "Rob"); }, {"Bob"}, 0},
      {"delete selects the one before",
       [](profiles& p) { p.add_user("Al"); p.add_user("Cy"); p.delete_user(2); }, {"Bob", "Al"}, 1},
      {"delete of the first selects the last",
       [](profiles& p) { p.add_user("Al"); p.add_user("Cy"); p.delete_user(0); }, {"Al", "Cy"}, 1},
      {"delete out of range", [](profiles& p) { p.delete_user(1); p.delete_user(-1); }, {"Bob"}, 0},
      {"delete of the last player selects none", [](profiles& p) { p.delete_user(0); }, {}, -1},
      {"no ghost after the last player went",
       [](profiles& p) {
         p.delete_user(0);
         p.set_user_int("finished", 1);
         p.set_user_str("ks_context", "x");
         p.save();
       },
       {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CloseStore();
    fs::remove_all(root / "user");
    fs::create_directories(root / "user");
    OpenStore();
    store->database()->SetString("name", "Bob", 0, true);
    ASSERT_TRUE(store->select_user(0));

    c.run(*store);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(store->get_current_user(), c.current);
    // Everything above was committed: a kill now keeps it.
    CrashAndRestart();
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(store->get_current_user(), c.current);
    EXPECT_EQ(store->get_user_name().c_str(),
              c.current >= 0 ? c.names[size_t(c.current)] : std::string());
  }
}

// A stored current-player index that names no player selects the first player, with a log
// line; with no player at all none is selected, and writing values makes no empty players.
TEST_F(Profiles, StoredPlayerThatDoesNotExistSelectsTheFirstPlayer) {
  const struct {
    const char* stored;  // null: the entry is missing
    int players;
    int selected;
    bool logged;
  } cases[] = {
      {"0", 2, 0, false},          {"1", 2, 1, false},   {"7", 2, 0, true},
      {"-5", 2, 0, true},          {"-1", 2, -1, false},   {"99999999999999", 2, 0, true},
      {"2147483647", 2, 0, true},  {"x", 2, 0, false},   {nullptr, 2, 0, true},
      {"4", 0, -1, true},          {"-1", 0, -1, false}, {nullptr, 0, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : "(missing)") + " of " + std::to_string(c.players));
    CloseStore();
    fs::remove_all(root / "user");
    fs::create_directories(root / "user");
    OpenStore();
    for (int i = 0; i < c.players; ++i) store->database()->SetString("name", i == 0 ? "Bob" : "Al", i, true);
    if (c.stored) store->database()->SetString("curuser", c.stored, -1, true);
    CloseStore();
    const size_t logged_before = Log().size();
    OpenStore();
    EXPECT_EQ(store->get_current_user(), c.selected);
    EXPECT_EQ(Log().find("profiles: the stored current player", logged_before) != std::string::npos, c.logged);
    store->set_user_int("finished", 1);
    store->save();
    EXPECT_EQ(store->get_num_users(), c.players) << "no empty players up to the stored index";
    CloseStore();
    OpenStore();
    EXPECT_EQ(store->get_current_user(), c.selected) << "the choice is kept";
  }
}

// A name read from storage is cut to the length a typed name may have, with one log line.
TEST_F(Profiles, StoredNamesAreBoundedAsTypedNames) {
  const std::string long_name = std::string(size_t(profiles::kMaxNameLength) + 1000, 'n');
  const std::string accented = std::string(size_t(profiles::kMaxNameLength), 'a') + "\xC3\xA9\xC3\xA9";
  const struct {
    std::string stored;
    std::string read;
  } cases[] = {
      {"Bob", "Bob"},
      {long_name, long_name.substr(0, size_t(profiles::kMaxNameLength))},
      {accented, accented.substr(0, size_t(profiles::kMaxNameLength))},
      {std::string(size_t(profiles::kMaxNameLength), 'z'), std::string(size_t(profiles::kMaxNameLength), 'z')},
  };
  for (const auto& c : cases) {
    store->set_user_str("name", str(c.stored.c_str(), int(c.stored.size())));
    store->save();
    CloseStore();
    OpenStore();
    EXPECT_EQ(std::string(store->get_user_name().c_str()), c.read);
    profile_options options;
    store->load_options(options);
    EXPECT_EQ(std::string(options.user_name.c_str()), c.read);
  }
  EXPECT_NE(Log().find("it is cut to 256"), std::string::npos);
}

// Without the key setting the database is not read: the session keeps values in memory, the
// player is told once, and the file stays as it was.
TEST_F(Profiles, ASessionThatCannotSaveTellsThePlayerOnce) {
  EXPECT_FALSE(store->is_saving_off());
  EXPECT_FALSE(store->take_no_saving_notice());
  CloseStore();
  const std::string before = Get("user/prefsdb.dat");
  ASSERT_FALSE(before.empty());
  QM50::TSettings::Set("encryptionkey", "");
  OpenStore();
  EXPECT_TRUE(store->is_saving_off());
  EXPECT_STREQ(store->no_saving_body(), "no_saving_body");
  EXPECT_TRUE(store->take_no_saving_notice());
  EXPECT_FALSE(store->take_no_saving_notice()) << "once per session";
  store->add_user("Cy");
  store->save();
  CloseStore();
  EXPECT_EQ(Get("user/prefsdb.dat"), before) << "the file is left untouched";
  QM50::TSettings::Set("encryptionkey", "cGVycy10ZXN0");
  OpenStore();
  EXPECT_EQ(store->get_num_users(), 1);
  EXPECT_FALSE(store->take_no_saving_notice());
}

// A data folder that takes no write at start (a full disk, a read-only folder, a file another
// program holds locked): what can be read is read, the session saves nothing and the player is
// told once, in words that say what is true: players read but nothing kept (because another copy
// of the game holds them, when it reads them in a transaction of its own), players not read
// because another copy holds the file (even one creating it at the same first start), or, at a
// first start with no file of players yet, that none was saved there. A first start opens the
// database twice (the computer identifier's open comes first) and a player may start again:
// every such start still finds no file, not an empty one left by the start before.
TEST_F(Profiles, ADatabaseThatRefusesWritesAtStartTellsThePlayer) {
  full_disk::UseFullDiskLayer();
  enum refusal { kFull, kNearlyFull, kReadOnly, kLocked, kHeld, kCreating };
  const struct {
    const char* name;
    refusal how;
    bool first_start;  // no database file yet
    int players_read;
    const char* body;
  } cases[] = {
      {"a full disk", kFull, false, 1, "no_saving_unwritable_body"},
      {"a read-only folder", kReadOnly, false, 1, "no_saving_unwritable_body"},
      {"locked by another program", kLocked, false, 0, "no_saving_locked_unread_body"},
      {"created at once by another copy", kCreating, true, 0, "no_saving_locked_unread_body"},
      {"held by another copy of the game", kHeld, false, 1, "no_saving_locked_body"},
      {"a full disk at a first start", kFull, true, 0, "no_saving_first_start_body"},
      // Room for a journal's first bytes, none for a page of the file.
      {"a nearly full disk at a first start", kNearlyFull, true, 0, "no_saving_first_start_body"},
      {"a read-only folder at a first start", kReadOnly, true, 0, "no_saving_first_start_body"},
  };
  const fs::path file = root / "user/prefsdb.dat";
  const fs::path kept = root / "kept-prefsdb.dat";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CloseStore();
    if (c.first_start) fs::rename(file, kept);
    sqlite3* other = nullptr;
    if (c.how == kLocked || c.how == kHeld || c.how == kCreating) {
      // The other copy's first start: its new file stays empty until its layout is committed.
      const char* hold = c.how == kLocked  ? "BEGIN EXCLUSIVE"
                         : c.how == kHeld ? "BEGIN; SELECT count(*) FROM sqlite_master;"
                                          : "BEGIN; CREATE TABLE other_copy(x);";
      ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(other, hold, nullptr, nullptr, nullptr), SQLITE_OK);
    }
    for (int start = 0; start < (c.first_start ? 3 : 1); ++start) {
      full_disk::gFull = c.how == kFull;
      full_disk::gRoom = c.how == kNearlyFull ? 4096 : -1;
      full_disk::gNoNewFiles = c.how == kReadOnly;
      // The computer identifier's open.
      if (c.first_start) QM50::TPrefsDB(true).SetString("computerid", "x", -1, true);
      OpenStore();
      EXPECT_TRUE(store->is_saving_off());
      EXPECT_EQ(store->get_num_users(), c.players_read) << "what can be read is read";
      EXPECT_STREQ(store->no_saving_body(), c.body) << "start " << start;
      EXPECT_TRUE(store->take_no_saving_notice());
      EXPECT_FALSE(store->take_no_saving_notice());
      CloseStore();
      full_disk::gFull = false;
      full_disk::gRoom = -1;
      full_disk::gNoNewFiles = false;
      if (c.how == kCreating) {
        EXPECT_TRUE(fs::exists(file)) << "the other copy's new file is left to it";
      } else if (c.first_start) {
        EXPECT_FALSE(fs::exists(file)) << "no empty file is left to be taken for lost players";
        EXPECT_FALSE(fs::exists(file.string() + "-journal"));
      }
    }
    if (other) {
      sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(other);
    }
    if (c.how == kCreating) {
      EXPECT_EQ(Log().find("is empty: the saved players are gone"), std::string::npos);
      fs::remove(file);
    }
    if (c.first_start) fs::rename(kept, file);
    OpenStore();
    EXPECT_FALSE(store->is_saving_off());
    EXPECT_EQ(store->get_num_users(), 1) << "the old save was kept";
  }
  EXPECT_NE(Log().find("the preferences database cannot be written"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("saved players are gone"), std::string::npos) << Log();
}

// A damaged file of players met on a full disk: the players that still read play on for the
// session, and the player is told that they were read but nothing is kept; the file stays as it
// was, and the next start with room recovers it.
TEST_F(Profiles, ADamagedFileOnAFullDiskIsReadAndKeptForTheNextStart) {
  full_disk::UseFullDiskLayer();
  const fs::path file = root / "user/prefsdb.dat";
  CloseStore();
  auto read_all = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Random bytes over the pages of the key check's table and its index: the players' rows
  // still read.
  int page = 0, size = 0;
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                               "WHERE name = 'metaglobals'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      page = sqlite3_column_int(st, 0);
      size = sqlite3_column_int(st, 1);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  ASSERT_GT(page, 1);
  std::string damaged = read_all(file);
  uint32_t seed = 99;
  for (size_t i = size_t(page - 1) * size_t(size); i < size_t(page + 1) * size_t(size) && i < damaged.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    damaged[i] = char(seed >> 16);
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(damaged.data(), std::streamsize(damaged.size()));
  full_disk::gFull = true;
  OpenStore();
  EXPECT_TRUE(store->is_saving_off());
  EXPECT_EQ(Names(), std::vector<std::string>{"Bob"});
  EXPECT_STREQ(store->no_saving_body(), "no_saving_unwritable_body");
  CloseStore();
  full_disk::gFull = false;
  EXPECT_TRUE(read_all(file) == damaged) << "the damaged file stays in its place";
  OpenStore();
  EXPECT_FALSE(store->is_saving_off());
  EXPECT_EQ(Names(), std::vector<std::string>{"Bob"});
  EXPECT_TRUE(read_all(file.string() + ".bak") == damaged) << "the damaged file is kept aside";
}

TEST_F(Profiles, NameCheckReadsEachPlayerAndChangesNothing) {
  store->add_user("Al");
  ASSERT_TRUE(store->select_user(0));
  store->set_user_int("pending", 5);  // not committed
  const struct {
    const char* name;
    bool used;
  } cases[] = {{"Bob", true}, {"Al", true}, {"bob", false}, {"AL", false}, {"Bo", false}, {"", false}, {"Bob ", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(store->is_name_in_use(c.name), c.used) << c.name;
    EXPECT_EQ(store->get_current_user(), 0) << c.name;
  }
  // The check committed nothing: the pending value is lost with a kill.
  CrashAndRestart();
  EXPECT_EQ(store->get_current_user(), 0);
  EXPECT_EQ(store->get_user_int("pending", -1), -1);
}

TEST_F(Profiles, OptionsAbsentTakeTheDefaults) {
  store->add_user("Al");
  store->database()->SetString("name", "", 1, true);
  profile_options o;
  store->load_options(o);
  EXPECT_TRUE(o.fullscreen);
  EXPECT_FLOAT_EQ(o.sfx_level, 0.8f);
  EXPECT_FLOAT_EQ(o.voice_level, 0.95f);
  EXPECT_FLOAT_EQ(o.music_level, 0.8f);
  EXPECT_FALSE(o.mute);
  EXPECT_TRUE(o.custom_cursor);
  EXPECT_EQ(std::string(o.user_name.c_str()), "");
  ASSERT_TRUE(store->select_user(-1));
  store->load_options(o);
  EXPECT_EQ(std::string(o.user_name.c_str()), "Player");
}

TEST_F(Profiles, OptionsAreKeptPerPlayerAcrossARestart) {
  struct Case {
    profile_options o;
    int sfx, voice, music;  // stored thousandths
  };
  std::vector<Case> cases;
  auto add = [&](bool fs, float s, float v, float m, bool mute, bool cursor, int si, int vi, int mi) {
    profile_options o;
    o.fullscreen = fs, o.sfx_level = s, o.voice_level = v, o.music_level = m, o.mute = mute, o.custom_cursor = cursor;
    cases.push_back({o, si, vi, mi});
  };
  add(false, 0.95f, 0.95f, 0.95f, false, true, 950, 950, 950);
  add(true, 0.8f, 0.001f, 0.999f, true, false, 800, 1, 999);
  add(false, 0.0f, 1.0f, 0.5f, false, false, 0, 1000, 500);
  add(true, 0.3f, 0.7f, 0.29f, true, true, 300, 700, 290);
  add(false, 1.7f, -0.2f, 0.0004f, false, true, 1000, 0, 0);  // out of range: clamped
  // One player per case, each with its own options.
  for (size_t i = 0; i < cases.size(); ++i) {
    if (i > 0) store->add_user(("P" + std::to_string(i)).c_str());
    cases[i].o.user_name = store->get_user_name();
    store->save_options(cases[i].o);
  }
  CrashAndRestart();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(store->select_user(int(i)));
    EXPECT_EQ(store->get_user_int("sfxlevel", -1), cases[i].sfx);
    EXPECT_EQ(store->get_user_int("voicelevel", -1), cases[i].voice);
    EXPECT_EQ(store->get_user_int("musiclevel", -1), cases[i].music);
    profile_options got;
    store->load_options(got);
    EXPECT_EQ(got.fullscreen, cases[i].o.fullscreen);
    EXPECT_EQ(got.mute, cases[i].o.mute);
    EXPECT_EQ(got.custom_cursor, cases[i].o.custom_cursor);
    EXPECT_EQ(got.sfx_level, float(cases[i].sfx) / 1000.0f);
    EXPECT_EQ(got.voice_level, float(cases[i].voice) / 1000.0f);
    EXPECT_EQ(got.music_level, float(cases[i].music) / 1000.0f);
    EXPECT_EQ(got.user_name, cases[i].o.user_name);
  }
}

TEST_F(Profiles, EveryLevelInThousandthsReadsBackAsItself) {
  // Each save carries three levels; a level read back and saved again stores the same number.
  profile_options o;
  int drifted = 0;
  for (int k = 0; k <= 1000; k += 3) {
    const int want[3] = {k, std::min(k + 1, 1000), std::min(k + 2, 1000)};
    o.sfx_level = float(want[0]) / 1000.0f;
    o.voice_level = float(want[1]) / 1000.0f;
    o.music_level = float(want[2]) / 1000.0f;
    store->save_options(o);
    profile_options back;
    store->load_options(back);
    const int stored[3] = {store->get_user_int("sfxlevel", -1), store->get_user_int("voicelevel", -1),
                           store->get_user_int("musiclevel", -1)};
    const float levels[3] = {back.sfx_level, back.voice_level, back.music_level};
    for (int i = 0; i < 3; ++i)
      if (stored[i] != want[i] || levels[i] != float(want[i]) / 1000.0f) ++drifted;
  }
  EXPECT_EQ(drifted, 0);
  o.voice_level = 0.95f;
  store->save_options(o);
  store->save_options(o);
  CrashAndRestart();
  profile_options back;
  store->load_options(back);
  EXPECT_EQ(back.voice_level, 0.95f);
  EXPECT_EQ(store->get_user_int("voicelevel", -1), 950);
}

TEST_F(Profiles, OptionsSetTheSoundManagersVolumes) {
  host::SetSoundOutputMode(host::SoundOutputMode::Manual);
  {
    QM50::TSoundManager sound;
    ASSERT_EQ(QM50::TSoundManager::Instance(), &sound);
    const struct {
      float sfx, voice, music;
      bool mute;
    } cases[] = {{0.8f, 0.95f, 0.8f, false}, {0.25f, 0.5f, 1.0f, false}, {0.8f, 0.95f, 0.8f, true}, {0.0f, 0.0f, 0.0f, false}};
    for (const auto& c : cases) {
      profile_options o;
      o.sfx_level = c.sfx, o.voice_level = c.voice, o.music_level = c.music, o.mute = c.mute;
      // Kept and read back, then applied as the game does.
      store->save_options(o);
      CrashAndRestart();
      profile_options loaded;
      store->load_options(loaded);
      store->apply_options(loaded);
      const float m = c.mute ? 0.0f : 1.0f;
      EXPECT_FLOAT_EQ(sound.GetVolume(-1), m);
      EXPECT_FLOAT_EQ(sound.GetVolume(0), c.mute ? 0.0f : c.sfx);
      EXPECT_FLOAT_EQ(sound.GetVolume(1), c.mute ? 0.0f : c.music);
      EXPECT_FLOAT_EQ(sound.GetVolume(2), c.mute ? 0.0f : c.voice);
      // Unmuting later brings the levels back: the groups hold 0 while muted.
      if (c.mute) {
        loaded.mute = false;
        store->apply_options(loaded);
        EXPECT_FLOAT_EQ(sound.GetVolume(0), c.sfx);
      }
    }
  }
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
}

TEST_F(GameProfiles, NewPlayerStartsTheGameAfresh) {
  store->set_user_int("finished", 1);
  store->add_user("Al");
  const struct {
    const char* key;
    int value;
  } ints[] = {{"finished", 0}, {"tutorial_on", 1}, {"time_played", 0}, {"diary_active", 0}, {"tirel_pieces", 0},
              {"puzzle_skips", 0}, {"help_tips", 0}, {"difficulty_chosen", 0}};
  CrashAndRestart();
  ASSERT_EQ(store->get_user_name(), str("Al"));
  for (const auto& c : ints) EXPECT_EQ(store->get_user_int(c.key, -7), c.value) << c.key;
  for (const char* key : {"chapters", "current_chapter", "areas", "current_area", "annotations", "addons", "ks_context"})
    EXPECT_EQ(store->get_user_str(key, "absent"), str()) << key;
  ASSERT_TRUE(store->select_user(0));
  EXPECT_EQ(store->get_user_int("finished", -7), 1) << "the other player keeps its values";
}

// The seconds played: the stored ones and the whole seconds on the game clock not stored yet,
// which the end of a session adds to the stored ones.
TEST_F(GameProfiles, TimePlayedCountsTheGameClockNotStoredYet) {
  auto* game = dynamic_cast<t5_profiles*>(store.get());
  ASSERT_NE(game, nullptr);
  store->set_user_int("time_played", 100);
  EXPECT_EQ(game->get_time_played(), 100) << "no score system: the stored seconds";
  score_system scores;
  set_game_scores(&scores);
  scores.game_clock()->SetTime(2999);
  EXPECT_EQ(game->get_time_played(), 102);
  // Closing the game window stores them.
  game->add_session_time();
  EXPECT_EQ(store->get_user_int("time_played", 0), 102);
  store->set_user_int("time_played", 2147483647);
  EXPECT_EQ(game->get_time_played(), 2147483647) << "no overflow past the largest count";
  set_game_scores(nullptr);
}

// The volumes for the Flash host: three string-table rows of the cubed effective levels in
// percent, written to "user:flashvolume.xml".
TEST_F(GameProfiles, TheFlashVolumeFileHoldsTheCubedLevels) {
  profile_options o;
  o.music_level = 0.5f;
  o.sfx_level = 1.0f;
  o.voice_level = 0.9f;
  ASSERT_TRUE(store->write_flash_volume_file(o));
  const auto row = [](const char* label, int value) {
    return std::string("<Row>\n<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">") + label +
           "</Data></Cell>\n<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">" + std::to_string(value) +
           "</Data></Cell>\n</Row>\n";
  };
  EXPECT_EQ(Get("user/flashvolume.xml"), row("FLASH_musicvolume", 12) + row("FLASH_sfxvolume", 100) + row("FLASH_voxvolume", 72));
  o.mute = true;
  ASSERT_TRUE(store->write_flash_volume_file(o));
  EXPECT_EQ(Get("user/flashvolume.xml"), row("FLASH_musicvolume", 0) + row("FLASH_sfxvolume", 0) + row("FLASH_voxvolume", 0))
      << "muted: the effective levels are 0";
  // A link put at the file's name is not written through: the write fails with a log line and
  // the link's target keeps its bytes.
  Put("victim.txt", "keep");
  fs::remove(root / "user/flashvolume.xml");
  fs::create_symlink(root / "victim.txt", root / "user/flashvolume.xml");
  EXPECT_FALSE(store->write_flash_volume_file(o));
  EXPECT_EQ(Get("victim.txt"), "keep");
  EXPECT_NE(Log().find("flashvolume.xml is a link; it is not written"), std::string::npos) << Log();
  EXPECT_NE(Log().find("profiles: user:flashvolume.xml cannot be written"), std::string::npos);
}

// The options record's flags, read by scripts as they are at the call.
TEST(OptionsFlags, ScriptsReadTheRecordsMuteAndPointerChoiceLive) {
  lua_State* L = luaL_newstate();
  profiles_lua_register_flags(L);
  profile_options& o = *game_options();
  const profile_options kept = o;
  const auto ask = [L](const char* script) {
    EXPECT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    const bool answer = lua_toboolean(L, -1) != 0;
    lua_settop(L, 0);
    return answer;
  };
  for (const bool on : {true, false}) {
    o.mute = on;
    o.custom_cursor = !on;
    EXPECT_EQ(ask("return is_muted()"), on);
    EXPECT_EQ(ask("return is_custom_cursor()"), !on);
  }
  o = kept;
  lua_close(L);
}

TEST_F(GameProfiles, SaveSetsFollowThePlayer) {
  const std::string bob = pers_encode_user_name("Bob").c_str();
  const std::string rob = pers_encode_user_name("Rob").c_str();
  const std::string al = pers_encode_user_name("Al").c_str();
  store->add_user("Al");
  Put("user/" + bob + "_game_spec_plain.lua", "bob spec");
  Put("user/" + al + "_game_spec_plain.lua", "al spec");
  QM50::FileIndexBuild();
  QM50::FileIndexMountFolder(Path("assets"), QM50::str());

  store->rename_user(0, "Rob");
  EXPECT_EQ(Get("user/" + rob + "_game_spec_plain.lua"), "bob spec");
  EXPECT_FALSE(fs::exists(root / "user" / (bob + "_game_spec_plain.lua")));
  store->delete_user(1);
  EXPECT_FALSE(fs::exists(root / "user" / (al + "_game_spec_plain.lua")));
  EXPECT_EQ(Get("user/" + rob + "_game_spec_plain.lua"), "bob spec") << "the other player's set stays";
  EXPECT_EQ(store->get_user_name(), str("Rob"));
}

TEST_F(GameProfiles, LuaFunctionsReachTheCurrentPlayer) {
  store->add_user("Al");
  Run("function LuaErrorMessage(m) lua_error_text = m end");
  Run("n = get_num_users()\n"
      "bob, al, lower = tostring(is_name_in_use('Bob')), tostring(is_name_in_use('Al')), tostring(is_name_in_use('al'))\n"
      "set_user_int('help_tips', 3) set_user_str('ks_context', 'deck')\n"
      "tips, ctx, missing = get_user_int('help_tips', 9), get_user_str('ks_context', ''), get_user_str('nope', 'dflt')\n"
      "skip_tutorial()\n"
      "voice, full = tostring(is_voiceover_active()), tostring(is_full_screen())\n"
      "no_args = get_user_int()\n");
  EXPECT_EQ(Global("lua_error_text"), "");
  EXPECT_EQ(Number("n"), 2);
  EXPECT_EQ(Global("bob"), "true");
  EXPECT_EQ(Global("al"), "true");
  EXPECT_EQ(Global("lower"), "false");
  EXPECT_EQ(Number("tips"), 3);
  EXPECT_EQ(Global("ctx"), "deck");
  EXPECT_EQ(Global("missing"), "dflt");
  EXPECT_EQ(Global("voice"), "true");
  EXPECT_EQ(Global("full"), "false");
  EXPECT_EQ(Number("no_args"), 0);
  // Script writes are committed at once.
  CrashAndRestart();
  EXPECT_EQ(store->get_user_int("help_tips", -1), 3);
  EXPECT_EQ(store->get_user_str("ks_context", ""), str("deck"));
  EXPECT_EQ(store->get_user_int("tutorial_on", -1), 0);
  // The store's functions go with it.
  CloseStore();
  Run("gone = tostring(get_num_users == nil and skip_tutorial == nil and get_user_str == nil)");
  EXPECT_EQ(Global("gone"), "true");
  OpenStore();
}

}  // namespace
