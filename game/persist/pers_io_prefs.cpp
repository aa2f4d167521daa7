#include "persist/pers_io.h"

#include <cstdint>

#include "base/game_utils.h"
#include "core/base/debuglog.h"
#include "core/file/prefsdb.h"
#include "persist/profiles.h"

using QM50::str;

namespace {
// The current user's scope in the preferences database.
constexpr int kCurrentUser = -2;

std::string to_std(const str& s) { return std::string(s.c_str(), size_t(s.ByteLength())); }
str to_str(const std::string& s) { return str(s.c_str(), int(s.size())); }
}  // namespace

pers_io_prefs::pers_io_prefs(profiles* store) : mStore(store) {}

void pers_io_prefs::set_prefix(const str& name) { mPrefix = name + "_"; }

bool pers_io_prefs::has_saved_data() {
  mHasSaved = mStore && mStore->get_user_int(mPrefix + "saved_data", 0) == 1;
  return mHasSaved;
}

std::vector<std::string> pers_io_prefs::stored_key_list() {
  std::vector<std::string> list;
  if (!mStore) return list;
  for (const str& part : split_string(mStore->get_user_str(mPrefix + "pers_io_data_saved", str()), ' '))
    if (part.NotEmpty()) list.push_back(to_std(part));
  return list;
}

void pers_io_prefs::register_key(std::vector<std::string>& list, const std::string& key) {
  for (const std::string& k : list)
    if (k == key) return;
  list.push_back(key);
}

void pers_io_prefs::store_key_list(const std::vector<std::string>& list) {
  std::string joined;
  for (const std::string& k : list) joined += (joined.empty() ? "" : " ") + k;
  mStore->set_user_str(mPrefix + "pers_io_data_saved", to_str(joined));
}

void pers_io_prefs::commit() {
  if (mStore) mStore->save();
}

void pers_io_prefs::write_entry(const str& key, const char* bytes, int length) {
  if (!mStore) return;
  const std::string k = to_std(key);
  const std::string value(bytes ? bytes : "", size_t(bytes && length > 0 ? length : 0));
  if (mInSave) {
    if (!mStaged.count(k)) register_key(mStagedKeys, k);
    mStaged[k] = value;
    return;
  }
  if (!mPending.count(k)) register_key(mPendingKeys, k);
  mPending[k] = value;
}

str pers_io_prefs::read_entry(const str& key) {
  if (mInSave) {
    auto it = mStaged.find(to_std(key));
    if (it != mStaged.end()) return to_str(it->second);
  }
  auto pending = mPending.find(to_std(key));
  if (pending != mPending.end()) return to_str(pending->second);
  if (!mHasSaved || !mStore || !mStore->database()) return str();
  QM50::TPrefsDB* db = mStore->database();
  const int length = db->GetBinary(key, nullptr, 0, kCurrentUser);
  if (length <= 0) return str();
  std::string buffer(size_t(length), '\0');
  if (db->GetBinary(key, reinterpret_cast<uint8_t*>(buffer.data()), length, kCurrentUser) != 0) return str();
  return to_str(buffer);
}

void pers_io_prefs::clear_all() {
  if (!mStore) return;
  mStaged.clear();
  mStagedKeys.clear();
  mPending.clear();
  mPendingKeys.clear();
  for (const std::string& k : stored_key_list()) mStore->set_user_str(to_str(k), str());
  mStore->set_user_str(mPrefix + "pers_io_data_saved", str());
  mStore->set_user_int(mPrefix + "saved_data", 0);
  mHasSaved = false;
  commit();
}

void pers_io_prefs::begin_save() {
  mInSave = true;
  mStaged.clear();
  mStagedKeys.clear();
}

bool pers_io_prefs::end_save() {
  if (!mInSave) return true;
  mInSave = false;
  QM50::TPrefsDB* db = mStore ? mStore->database() : nullptr;
  if (!db) {
    mStaged.clear();
    mStagedKeys.clear();
    return false;
  }
  std::vector<std::string> list = stored_key_list();
  // Entries kept since the last save first: the job's own entries of the same keys are newer.
  for (const std::string& k : mPendingKeys) {
    const std::string& value = mPending[k];
    db->SetBinary(to_str(k), reinterpret_cast<const uint8_t*>(value.data()), int(value.size()), kCurrentUser, false);
    register_key(list, k);
  }
  mPending.clear();
  mPendingKeys.clear();
  for (const std::string& k : mStagedKeys) {
    const std::string& value = mStaged[k];
    db->SetBinary(to_str(k), reinterpret_cast<const uint8_t*>(value.data()), int(value.size()), kCurrentUser, false);
    register_key(list, k);
  }
  store_key_list(list);
  mStore->set_user_int(mPrefix + "saved_data", 1);
  mStore->set_user_int(mPrefix + "pers_saves_committed", committed_saves() + 1);
  mStaged.clear();
  mStagedKeys.clear();
  // A commit the disk refused is rolled back whole: the previous save stays.
  if (!mStore->save()) {
    QM50::DebugLog(str("pers: the save was not stored; the previous save stays"));
    return false;
  }
  mHasSaved = true;
  return true;
}

void pers_io_prefs::abort_save() {
  mInSave = false;
  mStaged.clear();
  mStagedKeys.clear();
}

int pers_io_prefs::committed_saves() {
  if (!mStore) return 0;
  const int count = mStore->get_user_int(mPrefix + "pers_saves_committed", 0);
  // Read from storage: a damaged count starts again from 0, so the next serial cannot overflow.
  if (count < 0 || count >= kMaxCommittedSaves) {
    QM50::DebugLog(str::Format("pers: the count of committed saves %d is out of range; it starts again from 0", count));
    return 0;
  }
  return count;
}
