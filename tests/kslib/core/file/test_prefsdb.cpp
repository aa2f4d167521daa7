#include "core/file/prefsdb.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/cipher.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"

using namespace QM50;
namespace fs = std::filesystem;

namespace {

using full_disk::UseFullDiskLayer;
bool& gDiskFull = full_disk::gFull;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Runs each test with its own user folder and working folder, and the game's settings.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(mFolder.path().empty());
    mRoot = mFolder.path();
    mOldCwd = fs::current_path();
    fs::current_path(mRoot);
    fs::create_directories("assets");
    fs::create_directories("user");
    FileIndexClear();
    SetFileRoots(str((mRoot / "user").c_str()), str(), str());
    TSettings::Set("encryptionkey", "Zm9vYmFyYmF6");
    TSettings::Set("installkey", "C:\\GAMES\\DEMO");
  }
  void TearDown() override {
    TSettings::Set("encryptionkey", "");
    TSettings::Set("installkey", "");
    FileIndexClear();
    fs::current_path(mOldCwd);
  }
  fs::path DbPath() const { return mRoot / "user" / "prefsdb.dat"; }
  std::unique_ptr<TPrefsDB> Open(bool writable = true) { return std::make_unique<TPrefsDB>(writable); }

  // A read of the stored file by a second connection (sees committed data only).
  std::vector<std::string> Query(const char* sql) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        const char* p = static_cast<const char*>(sqlite3_column_blob(st, 0));
        rows.emplace_back(p ? p : "", size_t(sqlite3_column_bytes(st, 0)));
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
  }

  // "Ada" (the current player) and "Bob", whose 399 values "v0"... fill several pages, and the
  // global "volume".
  void WriteTwoPlayers() {
    auto db = Open();
    db->SetString("name", "Ada", 0, false);
    db->SetString("volume", "0.5", -1, false);
    db->SetInt("curuser", 0, -1, false);
    db->SetString("name", "Bob", 1, false);
    for (int i = 0; i < 399; ++i) db->SetString(str::Format("v%d", i), str(std::string(60, 'b').c_str()), 1, false);
    ASSERT_TRUE(db->Commit());
  }
  // Bob's values that read ("name" among them).
  int BobsValues(TPrefsDB& db) {
    int read = db.GetString("name", "", 1) == "Bob" ? 1 : 0;
    for (int i = 0; i < 399; ++i) read += db.GetString(str::Format("v%d", i), "", 1).NotEmpty() ? 1 : 0;
    return read;
  }
  // The file's page size, and the root page of a table or an index (0 when there is none).
  int PageSize() { return std::stoi(Query("SELECT CAST(page_size AS TEXT) FROM pragma_page_size")[0]); }
  int RootPage(const char* name) {
    const std::vector<std::string> rows = Query(
        (std::string("SELECT CAST(rootpage AS TEXT) FROM sqlite_master WHERE name = '") + name + "'").c_str());
    return rows.empty() ? 0 : std::stoi(rows[0]);
  }
  // A page of rows of the values of a file whose values fill more than one page: the root is an
  // interior page, whose right-most child (child -1) holds the last values written, and whose
  // other children hold values written before. *rows: the rows on that page. 0 when not so.
  int ValuesPage(int child, int* rows) {
    const int size = PageSize();
    const int root = RootPage("uservalues");
    const std::string bytes = ReadAll(DbPath());
    auto byte = [&bytes](size_t at) { return at < bytes.size() ? uint32_t(uint8_t(bytes[at])) : 0u; };
    auto word = [&byte](size_t at) { return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3); };
    const size_t at = size_t(root - 1) * size_t(size);
    EXPECT_EQ(byte(at), 0x05u) << "the values fill more than one page";
    const int children = int(byte(at + 3) << 8 | byte(at + 4)) + 1;
    EXPECT_GT(children, child + 1) << "too few pages of values";
    if (root < 1 || byte(at) != 0x05u || children <= child + 1) return 0;
    // A child other than the right-most: the page number that begins its cell.
    const int page = int(child < 0 ? word(at + 8)
                                   : word(at + (byte(at + 12 + 2 * size_t(child)) << 8 | byte(at + 13 + 2 * size_t(child)))));
    const size_t leaf = size_t(page - 1) * size_t(size);
    EXPECT_EQ(byte(leaf), 0x0Du) << "a page of rows";
    *rows = int(byte(leaf + 3) << 8 | byte(leaf + 4));
    return page;
  }
  // Random bytes (a fixed seed) over pages of the file (1-based).
  void Damage(int page, int size, int pages) {
    std::string bytes = ReadAll(DbPath());
    uint32_t seed = 12345;
    const size_t at = size_t(page - 1) * size_t(size);
    for (size_t i = 0; i < size_t(size) * size_t(pages) && at + i < bytes.size(); ++i) {
      seed = seed * 1103515245u + 12345u;
      bytes[at + i] = char(seed >> 16);
    }
    WriteAll(DbPath(), bytes);
  }

  TempFolder mFolder{"ks_prefs_"};
  fs::path mRoot, mOldCwd;
};

}  // namespace

TEST_F(PrefsTest, FreshFileAndValuesSurviveReopening) {
  {
    auto db = Open();
    EXPECT_EQ(db->GetUserCount(), 0);
    EXPECT_EQ(db->GetCurrentUser(), -1);
    db->SetString("volume", "0.75", -1, false);
    db->SetInt("level", -12, 1, false);
    db->SetString("Name", "h\xC3\xA9l\xC3\xA8ne", 1, true);
  }
  EXPECT_EQ(Query("SELECT key FROM metaglobals WHERE key = 'lastkey'").size(), 1u);
  EXPECT_EQ(Query("SELECT key FROM install").size(), 1u);
  // Values are stored enciphered, padded to whole blocks; keys are plain.
  const std::vector<std::string> stored = Query("SELECT value FROM globals WHERE key = 'volume'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].size(), 8u);
  EXPECT_EQ(stored[0].find("0.75"), std::string::npos);

  auto db = Open();
  EXPECT_EQ(db->GetUserCount(), 2);
  EXPECT_STREQ(db->GetString("volume", "", -1).c_str(), "0.75");
  EXPECT_EQ(db->GetInt("level", 0, 1), -12);
  EXPECT_EQ(db->GetInt("level", 7, 0), 7);
  EXPECT_STREQ(db->GetString("NAME", "", 1).c_str(), "h\xC3\xA9l\xC3\xA8ne");
}

TEST_F(PrefsTest, Scopes) {
  auto db = Open();
  // With no current user, scope -2 reads and writes the globals; binary reads fail.
  db->SetString("music", "on", -2, false);
  EXPECT_STREQ(db->GetString("music", "", -1).c_str(), "on");
  db->SetBinary("blob", reinterpret_cast<const uint8_t*>("xy"), 2, -2, false);
  EXPECT_EQ(db->GetBinary("blob", nullptr, 0, -1), 2);
  EXPECT_EQ(db->GetBinary("blob", nullptr, 0, -2), -1);

  // Writing user 3 creates users 0 to 3; reading never creates users.
  db->SetString("name", "Dana", 3, false);
  EXPECT_EQ(db->GetUserCount(), 4);
  EXPECT_STREQ(db->GetString("name", "none", 9).c_str(), "none");
  EXPECT_STREQ(db->GetString("name", "none", 2).c_str(), "none");
  EXPECT_EQ(db->GetBinary("name", nullptr, 0, 9), -1);
  EXPECT_EQ(db->GetUserCount(), 4);

  db->SetInt("curuser", 3, -1, false);
  EXPECT_EQ(db->GetCurrentUser(), 3);
  EXPECT_STREQ(db->GetString("name", "", -2).c_str(), "Dana");
  db->SetString("name", "Eve", -2, false);
  EXPECT_STREQ(db->GetString("name", "", 3).c_str(), "Eve");
  EXPECT_STREQ(db->GetString("music", "", -1).c_str(), "on");
  EXPECT_STREQ(db->GetString("music", "unset", -2).c_str(), "unset");

  // Keys are compared without regard to case, in every scope; they are bound, never spliced.
  const char* keys[] = {"Score", "SCORE", "score", "it's; DROP TABLE globals; --"};
  int n = 0;
  for (const char* k : keys) {
    for (int scope : {-1, -2, 0}) db->SetInt(k, ++n, scope, false);
  }
  EXPECT_EQ(db->GetInt("sCoRe", 0, -1), 7);
  EXPECT_EQ(db->GetInt("score", 0, -2), 8);
  EXPECT_EQ(db->GetInt("Score", 0, 0), 9);
  EXPECT_EQ(db->GetInt("IT'S; drop table GLOBALS; --", 0, -1), 10);
}

TEST_F(PrefsTest, CurrentUserCache) {
  auto db = Open();
  db->SetString("name", "Ann", 0, false);
  db->SetString("name", "Bob", 1, false);
  db->SetInt("curuser", 1, -1, false);
  EXPECT_STREQ(db->GetString("name", "", -2).c_str(), "Bob");

  // An absent key gives each caller its own default; nothing is written by a read.
  EXPECT_STREQ(db->GetString("title", "first", -2).c_str(), "first");
  EXPECT_STREQ(db->GetString("title", "second", -2).c_str(), "second");
  EXPECT_EQ(db->GetBinary("title", nullptr, 0, -2), -1);

  // Letter case does not split the cache from the storage.
  db->SetString("Rank", "1", -2, false);
  db->SetString("RANK", "2", 1, false);
  EXPECT_STREQ(db->GetString("rank", "", -2).c_str(), "2");
  db->SetString("rank", "3", -2, false);
  EXPECT_STREQ(db->GetString("Rank", "", 1).c_str(), "3");
  EXPECT_STREQ(db->GetString("RANK", "", -2).c_str(), "3");

  // A binary write replaces what a text read cached.
  db->SetBinary("rank", reinterpret_cast<const uint8_t*>("9"), 1, -2, false);
  EXPECT_STREQ(db->GetString("rank", "", -2).c_str(), "9");

  // Changing the current user starts a fresh cache.
  db->SetInt("curuser", 0, -1, false);
  EXPECT_EQ(db->GetCurrentUser(), 0);
  EXPECT_STREQ(db->GetString("name", "", -2).c_str(), "Ann");
  EXPECT_STREQ(db->GetString("rank", "none", -2).c_str(), "none");
  // A stored negative index means no current user.
  db->SetInt("curuser", -2, -1, false);
  EXPECT_EQ(db->GetCurrentUser(), -1);
}

TEST_F(PrefsTest, BinaryValues) {
  auto db = Open();
  const uint8_t data[] = {0, 1, 2, 0, 255, 128, 7, 8, 9};
  db->SetBinary("save", data, int(sizeof data), 2, true);
  EXPECT_EQ(db->GetBinary("save", nullptr, 0, 2), int(sizeof data));
  uint8_t small[4] = {};
  EXPECT_EQ(db->GetBinary("save", small, 4, 2), int(sizeof data));
  EXPECT_EQ(small[0] | small[1] | small[2] | small[3], 0);
  uint8_t exact[sizeof data] = {};
  EXPECT_EQ(db->GetBinary("save", exact, int(sizeof exact), 2), 0);
  EXPECT_EQ(std::memcmp(exact, data, sizeof data), 0);
  EXPECT_EQ(db->GetBinary("other", exact, int(sizeof exact), 2), -1);
  db->SetBinary("empty", nullptr, 0, -1, true);
  EXPECT_EQ(db->GetBinary("empty", nullptr, 0, -1), 0);
}

TEST_F(PrefsTest, DeleteUserKeepsCurrentUserMeaningTheSamePlayer) {
  struct Case {
    int current, deleted, expectedCurrent, expectedCount;
    const char* expectedName;  // name of the current user afterwards, "" for none
  } cases[] = {
      {2, 2, -1, 3, ""}, {2, 0, 1, 3, "p2"}, {1, 3, 1, 3, "p1"}, {1, 4, 1, 4, "p1"}, {-1, 0, -1, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "current " << c.current << " deleted " << c.deleted);
    fs::remove(DbPath());
    {
      auto db = Open();
      for (int i = 0; i < 4; ++i) db->SetString("name", str::Format("p%d", i), i, false);
      db->SetInt("curuser", c.current, -1, true);
      EXPECT_EQ(db->GetCurrentUser(), c.current);
      db->DeleteUser(c.deleted);
      EXPECT_EQ(db->GetUserCount(), c.expectedCount);
      EXPECT_EQ(db->GetCurrentUser(), c.expectedCurrent);
    }
    auto db = Open(false);  // the deletion and the new "curuser" were committed
    EXPECT_EQ(db->GetUserCount(), c.expectedCount);
    EXPECT_EQ(db->GetCurrentUser(), c.expectedCurrent);
    EXPECT_STREQ(db->GetString("name", "", -2).c_str(), c.expectedCurrent < 0 ? "" : c.expectedName);
    // Writing for the current user never brings the deleted player back.
    db->SetString("x", "1", -2, false);
    EXPECT_EQ(db->GetUserCount(), c.expectedCount);
  }
}

TEST_F(PrefsTest, CommitsAreTransactions) {
  auto db = Open();
  db->SetString("a", "1", -1, false);
  EXPECT_TRUE(Query("SELECT value FROM globals WHERE key = 'a'").empty());
  db->SetString("b", "2", -1, true);
  EXPECT_EQ(Query("SELECT value FROM globals WHERE key IN ('a', 'b')").size(), 2u);
  db->SetString("c", "3", 0, false);
  db->Commit();
  EXPECT_EQ(Query("SELECT value FROM uservalues").size(), 1u);
  db->SetString("d", "4", -1, false);
  db.reset();  // destruction commits a writable database
  EXPECT_EQ(Query("SELECT value FROM globals WHERE key = 'd'").size(), 1u);

  // A database that is not writable never writes.
  {
    auto ro = Open(false);
    EXPECT_STREQ(ro->GetString("d", "", -1).c_str(), "4");
    ro->SetString("e", "5", -1, true);
    ro->SetString("f", "6", 4, true);
    ro->Commit();
    EXPECT_STREQ(ro->GetString("e", "", -1).c_str(), "5");
  }
  auto again = Open();
  EXPECT_STREQ(again->GetString("e", "none", -1).c_str(), "none");
  EXPECT_EQ(again->GetUserCount(), 1);
}

// A file whose header asks for a cache of one page (a fuzzer's file): the changes not yet
// committed stay in memory, so another reader still opens the file and sees the last commit.
TEST_F(PrefsTest, ChangesNotYetCommittedLeaveTheFileReadable) {
  WriteTwoPlayers();
  {
    std::fstream file(DbPath(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(48);
    const char onePage[4] = {0, 0, 0, 1};
    file.write(onePage, 4);
  }
  auto db = Open();
  ASSERT_EQ(db->GetUserCount(), 2);
  for (int i = 0; i < 200; ++i) db->SetString(str::Format("w%d", i), str(std::string(60, 'w').c_str()), 0, false);
  EXPECT_EQ(Query("SELECT CAST(count(*) AS TEXT) FROM users"), std::vector<std::string>{"2"});
  ASSERT_TRUE(db->Commit());
  EXPECT_EQ(Query("SELECT CAST(count(*) AS TEXT) FROM uservalues WHERE key LIKE 'w%'"), std::vector<std::string>{"200"});
}

TEST_F(PrefsTest, InstallationsShareTheFile) {
  {
    auto db = Open();
    db->SetString("who", "first", -1, false);
    db->SetString("name", "u", 1, false);
  }
  const std::vector<std::string> lastFirst = Query("SELECT value FROM metaglobals WHERE key = 'LASTKEY'");
  TSettings::Set("installkey", "D:\\Other");
  {
    auto db = Open();
    EXPECT_EQ(db->GetUserCount(), 0);
    // With none of its own, it cannot reach the first one's two players (the game says so).
    EXPECT_EQ(db->UnreachableUsersAtOpen(), 2);
    EXPECT_STREQ(db->GetString("who", "none", -1).c_str(), "none");
    db->SetString("who", "second", -1, false);
  }
  const std::vector<std::string> lastSecond = Query("SELECT value FROM metaglobals WHERE key = 'lastkey'");
  ASSERT_EQ(lastFirst.size(), 1u);
  ASSERT_EQ(lastSecond.size(), 1u);
  EXPECT_NE(lastFirst[0], lastSecond[0]);
  EXPECT_EQ(lastSecond[0].back(), '\0');
  EXPECT_EQ(Query("SELECT key FROM install").size(), 2u);

  // The install key ignores letter case; an empty install.txt reuses the key used last;
  // a non-empty one names its own installation (one that has no row yet takes over the row of
  // the program's folder: see NamedInstallationFollowsTheUserToAnyFolder).
  TSettings::Set("installkey", "c:\\games\\demo");
  EXPECT_STREQ(Open()->GetString("who", "", -1).c_str(), "first");
  EXPECT_EQ(Open()->UnreachableUsersAtOpen(), 0);
  WriteAll("assets/install.txt", "");
  FileIndexMountFolder(str("assets"), str());
  EXPECT_STREQ(Open()->GetString("who", "", -1).c_str(), "first");
  WriteAll("assets/install.txt", "Retail-Box");
  FileIndexClear();
  FileIndexMountFolder(str("assets"), str());
  TSettings::Set("installkey", "E:\\Box");
  {
    auto db = Open();
    EXPECT_STREQ(db->GetString("who", "none", -1).c_str(), "none");
    db->SetString("who", "box", -1, false);
  }
  WriteAll("assets/install.txt", "RETAIL-BOX");
  EXPECT_STREQ(Open()->GetString("who", "", -1).c_str(), "box");
}

// A named installation (a non-empty install.txt) keeps its players wherever the program is
// started from; the players a start from a folder kept before the name came are taken over by
// the named installation, not left behind out of reach.
TEST_F(PrefsTest, NamedInstallationFollowsTheUserToAnyFolder) {
  TSettings::Set("installkey", "/home/ada/games/storm");
  {
    auto db = Open();
    db->SetString("name", "Ada", 0, false);
    db->SetInt("curuser", 0, -1, true);
  }
  WriteAll("assets/install.txt", "the-storm-crossing");
  FileIndexClear();
  FileIndexMountFolder(str("assets"), str());
  for (const char* folder : {"/home/ada/games/storm", "/opt/storm", "/media/usb/storm"}) {
    SCOPED_TRACE(folder);
    TSettings::Set("installkey", folder);
    auto db = Open();
    EXPECT_EQ(db->GetUserCount(), 1);
    EXPECT_EQ(db->GetCurrentUser(), 0);
    EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ada");
  }
  EXPECT_EQ(Query("SELECT key FROM install").size(), 1u);
  EXPECT_EQ(Query("SELECT id FROM users").size(), 1u);
}

TEST_F(PrefsTest, DamagedOrForeignFilesAreMovedAside) {
  auto makeForeignSqlite = [this](const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(DbPath().c_str(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"not a database", [&] { WriteAll(DbPath(), std::string(4096, 'x')); }},
      {"another program's database", [&] { makeForeignSqlite("CREATE TABLE t(a); INSERT INTO t VALUES(1);"); }},
      {"an unknown older layout", [&] { makeForeignSqlite("CREATE TABLE t(a); PRAGMA user_version = 0;"); }},
      // Our own database whose last page (far from the key check and the install rows) lost its
      // header: it still opens and answers, only the quick check finds it.
      {"damaged inside its pages",
       [&] {
         {
           TPrefsDB db(true);
           for (int i = 0; i < 300; ++i) db.SetString(str::Format("k%d", i), str(std::string(200, 'v').c_str()), -1, false);
           db.Commit();
         }
         std::string bytes = ReadAll(DbPath());
         ASSERT_GE(bytes.size(), 8u * 4096u);
         const size_t last = bytes.size() - 4096;
         for (size_t i = 0; i < 12; ++i) bytes[last + i] = char(0xEE);
         WriteAll(DbPath(), bytes);
       }},
  };
  int backups = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(DbPath());
    c.make();
    const std::string original = ReadAll(DbPath());
    {
      auto db = Open();
      EXPECT_EQ(db->GetUserCount(), 0);
      EXPECT_STREQ(db->GetString("secret", "none", -1).c_str(), "none");
      db->SetString("fresh", "yes", -1, true);
    }
    ++backups;
    const fs::path backup = DbPath().string() + (backups == 1 ? ".bak" : ".bak" + std::to_string(backups));
    EXPECT_EQ(ReadAll(backup), original) << "the old file is kept, never overwritten";
    EXPECT_STREQ(Open()->GetString("fresh", "", -1).c_str(), "yes");
  }
}

// A damaged page inside the file costs only what it held: the file is moved aside, and every
// row that still reads whole is copied into the new one (with its ids, so users keep their
// values). Damage that costs no row (an index page) loses nothing; damage in a page of values
// loses those values, and the loss is reported; damage to the key check's pages (8 KiB of random
// bytes over the table and its index) costs no player's row: the key is known, and only a value
// that does not decipher with it is dropped; damage to the file's first page loses all.
TEST_F(PrefsTest, ADamagedPageCostsOnlyTheRowsItHeld) {
  // Values of the second player that no longer decipher: bytes that are no whole blocks, and a
  // value enciphered with another key.
  auto spoilValues = [this] {
    TCipher other(str("b3RoZXJrZXkx"));
    uint8_t foreign[16] = {};
    ASSERT_EQ(other.Encrypt(reinterpret_cast<const uint8_t*>("bbbb"), 4, foreign, sizeof foreign, false), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE uservalues SET value = ?1 WHERE key = ?2", -1, &st, nullptr), SQLITE_OK);
    const std::pair<const char*, std::string> spoilt[] = {{"v7", std::string(13, 'x')},
                                                          {"v8", std::string(reinterpret_cast<char*>(foreign), 8)}};
    for (const auto& [key, value] : spoilt) {
      sqlite3_reset(st);
      sqlite3_bind_blob(st, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, key, -1, SQLITE_STATIC);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      EXPECT_EQ(sqlite3_changes(db), 1);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  };
  struct Case {
    const char* what;
    const char* where;  // the table or index whose page is damaged; null: the first page
    int pages;          // how many pages from there
    bool spoil;         // two of the second player's values no longer decipher
    bool lost;          // rows are lost (and it is reported)
    int bobValues;      // values of the second player read afterwards; -1 all but the damaged page's
    int child = -1;     // of the values' root: the child page damaged (-1 the right-most)
  } cases[] = {
      {"an index page", "sqlite_autoindex_uservalues_1", 1, false, false, 400},
      {"the last page of values", "uservalues", 1, false, true, -1},
      // The pages after it read whole: none of their rows is lost.
      {"a page of values in the middle", "uservalues", 1, false, true, -1, 3},
      {"the key check's pages", "metaglobals", 2, false, false, 400},
      {"the key check's pages and values that do not decipher", "metaglobals", 2, true, true, 398},
      {"the first page", nullptr, 1, false, true, 0},
  };
  const fs::path logFolder = mRoot / "log";
  OpenLog(logFolder.c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(mRoot / "user")) fs::remove(entry.path());
    WriteTwoPlayers();
    const int size = PageSize();
    int page = 1;
    int pageRows = 0;  // the rows of the damaged page of values
    if (c.where) {
      page = std::string(c.where) == "uservalues" ? ValuesPage(c.child, &pageRows) : RootPage(c.where);
      ASSERT_GT(page, 1);
    }
    if (c.spoil) spoilValues();
    Damage(page, size, c.pages);
    const std::string original = ReadAll(DbPath());
    {
      auto db = Open();
      EXPECT_EQ(db->LostDataAtOpen(), c.lost);
      // Only the first page's damage leaves nothing to recover.
      EXPECT_EQ(db->LostAllDataAtOpen(), c.where == nullptr);
      if (c.where) {
        EXPECT_EQ(db->GetUserCount(), 2);
        EXPECT_EQ(db->GetCurrentUser(), 0);
        EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ada");
        EXPECT_STREQ(db->GetString("volume", "", -1).c_str(), "0.5");
        EXPECT_EQ(BobsValues(*db), c.bobValues >= 0 ? c.bobValues : 400 - pageRows);
      } else {
        EXPECT_EQ(db->GetUserCount(), 0);
      }
      db->SetString("after", "yes", -1, true);
    }
    EXPECT_EQ(ReadAll(DbPath().string() + ".bak"), original) << "the damaged file is kept as it was";
    // The new file is whole and keeps what was recovered and written since.
    auto db = Open();
    EXPECT_FALSE(db->LostDataAtOpen());
    EXPECT_STREQ(db->GetString("after", "", -1).c_str(), "yes");
    EXPECT_EQ(db->GetUserCount(), c.where ? 2 : 0);
  }
  OpenLog(nullptr);
  const std::string log = ReadAll(logFolder / "logfile.txt");
  EXPECT_NE(log.find("Preferences database: the rows of " + DbPath().string() +
                     ".bak that read whole are recovered (406 rows of players); none was lost"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("the table uservalues does not read past rowid"), std::string::npos) << log;
  EXPECT_NE(log.find("its key check does not read; the rows whose values decipher with the game's key are recovered"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("is not recovered: its value does not decipher with the game's key"), std::string::npos) << log;
}

// A damaged table whose rows come out of rowid order, and whose rows after the damage do not
// read (a file the fuzzer made from the store's own): the recovery comes to an end, keeps the
// players and values that read, and leaves the damaged file as it was.
TEST_F(PrefsTest, ADamagedFileWithRowsOutOfOrderIsRecoveredToTheEnd) {
  TSettings::Set("encryptionkey", "a2VzdHJpby10aXJlbDU=");
  TSettings::Set("installkey", "/opt/storm-crossing");
  const std::string original = ReadAll(std::string(KS_SOURCE_DIR) + "/tests/kslib/fuzz/prefsdb/rowids-out-of-order.dat");
  ASSERT_FALSE(original.empty());
  WriteAll(DbPath(), original);
  const fs::path logFolder = mRoot / "log";
  OpenLog(logFolder.c_str());
  {
    auto db = Open();
    EXPECT_TRUE(db->LostDataAtOpen());
    EXPECT_FALSE(db->LostAllDataAtOpen());
    ASSERT_EQ(db->GetUserCount(), 1);
    EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ada");
    EXPECT_EQ(db->GetInt("finished", -1, 0), 0);
  }
  OpenLog(nullptr);
  EXPECT_EQ(ReadAll(DbPath().string() + ".bak"), original);
  const std::string log = ReadAll(logFolder / "logfile.txt");
  EXPECT_NE(log.find("Preferences database: the rows of " + DbPath().string() +
                     ".bak that read whole are recovered (16 rows of players); some were lost"),
            std::string::npos)
      << log;
}

// Rows whose own record does not read (a damaged cell, the rest of its page whole), in files
// the fuzzer made: only such a row is lost, the rows after it on its page are recovered (a
// player's saved game; a row whose rowid the damaged one repeats), and the recovery ends
// however the damaged rows and repeated rowids lie.
TEST_F(PrefsTest, ADamagedRecordCostsOnlyItsOwnRow) {
  TSettings::Set("encryptionkey", "a2VzdHJpby10aXJlbDU=");
  TSettings::Set("installkey", "/opt/storm-crossing");
  struct Case {
    const char* file;
    std::vector<const char*> kept;  // values of the first player that must be recovered
    const char* line;               // the log line of the lost row
  } cases[] = {
      {"record-damaged-before-whole-rows.dat",
       {"game_saved_data", "game_pers_saves_committed"},
       "Preferences database: row 8379 of uservalues does not read; it is lost"},
      {"rowid-repeated-after-a-damaged-record.dat", {"diff_hard", "game_saved_data"}, "row 3 of uservalues is not recovered"},
      {"damaged-records-among-repeated-rowids.dat", {}, "of uservalues does not read; it is lost"},
  };
  const fs::path logFolder = mRoot / "log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const auto& entry : fs::directory_iterator(mRoot / "user")) fs::remove(entry.path());
    fs::remove_all(logFolder);
    const std::string original = ReadAll(std::string(KS_SOURCE_DIR) + "/tests/kslib/fuzz/prefsdb/" + c.file);
    ASSERT_FALSE(original.empty());
    WriteAll(DbPath(), original);
    OpenLog(logFolder.c_str());
    {
      auto db = Open();
      EXPECT_TRUE(db->LostDataAtOpen());
      for (const char* key : c.kept) EXPECT_GT(db->GetBinary(key, nullptr, 0, 0, 1 << 20), 0) << key;
    }
    OpenLog(nullptr);
    EXPECT_EQ(ReadAll(DbPath().string() + ".bak"), original);
    const std::string log = ReadAll(logFolder / "logfile.txt");
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    EXPECT_NE(log.find("that read whole are recovered"), std::string::npos) << log;
  }
}

// Settings that cannot read the players' file (settings.xml emptied or damaged, another key)
// and a file of a later version: the file stays exactly as it is, the session keeps its values
// in memory, and once the settings are right again every player is back.
TEST_F(PrefsTest, FileTheSettingsCannotReadIsLeftUntouched) {
  const char* kGameKey = "Zm9vYmFyYmF6";
  struct Case {
    const char* what;
    const char* key;       // the encryption key setting of the session under test
    int layoutVersion;     // > 0: the stored layout version is changed to this
  } cases[] = {
      {"no key setting", "", 0},
      {"another key", "b3RoZXJrZXkx", 0},
      {"a later layout", kGameKey, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(DbPath());
    TSettings::Set("encryptionkey", kGameKey);
    {
      auto db = Open();
      db->SetString("name", "Ann", 0, false);
      db->SetString("name", "Bo", 1, false);
      db->SetInt("curuser", 1, -1, true);
    }
    if (c.layoutVersion > 0) {
      sqlite3* raw = nullptr;
      sqlite3_open(DbPath().c_str(), &raw);
      sqlite3_exec(raw, str::Format("PRAGMA user_version = %d", c.layoutVersion).c_str(), nullptr, nullptr, nullptr);
      sqlite3_close(raw);
    }
    const std::string before = ReadAll(DbPath());
    TSettings::Set("encryptionkey", c.key);
    {
      auto db = Open();
      EXPECT_TRUE(db->IsKeptInMemory());
      EXPECT_EQ(db->GetUserCount(), 0);
      // The session plays on: a new player lives until the end of the run.
      db->SetString("name", "New", 0, true);
      db->SetInt("curuser", 0, -1, true);
      EXPECT_TRUE(db->Commit());
      EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "New");
    }
    EXPECT_EQ(ReadAll(DbPath()), before) << "the file is not touched";
    EXPECT_FALSE(fs::exists(DbPath().string() + ".bak"));
    if (c.layoutVersion > 0) continue;
    // settings.xml restored: the players are there.
    TSettings::Set("encryptionkey", kGameKey);
    auto db = Open();
    EXPECT_FALSE(db->IsKeptInMemory());
    EXPECT_EQ(db->GetUserCount(), 2);
    EXPECT_EQ(db->GetCurrentUser(), 1);
    EXPECT_STREQ(db->GetString("name", "", -2).c_str(), "Bo");
    EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ann");
  }
}

// A file cut to 0 bytes lost its players: the log says so, and a new database is made there.
TEST_F(PrefsTest, EmptiedFileIsReported) {
  const fs::path logFolder = mRoot / "log";
  OpenLog(logFolder.c_str());
  {
    auto db = Open();
    db->SetString("name", "Ann", 0, true);
  }
  const std::string logName = (logFolder / "logfile.txt").string();
  EXPECT_EQ(ReadAll(logName).find("saved players are gone"), std::string::npos);
  fs::resize_file(DbPath(), 0);
  {
    auto db = Open();
    EXPECT_FALSE(db->IsKeptInMemory());
    EXPECT_EQ(db->GetUserCount(), 0);
    db->SetString("name", "Cy", 0, true);
  }
  OpenLog(nullptr);
  EXPECT_NE(ReadAll(logName).find(str::Format("Preferences database %s is empty: the saved players are gone",
                                              DbPath().c_str()).c_str()),
            std::string::npos)
      << ReadAll(logName);
  EXPECT_STREQ(Open()->GetString("name", "", 0).c_str(), "Cy");
}

// Links planted at the names of the database's journals are removed at the start, never
// followed: their target keeps its bytes, the values are written and read back, and the file is
// neither moved aside nor kept in memory.
TEST_F(PrefsTest, LinksAtTheJournalsNamesAreRemovedNotFollowed) {
  const fs::path logFolder = mRoot / "log";
  OpenLog(logFolder.c_str());
  Open()->SetString("name", "Ann", 0, true);
  const fs::path victim = mRoot / "victim.txt";
  WriteAll(victim, "keep");
  for (const char* suffix : {"-journal", "-wal", "-shm"}) fs::create_symlink(victim, DbPath().string() + suffix);
  {
    auto db = Open();
    EXPECT_FALSE(db->IsKeptInMemory());
    EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ann");
    db->SetString("name", "Bea", 0, true);
    EXPECT_TRUE(db->Commit());
  }
  OpenLog(nullptr);
  EXPECT_EQ(ReadAll(victim), "keep");
  EXPECT_FALSE(fs::exists(DbPath().string() + ".bak"));
  EXPECT_STREQ(Open()->GetString("name", "", 0).c_str(), "Bea");
  EXPECT_NE(ReadAll(logFolder / "logfile.txt").find("-journal is removed"), std::string::npos);
}

// A FIFO in the database's place is left as it is: the session keeps its values in memory and
// the log names the file, instead of the start waiting for a writer forever.
TEST_F(PrefsTest, AFifoInTheFilesPlaceIsNotOpened) {
  const fs::path logFolder = mRoot / "log";
  OpenLog(logFolder.c_str());
  ASSERT_EQ(mkfifo(DbPath().c_str(), 0600), 0);
  {
    auto db = Open();
    EXPECT_TRUE(db->IsKeptInMemory());
    db->SetString("name", "Ann", 0, true);
    EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ann");
  }
  OpenLog(nullptr);
  EXPECT_TRUE(fs::is_fifo(DbPath()));
  EXPECT_NE(ReadAll(logFolder / "logfile.txt")
                .find(str::Format("Preferences database %s is not a regular file", DbPath().c_str()).c_str()),
            std::string::npos);
}

// A database another program holds locked is no damaged file: it is neither moved aside nor
// replaced; the session keeps its values in memory and the file is read again next time.
TEST_F(PrefsTest, ALockedFileIsLeftAsItIs) {
  {
    auto db = Open();
    db->SetString("name", "Ann", 0, true);
  }
  const std::string before = ReadAll(DbPath());
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    auto db = Open();
    EXPECT_TRUE(db->IsKeptInMemory());
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_FALSE(fs::exists(DbPath().string() + ".bak"));
  EXPECT_EQ(ReadAll(DbPath()), before);
  auto db = Open();
  EXPECT_FALSE(db->IsKeptInMemory());
  EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ann");
}

// A disk that fills up during play: each save whose commit fails is rolled back whole (the file
// keeps the last save), later changes never reach the file outside a transaction, and the first
// save after the disk has room again writes the whole new state.
TEST_F(PrefsTest, FullDiskKeepsTheWholeOldOrTheWholeNew) {
  UseFullDiskLayer();
  const fs::path logFolder = mRoot / "log";
  OpenLog(logFolder.c_str());
  struct Step {
    const char* what;
    int fullAfter;      // changes of the save made before the disk is full (-1: it never is)
    const char* score;  // the value saved
    bool committed;     // what Commit answers
    const char* onDisk; // the value a second reader finds in the file afterwards
  } steps[] = {
      {"first save", -1, "1", true, "1"},
      {"disk fills up during the save", 2, "2", false, "1"},
      {"full from the save's start", 0, "3", false, "1"},
      {"room again", -1, "4", true, "4"},
      {"full at the commit", 4, "5", false, "4"},
      {"room once more", -1, "6", true, "6"},
  };
  auto db = Open();
  auto stored = [&] {
    TPrefsDB reader(false);
    return std::string(reader.GetString("score", "none", 0).c_str()) + "/" +
           std::to_string(reader.GetUserCount());
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // One save: a player, its values, the current player, then the commit.
    int changes = 0;
    auto change = [&](const char* key, const char* value, int scope) {
      gDiskFull = step.fullAfter >= 0 && changes++ >= step.fullAfter;
      db->SetString(key, value, scope, false);
    };
    change("name", "Ann", 0);
    change("score", step.score, 0);
    change("level", step.score, 0);
    change("curuser", "0", -1);
    gDiskFull = step.fullAfter >= 0;
    EXPECT_EQ(db->Commit(), step.committed);
    gDiskFull = false;
    EXPECT_EQ(stored(), std::string(step.onDisk) + "/1");
    EXPECT_EQ(Query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    // The next change waits in a new transaction: a reader sees none of it before the commit.
    const std::string later = std::string("later") + step.score;
    db->SetString(later.c_str(), step.score, -1, false);
    EXPECT_EQ(Query(("SELECT value FROM globals WHERE key = '" + later + "'").c_str()).size(), 0u);
  }
  gDiskFull = false;
  db.reset();
  OpenLog(nullptr);
  const std::string log = ReadAll(logFolder / "logfile.txt");
  EXPECT_NE(log.find("database or disk is full"), std::string::npos) << log;
  EXPECT_EQ(log.find("no transaction is active"), std::string::npos) << log;
}

// The file moved away or deleted while open (a restore, a sync tool): a commit is refused and
// rolled back, also when the transaction wrote before the file went (which the file layer would
// have let through), so no save is reported stored where no later start reads it.
TEST_F(PrefsTest, AFileMovedAwayWhileOpenTakesNoCommit) {
  const fs::path logFolder = mRoot / "log";
  OpenLog(logFolder.c_str());
  struct Case {
    const char* what;
    bool deleted;       // deleted, else moved to another name
    bool wroteBefore;   // the transaction changed the file before it went
  } cases[] = {
      {"moved, the transaction writing", false, true},
      {"moved, the transaction not begun", false, false},
      {"deleted, the transaction writing", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(DbPath());
    const fs::path moved = DbPath().string() + ".moved";
    fs::remove(moved);
    auto db = Open();
    db->SetString("kept", "1", -1, true);
    EXPECT_FALSE(db->RefusedACommit());
    if (c.wroteBefore) db->SetString("before", "2", -1, false);
    if (c.deleted)
      fs::remove(DbPath());
    else
      fs::rename(DbPath(), moved);
    db->SetString("after", "3", -1, false);
    EXPECT_FALSE(db->Commit());
    EXPECT_TRUE(db->RefusedACommit());
    // Refused for good: a later commit does not take it back.
    EXPECT_FALSE(db->Commit());
    EXPECT_TRUE(db->RefusedACommit());
    db.reset();
    if (!c.deleted) {
      fs::rename(moved, DbPath());
      EXPECT_EQ(Query("SELECT key FROM globals WHERE key IN ('before', 'after')").size(), 0u);
      EXPECT_EQ(Query("SELECT key FROM globals WHERE key = 'kept'").size(), 1u);
    }
  }
  OpenLog(nullptr);
  const std::string log = ReadAll(logFolder / "logfile.txt");
  EXPECT_NE(log.find("the file was moved away or deleted while open"), std::string::npos) << log;
}

// A disk full from the start (every write refused, or room for a journal's first bytes but no
// page of the file): the session runs on its values in memory, and no file is left behind, not
// even an empty one or its journal, which the next start would take for a file whose players
// were lost. A game's start opens the database twice: both opens find a first start.
TEST_F(PrefsTest, FullDiskFromTheStart) {
  UseFullDiskLayer();
  const fs::path logFolder = mRoot / "log";
  const struct {
    const char* what;
    long long room;  // bytes the disk takes; -1: none at all
  } cases[] = {{"full", -1}, {"room for a journal only", 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(mRoot / "user")) fs::remove(entry.path());
    OpenLog(logFolder.c_str());
    for (int start = 0; start < 2; ++start) {
      gDiskFull = c.room < 0;
      full_disk::gRoom = c.room;
      auto db = Open();
      EXPECT_TRUE(db->IsKeptInMemory());
      EXPECT_FALSE(db->FileFoundAtOpen()) << "open " << start;
      db->SetString("name", "Ann", 0, false);
      EXPECT_TRUE(db->Commit());
      EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ann") << "kept in memory";
      db.reset();
      gDiskFull = false;
      full_disk::gRoom = -1;
      EXPECT_FALSE(fs::exists(DbPath())) << "open " << start;
      EXPECT_FALSE(fs::exists(DbPath().string() + "-journal")) << "open " << start;
    }
    {
      auto db = Open();
      EXPECT_FALSE(db->IsKeptInMemory());
      db->SetString("name", "Bo", 0, false);
      EXPECT_TRUE(db->Commit());
    }
    OpenLog(nullptr);
    EXPECT_EQ(ReadAll(logFolder / "logfile.txt").find("saved players are gone"), std::string::npos);
    EXPECT_STREQ(Open()->GetString("name", "", 0).c_str(), "Bo");
  }
}

// A damaged file met on a full disk, or by a database that may not write: its rows that still
// read are read into memory for the session, but the file is never replaced by an empty one; it
// stays as it was, and the next start with room recovers it and reports what was lost. An empty
// file left in its place beside the damaged one moved aside (by an earlier start) is recovered
// from that one, which is kept.
TEST_F(PrefsTest, ADamagedFileOnAFullDiskIsRecoveredByTheNextStartWithRoom) {
  UseFullDiskLayer();
  const fs::path logFolder = mRoot / "log";
  const std::string backup = DbPath().string() + ".bak";
  const struct {
    const char* what;
    bool leftEmpty;  // the damaged file lies at .bak, an empty file in its place
    int fullStarts;  // starts on a full disk before the one with room
    long long room;  // bytes the full disk takes; -1: none at all
    bool readOnly = false;  // those starts open a database that may not write, on a disk with room
  } cases[] = {
      {"full", false, 2, -1},
      {"room for a journal only", false, 1, 4096},
      {"an empty file beside it", true, 0, -1},
      {"an empty file beside it, on a full disk", true, 1, -1},
      {"a database that may not write", false, 1, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(mRoot / "user")) fs::remove(entry.path());
    WriteTwoPlayers();
    int pageRows = 0;
    const int page = ValuesPage(-1, &pageRows);
    ASSERT_GT(page, 1);
    Damage(page, PageSize(), 1);
    const std::string damaged = ReadAll(DbPath());
    if (c.leftEmpty) {
      fs::rename(DbPath(), backup);
      WriteAll(DbPath(), "");
    }
    OpenLog(logFolder.c_str());
    for (int start = 0; start < c.fullStarts; ++start) {
      gDiskFull = c.room < 0 && !c.readOnly;
      full_disk::gRoom = c.room;
      auto db = Open(!c.readOnly);
      EXPECT_EQ(db->IsKeptInMemory(), !c.readOnly);
      EXPECT_TRUE(db->RecoveryPendingAtOpen());
      EXPECT_FALSE(db->LostDataAtOpen()) << "nothing is lost yet";
      EXPECT_EQ(db->GetUserCount(), 2);
      EXPECT_EQ(db->GetCurrentUser(), 0);
      EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ada");
      EXPECT_EQ(BobsValues(*db), 400 - pageRows);
      db.reset();
      gDiskFull = false;
      full_disk::gRoom = -1;
      EXPECT_TRUE(ReadAll(DbPath()) == damaged) << "the damaged file stays in its place";
      EXPECT_FALSE(fs::exists(DbPath().string() + "-journal"));
    }
    {
      auto db = Open();
      EXPECT_FALSE(db->IsKeptInMemory());
      EXPECT_FALSE(db->RecoveryPendingAtOpen());
      EXPECT_TRUE(db->LostDataAtOpen()) << "the page of values that does not read is reported";
      EXPECT_FALSE(db->LostAllDataAtOpen());
      EXPECT_EQ(db->GetUserCount(), 2);
      EXPECT_EQ(db->GetCurrentUser(), 0);
      EXPECT_STREQ(db->GetString("name", "", 0).c_str(), "Ada");
      EXPECT_STREQ(db->GetString("volume", "", -1).c_str(), "0.5");
      EXPECT_EQ(BobsValues(*db), 400 - pageRows);
    }
    EXPECT_TRUE(ReadAll(backup) == damaged) << "the damaged file is kept aside";
    EXPECT_FALSE(fs::exists(DbPath().string() + ".bak2")) << "moved aside once";
    // The recovery was written whole: the next start reads it and recovers nothing again.
    {
      auto db = Open();
      EXPECT_FALSE(db->LostDataAtOpen());
      EXPECT_EQ(db->GetUserCount(), 2);
      EXPECT_EQ(BobsValues(*db), 400 - pageRows);
    }
    OpenLog(nullptr);
    const std::string log = ReadAll(logFolder / "logfile.txt");
    EXPECT_EQ(log.find("saved players are gone"), std::string::npos) << log;
    if (c.leftEmpty) {
      EXPECT_NE(log.find("was never recovered into it: its rows are recovered now"), std::string::npos) << log;
    }
    fs::remove(logFolder / "logfile.txt");
  }
}

// Numbers read back are checked: a stored count past the range of int (a damaged or edited
// file) gives the caller's default, never a wrapped value.
TEST_F(PrefsTest, StoredNumbersOutOfRangeGiveTheDefault) {
  const struct {
    const char* stored;
    int expected;
  } cases[] = {
      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"12", 12},    {"7abc", 7},
      {"abc", 0},                 {"2147483648", -9},               {"-2147483649", -9},
      {"99999999999999999999999", -9},
  };
  auto db = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    db->SetString("count", c.stored, -1, false);
    db->SetString("count", c.stored, 0, false);
    EXPECT_EQ(db->GetInt("count", -9, -1), c.expected);
    EXPECT_EQ(db->GetInt("count", -9, 0), c.expected);
  }
}

// A background commit: its writes and commit run on a worker while the caller goes on; a second
// one is refused while it runs, any other call waits for it, and a commit the disk refuses
// keeps the whole previous state, as Commit does.
TEST_F(PrefsTest, BackgroundCommitIsOneCommitOffTheCallersThread) {
  UseFullDiskLayer();
  struct Case {
    const char* what;
    bool full;       // the disk is full during the worker's writes and commit
    bool stored;     // what the commit gave
    const char* onDisk;
  } cases[] = {
      {"room", false, true, "new"},
      {"disk full", true, false, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto db = Open();
    db->SetString("name", "Ann", 0, false);
    db->SetString("score", "old", 0, false);
    ASSERT_TRUE(db->Commit());
    db->SetString("level", "7", 0, false);  // pending before: committed with the worker's
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread::id workerThread;
    gDiskFull = c.full;
    ASSERT_TRUE(db->StartBackgroundCommit([&, released](TPrefsDB& worker) {
      workerThread = std::this_thread::get_id();
      released.wait();
      worker.SetBinary("score", reinterpret_cast<const uint8_t*>("new"), 3, 0, false);
    }));
    bool stored = !c.stored;
    EXPECT_FALSE(db->BackgroundCommitEnded(&stored)) << "the worker waits for the test";
    EXPECT_FALSE(db->StartBackgroundCommit(nullptr)) << "one background commit at a time";
    release.set_value();
    // A read waits for the worker: it sees the committed (or rolled back) state.
    const std::string score = db->GetString("score", "none", 0).c_str();
    gDiskFull = false;
    EXPECT_NE(workerThread, std::this_thread::get_id());
    ASSERT_TRUE(db->BackgroundCommitEnded(&stored));
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(db->WaitBackgroundCommit(), c.stored);
    EXPECT_EQ(score, c.onDisk);
    {
      // A reader holds its snapshot until it goes: it must go before the next commit.
      TPrefsDB reader(false);
      EXPECT_EQ(std::string(reader.GetString("score", "none", 0).c_str()), c.onDisk);
      EXPECT_EQ(std::string(reader.GetString("level", "none", 0).c_str()), c.stored ? "7" : "none");
    }
    // The next commit starts afresh.
    db->SetString("after", "1", 0, false);
    EXPECT_TRUE(db->StartBackgroundCommit(nullptr));
    EXPECT_TRUE(db->WaitBackgroundCommit());
    EXPECT_EQ(Query("SELECT value FROM uservalues WHERE key = 'after'").size(), 1u);
    db.reset();
    fs::remove(DbPath());
  }
}
