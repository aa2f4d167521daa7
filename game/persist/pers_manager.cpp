/*
 * Runs loading and saving of a game as jobs spread over frames. After init and add_module,
 * start_load or start_save sets a job up and poll moves it on until it ends, then runs the
 * attached task. Modules load first to last and save last to first; their tables pass through a
 * Lua function into write_entry and on to the back end. A marker file that outlives its save tells
 * the next start that the save was cut short.
 */
#include "persist/pers_manager.h"

#include <lua.hpp>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/game_flags.h"
#include "base/game_script.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/script/luafunction.h"
#include "core/script/script.h"
#include "persist/pers_files.h"
#include "persist/pers_io.h"
#include "persist/profiles.h"
#include "persist/saved_text.h"

using QM50::str;

namespace {

// Holds the owner's file prefix and the serial of the save in progress, parted by a blank.
const char kMarkerFile[] = "user:we_are_saving";

// A key may become part of a file name only when it cannot leave the user folder.
bool is_plain_copy_key_safe(const str& key) {
  const std::string k = key.c_str();
  return !k.empty() && k.find('/') == std::string::npos && k.find('\\') == std::string::npos &&
         k.find("..") == std::string::npos && k.find(':') == std::string::npos;
}

}  // namespace

pers_manager::pers_manager() = default;

// Modules are released while the back end still exists, and an open save job is dropped before the
// back end goes.
pers_manager::~pers_manager() {
  for (pers_mod* module : mModules) module->release();
  if (mSaving && mBackEnd) mBackEnd->abort_save();
  mSaveFunction.reset();
  mBackEnd.reset();
}

void pers_manager::init(const str& name, const str& level_table_name) {
  init(name, level_table_name, new pers_io_prefs(game_profiles()));
}

// Takes ownership of back_end, which must not be null as it is used at once.
void pers_manager::init(const str& name, const str& level_table_name, pers_io* back_end) {
  mBackEnd.reset(back_end);
  mBackEnd->set_prefix(name);
  mGamePrefix = name + "_";
  mLevelTableName = level_table_name;
  mSaveFunction.reset();
  if (run_script_file("misc/utils.lua")) {
    if (lua_State* L = game_lua_state()) {
      lua_getglobal(L, "save_tools");
      // Every path below takes off what it pushed, so the Lua stack ends as it began.
      if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "save_table");
        if (lua_isfunction(L, -1)) {
          mSaveFunction = std::make_unique<QM50::TLuaFunction>(L);  // pops the function
        } else {
          lua_pop(L, 1);
        }
      }
      lua_pop(L, 1);
    }
  }
  if (!mSaveFunction)
    QM50::DebugLog(str("pers: misc/utils.lua defines no save_tools.save_table; games cannot be saved"));
  // Fixed here for the user current at init, such as "user:-42ob_" for "Bob"; it names both the
  // marker's owner and the plain copies.
  mUserFilePrefix = "user:" + pers_current_user_prefix() + "_";
}

void pers_manager::add_module(pers_mod* module) {
  module->mManager = this;
  // The order of adding is the order of loading; the destructor calls release on modules and does
  // not delete them.
  mModules.push_back(module);
}

void pers_manager::run_task() {
  pers_task* task = mTask;
  // Cleared before the run, so a task that starts a new job does not have that job's task wiped,
  // and no task runs twice.
  mTask = nullptr;
  if (task) task->run();
}

void pers_manager::write_marker() {
  QM50::TFile* file = QM50::FileOpen(kMarkerFile, QM50::kFileWrite);
  if (!file) return;
  // Must match the serial the back end will store with this save, one above the count committed so
  // far.
  const int serial = mBackEnd ? mBackEnd->committed_saves() + 1 : 1;
  QM50::FilePutStr(file, str::Format("%s %d", mUserFilePrefix, serial));
  QM50::FileClose(file);
}

void pers_manager::remove_marker() {
  if (QM50::FileExists(kMarkerFile)) QM50::FileDelete(kMarkerFile);
}

bool pers_manager::check_saving_marker() {
  // Without a marker the earlier answer stands, since the marker is removed once it has been
  // judged.
  if (!QM50::FileExists(kMarkerFile)) return mLastSaveCutShort;
  const std::string text = string_read_from_file(kMarkerFile).c_str();
  const size_t blank = text.rfind(' ');
  const std::string owner = blank == std::string::npos ? std::string() : text.substr(0, blank);
  // The serial is read checked: a damaged marker counts as a save cut short.
  long serial = 0;
  if (blank != std::string::npos) {
    errno = 0;
    char* end = nullptr;
    // Text without digits gives 0, which the test below treats as cut short.
    serial = std::strtol(text.c_str() + blank + 1, &end, 10);
    if (errno == ERANGE || serial < 0 || serial > INT_MAX) serial = 0;
  }
  // A marker of another user's save is theirs to read.
  if (!owner.empty() && owner != mUserFilePrefix.c_str()) return mLastSaveCutShort;
  // A marker with serial 5 and 5 committed saves means the save was stored and only the removal
  // was missed. With 4 committed, save 5 never reached storage.
  if (mBackEnd && serial > 0 && serial <= mBackEnd->committed_saves()) {
    QM50::DebugLog(str("pers: the saving marker of a finished save is removed"));
  } else {
    mLastSaveCutShort = true;
    QM50::DebugLog(str("pers: The last save was cut short; the game resumes from the last whole save."));
  }
  remove_marker();
  return mLastSaveCutShort;
}

void pers_manager::start_save(pers_task* task, bool marker) {
  mMarker = marker;
  if (marker) {
    if (mBackEnd) mBackEnd->on_begin_save(this);
    write_marker();
  }
  // While disabled no module is asked to save; the task still runs, at once, so whoever waits for
  // it goes on.
  if (!mEnabled) {
    mTask = task;
    run_task();
    if (marker) remove_marker();
    return;
  }
  mSaving = true;
  mCommitting = false;
  // Saving counts down: three modules give 2, 1, 0. With no modules this is -1 and save_step
  // reports the end straight away.
  mSaveIndex = int(mModules.size()) - 1;
  mDone = mTotal = 0;
  mTask = task;
  if (mTask) mTask->set_board(mBoard);
  mAskingModule = -1;
  mAskCount = 0;
  mSaveFailed = false;
  mPrepared = false;
  if (mBackEnd) mBackEnd->begin_save();
  if (mProgress) mProgress->set_active(false);
}

void pers_manager::start_load(pers_task* task, bool force, bool resume) {
  // Comes before any clearing, so the marker is judged against the saved game as it was left.
  check_saving_marker();
  // has_saved_data is reached only for an unforced resume, and it sets a damaged game aside before
  // clear_all empties the rows.
  if (!mEnabled || force || (resume && !has_saved_data())) {
    reset_modules();
    if (mBackEnd) mBackEnd->clear_all();
    // The full prefix limits this to this user's copies of this game, such as "user:-42ob_game_"
    // for a game named "game".
    pers_delete_user_files(mUserFilePrefix + mGamePrefix);
  }
  mLoading = true;
  mLoadIndex = 0;
  mDone = mTotal = 0;
  mTask = task;
  if (mTask) mTask->set_board(mBoard);
  mForce = force;
  mLastLoadForced = force;
  mResume = resume;
  mAskingModule = -1;
  mAskCount = 0;
  if (resume && mBackEnd) mBackEnd->on_begin_load(this);
  if (mProgress) {
    mProgress->set_active(true);
    mProgress->set_message("loading");
  }
}

// Counts steps asked for in a row by one module and starts again when the module changes. With a
// limit of 3, the fourth ask gives true.
bool pers_manager::asked_too_often(int module_index) {
  if (module_index != mAskingModule) {
    mAskingModule = module_index;
    mAskCount = 0;
  }
  return ++mAskCount > mStepLimit;
}

void pers_manager::abort_job(const char* why) {
  // The message reads mLoading, so it is made before the flags below are cleared.
  QM50::DebugLog(str::Format("pers: the %s job is given up: %s", mLoading ? "load" : "save", why));
  if (mLoading) {
    mLoading = false;
    // Some modules may already hold loaded data, so all are put back rather than left half loaded.
    reset_modules();
  }
  if (mSaving) {
    mSaving = false;
    mCommitting = false;
    mLastSaveFailed = true;
    if (mBackEnd) mBackEnd->abort_save();
    if (mMarker) remove_marker();
  }
  mAskingModule = -1;
  mAskCount = 0;
  // The task runs for a job given up as well, after the flags are cleared, so it may start another
  // job.
  run_task();
}

int pers_manager::load_step() {
  while (mLoadIndex < int(mModules.size())) {
    const int r = mModules[size_t(mLoadIndex)]->load();
    // The index stays where it is, so the same module is asked again at the next poll. Modules
    // that finish at once are passed in a single poll.
    if (r != 0) {
      report_progress();
      return r;
    }
    ++mLoadIndex;
  }
  mLoaded = true;
  mLoading = false;
  return 0;
}

int pers_manager::save_step() {
  // Once per job, before the first save: a last module that asks again is not prepared twice.
  if (!mPrepared) {
    mPrepared = true;
    // Goes from the last module down to index 1; module 0 gets no prepare_save call.
    for (int i = mSaveIndex; i > 0; --i) mModules[size_t(i)]->prepare_save();
  }
  // One module's step per poll: a module that has finished leaves the next one to the next
  // poll, so no frame serialises more than one table.
  if (mSaveIndex < 0) return 0;
  const int r = mModules[size_t(mSaveIndex)]->save();
  if (r != 0) {
    report_progress();
    return r;
  }
  // Tells poll whether another module waits or the whole list is done; the latter opens the way to
  // the commit.
  return --mSaveIndex >= 0 ? kNextModule : 0;
}

int pers_manager::poll() {
  if (mLoading) {
    // load_step has already cleared mLoading when it returns 0, so the task may start a new job.
    const int r = load_step();
    if (r == 0) {
      mAskingModule = -1;
      run_task();
      return kLoaded;
    }
    if (r == 1) {
      if (!asked_too_often(mLoadIndex)) return kRunning;
      abort_job("a module keeps asking for another step");
      return kAborted;
    }
    abort_job(r == 2 ? "a module reported a load error" : "a module gave an unknown result");
    return kAborted;
  }
  if (mSaving) {
    if (!mCommitting) {
      const int r = save_step();
      if (r == kNextModule) return kRunning;
      if (r != 0) {
        if (r == 1 && !asked_too_often(mSaveIndex)) return kRunning;
        abort_job(r == 1 ? "a module keeps asking for another step" : "a module gave an unknown result");
        return kAborted;
      }
      // Looked at once every module has had its turn; one table that failed drops the whole job,
      // so no mix of old and new tables is stored.
      if (mSaveFailed) {
        abort_job("a table could not be written; the previous save stays");
        return kAborted;
      }
      // The flag goes into storage with the job's entries, in the same commit, which begins
      // at the next poll.
      if (profiles* store = game_profiles()) store->set_user_int(mGamePrefix + "pers_saved_game", 1);
      mCommitting = true;
      return kRunning;
    }
    // The commit runs over the next polls; the job ends once storage has it.
    const pers_io::commit_state state = mBackEnd ? mBackEnd->end_save_step() : pers_io::kCommitStored;
    // mSaving stays set while storage works, so each later poll comes back here and not to the
    // modules.
    if (state == pers_io::kCommitRunning) return kRunning;
    mCommitting = false;
    mSaving = false;
    const bool stored = state == pers_io::kCommitStored;
    mLastSaveFailed = !stored;
    // A refused commit leaves the marker behind. Its serial is above the committed count, so the
    // next check reports a save cut short.
    if (mMarker && stored) remove_marker();
    mAskingModule = -1;
    run_task();
    return stored ? kSaved : kAborted;
  }
  return kIdle;
}

void pers_manager::load_now(bool force, bool resume) {
  if (!mEnabled) return;
  start_load(nullptr, force, resume);
  // The poll that ends the job returns its result and the one after it returns kIdle, which ends
  // the loop. The caller is blocked for the whole load.
  while (poll() != kIdle) {
  }
}

void pers_manager::reset_modules() {
  if (!mEnabled) return;
  mHasSavedData = false;
  for (pers_mod* module : mModules) module->reset();
}

// More than a query: it may rebuild the scene list or have the saved game copied aside, and it
// refreshes the back end's own flag, which read_entry needs.
bool pers_manager::has_saved_data() {
  mHasSavedData = mBackEnd && mBackEnd->has_saved_data();
  if (!mHasSavedData) return false;
  const str spec = mBackEnd->read_entry(mGamePrefix + "spec");
  bool dropped = false;
  lua_State* L = game_lua_state();
  const bool missing = spec.IsEmpty();
  // Without a Lua state a list that is there cannot be checked and is accepted as it stands.
  if (missing || (L && saved_scene_list(L, spec, mGamePrefix + "spec", &dropped).empty())) {
    const char* what = missing ? "has no scene list" : "has a scene list that is damaged or names no scene of the content";
    // The rows of the scenes are there: the list is made again from them (and stored with the
    // next save) rather than the saved game set aside for a new one.
    const str rebuilt = L ? rebuilt_scene_list() : str();
    if (rebuilt.NotEmpty()) {
      QM50::DebugLog(str::Format("pers: the saved game %s; it is rebuilt from the saved scenes: %s", what, rebuilt));
      // Written outside a save job, so the back end holds it for the next save yet returns it to
      // reads at once.
      mBackEnd->write_entry(mGamePrefix + "spec", rebuilt.c_str(), rebuilt.ByteLength());
      // The rebuilt list replaces the damaged one, so there is no longer a reason to set the game
      // aside.
      dropped = false;
    } else {
      QM50::DebugLog(str::Format("pers: the saved game %s; it counts as no saved game", what));
      mHasSavedData = false;
    }
  }
  // A saved game that cannot be loaded whole is set aside before a later save writes over it.
  if (!mHasSavedData || dropped) mBackEnd->keep_aside();
  return mHasSavedData;
}

str pers_manager::rebuilt_scene_list() {
  std::string list;
  std::string first;
  const int prefix = mGamePrefix.ByteLength();
  for (const str& key : mBackEnd->saved_keys()) {
    // The key must be longer than the prefix, so that a name is left after it is cut off.
    if (key.ByteLength() <= prefix || key.Substr(0, prefix) != mGamePrefix) continue;
    const str name = key.Substr(prefix);
    // The items' row shares its name with the scene file that defines the items, which is no
    // place to play in.
    if (name == "items") continue;
    // The scene must still exist in the content, or the rebuilt list would name a place that
    // cannot be loaded.
    if (!pers_is_plain_name(name) || get_path_helper().find("scenes/" + name + "/scene.lua").IsEmpty()) continue;
    if (mBackEnd->read_entry(key).IsEmpty()) continue;
    // A plain name holds no control character; quotes and backslashes are escaped.
    std::string quoted = "'";
    for (const char* c = name.c_str(); *c; ++c) {
      if (*c == '\\' || *c == '\'') quoted += '\\';
      quoted += *c;
    }
    quoted += "'";
    // The first scene accepted, in saved order, becomes the current one.
    if (first.empty()) first = quoted;
    list += (list.empty() ? "" : ", ") + quoted;
  }
  if (list.empty()) return str();
  // With prefix "game_" and scenes attic and hall this gives game_spec = {block_amount = 0, scenes
  // = {'attic', 'hall'}, current_scene = 'attic'}.
  const std::string text = std::string(mGamePrefix.c_str()) + "spec = {block_amount = 0, scenes = {" + list +
                           "}, current_scene = " + first + "}";
  return str(text.c_str(), int(text.size()));
}

void pers_manager::set_saved_flag(bool saved) {
  profiles* store = game_profiles();
  if (!store) return;
  store->set_user_int(mGamePrefix + "pers_saved_game", saved ? 1 : 0);
  // Saves right away, whereas the flag set in poll waits for the job's commit.
  store->save();
}

// The Lua function takes its arguments from fields of save_tools and leaves its text in a global
// named by "filename", which is read and then cleared. A failure inside a save job sets
// mSaveFailed, which makes poll give the job up; outside one it is only logged.
void pers_manager::save_table(const str& file, const str& table_name) {
  lua_State* L = game_lua_state();
  if (!L || !mSaveFunction) {
    QM50::DebugLog(str::Format("pers: %s cannot be saved: no save function", table_name));
    if (mSaving) mSaveFailed = true;
    return;
  }
  const str temp = mGamePrefix + "temp_table";
  lua_getglobal(L, "save_tools");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    QM50::DebugLog(str::Format("pers: %s cannot be saved: save_tools is gone", table_name));
    if (mSaving) mSaveFailed = true;
    return;
  }
  lua_pushstring(L, temp.c_str());
  lua_setfield(L, -2, "filename");
  lua_pushstring(L, "string");
  lua_setfield(L, -2, "wrapper");
  lua_pushstring(L, table_name.c_str());
  lua_setfield(L, -2, "tablename");
  lua_pop(L, 1);
  // Clears the global first, so text left by an earlier call cannot pass for this table's.
  lua_pushnil(L);
  lua_setglobal(L, temp.c_str());
  mSaveFunction->Call(0);
  lua_getglobal(L, temp.c_str());
  // lua_isstring would accept a number as well; only real text counts here.
  if (lua_type(L, -1) != LUA_TSTRING) {
    lua_pop(L, 1);
    QM50::DebugLog(str::Format("pers: save_tools.save_table gave no text for %s", table_name));
    if (mSaving) mSaveFailed = true;
    return;
  }
  size_t length = 0;
  const char* text = lua_tolstring(L, -1, &length);
  // Copied before the pop, because Lua may free the string once nothing refers to it.
  const std::string bytes(text, length);
  lua_pop(L, 1);
  lua_pushnil(L);
  lua_setglobal(L, temp.c_str());
  write_entry(mGamePrefix + file, bytes.data(), int(bytes.size()));
}

void pers_manager::write_entry(const str& key, const char* bytes, int length) {
  if (mBackEnd) mBackEnd->write_entry(key, bytes, length);
  // The back end has the entry by now; the plain copy is an extra for cheat mode and reaches disk
  // at once, even if the save job is dropped later.
  if (!mPlainCopies || !is_cheat_mode()) return;
  if (!is_plain_copy_key_safe(key)) {
    QM50::DebugLog(str::Format("pers: no plain copy of %s: the key is no file name", key));
    return;
  }
  // Key "game_attic" of user "Bob" goes to "user:-42ob_game_attic_plain.lua", a name the clearing
  // in start_load matches.
  if (QM50::TFile* file = QM50::FileOpen(mUserFilePrefix + key + "_plain.lua", QM50::kFileWrite)) {
    if (length > 0) QM50::FileWrite(file, bytes, length);
    QM50::FileClose(file);
  }
}

str pers_manager::read_entry(const str& key) { return mBackEnd ? mBackEnd->read_entry(key) : str(); }

void pers_manager::report_progress() {
  // The total is 0 at the start of a job, and no update is sent until it is above that, which also
  // avoids a division by zero.
  if (mProgress && mTotal > 0) mProgress->update(float(mDone) / float(mTotal));
}
