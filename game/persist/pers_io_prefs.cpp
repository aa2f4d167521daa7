/*
 * Keeps saved tables as rows of the current user in the preferences database, with a
 * space-separated list of their keys beside them. Writes inside a save job are staged and those
 * outside it are pending; end_save_step merges both and hands them to a background commit, which
 * later calls poll. Reads look at staged, then pending, then stored rows. Methods that need the
 * stored state or start a new job first wait for a running commit.
 */
#include "persist/pers_io.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "base/game_utils.h"
#include "core/base/debuglog.h"
#include "core/file/prefsdb.h"
#include "persist/profiles.h"
#include "persist/saved_text.h"

using QM50::str;

namespace {
// The current user's scope in the preferences database.
constexpr int kCurrentUser = -2;

std::string to_std(const str& s) { return std::string(s.c_str(), size_t(s.ByteLength())); }
str to_str(const std::string& s) { return str(s.c_str(), int(s.size())); }
}  // namespace

pers_io_prefs::pers_io_prefs(profiles* store) : mStore(store) {}

// Must be set before the rest is used: the flag, key list and save count are stored under it.
// Entry keys are not prefixed here; callers pass them whole.
void pers_io_prefs::set_prefix(const str& name) { mPrefix = name + "_"; }

bool pers_io_prefs::has_saved_data() {
  if (mCommitting) finish_commit();
  // read_entry trusts this cached answer, so until this call or a stored save sets it, database
  // rows read as empty.
  mHasSaved = mStore && mStore->get_user_int(mPrefix + "saved_data", 0) == 1;
  return mHasSaved;
}

std::vector<std::string> pers_io_prefs::stored_key_list() {
  std::vector<std::string> list;
  if (!mStore) return list;
  // The list is split at spaces, so a key holding a space would come back as two.
  for (const str& part : split_string(mStore->get_user_str(mPrefix + "pers_io_data_saved", str()), ' '))
    if (part.NotEmpty()) list.push_back(to_std(part));
  return list;
}

std::vector<str> pers_io_prefs::saved_keys() {
  if (mCommitting) finish_commit();
  std::vector<str> keys;
  for (const std::string& k : stored_key_list()) keys.push_back(to_str(k));
  return keys;
}

void pers_io_prefs::register_key(std::vector<std::string>& list, const std::string& key) {
  // A key keeps its first position, so the list stays in the order of first saving.
  for (const std::string& k : list)
    if (k == key) return;
  list.push_back(key);
}

void pers_io_prefs::commit() {
  if (mStore) mStore->save();
}

void pers_io_prefs::write_entry(const str& key, const char* bytes, int length) {
  if (!mStore) return;
  const std::string k = to_std(key);
  // Null bytes or a length of zero or less store an empty entry.
  const std::string value(bytes ? bytes : "", size_t(bytes && length > 0 ? length : 0));
  if (mInSave) {
    if (!mStaged.count(k)) register_key(mStagedKeys, k);
    mStaged[k] = value;
    return;
  }
  // Pending entries are not touched by begin_save or abort_save; the next job that commits takes
  // them along.
  if (!mPending.count(k)) register_key(mPendingKeys, k);
  mPending[k] = value;
}

str pers_io_prefs::read_entry(const str& key) {
  // A read during the commit waits for it: the job's entries are in the database then.
  if (mCommitting) finish_commit();
  if (mInSave) {
    auto it = mStaged.find(to_std(key));
    if (it != mStaged.end()) return to_str(it->second);
  }
  auto pending = mPending.find(to_std(key));
  if (pending != mPending.end()) return to_str(pending->second);
  if (!mHasSaved || !mStore || !mStore->database()) return str();
  QM50::TPrefsDB* db = mStore->database();
  // A row larger than any saved table may be is refused before a byte of it is read.
  const int length = db->GetBinary(key, nullptr, 0, kCurrentUser, kMaxSavedTextBytes);
  // The first call, without a buffer, asks for the length; the second fills the buffer and returns
  // 0 on success.
  if (length <= 0) return str();
  std::string buffer(size_t(length), '\0');
  if (db->GetBinary(key, reinterpret_cast<uint8_t*>(buffer.data()), length, kCurrentUser, kMaxSavedTextBytes) != 0)
    return str();
  return to_str(buffer);
}

void pers_io_prefs::clear_all() {
  if (mCommitting) finish_commit();
  if (!mStore) return;
  mStaged.clear();
  mStagedKeys.clear();
  mPending.clear();
  mPendingKeys.clear();
  // The key list drives this loop, so it is emptied only afterwards. The count of committed saves
  // is left alone, so serials go on rising after a clear.
  for (const std::string& k : stored_key_list()) mStore->set_user_str(to_str(k), str());
  mStore->set_user_str(mPrefix + "pers_io_data_saved", str());
  mStore->set_user_int(mPrefix + "saved_data", 0);
  mHasSaved = false;
  commit();
}

void pers_io_prefs::keep_aside() {
  if (mCommitting) finish_commit();
  if (!mStore || !mStore->database()) return;
  const std::vector<std::string> list = stored_key_list();
  if (list.empty()) return;
  std::string joined;
  int kept = 0;
  for (const std::string& k : list) {
    const str key = to_str(k);
    QM50::TPrefsDB* db = mStore->database();
    const int length = db->GetBinary(key, nullptr, 0, kCurrentUser, kMaxSavedTextBytes);
    // A row that cannot be read is left out of the new list too, so that list names just the rows
    // copied. The original rows stay as they are.
    if (length <= 0) continue;
    std::string buffer(size_t(length), '\0');
    if (db->GetBinary(key, reinterpret_cast<uint8_t*>(buffer.data()), length, kCurrentUser, kMaxSavedTextBytes) != 0)
      continue;
    mStore->set_user_binary("aside_" + key, reinterpret_cast<const uint8_t*>(buffer.data()), length);
    if (!joined.empty()) joined += ' ';
    joined += "aside_";
    joined += k;
    ++kept;
  }
  mStore->set_user_str("aside_" + mPrefix + "pers_io_data_saved", to_str(joined));
  commit();
  QM50::DebugLog(str::Format("pers: the saved game is not loaded whole; its %d entries are kept aside as aside_%s...",
                             kept, mPrefix));
}

void pers_io_prefs::begin_save() {
  if (mCommitting) finish_commit();
  mInSave = true;
  mStaged.clear();
  mStagedKeys.clear();
}

bool pers_io_prefs::end_save() {
  commit_state state = end_save_step();
  // Blocks until the worker is done, then takes its result.
  if (state == kCommitRunning) state = finish_commit() ? kCommitStored : kCommitRefused;
  return state == kCommitStored;
}

pers_io::commit_state pers_io_prefs::end_save_step() {
  QM50::TPrefsDB* db = mStore ? mStore->database() : nullptr;
  if (mCommitting) {
    bool stored = false;
    if (!db || !db->BackgroundCommitEnded(&stored)) return kCommitRunning;
    mCommitting = false;
    if (!stored) {
      QM50::DebugLog(str("pers: the save was not stored; the previous save stays"));
      return kCommitRefused;
    }
    mHasSaved = true;
    return kCommitStored;
  }
  // With no job open there is nothing to commit, which counts as stored.
  if (!mInSave) return kCommitStored;
  mInSave = false;
  if (!db) {
    mStaged.clear();
    mStagedKeys.clear();
    return kCommitRefused;
  }
  // Reads here; the writes (the entries enciphered) and the commit with its disk writes on the
  // database's worker, all of them one transaction.
  std::vector<std::string> list = stored_key_list();
  // Entries kept since the last save first: the job's own entries of the same keys are newer.
  auto entries = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  entries->reserve(mPendingKeys.size() + mStagedKeys.size() + 3);
  for (const std::string& k : mPendingKeys) {
    // When a key is both pending and staged it appears twice, pending first, so the staged value
    // is written last and stands. register_key still lists it once.
    entries->emplace_back(k, std::move(mPending[k]));
    register_key(list, k);
  }
  for (const std::string& k : mStagedKeys) {
    entries->emplace_back(k, std::move(mStaged[k]));
    register_key(list, k);
  }
  // The values were moved out above; entries left here would be read back as hollow strings.
  mPending.clear();
  mPendingKeys.clear();
  mStaged.clear();
  mStagedKeys.clear();
  // The same number the manager wrote into its marker: after 4 committed saves this one is 5. It
  // is stored with the entries, so it rises only if they are stored.
  const int serial = committed_saves() + 1;
  std::string joined;
  for (const std::string& k : list) joined += (joined.empty() ? "" : " ") + k;
  auto texts = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  texts->emplace_back(to_std(mPrefix + "pers_io_data_saved"), std::move(joined));
  texts->emplace_back(to_std(mPrefix + "saved_data"), "1");
  texts->emplace_back(to_std(mPrefix + "pers_saves_committed"), std::to_string(serial));
  // Holds the data through shared pointers and touches no member, so it can run on the worker
  // after this call has returned while new entries are staged.
  auto write_all = [entries, texts](QM50::TPrefsDB& to) {
    for (const auto& [key, value] : *entries)
      to.SetBinary(to_str(key), reinterpret_cast<const uint8_t*>(value.data()), int(value.size()), kCurrentUser,
                   false);
    for (const auto& [key, value] : *texts) to.SetString(to_str(key), to_str(value), kCurrentUser, false);
  };
  if (!db->StartBackgroundCommit(write_all)) {
    // Only one background commit runs at a time; this one is made here instead.
    write_all(*db);
    // The caller's thread does the disk work here, and the result is known at once.
    if (!mStore->save()) {
      QM50::DebugLog(str("pers: the save was not stored; the previous save stays"));
      return kCommitRefused;
    }
    mHasSaved = true;
    return kCommitStored;
  }
  mCommitting = true;
  return kCommitRunning;
}

bool pers_io_prefs::finish_commit() {
  QM50::TPrefsDB* db = mStore ? mStore->database() : nullptr;
  if (!mCommitting) return true;
  // After the wait, end_save_step finds the commit ended and takes its result without starting
  // another.
  if (db) db->WaitBackgroundCommit();
  return end_save_step() == kCommitStored;
}

void pers_io_prefs::abort_save() {
  if (mCommitting) finish_commit();
  mInSave = false;
  mStaged.clear();
  mStagedKeys.clear();
}

int pers_io_prefs::committed_saves() {
  if (mCommitting) finish_commit();
  if (!mStore) return 0;
  const int count = mStore->get_user_int(mPrefix + "pers_saves_committed", 0);
  // Read from storage: a damaged count starts again from 0, so the next serial cannot overflow.
  if (count < 0 || count >= kMaxCommittedSaves) {
    QM50::DebugLog(str::Format("pers: the count of committed saves %d is out of range; it starts again from 0", count));
    return 0;
  }
  return count;
}
