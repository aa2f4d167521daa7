#pragma once

// Storage back ends of saved games: one byte entry per saved table, kept in the current user's
// record of the preferences database.

#include <map>
#include <string>
#include <vector>

#include "core/base/str.h"

class pers_manager;
class profiles;

class pers_io {
 public:
  virtual ~pers_io() = default;
  virtual void set_prefix(const QM50::str& name) = 0;
  virtual bool has_saved_data() = 0;
  virtual void write_entry(const QM50::str& key, const char* bytes, int length) = 0;
  // The stored text; empty when the entry is missing or nothing is saved.
  virtual QM50::str read_entry(const QM50::str& key) = 0;
  virtual void on_begin_load(pers_manager* /*manager*/) {}
  virtual void on_begin_save(pers_manager* /*manager*/) {}
  virtual void clear_all() {}
  // Copies every stored entry of the saved game under the name "aside_" + key (with its key
  // list), so a saved game that could not be loaded whole survives the saves that follow.
  virtual void keep_aside() {}
  // The keys of the stored saved game's entries, in the order they were saved (empty when the
  // back end keeps no such list).
  virtual std::vector<QM50::str> saved_keys() { return {}; }

  // A save job is one unit: entries written between begin_save and end_save become visible in
  // storage together when end_save commits them, and abort_save drops them, so a save cut short
  // leaves the previous save whole. Writes outside a save job (a level table left behind on a
  // group change) are each kept whole, readable at once, and reach storage with the next save
  // job's commit: a saved game never holds tables newer than its scenes.
  virtual void begin_save() {}
  // Commits the job's entries; false when storage refused them.
  virtual bool end_save() { return true; }
  // end_save for a job run over frames: each call does a short piece of the commit and says
  // whether it is still running (the caller asks again on a later frame), stored or refused.
  // Storage work that takes long runs off the caller's thread. By default end_save at once.
  enum commit_state { kCommitRunning, kCommitStored, kCommitRefused };
  virtual commit_state end_save_step() { return end_save() ? kCommitStored : kCommitRefused; }
  // Drops the job's entries. A commit already running cannot be taken back: it ends whole.
  virtual void abort_save() {}
  // Number of save jobs committed to storage so far (0 when none or not counted); always below
  // kMaxCommittedSaves, so one more is still an int.
  static constexpr int kMaxCommittedSaves = 1000000000;
  virtual int committed_saves() { return 0; }
};

// The preferences-database back end, through the profile store's current user.
class pers_io_prefs : public pers_io {
 public:
  explicit pers_io_prefs(profiles* store);

  void set_prefix(const QM50::str& name) override;
  bool has_saved_data() override;
  void write_entry(const QM50::str& key, const char* bytes, int length) override;
  QM50::str read_entry(const QM50::str& key) override;
  void clear_all() override;
  void keep_aside() override;
  std::vector<QM50::str> saved_keys() override;
  void begin_save() override;
  bool end_save() override;
  commit_state end_save_step() override;
  void abort_save() override;
  int committed_saves() override;

  bool in_save() const { return mInSave; }

 private:
  // The registered keys (prefix + "pers_io_data_saved"), split at spaces.
  std::vector<std::string> stored_key_list();
  void register_key(std::vector<std::string>& list, const std::string& key);
  void commit();
  // Waits for a running background commit and takes its result.
  bool finish_commit();

  profiles* mStore;
  QM50::str mPrefix;
  bool mHasSaved = false;
  // The open save job: its entries and key list, held until end_save.
  bool mInSave = false;
  std::map<std::string, std::string> mStaged;
  std::vector<std::string> mStagedKeys;
  // Entries written outside a save job, held for the next one.
  std::map<std::string, std::string> mPending;
  std::vector<std::string> mPendingKeys;
  // A save job's commit runs on the database's worker.
  bool mCommitting = false;
};
