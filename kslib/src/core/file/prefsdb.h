#pragma once

#include <cstdint>
#include <map>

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

  str GetString(const str& key, const str& defaultValue, int scope);
  int GetInt(const str& key, int defaultValue, int scope);
  void SetString(const str& key, const str& value, int scope, bool commit);
  void SetInt(const str& key, int value, int scope, bool commit);
  // Copies a value into buffer when it fits (result 0); otherwise copies nothing and returns
  // the value's length. -1 when the value or the user does not exist.
  int GetBinary(const str& key, uint8_t* buffer, int size, int scope);
  void SetBinary(const str& key, const uint8_t* data, int length, int scope, bool commit);

  int GetCurrentUser();
  int GetUserCount();
  void DeleteUser(int index);
  // Writes the pending changes. False when the file did not take them (a full disk): they are
  // rolled back, the file keeps the last commit whole, and the next changes start afresh.
  bool Commit();
  // True when a writable database was asked for but its values live in memory only for this
  // session: no encryption key, a file written with another key or by a later version (both
  // left untouched), or a file that cannot be opened or created.
  bool IsKeptInMemory() const;
  // Drops the changes not committed yet and closes the database at once (a program ending on
  // a fatal error must not commit half a save). Nothing is read or written afterwards; the
  // object may only be destroyed.
  void Abandon();

 private:
  friend class TPrefsDBImpl;

  bool CommitImpl();
  bool IsCurrentUserKey(const str& key) const;
  str LowerKey(const str& key) const;

  TCipher mCipher;
  str mKeyText;
  bool mWritable;
  TPrefsDBImpl* mImpl = nullptr;
  str mCurrentUserKey;
  int mCurrentUser = -2;
  // Texts of the current user present in storage, keyed by the lower-cased key.
  std::map<str, str> mUserTextCache;
};

}  // namespace QM50
