#include "core/file/prefsdb.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/base/regularfile.h"

namespace QM50 {

namespace {

// Set on the worker of a background commit: its calls on the database do not wait for itself.
thread_local bool tOnCommitWorker = false;

// An open of this run found the file damaged and could not recover all of it.
std::atomic<bool> gLostDataThisRun{false};
// ... and recovered no row of its players and installations.
std::atomic<bool> gLostAllDataThisRun{false};

// Layout of the storage. Keys compare without regard to ASCII letter case. An installation's
// users are its rows of "users" in id order: user n is the n-th of them.
const int kSchemaVersion = 1;
const char kSchema[] =
    "CREATE TABLE metaglobals(key TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, value BLOB NOT NULL);"
    "CREATE TABLE install(id INTEGER PRIMARY KEY, key TEXT NOT NULL COLLATE NOCASE UNIQUE);"
    "CREATE TABLE globals(install INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE, value BLOB NOT NULL,"
    " PRIMARY KEY(install, key));"
    "CREATE TABLE users(id INTEGER PRIMARY KEY, install INTEGER NOT NULL);"
    "CREATE INDEX users_by_install ON users(install, id);"
    "CREATE TABLE uservalues(user INTEGER NOT NULL, key TEXT NOT NULL COLLATE NOCASE, value BLOB NOT NULL,"
    " PRIMARY KEY(user, key));"
    "PRAGMA user_version = 1;";

// A metaglobals row holding a known text enciphered with the database's key, so that a file
// written with another key is recognised instead of deciphering to garbage.
const char kKeyCheckRow[] = "keycheck";
const char kKeyCheckText[] = "prefsdb";

const char kFileName[] = "user:prefsdb.dat";

enum Statement {
  kGetMeta,
  kSetMeta,
  kFindInstall,
  kAddInstall,
  kRenameInstall,
  kGetGlobal,
  kGetGlobalLength,
  kSetGlobal,
  kListUsers,
  kAddUser,
  kDeleteUser,
  kDeleteUserValues,
  kGetUserValue,
  kGetUserValueLength,
  kSetUserValue,
  kStatementCount
};

const char* const kStatements[kStatementCount] = {
    "SELECT value FROM metaglobals WHERE key = ?1",
    "INSERT OR REPLACE INTO metaglobals(key, value) VALUES(?1, ?2)",
    "SELECT id FROM install WHERE key = ?1",
    "INSERT INTO install(key) VALUES(?1)",
    "UPDATE install SET key = ?1 WHERE id = ?2",
    "SELECT value FROM globals WHERE install = ?1 AND key = ?2",
    "SELECT length(value) FROM globals WHERE install = ?1 AND key = ?2",
    "INSERT OR REPLACE INTO globals(install, key, value) VALUES(?1, ?2, ?3)",
    "SELECT id FROM users WHERE install = ?1 ORDER BY id",
    "INSERT INTO users(install) VALUES(?1)",
    "DELETE FROM users WHERE id = ?1",
    "DELETE FROM uservalues WHERE user = ?1",
    "SELECT value FROM uservalues WHERE user = ?1 AND key = ?2",
    "SELECT length(value) FROM uservalues WHERE user = ?1 AND key = ?2",
    "INSERT OR REPLACE INTO uservalues(user, key, value) VALUES(?1, ?2, ?3)",
};

bool FileExistsOnDisk(const std::string& path) {
  FILE* f = OpenRegularFile(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

// The storage behind a TPrefsDB: one SQLite connection holding an open transaction, so that
// changes stay pending until Commit (and are dropped when the database is not writable).
class TPrefsDBImpl {
 public:
  TPrefsDBImpl(TPrefsDB* owner, bool writable) : mOwner(owner), mWritable(writable) {}
  ~TPrefsDBImpl();

  bool Open(const str& path);
  // A database of this session only: nothing is written to the file. With recoverFrom, the rows
  // of that damaged file that read whole are read into it.
  bool OpenInMemory(const std::string& recoverFrom = std::string());
  bool Commit();
  void Abandon();
  bool IsKeptInMemory() const { return mKeptInMemory; }
  bool LostDataAtOpen() const { return mLostData; }
  bool LostAllDataAtOpen() const { return mLostData && mRecoveredRows == 0; }
  bool RecoveryPendingAtOpen() const { return mRecoveryPending; }
  int UnreachableUsersAtOpen() const { return mUnreachableUsers; }
  bool RefusedByLock() const { return mRefusedByLock; }
  bool LockedAtOpen() const { return mLockedAtOpen; }

  // Values: found reports whether the key exists; the bytes are deciphered.
  // A value whose stored bytes are more than maxBytes (plus the cipher's padding) is not read:
  // it counts as missing, with a log line.
  bool ReadGlobal(const str& key, std::vector<uint8_t>& out, int maxBytes = INT_MAX);
  bool ReadUser(int user, const str& key, std::vector<uint8_t>& out, int maxBytes = INT_MAX);
  void WriteGlobal(const str& key, const uint8_t* data, int length);
  void WriteUser(int user, const str& key, const uint8_t* data, int length);
  int UserCount() const { return int(mUsers.size()); }
  void DeleteUser(int index);

 private:
  // kDamaged: the file is not a usable database and is moved aside; kLeave: a database this
  // session cannot use (another key, another version), which stays as it is.
  enum OpenResult { kOpened, kDamaged, kLeave, kFailed };
  OpenResult TryOpen(const std::string& path);
  bool CreateLayout();
  // Moves a damaged file (and its journal) aside under the first free backup name; that name, or
  // empty when it cannot be moved.
  std::string MoveAside(const std::string& path);
  // The latest backup of the file, empty when there is none.
  static std::string LatestBackup(const std::string& path);
  static std::string BackupName(const std::string& path, int i);
  // Removes the file when it is empty, and its journal: a file this open made and could not
  // write.
  void RemoveUnwrittenFile(const std::string& path);
  // Recovers the rows of the damaged file aside into a new file at path, committed whole; when
  // that cannot be written, puts the damaged file back at path and holds its rows in memory.
  bool RecoverAside(const std::string& path, const std::string& aside);
  // Copies the rows of a damaged file that still read whole into the new database (open, in
  // its transaction); each row or run of rows that does not read is logged. True when every
  // row was copied.
  bool Recover(const std::string& damaged);
  bool RecoverTable(sqlite3* from, const char* table, const char* columns, int count);
  void CloseConnection();
  bool Exec(const char* sql);
  // Whether a transaction is open, beginning one when none is: no change is ever written
  // outside a transaction (a commit that failed may have ended it).
  bool InTransaction();
  // After a rolled-back commit: the rows this object remembers are read again.
  bool Reload();
  // Whether the open file no longer stands at its name (moved away or deleted).
  bool FileMoved();
  sqlite3_stmt* Reset(Statement s);
  bool ReadValue(sqlite3_stmt* st, int column, std::vector<uint8_t>& out);
  // Whether the stored value of key (of the install or user row owner) is within maxBytes,
  // asked before the value is read; logs it when not.
  bool WithinBound(Statement lengthQuery, int64_t owner, const str& key, int maxBytes);
  bool Step(sqlite3_stmt* st);
  // Steps a statement that changes the file. A failure (a full disk) breaks the transaction:
  // later changes are not made, and the next commit rolls it back whole.
  void StepWrite(sqlite3_stmt* st);
  void Break();
  void NoteFailure(int rc) { mRefusedByLock = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }
  bool WriteAllowed() { return mDb && !mBroken && InTransaction(); }
  std::vector<uint8_t> Encipher(const uint8_t* data, int length);
  str ComputeInstallKey();
  bool SelectInstall();
  bool FindInstall(const str& installKey, bool storeLastKey);
  // Takes over the program folder's row for a named installation that has none yet.
  bool AdoptFolderInstall(const str& installKey);

  TPrefsDB* mOwner;
  bool mWritable;
  bool mKeptInMemory = false;
  bool mBroken = false;  // a change failed since the last commit
  bool mRefusedByLock = false;  // the last failed statement met another connection's lock
  bool mLockedAtOpen = false;   // the file was left unread: another connection held it locked
  bool mAddedInstall = false;
  bool mLostData = false;  // a damaged file's data was not all recovered
  bool mRecoveryPending = false;  // a damaged file's recovery could not be written; it stays in place
  int mRecoveredRows = 0;  // rows of players and installations recovered from a damaged file
  int mUnreachableUsers = 0;  // players of other installations when this one had none at the open
  str mInstallKey;
  // With a named installation (install.txt): the key the program folder gives, whose row (the
  // players of a start before the name was shipped) the named installation takes over.
  str mFolderKey;
  sqlite3* mDb = nullptr;
  sqlite3_stmt* mStatements[kStatementCount] = {};
  int64_t mInstall = 0;
  std::vector<int64_t> mUsers;
};

TPrefsDBImpl::~TPrefsDBImpl() {
  if (mDb && !sqlite3_get_autocommit(mDb)) {
    if (!mWritable || mBroken || !Exec("COMMIT")) Exec("ROLLBACK");
  }
  CloseConnection();
}

void TPrefsDBImpl::CloseConnection() {
  for (sqlite3_stmt*& st : mStatements) {
    if (st) sqlite3_finalize(st);
    st = nullptr;
  }
  if (mDb) sqlite3_close(mDb);
  mDb = nullptr;
}

bool TPrefsDBImpl::Exec(const char* sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(mDb, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    NoteFailure(rc);
    DebugLog(str::Format("Preferences database: %s", error ? error : sqlite3_errstr(rc)));
    sqlite3_free(error);
    return false;
  }
  return true;
}

sqlite3_stmt* TPrefsDBImpl::Reset(Statement s) {
  sqlite3_stmt* st = mStatements[s];
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  return st;
}

bool TPrefsDBImpl::Step(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) DebugLog(str::Format("Preferences database: %s", sqlite3_errmsg(mDb)));
  return false;
}

void TPrefsDBImpl::StepWrite(sqlite3_stmt* st) {
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  NoteFailure(rc);
  DebugLog(str::Format("Preferences database: %s", sqlite3_errmsg(mDb)));
  Break();
}

void TPrefsDBImpl::Break() {
  if (mBroken) return;
  mBroken = true;
  DebugLog(str("Preferences database: a change was not made; the changes since the last commit are dropped"));
}

bool TPrefsDBImpl::ReadValue(sqlite3_stmt* st, int column, std::vector<uint8_t>& out) {
  const uint8_t* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(st, column));
  const int length = sqlite3_column_bytes(st, column);
  out.clear();
  TCipher& cipher = mOwner->mCipher;
  const int size = cipher.Decrypt(bytes, length, nullptr, 0, false);
  if (size <= 0) return true;
  out.resize(static_cast<size_t>(size));
  if (cipher.Decrypt(bytes, length, out.data(), size, false) != 0) out.clear();
  return true;
}

std::vector<uint8_t> TPrefsDBImpl::Encipher(const uint8_t* data, int length) {
  TCipher& cipher = mOwner->mCipher;
  const int size = cipher.Encrypt(data, length, nullptr, 0, false);
  std::vector<uint8_t> out(size_t(size > 0 ? size : 0));
  if (size > 0 && cipher.Encrypt(data, length, out.data(), size, false) != 0) out.clear();
  return out;
}

TPrefsDBImpl::OpenResult TPrefsDBImpl::TryOpen(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &mDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    DebugLog(str::Format("Preferences database: cannot open %s: %s", path.c_str(),
                         mDb ? sqlite3_errmsg(mDb) : "out of memory"));
    CloseConnection();
    return kFailed;
  }
  sqlite3_extended_result_codes(mDb, 1);
  // Read the schema version and whether any table exists; a file that is not a database
  // fails here.
  int version = -1, tables = -1;
  sqlite3_stmt* st = nullptr;
  int step = SQLITE_ERROR;
  if (sqlite3_prepare_v2(mDb, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && (step = sqlite3_step(st)) == SQLITE_ROW)
    version = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  // A file another program holds locked (another copy of the game creating or writing it) is
  // no damaged file: it stays as it is, whichever step of the open meets the lock.
  const auto leaveLocked = [&] {
    DebugLog(str::Format("Preferences database %s is locked by another program", path.c_str()));
    mLockedAtOpen = true;
    if (!sqlite3_get_autocommit(mDb)) Exec("ROLLBACK");
    CloseConnection();
    return kLeave;
  };
  const auto lockedNow = [&] {
    const int code = sqlite3_errcode(mDb) & 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
  };
  if ((step & 0xFF) == SQLITE_BUSY || (step & 0xFF) == SQLITE_LOCKED) return leaveLocked();
  st = nullptr;
  if (sqlite3_prepare_v2(mDb, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    tables = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  if ((version < 0 || tables < 0) && lockedNow()) return leaveLocked();
  if (version < 0 || tables < 0) {
    DebugLog(str::Format("Preferences database %s is not a database file", path.c_str()));
    CloseConnection();
    return kDamaged;
  }
  // A database damaged inside its pages may still answer the two questions above; writing
  // into it would spread the damage, so it is checked whole before use.
  st = nullptr;
  std::string check = "no answer";
  if (sqlite3_prepare_v2(mDb, "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK) {
    const int step = sqlite3_step(st);
    if (step == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(st, 0);
      check = text ? reinterpret_cast<const char*>(text) : "";
    } else {
      check = sqlite3_errmsg(mDb);
    }
  } else {
    check = sqlite3_errmsg(mDb);
  }
  sqlite3_finalize(st);
  st = nullptr;
  if (check != "ok" && lockedNow()) return leaveLocked();
  if (check != "ok") {
    DebugLog(str::Format("Preferences database %s is damaged: %s", path.c_str(), check.c_str()));
    CloseConnection();
    return kDamaged;
  }
  if (version > kSchemaVersion) {
    // Written by a later version of the game: kept for it, never replaced.
    DebugLog(str::Format("Preferences database %s has a newer layout (version %d)", path.c_str(), version));
    CloseConnection();
    return kLeave;
  }
  if (!(version == kSchemaVersion || (version == 0 && tables == 0))) {
    DebugLog(str::Format("Preferences database %s has an unknown layout (version %d)", path.c_str(), version));
    CloseConnection();
    return kDamaged;
  }
  if (!Exec("BEGIN")) {
    if (lockedNow()) return leaveLocked();
    CloseConnection();
    return kFailed;
  }
  if (version == 0 && !Exec(kSchema)) {
    if (lockedNow()) return leaveLocked();
    Exec("ROLLBACK");
    CloseConnection();
    return kFailed;
  }
  for (int i = 0; i < kStatementCount; ++i) {
    if (sqlite3_prepare_v2(mDb, kStatements[i], -1, &mStatements[i], nullptr) != SQLITE_OK) {
      if (lockedNow()) return leaveLocked();
      DebugLog(str::Format("Preferences database %s has an unknown layout: %s", path.c_str(), sqlite3_errmsg(mDb)));
      Exec("ROLLBACK");
      CloseConnection();
      return kDamaged;
    }
  }
  // The key check: written on first use, compared on every later open.
  sqlite3_stmt* get = Reset(kGetMeta);
  sqlite3_bind_text(get, 1, kKeyCheckRow, -1, SQLITE_STATIC);
  if (Step(get)) {
    std::vector<uint8_t> plain;
    ReadValue(get, 0, plain);
    sqlite3_reset(get);
    if (plain.size() != std::strlen(kKeyCheckText) || std::memcmp(plain.data(), kKeyCheckText, plain.size()) != 0) {
      // Its players are readable with the right key (settings.xml restored): the file stays.
      DebugLog(str::Format("Preferences database %s was written with another encryption key", path.c_str()));
      Exec("ROLLBACK");
      CloseConnection();
      return kLeave;
    }
  } else {
    sqlite3_reset(get);
    CreateLayout();
  }
  return kOpened;
}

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

bool TPrefsDBImpl::RecoverTable(sqlite3* from, const char* table, const char* columns, int count) {
  // The rows are walked in rowid order. A damaged page ends a walk with an error; the walk goes
  // on from the first rowid past the last row read from which the table reads again, and the
  // rows in between (those of the damaged page) count as lost.
  const std::string select = std::string("SELECT rowid, ") + columns + " FROM " + table + " WHERE rowid >= ?1 ORDER BY rowid";
  // The new file's last key is replaced by the old file's; its key check stays its own.
  const bool meta = std::strcmp(table, "metaglobals") == 0;
  std::string insert = std::string(meta ? "INSERT OR REPLACE INTO " : "INSERT OR IGNORE INTO ") + table + "(" + columns +
                       ") VALUES(";
  for (int i = 1; i <= count; ++i) insert += (i > 1 ? ", ?" : "?") + std::to_string(i);
  insert += ")";
  sqlite3_stmt* read = nullptr;
  sqlite3_stmt* write = nullptr;
  if (sqlite3_prepare_v2(from, select.c_str(), -1, &read, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(mDb, insert.c_str(), -1, &write, nullptr) != SQLITE_OK) {
    DebugLog(str::Format("Preferences database: no row of the table %s can be recovered: %s", table,
                         sqlite3_errmsg(read ? mDb : from)));
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    return false;
  }
  bool whole = true;
  int copied = 0;
  int64_t next = INT64_MIN;      // where the next walk starts
  int64_t lastRead = INT64_MIN;  // the last rowid read
  bool pastDamage = false;       // the walk starts past a damaged page
  for (;;) {
    sqlite3_reset(read);
    sqlite3_bind_int64(read, 1, next);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(read)) == SQLITE_ROW) {
      const int64_t rowid = sqlite3_column_int64(read, 0);
      if (pastDamage) {
        DebugLog(str::Format("Preferences database: the rows of %s between rowid %lld and %lld do not read; they are "
                             "lost",
                             table, static_cast<long long>(lastRead), static_cast<long long>(rowid)));
        pastDamage = false;
      }
      // In a damaged table rows can come out of rowid order: each is copied, and the walk
      // counts as having come as far as the highest rowid read.
      if (rowid > lastRead) lastRead = rowid;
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
    // A damaged page: the walk goes on from the first rowid past it from which the table reads.
    // Starts further and further past the last row read are tried until one reads; the gap
    // between it and the last start that failed is then halved until it closes, so that no row
    // of a page after the damaged one is passed over.
    whole = false;
    DebugLog(str::Format("Preferences database: the table %s does not read past rowid %lld: %s", table,
                         static_cast<long long>(lastRead), sqlite3_errmsg(from)));
    pastDamage = true;
    // A start reads when its first row is at or past it (or there is none): every walk then
    // comes further than the one before, so the recovery ends whatever the damage.
    auto reads = [read](int64_t start) {
      sqlite3_reset(read);
      sqlite3_bind_int64(read, 1, start);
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
  sqlite3_finalize(write);
  if (pastDamage)
    DebugLog(str::Format("Preferences database: the rows of %s after rowid %lld do not read; they are lost", table,
                         static_cast<long long>(lastRead)));
  DebugLog(str::Format("Preferences database: %d rows of %s recovered", copied, table));
  if (!meta) mRecoveredRows += copied;
  return whole;
}

bool TPrefsDBImpl::CreateLayout() {
  const std::vector<uint8_t> check =
      Encipher(reinterpret_cast<const uint8_t*>(kKeyCheckText), int(std::strlen(kKeyCheckText)));
  sqlite3_stmt* set = Reset(kSetMeta);
  sqlite3_bind_text(set, 1, kKeyCheckRow, -1, SQLITE_STATIC);
  sqlite3_bind_blob(set, 2, check.data(), int(check.size()), SQLITE_STATIC);
  StepWrite(set);
  sqlite3_reset(set);
  return !mBroken;
}

bool TPrefsDBImpl::Open(const str& resolvedPath) {
  const std::string path = resolvedPath.c_str();
  // Only a regular file is a database: a FIFO in its place would block the start.
  struct stat info {};
  if (!path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    DebugLog(str::Format("Preferences database %s is not a regular file; it is left as it is", path.c_str()));
    return OpenInMemory();
  }
  // The database library makes its journals beside the file and never opens one through a link:
  // a link planted at such a name would fail every write, and be taken for a damaged file.
  if (!path.empty())
    for (const char* suffix : {"-journal", "-wal", "-shm"}) RemoveLinkAt((path + suffix).c_str());
  std::error_code error;
  const bool existed = !path.empty() && FileExistsOnDisk(path);
  const bool emptied = existed && std::filesystem::file_size(path, error) == 0 && !error;
  // An empty file beside a damaged one moved aside never received that one's rows (a start on a
  // full disk by an earlier version, or one ended between the move and the first commit): they
  // are recovered now, as when the damaged file is found in its place.
  std::string aside = emptied ? LatestBackup(path) : std::string();
  OpenResult result = kFailed;
  if (!aside.empty()) {
    DebugLog(str::Format("Preferences database %s is empty, and the damaged file %s was never recovered into it: "
                         "its rows are recovered now",
                         path.c_str(), aside.c_str()));
  } else {
    result = path.empty() ? kFailed : TryOpen(path);
    // A file this open created but could not fill (a full disk) goes again: left empty, the next
    // run would take it for a file whose players were lost.
    if (result == kFailed && !existed) RemoveUnwrittenFile(path);
    // A file that exists but holds nothing lost every player it had: say so, it is not a first run.
    if (result == kOpened && emptied)
      DebugLog(str::Format("Preferences database %s is empty: the saved players are gone", path.c_str()));
    if (result == kDamaged) {
      aside = mWritable ? MoveAside(path) : path;
      if (aside.empty()) result = kFailed;
    }
  }
  if (!aside.empty()) return RecoverAside(path, aside);
  if (result == kLeave) DebugLog(str::Format("Preferences database %s is left as it is", path.c_str()));
  if (result != kOpened) return OpenInMemory();
  if (!SelectInstall()) return false;
  // A file this open created whose first commit failed (a disk with room for its journal only)
  // goes too, and the session goes on in memory. Not when another copy's lock refused the commit:
  // the file is that copy's.
  if (!existed && mWritable && !mRefusedByLock && std::filesystem::file_size(path, error) == 0 && !error) {
    CloseConnection();
    RemoveUnwrittenFile(path);
    return OpenInMemory();
  }
  return true;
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

void TPrefsDBImpl::RemoveUnwrittenFile(const std::string& path) {
  std::error_code error;
  if (!FileExistsOnDisk(path) || std::filesystem::file_size(path, error) != 0 || error) return;
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  DebugLog(str::Format("Preferences database %s could not be written; no empty file is left in its place", path.c_str()));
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

bool TPrefsDBImpl::OpenInMemory(const std::string& recoverFrom) {
  // The game still runs: values live in memory for this session and are never written.
  DebugLog(str("Preferences database: values are kept in memory only for this session"));
  mKeptInMemory = mWritable;
  mWritable = false;
  // A write the file refused does not stop the writes of the memory database.
  mBroken = false;
  if (TryOpen(":memory:") != kOpened) return false;
  if (!recoverFrom.empty()) Recover(recoverFrom);
  return SelectInstall();
}

str TPrefsDBImpl::ComputeInstallKey() {
  TCipher& cipher = mOwner->mCipher;
  str key("unknown");
  TFile file;
  const bool opened = file.Open("install.txt", kFileRead);
  bool named = false;  // a non-empty install.txt names the installation
  if (opened) {
    const int size = file.GetSize();
    named = size > 0;
    if (named) {
      std::vector<char> text(static_cast<size_t>(size));
      const int got = file.Read(reinterpret_cast<uint8_t*>(text.data()), size);
      str plain(text.data(), got > 0 ? got : 0);
      plain.MakeLower();
      key = cipher.EncryptString(plain);
    } else {
      sqlite3_stmt* get = Reset(kGetMeta);
      sqlite3_bind_text(get, 1, "lastkey", -1, SQLITE_STATIC);
      if (Step(get)) {
        const char* bytes = static_cast<const char*>(sqlite3_column_blob(get, 0));
        const int length = sqlite3_column_bytes(get, 0);
        // Stored with a terminating NUL; the text ends at the first one.
        if (bytes && length > 0) key = str(bytes, int(strnlen(bytes, size_t(length))));
      }
      sqlite3_reset(get);
    }
  }
  str setting = TSettings::Get("installkey", "");
  setting.MakeLower();
  if (setting.IsEmpty()) setting = "unknown";
  const str folderKey = cipher.EncryptString(setting);
  mFolderKey = named ? folderKey : str();
  return opened ? key : folderKey;
}

bool TPrefsDBImpl::SelectInstall() {
  mInstallKey = ComputeInstallKey();
  if (!FindInstall(mInstallKey, true)) return false;
  if (mUsers.empty()) {
    // Players of the file that this installation does not reach: another installation's, or
    // ones whose installation row is gone.
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(mDb, "SELECT count(*) FROM users WHERE install != ?1", -1, &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, mInstall);
      if (sqlite3_step(st) == SQLITE_ROW) mUnreachableUsers = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    if (mUnreachableUsers > 0)
      DebugLog(str::Format("Preferences database: this installation has no players, but %d players of the file belong "
                           "to another installation or to none",
                           mUnreachableUsers));
  }
  // A new installation row is written at once; "lastkey" goes with the next commit.
  if (mWritable && (mAddedInstall || mBroken)) Commit();
  return true;
}

bool TPrefsDBImpl::FindInstall(const str& installKey, bool storeLastKey) {
  if (storeLastKey && WriteAllowed()) {
    sqlite3_stmt* set = Reset(kSetMeta);
    sqlite3_bind_text(set, 1, "lastkey", -1, SQLITE_STATIC);
    sqlite3_bind_blob(set, 2, installKey.c_str(), installKey.ByteLength() + 1, SQLITE_TRANSIENT);
    StepWrite(set);
    sqlite3_reset(set);
  }

  sqlite3_stmt* find = Reset(kFindInstall);
  sqlite3_bind_text(find, 1, installKey.c_str(), installKey.ByteLength(), SQLITE_TRANSIENT);
  if (Step(find)) {
    mInstall = sqlite3_column_int64(find, 0);
    sqlite3_reset(find);
  } else {
    sqlite3_reset(find);
    mInstall = 0;
    if (AdoptFolderInstall(installKey)) {
      // The row of the program folder, now under the installation's name.
    } else if (WriteAllowed()) {
      sqlite3_stmt* add = Reset(kAddInstall);
      sqlite3_bind_text(add, 1, installKey.c_str(), installKey.ByteLength(), SQLITE_TRANSIENT);
      StepWrite(add);
      sqlite3_reset(add);
      if (!mBroken) mInstall = sqlite3_last_insert_rowid(mDb);
      mAddedInstall = true;
    }
  }
  sqlite3_stmt* list = Reset(kListUsers);
  sqlite3_bind_int64(list, 1, mInstall);
  mUsers.clear();
  while (Step(list)) mUsers.push_back(sqlite3_column_int64(list, 0));
  sqlite3_reset(list);
  return true;
}

bool TPrefsDBImpl::AdoptFolderInstall(const str& installKey) {
  if (mFolderKey.IsEmpty() || mFolderKey == installKey) return false;
  sqlite3_stmt* find = Reset(kFindInstall);
  sqlite3_bind_text(find, 1, mFolderKey.c_str(), mFolderKey.ByteLength(), SQLITE_TRANSIENT);
  const bool found = Step(find);
  const int64_t id = found ? sqlite3_column_int64(find, 0) : 0;
  sqlite3_reset(find);
  if (!found) return false;
  mInstall = id;
  if (!WriteAllowed()) return true;
  sqlite3_stmt* rename = Reset(kRenameInstall);
  sqlite3_bind_text(rename, 1, installKey.c_str(), installKey.ByteLength(), SQLITE_TRANSIENT);
  sqlite3_bind_int64(rename, 2, id);
  StepWrite(rename);
  sqlite3_reset(rename);
  DebugLog(str("Preferences database: the players kept for the program's folder now belong to the installation "
               "named by install.txt, wherever the program is started from"));
  mAddedInstall = true;
  return true;
}

bool TPrefsDBImpl::FileMoved() {
  int moved = 0;
  return sqlite3_file_control(mDb, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved != 0;
}

bool TPrefsDBImpl::Commit() {
  if (!mDb || !mWritable) return true;
  // A file moved away or deleted while open (a restore, a sync tool) would still take the
  // commit, where no later start reads it: the commit is refused instead.
  if (!mBroken && FileMoved()) {
    DebugLog(str("Preferences database: the file was moved away or deleted while open; nothing is saved to it"));
    mBroken = true;
  }
  if (!mBroken) {
    // No transaction: nothing was changed since (a change needs one).
    if (sqlite3_get_autocommit(mDb)) return InTransaction();
    if (Exec("COMMIT")) {
      mRefusedByLock = false;
      InTransaction();
      return true;
    }
  }
  // A change or the commit failed (a full disk), which may have left the transaction open or
  // ended it: either way it is rolled back, so the file keeps the whole of the last good
  // commit, and the next changes go into a new transaction, written whole by the next commit.
  if (!sqlite3_get_autocommit(mDb)) Exec("ROLLBACK");
  mBroken = false;
  DebugLog(str("Preferences database: the changes since the last commit were not saved"));
  Reload();
  return false;
}

bool TPrefsDBImpl::InTransaction() {
  if (!mDb) return false;
  if (!sqlite3_get_autocommit(mDb)) return true;
  return Exec("BEGIN");
}

bool TPrefsDBImpl::Reload() {
  if (!InTransaction()) return false;
  // The layout of a file created in the rolled-back transaction went with it.
  sqlite3_stmt* st = nullptr;
  int tables = -1;
  if (sqlite3_prepare_v2(mDb, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    tables = sqlite3_column_int(st, 0);
  sqlite3_finalize(st);
  if (tables == 0 && !(Exec(kSchema) && CreateLayout())) {
    Break();
    return false;
  }
  return FindInstall(mInstallKey, false);
}

void TPrefsDBImpl::Abandon() {
  if (mDb) Exec("ROLLBACK");
  CloseConnection();
}

bool TPrefsDBImpl::WithinBound(Statement lengthQuery, int64_t owner, const str& key, int maxBytes) {
  // Deciphering adds at most one block of padding.
  constexpr int kPadding = 8;
  if (maxBytes >= INT_MAX - kPadding) return true;
  // The length is asked first, which reads no byte of the value: a damaged or planted value of
  // any size costs nothing before it is refused.
  sqlite3_stmt* st = Reset(lengthQuery);
  sqlite3_bind_int64(st, 1, owner);
  sqlite3_bind_text(st, 2, key.c_str(), key.ByteLength(), SQLITE_STATIC);
  const int64_t length = Step(st) ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_reset(st);
  if (length <= int64_t(maxBytes) + kPadding) return true;
  DebugLog(str::Printf("Preferences database: the stored value of '%s' has %lld bytes, more than the %d a text may "
                       "have; it is not read",
                       key.c_str(), static_cast<long long>(length), maxBytes));
  return false;
}

bool TPrefsDBImpl::ReadGlobal(const str& key, std::vector<uint8_t>& out, int maxBytes) {
  if (!mDb || !WithinBound(kGetGlobalLength, mInstall, key, maxBytes)) return false;
  sqlite3_stmt* st = Reset(kGetGlobal);
  sqlite3_bind_int64(st, 1, mInstall);
  sqlite3_bind_text(st, 2, key.c_str(), key.ByteLength(), SQLITE_STATIC);
  const bool found = Step(st) && ReadValue(st, 0, out);
  sqlite3_reset(st);
  return found;
}

bool TPrefsDBImpl::ReadUser(int user, const str& key, std::vector<uint8_t>& out, int maxBytes) {
  if (!mDb || user < 0 || user >= UserCount()) return false;
  const int64_t id = mUsers[size_t(user)];
  if (!WithinBound(kGetUserValueLength, id, key, maxBytes)) return false;
  sqlite3_stmt* st = Reset(kGetUserValue);
  sqlite3_bind_int64(st, 1, id);
  sqlite3_bind_text(st, 2, key.c_str(), key.ByteLength(), SQLITE_STATIC);
  const bool found = Step(st) && ReadValue(st, 0, out);
  sqlite3_reset(st);
  return found;
}

void TPrefsDBImpl::WriteGlobal(const str& key, const uint8_t* data, int length) {
  if (!WriteAllowed()) return;
  const std::vector<uint8_t> value = Encipher(data, length);
  sqlite3_stmt* st = Reset(kSetGlobal);
  sqlite3_bind_int64(st, 1, mInstall);
  sqlite3_bind_text(st, 2, key.c_str(), key.ByteLength(), SQLITE_STATIC);
  sqlite3_bind_blob(st, 3, value.data(), int(value.size()), SQLITE_STATIC);
  StepWrite(st);
  sqlite3_reset(st);
}

void TPrefsDBImpl::WriteUser(int user, const str& key, const uint8_t* data, int length) {
  if (user < 0 || !WriteAllowed()) return;
  // Users are created on demand up to the one written.
  while (UserCount() <= user) {
    sqlite3_stmt* add = Reset(kAddUser);
    sqlite3_bind_int64(add, 1, mInstall);
    StepWrite(add);
    sqlite3_reset(add);
    if (mBroken) return;
    mUsers.push_back(sqlite3_last_insert_rowid(mDb));
  }
  const std::vector<uint8_t> value = Encipher(data, length);
  sqlite3_stmt* st = Reset(kSetUserValue);
  sqlite3_bind_int64(st, 1, mUsers[size_t(user)]);
  sqlite3_bind_text(st, 2, key.c_str(), key.ByteLength(), SQLITE_STATIC);
  sqlite3_bind_blob(st, 3, value.data(), int(value.size()), SQLITE_STATIC);
  StepWrite(st);
  sqlite3_reset(st);
}

void TPrefsDBImpl::DeleteUser(int index) {
  if (index < 0 || index >= UserCount() || !WriteAllowed()) return;
  const int64_t id = mUsers[size_t(index)];
  sqlite3_stmt* values = Reset(kDeleteUserValues);
  sqlite3_bind_int64(values, 1, id);
  StepWrite(values);
  sqlite3_reset(values);
  sqlite3_stmt* user = Reset(kDeleteUser);
  sqlite3_bind_int64(user, 1, id);
  if (!mBroken) StepWrite(user);
  sqlite3_reset(user);
  if (mBroken) return;
  mUsers.erase(mUsers.begin() + index);
}

TPrefsDB::TPrefsDB(bool writable)
    : mCipher(TSettings::Get("encryptionkey", "")),
      mKeyText(TSettings::Get("encryptionkey", "")),
      mWritable(writable),
      mCurrentUserKey("curuser") {
  mImpl = new TPrefsDBImpl(this, writable);
  const str resolved = ResolveFileName(kFileName, false);
  mFileFoundAtOpen = resolved.NotEmpty() && FileExistsOnDisk(resolved.c_str());
  if (mKeyText.IsEmpty()) {
    // The default key would read no saved player and, written with it, the file could no
    // longer be read with the game's key: without the key the file is not touched at all.
    DebugLog(str("ERROR: No encryption key set before TPrefsDB construction!"));
    mImpl->OpenInMemory();
    return;
  }
  mImpl->Open(resolved);
}

bool TPrefsDB::IsKeptInMemory() const { return mImpl && mImpl->IsKeptInMemory(); }

bool TPrefsDB::FileFoundAtOpen() const { return mFileFoundAtOpen; }

bool TPrefsDB::RefusedByLock() const { return mImpl && mImpl->RefusedByLock(); }

bool TPrefsDB::LockedAtOpen() const { return mImpl && mImpl->LockedAtOpen(); }

bool TPrefsDB::LostDataAtOpen() const { return mImpl && mImpl->LostDataAtOpen(); }

int TPrefsDB::UnreachableUsersAtOpen() const { return mImpl ? mImpl->UnreachableUsersAtOpen() : 0; }

bool TPrefsDB::LostDataThisRun() { return gLostDataThisRun.load(); }

bool TPrefsDB::LostAllDataAtOpen() const { return mImpl && mImpl->LostAllDataAtOpen(); }

bool TPrefsDB::LostAllDataThisRun() { return gLostAllDataThisRun.load(); }

bool TPrefsDB::RecoveryPendingAtOpen() const { return mImpl && mImpl->RecoveryPendingAtOpen(); }

TPrefsDB::~TPrefsDB() {
  Settle();
  if (mWorker.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mWorkerLock);
      mWorkerStop = true;
    }
    mWorkerSignal.notify_all();
    mWorker.join();
  }
  delete mImpl;
}

void TPrefsDB::RunWorker() {
  tOnCommitWorker = true;
  std::unique_lock<std::mutex> lock(mWorkerLock);
  for (;;) {
    mWorkerSignal.wait(lock, [this] { return mJobPending || mWorkerStop; });
    if (!mJobPending) return;
    std::function<void(TPrefsDB&)> job = std::move(mJob);
    mJob = nullptr;
    mJobPending = false;
    lock.unlock();
    if (job) job(*this);
    const bool stored = Commit();
    lock.lock();
    mBackgroundStored = stored;
    mJobEnded = true;
    mWorkerSignal.notify_all();
  }
}

void TPrefsDB::Settle() {
  if (tOnCommitWorker) return;
  std::unique_lock<std::mutex> lock(mWorkerLock);
  mWorkerSignal.wait(lock, [this] { return mJobEnded; });
}

bool TPrefsDB::StartBackgroundCommit(std::function<void(TPrefsDB&)> writes) {
  if (tOnCommitWorker) return false;
  {
    std::lock_guard<std::mutex> lock(mWorkerLock);
    if (!mJobEnded) return false;
    mJob = std::move(writes);
    mJobPending = true;
    mJobEnded = false;
  }
  if (!mWorker.joinable()) mWorker = std::thread([this] { RunWorker(); });
  mWorkerSignal.notify_all();
  return true;
}

bool TPrefsDB::BackgroundCommitEnded(bool* stored) {
  std::lock_guard<std::mutex> lock(mWorkerLock);
  if (!mJobEnded) return false;
  if (stored) *stored = mBackgroundStored;
  return true;
}

bool TPrefsDB::WaitBackgroundCommit() {
  Settle();
  std::lock_guard<std::mutex> lock(mWorkerLock);
  return mBackgroundStored;
}

bool TPrefsDB::IsCurrentUserKey(const str& key) const {
  // An equality test: byte-wise without regard to ASCII case, never through a collation.
  return strcasecmp(key.c_str(), mCurrentUserKey.c_str()) == 0;
}

str TPrefsDB::LowerKey(const str& key) const {
  str lower = key;
  lower.MakeLower();
  return lower;
}

int TPrefsDB::GetCurrentUser() {
  Settle();
  if (mCurrentUser != -2) return mCurrentUser;
  int user = GetInt(mCurrentUserKey, -1, -1);
  // Any negative index (-2 included) means no current user.
  if (user < 0) user = -1;
  mCurrentUser = user;
  mUserTextCache.clear();
  return user;
}

int TPrefsDB::GetUserCount() {
  Settle();
  return mImpl->UserCount();
}

str TPrefsDB::GetString(const str& key, const str& defaultValue, int scope) {
  Settle();
  std::vector<uint8_t> bytes;
  if (scope == -1) {
    if (!mImpl->ReadGlobal(key, bytes, kMaxTextBytes)) return defaultValue;
    return str(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  }
  const int current = GetCurrentUser();
  if (scope == -2 && current < 0) {
    if (!mImpl->ReadGlobal(key, bytes, kMaxTextBytes)) return defaultValue;
    return str(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
  }
  if (scope == -2 || scope == current) {
    const bool cacheable = !IsCurrentUserKey(key);
    const str lower = cacheable ? LowerKey(key) : str();
    if (cacheable) {
      auto it = mUserTextCache.find(lower);
      if (it != mUserTextCache.end() && it->second.NotEmpty()) return it->second;
    }
    if (!mImpl->ReadUser(current, key, bytes, kMaxTextBytes)) return defaultValue;
    str value(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    if (cacheable) mUserTextCache[lower] = value;
    return value;
  }
  if (!mImpl->ReadUser(scope, key, bytes, kMaxTextBytes)) return defaultValue;
  return str(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

int TPrefsDB::GetInt(const str& key, int defaultValue, int scope) {
  const str text = GetString(key, str::Format("%d", defaultValue), scope);
  // Read as the integer conversion of str does (leading number, 0 without one), but checked:
  // a number past the range of int from a damaged file gives the default, with a log line.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    DebugLog(str::Format("Preferences database: the value of '%s' is out of range: %s", key, text));
    return defaultValue;
  }
  return int(value);
}

void TPrefsDB::SetString(const str& key, const str& value, int scope, bool commit) {
  Settle();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(value.c_str());
  const int length = value.ByteLength();
  const int current = scope == -1 ? -1 : GetCurrentUser();
  if (scope == -1 || (scope == -2 && current < 0)) {
    mCurrentUser = -2;
    mImpl->WriteGlobal(key, bytes, length);
  } else if (scope == -2 || scope == current) {
    mImpl->WriteUser(current, key, bytes, length);
    if (!IsCurrentUserKey(key)) mUserTextCache[LowerKey(key)] = value;
  } else if (scope >= 0) {
    mImpl->WriteUser(scope, key, bytes, length);
  } else {
    DebugLog(str::Format("TPrefsDB: no scope %d for '%s'", scope, key));
  }
  if (commit && mWritable) CommitImpl();
}

void TPrefsDB::SetInt(const str& key, int value, int scope, bool commit) {
  SetString(key, str::Format("%d", value), scope, commit);
}

int TPrefsDB::GetBinary(const str& key, uint8_t* buffer, int size, int scope, int maxBytes) {
  Settle();
  std::vector<uint8_t> bytes;
  bool found = false;
  if (scope == -1) {
    found = mImpl->ReadGlobal(key, bytes, maxBytes);
  } else if (scope == -2) {
    const int current = GetCurrentUser();
    found = current >= 0 && mImpl->ReadUser(current, key, bytes, maxBytes);
  } else {
    found = mImpl->ReadUser(scope, key, bytes, maxBytes);
  }
  if (!found) return -1;
  const int length = int(bytes.size());
  if (!buffer || size < length) return length;
  if (length > 0) std::memcpy(buffer, bytes.data(), size_t(length));
  return 0;
}

void TPrefsDB::SetBinary(const str& key, const uint8_t* data, int length, int scope, bool commit) {
  Settle();
  if (!data || length < 0) length = 0;
  if (scope == -1) {
    mCurrentUser = -2;
    mImpl->WriteGlobal(key, data, length);
  } else if (scope == -2) {
    const int current = GetCurrentUser();
    if (current < 0) {
      mImpl->WriteGlobal(key, data, length);
    } else {
      mImpl->WriteUser(current, key, data, length);
      mUserTextCache.erase(LowerKey(key));
    }
  } else if (scope >= 0) {
    mImpl->WriteUser(scope, key, data, length);
    if (scope == mCurrentUser) mUserTextCache.erase(LowerKey(key));
  } else {
    DebugLog(str::Format("TPrefsDB: no scope %d for '%s'", scope, key));
  }
  if (commit && mWritable) CommitImpl();
}

void TPrefsDB::DeleteUser(int index) {
  Settle();
  if (index < 0 || index >= GetUserCount()) return;
  const int current = GetCurrentUser();
  mImpl->DeleteUser(index);
  // "curuser" keeps naming the same player: cleared when that player goes, one lower when a
  // player before it goes.
  if (current == index) {
    SetInt(mCurrentUserKey, -1, -1, false);
  } else if (current > index) {
    SetInt(mCurrentUserKey, current - 1, -1, false);
  }
  mCurrentUser = -2;
  if (mWritable) CommitImpl();
}

void TPrefsDB::Abandon() {
  Settle();
  mWritable = false;
  if (mImpl) mImpl->Abandon();
}

bool TPrefsDB::Commit() {
  Settle();
  if (!mWritable) return true;
  return CommitImpl();
}

bool TPrefsDB::CommitImpl() {
  if (mImpl->Commit()) return true;
  mRefusedACommit = true;
  // The rolled-back values must not be served from the cache.
  mCurrentUser = -2;
  mUserTextCache.clear();
  return false;
}

}  // namespace QM50
