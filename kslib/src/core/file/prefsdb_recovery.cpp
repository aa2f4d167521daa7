#include "core/file/prefsdb_shared.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/base/debuglog.h"

namespace QM50 {

using namespace prefsdb;

bool TPrefsDBImpl::Recover(const std::string& damaged) {
  sqlite3* from = nullptr;
  if (sqlite3_open_v2(damaged.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    DebugLog(str::Format("Preferences database %s cannot be opened to recover its rows", damaged.c_str()));
    sqlite3_close(from);
    return false;
  }
  // A key check that reads must be this database's: a file written with another key has no
  // value this key deciphers. One that does not read (its page damaged) stops nothing: the
  // key is known, and each value is kept only when it deciphers with it.
  bool checkRead = false;
  bool sameKey = false;
  sqlite3_stmt* st = nullptr;
  // Read through the table itself: its index may be the damaged page.
  if (sqlite3_prepare_v2(from, "SELECT value FROM metaglobals NOT INDEXED WHERE key = ?1", -1, &st, nullptr) ==
      SQLITE_OK) {
    sqlite3_bind_text(st, 1, kKeyCheckRow, -1, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) {
      checkRead = true;
      std::vector<uint8_t> plain;
      ReadValue(st, 0, plain);
      sameKey = plain.size() == std::strlen(kKeyCheckText) && std::memcmp(plain.data(), kKeyCheckText, plain.size()) == 0;
    }
  }
  sqlite3_finalize(st);
  if (checkRead && !sameKey) {
    DebugLog(str::Format("Preferences database %s: its key check names another key; no row of it is recovered",
                         damaged.c_str()));
    sqlite3_close(from);
    return false;
  }
  if (!checkRead)
    DebugLog(str::Format("Preferences database %s: its key check does not read; the rows whose values decipher with "
                         "the game's key are recovered",
                         damaged.c_str()));
  // Ids are kept, so that the users stay with their installation and their values.
  bool whole = true;
  whole = RecoverTable(from, "install", "id, key", 2) && whole;
  whole = RecoverTable(from, "users", "id, install", 2) && whole;
  whole = RecoverTable(from, "globals", "install, key, value", 3) && whole;
  whole = RecoverTable(from, "uservalues", "user, key, value", 3) && whole;
  // Its key check and last key are the database's own rows, which every open writes anew: a
  // loss there costs the players nothing.
  RecoverTable(from, "metaglobals", "key, value", 2);
  sqlite3_close(from);
  DebugLog(str::Format("Preferences database: the rows of %s that read whole are recovered (%d rows of players)%s",
                       damaged.c_str(), mRecoveredRows, whole ? "; none was lost" : "; some were lost"));
  return whole;
}

namespace {

// The cells a walk does not read the columns of, by their place in the walk: those a walk
// before it read already (it starts over from the same rowid, so it meets the same cells in the
// same order) and those whose record does not read. Every column of a row asks once, in order.
struct TSkippedCells {
  int columns = 0;
  int64_t calls = 0;       // since the walk started
  int64_t readBefore = 0;  // the first cells of the walk
  std::set<int64_t> unreadable;
  int64_t Place() const { return calls / columns; }
};

void IsSkipped(sqlite3_context* context, int, sqlite3_value**) {
  auto* cells = static_cast<TSkippedCells*>(sqlite3_user_data(context));
  const int64_t place = cells->Place();
  ++cells->calls;
  sqlite3_result_int(context, place < cells->readBefore || cells->unreadable.count(place) ? 1 : 0);
}

// "a, b" -> "CASE WHEN skipped() THEN NULL ELSE a END AS a, ..."
std::string GuardedColumns(const char* columns) {
  std::string out;
  std::string list = columns;
  for (size_t at = 0; at <= list.size();) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(at, end - at);
    name.erase(0, name.find_first_not_of(' '));
    if (!out.empty()) out += ", ";
    out += "CASE WHEN skipped() THEN NULL ELSE " + name + " END AS " + name;
    at = end + 1;
  }
  return out;
}

// A table with more damaged records than this is walked past them page by page, so that the
// walks that start over stay few whatever the file holds.
constexpr int kMaxRecordsLost = 100;

}  // namespace

bool TPrefsDBImpl::RecoverTable(sqlite3* from, const char* table, const char* columns, int count) {
  // The rows are walked in rowid order. A row whose own record does not read (a damaged cell)
  // ends a walk with an error: it alone is lost, and the walk starts over past it. A damaged
  // page ends a walk too; the walk then goes on from the first rowid past the last row read
  // from which the table reads again, and the rows in between (those of the page) count as lost.
  TSkippedCells skipped;
  skipped.columns = count;
  sqlite3_create_function(from, "skipped", 0, SQLITE_UTF8, &skipped, IsSkipped, nullptr, nullptr);
  const std::string select = "SELECT rowid, " + GuardedColumns(columns) + " FROM " + table +
                             " NOT INDEXED WHERE rowid >= ?1 ORDER BY rowid";
  const std::string rowids = std::string("SELECT rowid FROM ") + table + " NOT INDEXED WHERE rowid >= ?1 ORDER BY rowid";
  // The new file's last key is replaced by the old file's; its key check stays its own.
  const bool meta = std::strcmp(table, "metaglobals") == 0;
  std::string insert = std::string(meta ? "INSERT OR REPLACE INTO " : "INSERT OR IGNORE INTO ") + table + "(" + columns +
                       ") VALUES(";
  for (int i = 1; i <= count; ++i) insert += (i > 1 ? ", ?" : "?") + std::to_string(i);
  insert += ")";
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* cells = nullptr;
  sqlite3_stmt* write = nullptr;
  if (sqlite3_prepare_v2(from, select.c_str(), -1, &read, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(from, rowids.c_str(), -1, &cells, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(mDb, insert.c_str(), -1, &write, nullptr) != SQLITE_OK) {
    DebugLog(str::Format("Preferences database: no row of the table %s can be recovered: %s", table,
                         sqlite3_errmsg(cells ? mDb : from)));
    sqlite3_finalize(read);
    sqlite3_finalize(cells);
    sqlite3_finalize(write);
    sqlite3_create_function(from, "skipped", 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
    return false;
  }
  bool whole = true;
  int copied = 0;
  int64_t next = INT64_MIN;      // where the next walk starts
  int64_t lastRead = INT64_MIN;  // the last rowid read
  bool pastDamage = false;       // the walk starts past a damaged page
  int recordsLost = 0;
  for (;;) {
    sqlite3_reset(read);
    sqlite3_bind_int64(read, 1, next);
    skipped.calls = 0;
    int rc = SQLITE_ROW;
    int64_t walked = 0;  // the cells this walk read
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
      const int64_t rowid = sqlite3_column_int64(read, 0);
      const int64_t place = walked++;
      if (pastDamage) {
        DebugLog(str::Format("Preferences database: the rows of %s between rowid %lld and %lld do not read; they are "
                             "lost",
                             table, static_cast<long long>(lastRead), static_cast<long long>(rowid)));
        pastDamage = false;
      }
      // In a damaged table rows can come out of rowid order: each is copied, and the walk
      // counts as having come as far as the highest rowid read.
      if (rowid > lastRead) lastRead = rowid;
      // Read by the walk before, or a row that does not read (lost already).
      if (place < skipped.readBefore || skipped.unreadable.count(place)) {
        if (rowid == INT64_MAX) break;
        continue;
      }
      // A row is copied only with every column of the type the layout gives it.
      bool typed = true;
      for (int i = 1; i <= count; ++i) {
        const int type = sqlite3_column_type(read, i);
        const char* name = sqlite3_column_name(read, i);
        const bool wantText = name && std::strcmp(name, "key") == 0;
        const bool wantBlob = name && std::strcmp(name, "value") == 0;
        typed = typed && (wantText ? type == SQLITE_TEXT : wantBlob ? type == SQLITE_BLOB : type == SQLITE_INTEGER);
      }
      sqlite3_reset(write);
      sqlite3_clear_bindings(write);
      for (int i = 1; typed && i <= count; ++i) {
        if (sqlite3_column_type(read, i) == SQLITE_INTEGER)
          sqlite3_bind_int64(write, i, sqlite3_column_int64(read, i));
        else if (sqlite3_column_type(read, i) == SQLITE_TEXT)
          sqlite3_bind_text(write, i, reinterpret_cast<const char*>(sqlite3_column_text(read, i)),
                            sqlite3_column_bytes(read, i), SQLITE_TRANSIENT);
        else
          sqlite3_bind_blob(write, i, sqlite3_column_blob(read, i), sqlite3_column_bytes(read, i), SQLITE_TRANSIENT);
      }
      // The new file keeps its own key check (the same key's, or recovery would not have come
      // this far).
      if (meta && typed &&
          sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(read, 1)), kKeyCheckRow) == 0) {
        if (rowid == INT64_MAX) break;
        continue;
      }
      // A value that does not decipher with the key is damaged: handed to the game it would
      // be garbage.
      bool deciphers = true;
      for (int i = 1; typed && !meta && i <= count; ++i) {
        const char* name = sqlite3_column_name(read, i);
        if (name && std::strcmp(name, "value") == 0)
          deciphers = mOwner->mCipher.Deciphers(static_cast<const uint8_t*>(sqlite3_column_blob(read, i)),
                                                sqlite3_column_bytes(read, i), false);
      }
      const int wrote = typed && deciphers ? sqlite3_step(write) : SQLITE_MISMATCH;
      if (wrote == SQLITE_DONE && sqlite3_changes(mDb) == 1) {
        ++copied;
      } else {
        whole = false;
        DebugLog(str::Format("Preferences database: row %lld of %s is not recovered: %s",
                             static_cast<long long>(rowid), table,
                             !typed       ? "a column holds a value of the wrong kind"
                             : !deciphers ? "its value does not decipher with the game's key"
                             : wrote == SQLITE_DONE ? "it repeats a key recovered before"
                                                    : sqlite3_errmsg(mDb)));
      }
      if (rowid == INT64_MAX) break;
    }
    if (rc == SQLITE_DONE || (rc == SQLITE_ROW)) break;
    whole = false;
    // The rows' ids alone read past a damaged record: the cell after the last one this walk
    // read is the one that failed. It is lost, and the walk starts over from the same rowid
    // (a search for a later rowid on a damaged page may land past rows not read yet), passing
    // over the cells read already and the lost one.
    sqlite3_reset(cells);
    sqlite3_bind_int64(cells, 1, next);
    int64_t seen = 0;
    while (seen < walked && sqlite3_step(cells) == SQLITE_ROW) ++seen;
    if (recordsLost < kMaxRecordsLost && seen == walked && sqlite3_step(cells) == SQLITE_ROW) {
      ++recordsLost;
      DebugLog(str::Format("Preferences database: row %lld of %s does not read; it is lost",
                           static_cast<long long>(sqlite3_column_int64(cells, 0)), table));
      skipped.readBefore = walked;
      skipped.unreadable.insert(walked);
      continue;
    }
    // A damaged page: the walk goes on from the first rowid past it from which the table reads.
    // Starts further and further past the last row read are tried until one reads; the gap
    // between it and the last start that failed is then halved until it closes, so that no row
    // of a page after the damaged one is passed over.
    DebugLog(str::Format("Preferences database: the table %s does not read past rowid %lld: %s", table,
                         static_cast<long long>(lastRead), sqlite3_errmsg(from)));
    pastDamage = true;
    // A start reads when its first row is at or past it (or there is none): every walk then
    // comes further than the one before, so the recovery ends whatever the damage.
    skipped.readBefore = 0;
    skipped.unreadable.clear();
    auto reads = [read, &skipped](int64_t start) {
      sqlite3_reset(read);
      sqlite3_bind_int64(read, 1, start);
      skipped.calls = 0;
      const int step = sqlite3_step(read);
      return step == SQLITE_DONE || (step == SQLITE_ROW && sqlite3_column_int64(read, 0) >= start);
    };
    const int64_t base = lastRead == INT64_MIN ? 0 : lastRead;
    int64_t failed = base;
    int64_t found = base;
    for (uint64_t step = 1; step <= (uint64_t(1) << 61) && base <= INT64_MAX - int64_t(step); step *= 2) {
      if (reads(base + int64_t(step))) {
        found = base + int64_t(step);
        break;
      }
      failed = base + int64_t(step);
    }
    if (found == base) break;
    while (found - failed > 1) {
      const int64_t middle = failed + (found - failed) / 2;
      (reads(middle) ? found : failed) = middle;
    }
    next = found;
  }
  sqlite3_reset(write);
  sqlite3_finalize(read);
  sqlite3_finalize(cells);
  sqlite3_finalize(write);
  sqlite3_create_function(from, "skipped", 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr);
  if (pastDamage)
    DebugLog(str::Format("Preferences database: the rows of %s after rowid %lld do not read; they are lost", table,
                         static_cast<long long>(lastRead)));
  DebugLog(str::Format("Preferences database: %d rows of %s recovered", copied, table));
  if (!meta) mRecoveredRows += copied;
  return whole;
}

std::string TPrefsDBImpl::MoveAside(const std::string& path) {
  // Kept under a backup name that nothing else uses.
  std::string backup;
  for (int i = 1; i < 1000; ++i) {
    backup = BackupName(path, i);
    if (!FileExistsOnDisk(backup)) break;
  }
  if (FileExistsOnDisk(backup) || std::rename(path.c_str(), backup.c_str()) != 0) {
    DebugLog(str::Format("Preferences database %s cannot be moved aside", path.c_str()));
    return std::string();
  }
  DebugLog(str::Format("Preferences database moved aside to %s; a new one is created", backup.c_str()));
  // Its hot journal, if any, belongs to the moved file.
  std::rename((path + "-journal").c_str(), (backup + "-journal").c_str());
  return backup;
}

std::string TPrefsDBImpl::LatestBackup(const std::string& path) {
  // Backups take the first free name, so the highest one is the latest.
  for (int i = 999; i >= 1; --i)
    if (FileExistsOnDisk(BackupName(path, i))) return BackupName(path, i);
  return std::string();
}

std::string TPrefsDBImpl::BackupName(const std::string& path, int i) {
  return path + (i == 1 ? std::string(".bak") : ".bak" + std::to_string(i));
}

bool TPrefsDBImpl::RecoverAside(const std::string& path, const std::string& aside) {
  if (aside != path && TryOpen(path) == kOpened) {
    const bool whole = Recover(aside);
    // The recovered rows are written at once, whole: the file moved aside is no longer read.
    if (Commit()) {
      mLostData = !whole;
      if (mLostData) gLostDataThisRun = true;
      if (LostAllDataAtOpen()) gLostAllDataThisRun = true;
      return SelectInstall();
    }
  }
  // Not written (a full disk, or a database that may not write): the damaged file goes back to
  // its name in place of the empty new one, so that the next start recovers it, and this session
  // runs on its rows in memory. Nothing of it is lost yet, so no loss is reported.
  CloseConnection();
  mRecoveredRows = 0;
  if (aside != path) {
    if (std::rename(aside.c_str(), path.c_str()) != 0) {
      DebugLog(str::Format("Preferences database %s cannot be put back in its place; it stays at %s", path.c_str(),
                           aside.c_str()));
      return OpenInMemory();
    }
    if (std::rename((aside + "-journal").c_str(), (path + "-journal").c_str()) != 0)
      std::remove((path + "-journal").c_str());
  }
  mRecoveryPending = true;
  DebugLog(str::Format("Preferences database: the rows of the damaged %s cannot be written to a new file; it stays "
                       "as it is for the next start to recover, and this session reads them from memory",
                       path.c_str()));
  return OpenInMemory(path);
}


}  // namespace QM50
