#pragma once

#include <climits>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "core/file/cipher.h"
#include "core/base/str.h"

namespace QM50 {

class TPrefsDBImpl;

// Named values that survive between runs, kept enciphered in "user:prefsdb.dat": values global
// to this installation and values of each user. Scope of every get and set: -1 the
// installation's globals, -2 the current user (the global "curuser"), n >= 0 user n.
class TPrefsDB {
 public:
  explicit TPrefsDB(bool writable);
  ~TPrefsDB();
  TPrefsDB(const TPrefsDB&) = delete;
  TPrefsDB& operator=(const TPrefsDB&) = delete;

  // Texts (names, lists, numbers) are at most this many bytes: a longer stored text, which the
  // game never writes, is not read (a damaged or planted file must not hand scripts a text of
  // any size); it gives the default, with a log line.
  static constexpr int kMaxTextBytes = 1 << 20;

  str GetString(const str& key, const str& defaultValue, int scope);
  int GetInt(const str& key, int defaultValue, int scope);
  void SetString(const str& key, const str& value, int scope, bool commit);
  void SetInt(const str& key, int value, int scope, bool commit);
  // Copies a value into buffer when it fits (result 0); otherwise copies nothing and returns
  // the value's length. -1 when the value or the user does not exist, and when its stored
  // bytes are more than maxBytes (and the cipher's padding): such a value is not read from the
  // file at all, with a log line.
  int GetBinary(const str& key, uint8_t* buffer, int size, int scope, int maxBytes = INT_MAX);
  void SetBinary(const str& key, const uint8_t* data, int length, int scope, bool commit);

  int GetCurrentUser();
  int GetUserCount();
  void DeleteUser(int index);
  // Writes the pending changes. False when the file did not take them (a full disk): they are
  // rolled back, the file keeps the last commit whole, and the next changes start afresh.
  bool Commit();
  // A commit that keeps the caller's thread free: `writes` makes its changes (with this
  // database's own calls) on a worker thread, which then commits them with every change
  // pending before, as Commit does. Until the worker has ended, every other call on the
  // database waits for it, so the database is never used by two threads at once. False (and
  // nothing run) when a background commit is still running.
  bool StartBackgroundCommit(std::function<void(TPrefsDB&)> writes);
  // Whether no background commit is running (without waiting). When the last one has ended,
  // *stored tells whether the file took it (Commit's result).
  bool BackgroundCommitEnded(bool* stored);
  // Waits for the running background commit, if any; its result as BackgroundCommitEnded's.
  bool WaitBackgroundCommit();
  // True when a writable database was asked for but its values live in memory only for this
  // session: no encryption key, a file written with another key or by a later version (both
  // left untouched), or a file that cannot be opened or created.
  bool IsKeptInMemory() const;
  // Whether a database file stood at its name when it was opened (before any was created): a
  // first start finds none, so no player was ever saved there.
  bool FileFoundAtOpen() const;
  // True when the file was found damaged at the open and not everything in it could be read:
  // it was moved aside, and the new file holds the rows that still read whole (none when the
  // file could not be read at all).
  bool LostDataAtOpen() const;
  // When this installation had no player at the open: how many players of the file belong to
  // other installations, or to none (their installation row gone). The game cannot reach them
  // (install.txt deleted or changed gives the installation another key), so it says so.
  int UnreachableUsersAtOpen() const;
  // True when the file was found damaged but the rows that still read could not be written to a
  // new file (a full disk): the damaged file stays at its name for the next start to recover, and
  // this session holds those rows in memory only (IsKeptInMemory). Nothing counts as lost yet.
  bool RecoveryPendingAtOpen() const;
  // Whether any open of this run lost data so (the first open of a run finds the damage; the
  // ones after it find the new file).
  static bool LostDataThisRun();
  // Whether the open lost data so and recovered nothing of the players (a file none of which
  // reads); and whether any open of this run did.
  bool LostAllDataAtOpen() const;
  static bool LostAllDataThisRun();
  // Whether the last change or commit that failed was refused because another connection (a
  // second copy of the program) holds the file locked ("database is locked"), rather than by
  // the disk. False once a commit has succeeded since.
  bool RefusedByLock() const;
  // Whether the file was left unread at the open because another connection (a second copy of
  // the program, creating or writing it) held it locked: the session then runs in memory.
  bool LockedAtOpen() const;
  // Whether a commit was refused since the database was opened: what it held is not in the
  // file, and a later commit does not bring it back.
  bool RefusedACommit() const { return mRefusedACommit; }
  // Drops the changes not committed yet and closes the database at once (a program ending on
  // a fatal error must not commit half a save). Nothing is read or written afterwards; the
  // object may only be destroyed.
  void Abandon();

 private:
  friend class TPrefsDBImpl;

  bool CommitImpl();
  // Waits for the background commit, unless called on its worker.
  void Settle();
  void RunWorker();
  bool IsCurrentUserKey(const str& key) const;
  str LowerKey(const str& key) const;

  TCipher mCipher;
  str mKeyText;
  bool mWritable;
  bool mFileFoundAtOpen = false;
  TPrefsDBImpl* mImpl = nullptr;
  str mCurrentUserKey;
  int mCurrentUser = -2;
  // Texts of the current user present in storage, keyed by the lower-cased key.
  std::map<str, str> mUserTextCache;
  // The background commit's worker, made by the first one and kept (a thread is slow to make);
  // the job it runs, whether that has ended and what its commit gave. Guarded by mWorkerLock.
  std::thread mWorker;
  std::mutex mWorkerLock;
  std::condition_variable mWorkerSignal;
  std::function<void(TPrefsDB&)> mJob;
  bool mJobPending = false;
  bool mJobEnded = true;
  bool mWorkerStop = false;
  bool mBackgroundStored = true;
  // Set by a refused commit, on whichever thread made it.
  std::atomic<bool> mRefusedACommit = false;
};

}  // namespace QM50
