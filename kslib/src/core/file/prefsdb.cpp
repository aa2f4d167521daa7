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
#include "core/file/prefsdb_shared.h"
#include "core/file/settings.h"
#include "core/base/regularfile.h"

namespace QM50 {

namespace prefsdb {

std::atomic<bool> gLostDataThisRun{false};
std::atomic<bool> gLostAllDataThisRun{false};

}  // namespace prefsdb

using namespace prefsdb;

namespace {

// Set on the worker of a background commit: its calls on the database do not wait for itself.
thread_local bool tOnCommitWorker = false;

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

const char kFileName[] = "user:prefsdb.dat";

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

}  // namespace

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
  // The session's open transaction keeps its changes in memory until the commit: spilled to
  // the file on the way (a cache the file's header asks to be tiny), they would take the
  // file's exclusive lock, and no other reader could open it until then.
  sqlite3_exec(mDb, "PRAGMA cache_spill = OFF", nullptr, nullptr, nullptr);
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

void TPrefsDBImpl::RemoveUnwrittenFile(const std::string& path) {
  std::error_code error;
  if (!FileExistsOnDisk(path) || std::filesystem::file_size(path, error) != 0 || error) return;
  std::remove(path.c_str());
  std::remove((path + "-journal").c_str());
  DebugLog(str::Format("Preferences database %s could not be written; no empty file is left in its place", path.c_str()));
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
