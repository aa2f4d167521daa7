#pragma once

// The save cycle of a game board: persistence modules each own one part of the game's state;
// a save or load job asks them in order, one step per board update, while the board keeps
// drawing its loading screen. The saved tables go to a storage back end as Lua text.

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "properties/datatype.h"

namespace QM50 {
class TLuaFunction;
}
class board;
class pers_io;
class pers_manager;

// One part of the saved state. load and save return 0 when the module's share is done, 1 to
// be called again at the next step; a load result of 2 is a load error.
class pers_mod {
 public:
  virtual ~pers_mod() = default;
  virtual void reset() = 0;
  virtual void release() = 0;
  virtual int load() = 0;
  virtual void prepare_save() {}
  virtual int save() = 0;

  pers_manager* manager() const { return mManager; }

 private:
  friend class pers_manager;
  pers_manager* mManager = nullptr;
};

// Run when a job ends; the manager sets the board before the job starts.
class pers_task {
 public:
  virtual ~pers_task() = default;
  virtual void run() = 0;
  void set_board(board* b) { mBoard = b; }
  board* get_board() const { return mBoard; }

 protected:
  board* mBoard = nullptr;
};

// The loading screen the manager reports to.
class pers_progress {
 public:
  virtual ~pers_progress() = default;
  virtual void update(float fraction) = 0;
  virtual void set_message(const QM50::str& message) = 0;
  virtual void set_active(bool active) = 0;
};

class pers_manager {
 public:
  // Results of poll.
  enum { kRunning = 0, kLoaded = 1, kSaved = 2, kAborted = 3, kIdle = 4 };
  // Consecutive steps one module may ask for before its job is given up.
  static constexpr int kDefaultStepLimit = 4096;

  pers_manager();
  ~pers_manager();
  pers_manager(const pers_manager&) = delete;
  pers_manager& operator=(const pers_manager&) = delete;

  // Back end over the game's profile store, prefixes, and the content's save function from
  // "misc/utils.lua".
  void init(const QM50::str& name, const QM50::str& level_table_name);
  // The same with a back end of the caller's (the manager owns it).
  void init(const QM50::str& name, const QM50::str& level_table_name, pers_io* back_end);
  void add_module(pers_mod* module);

  void start_save(pers_task* task, bool marker);
  void start_load(pers_task* task, bool force, bool resume);
  int poll();
  void load_now(bool force, bool resume);
  void reset_modules();

  // Saved data of the current user: the back end says so and the scene-list table (saved as
  // "spec") exists, runs and lists at least one scene by a plain name. Without it, or with a
  // damaged one, the list is rebuilt from the saved rows of the content's scenes (play resumes
  // in the first of them); a save set with none is no saved game.
  bool has_saved_data();
  // The answer of the last has_saved_data.
  bool saved_data_flag() const { return mHasSavedData; }
  void set_saved_flag(bool saved);
  void clear_saved_flag() { set_saved_flag(false); }

  // Serialises the Lua global `table_name` through the content's save function and writes it
  // under game prefix + file.
  void save_table(const QM50::str& file, const QM50::str& table_name);
  void write_entry(const QM50::str& key, const char* bytes, int length);
  QM50::str read_entry(const QM50::str& key);

  // Whether the marker of an unfinished save was found at the last load request: the last
  // save with the marker was cut short, and the game resumes from the save before it.
  bool last_save_cut_short() const { return mLastSaveCutShort; }
  // Reads and removes the marker left by a save that did not finish; called by every load
  // request, and by the game before it offers to continue.
  bool check_saving_marker();

  bool is_loading() const { return mLoading; }
  bool is_saving() const { return mSaving; }
  // Whether the last save job was given up or not stored (its task ran all the same).
  bool last_save_failed() const { return mLastSaveFailed; }
  bool is_loaded() const { return mLoaded; }
  bool is_enabled() const { return mEnabled; }
  void set_enabled(bool enabled) { mEnabled = enabled; }
  bool force() const { return mForce; }
  // The board clears the force flag of the last load request once a scene is entered.
  void clear_force() { mForce = false; }
  // Whether the last load request was forced (the saved game discarded), cleared or not.
  bool last_load_forced() const { return mLastLoadForced; }
  bool resume() const { return mResume; }
  bool marker() const { return mMarker; }
  const QM50::str& game_prefix() const { return mGamePrefix; }
  const QM50::str& level_table_name() const { return mLevelTableName; }
  const QM50::str& user_file_prefix() const { return mUserFilePrefix; }
  pers_io* back_end() const { return mBackEnd.get(); }
  datatype_creator_tirel& creator() { return mCreator; }
  void set_progress(pers_progress* progress) { mProgress = progress; }
  void set_plain_copies(bool on) { mPlainCopies = on; }
  void set_board(board* b) { mBoard = b; }
  void set_step_limit(int steps) { mStepLimit = steps; }
  int& done() { return mDone; }
  int& total() { return mTotal; }

 private:
  int load_step();
  // A module's result (0 done, 1 another step, else an error), or kNextModule when a module
  // finished and the next one is saved at the next poll.
  static constexpr int kNextModule = -1;
  int save_step();
  void report_progress();
  // Counts a module's request for another step; true once it asked too often.
  bool asked_too_often(int module_index);
  void abort_job(const char* why);
  void run_task();
  // A scene-list table's text naming the scenes of the content that have saved rows, in the
  // order they were saved; empty when there is none.
  QM50::str rebuilt_scene_list();
  void write_marker();
  void remove_marker();

  std::unique_ptr<QM50::TLuaFunction> mSaveFunction;
  bool mLoaded = false;
  bool mLoading = false;
  int mLoadIndex = 0;
  bool mSaving = false;
  // The modules are saved; the back end is committing the job.
  bool mCommitting = false;
  int mSaveIndex = 0;
  pers_task* mTask = nullptr;
  bool mEnabled = true;
  QM50::str mUserFilePrefix;
  std::unique_ptr<pers_io> mBackEnd;
  datatype_creator_tirel mCreator;
  bool mHasSavedData = false;
  bool mForce = false;
  bool mResume = false;
  bool mMarker = false;
  QM50::str mGamePrefix;
  QM50::str mLevelTableName = "lv";
  std::vector<pers_mod*> mModules;
  pers_progress* mProgress = nullptr;
  bool mPlainCopies = false;
  board* mBoard = nullptr;
  int mDone = 0;
  int mTotal = 0;
  // Guards of the job: the module that last asked again and how often in a row, and whether a
  // table of the current save could not be written.
  int mAskingModule = -1;
  int mAskCount = 0;
  int mStepLimit = kDefaultStepLimit;
  bool mSaveFailed = false;
  bool mLastSaveFailed = false;
  bool mPrepared = false;
  bool mLastSaveCutShort = false;
  bool mLastLoadForced = false;
};
