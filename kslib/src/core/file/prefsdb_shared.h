// Private to core/file: what the files of the preferences database share. The store's open,
// reads, writes and commits are in prefsdb.cpp; the recovery of a damaged file (moving it
// aside, copying the rows that still read past damaged pages, a backup an earlier start left
// unrecovered) in prefsdb_recovery.cpp.

#pragma once

#include <sqlite3.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/regularfile.h"
#include "core/base/str.h"
#include "core/file/prefsdb.h"

namespace QM50 {

namespace prefsdb {

// An open of this run found the file damaged and could not recover all of it.
extern std::atomic<bool> gLostDataThisRun;
// ... and recovered no row of its players and installations.
extern std::atomic<bool> gLostAllDataThisRun;

// A metaglobals row holding a known text enciphered with the database's key, so that a file
// written with another key is recognised instead of deciphering to garbage.
inline constexpr char kKeyCheckRow[] = "keycheck";
inline constexpr char kKeyCheckText[] = "prefsdb";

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

inline bool FileExistsOnDisk(const std::string& path) {
  FILE* f = OpenRegularFile(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace prefsdb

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
  sqlite3_stmt* Reset(prefsdb::Statement s);
  bool ReadValue(sqlite3_stmt* st, int column, std::vector<uint8_t>& out);
  // Whether the stored value of key (of the install or user row owner) is within maxBytes,
  // asked before the value is read; logs it when not.
  bool WithinBound(prefsdb::Statement lengthQuery, int64_t owner, const str& key, int maxBytes);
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
  sqlite3_stmt* mStatements[prefsdb::kStatementCount] = {};
  int64_t mInstall = 0;
  std::vector<int64_t> mUsers;
};

}  // namespace QM50
