// The players' store "user:prefsdb.dat", opened as the game opens it at start: a damaged file is
// moved aside and the rows that still read are recovered into a new one. Then the reads and
// writes of a start: the current player, every player's name and options, the saved game's
// entries, one commit.
// Two checks beyond the sanitizers: a file moved aside keeps the input's bytes exactly, and no
// row is lost that the damaged file still held whole. Such a row is found here without the
// store's code: when every table of the input reads to its end, its rows of the right kinds
// whose values decipher are put into a database of the same layout in memory (the first of
// rows that repeat a key wins), and each of them must be in the store's file after the open.

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/str.h"
#include "core/file/cipher.h"
#include "core/file/prefsdb.h"
#include "fuzz_prefsdb.h"
#include "fuzz_support.h"

using namespace QM50;
namespace fs = std::filesystem;

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    const std::string f = fuzz::TempPath("fuzz-prefsdb");
    fuzz::UsePrefsFolder(f);
    return f;
  }();
  return folder;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Deciphers(sqlite3_context* context, int, sqlite3_value** args) {
  static TCipher cipher{str(fuzz::kPrefsKey)};
  sqlite3_result_int(context, cipher.Deciphers(static_cast<const uint8_t*>(sqlite3_value_blob(args[0])),
                                               sqlite3_value_bytes(args[0]), false));
}

// The tables of the players' store, as it creates them.
const char kLayout[] =
    "CREATE TABLE install(id INTEGER PRIMARY KEY, key TEXT NOT NULL COLLATE NOCASE UNIQUE);"
    "CREATE TABLE globals(install INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE, value BLOB NOT NULL,"
    " PRIMARY KEY(install, key));"
    "CREATE TABLE users(id INTEGER PRIMARY KEY, install INTEGER NOT NULL);"
    "CREATE TABLE uservalues(user INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE, value BLOB NOT NULL,"
    " PRIMARY KEY(user, key));";

struct Table {
  const char* name;
  const char* columns;
  const char* kinds;  // the rows taken: every column of the kind the layout gives it
};
const Table kTables[] = {
    {"install", "id, key", "typeof(id) = 'integer' AND typeof(key) = 'text'"},
    {"users", "id, install", "typeof(id) = 'integer' AND typeof(install) = 'integer'"},
    {"globals", "install, key, value",
     "typeof(install) = 'integer' AND typeof(key) = 'text' AND typeof(value) = 'blob' AND deciphers(value)"},
    {"uservalues", "user, key, value",
     "typeof(user) = 'integer' AND typeof(key) = 'text' AND typeof(value) = 'blob' AND deciphers(value)"},
};

// The rows of the file at `path` when all of it reads, in a database in memory (null when some
// table does not read to its end, or the file names another key: nothing is owed then).
sqlite3* WholeRows(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_create_function(db, "deciphers", 1, SQLITE_UTF8, nullptr, Deciphers, nullptr, nullptr);
  bool whole = sqlite3_exec(db, kLayout, nullptr, nullptr, nullptr) == SQLITE_OK &&
               sqlite3_exec(db, ("ATTACH 'file:" + path + "?mode=ro' AS old").c_str(), nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
  // A key check that reads and names another key: the store keeps no row of such a file.
  sqlite3_stmt* st = nullptr;
  if (whole &&
      sqlite3_prepare_v2(db, "SELECT value FROM old.metaglobals NOT INDEXED WHERE key = 'keycheck'", -1, &st,
                         nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    TCipher cipher{str(fuzz::kPrefsKey)};
    const uint8_t* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st, 0));
    const int length = sqlite3_column_bytes(st, 0);
    std::vector<uint8_t> plain(size_t(length) + 8, 0);
    const bool read = cipher.Decrypt(bytes, length, plain.data(), int(plain.size()), false) == 0;
    whole = read && cipher.GetLastLength() == 7 && std::memcmp(plain.data(), "prefsdb", 7) == 0;
  }
  sqlite3_finalize(st);
  for (const Table& t : kTables) {
    if (!whole) break;
    const std::string copy = std::string("INSERT OR IGNORE INTO main.") + t.name + "(" + t.columns + ") SELECT " +
                             t.columns + " FROM old." + t.name + " NOT INDEXED WHERE " + t.kinds + " ORDER BY rowid";
    whole = sqlite3_exec(db, copy.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  if (!whole) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_exec(db, "DETACH old", nullptr, nullptr, nullptr);
  return db;
}

// Aborts when a row of `expected` is not in the store's file at `path`.
void CheckKept(sqlite3* expected, const std::string& path) {
  if (sqlite3_exec(expected, ("ATTACH 'file:" + path + "?mode=ro' AS now").c_str(), nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    std::fprintf(stderr, "fuzz_prefsdb: the store's file does not open: %s\n", sqlite3_errmsg(expected));
    std::abort();
  }
  for (const Table& t : kTables) {
    const std::string missing = std::string("SELECT count(*) FROM (SELECT ") + t.columns + " FROM main." + t.name +
                                " EXCEPT SELECT " + t.columns + " FROM now." + t.name + ")";
    sqlite3_stmt* st = nullptr;
    int lost = -1;
    if (sqlite3_prepare_v2(expected, missing.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      lost = sqlite3_column_int(st, 0);
    const std::string why = lost < 0 ? sqlite3_errmsg(expected) : "";
    sqlite3_finalize(st);
    if (lost != 0) {
      std::fprintf(stderr, "fuzz_prefsdb: %d rows of %s that read whole are not in the store's file %s\n", lost,
                   t.name, why.c_str());
      std::abort();
    }
  }
  sqlite3_exec(expected, "DETACH now", nullptr, nullptr, nullptr);
}

void RemoveLeftovers(const std::string& path) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path(), error))
    fs::remove(entry.path(), error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (size_t(4) << 20)) return 0;
  const std::string path = Folder() + "/prefsdb.dat";
  RemoveLeftovers(path);
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
  sqlite3* expected = WholeRows(path);
  {
    TPrefsDB db(true);
    // A file moved aside keeps every byte it had.
    if (fs::exists(path + ".bak") &&
        ReadFile(path + ".bak") != std::string(reinterpret_cast<const char*>(data), size)) {
      std::fprintf(stderr, "fuzz_prefsdb: the file moved aside is not the file that was found\n");
      std::abort();
    }
    if (expected) CheckKept(expected, path);
    // The reads of a start: the players and the current one's saved game.
    const int current = db.GetCurrentUser();
    const int count = db.GetUserCount();
    for (int i = 0; i < count && i < 64; ++i) {
      (void)db.GetString("name", str(), i);
      (void)db.GetInt("finished", 0, i);
    }
    if (current >= 0) {
      const std::string list = db.GetString("game_pers_io_data_saved", str(), -2).c_str();
      int keys = 0;
      for (size_t at = 0; at < list.size() && keys < 32; ++keys) {
        const size_t end = std::min(list.find(' ', at), list.size());
        const str key(list.c_str() + at, int(end - at));
        at = end + 1;
        if (key.IsEmpty()) continue;
        const int length = db.GetBinary(key, nullptr, 0, -2, 1 << 20);
        if (length <= 0) continue;
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        (void)db.GetBinary(key, bytes.data(), length, -2, 1 << 20);
      }
    }
    // A start's writes: the count of starts, and a new player.
    db.SetInt("starts", db.GetInt("starts", 0, -1) % 1000 + 1, -1, false);
    (void)db.Commit();
    db.SetString("name", "Fuzz", count, true);
  }
  if (expected) sqlite3_close(expected);
  RemoveLeftovers(path);
  return 0;
}
