/*
 * Stores the players' settings in a preferences database and passes them on to scripts, sound,
 * screen and cursor. init opens the database, corrects the current player's index, tries a write
 * and registers the Lua functions; until then the getters answer with defaults and the setters do
 * nothing. Setters change the current player's values, and save commits them. The take_ methods
 * hand over a notice about trouble once, while the _body methods pick the text to show. One store
 * at a time serves as the game's own, and it is abandoned on a fatal exit.
 */
#include "persist/profiles.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "base/checked_number.h"
#include "base/debug_output.h"
#include "base/game_flags.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/prefsdb.h"
#include "core/file/stringtable.h"
#include "core/render/texture.h"
#include "core/script/script.h"
#include "core/sound/soundmanager.h"

using namespace QM50;

namespace {
// Scopes of the preferences database.
constexpr int kCurrentUser = -2;
// Where a scope is expected, a number from 0 up is a player index, as add_user and rename_user
// pass it.
constexpr int kGlobal = -1;

// Levels are kept in thousandths, rounded: truncating would lose a thousandth on each save
// whenever the level times 1000 falls just short of a whole number.
int per_mille(float level) {
  // Written as a negated comparison so that NaN, which fails every comparison, also becomes 0.
  if (!(level >= 0.0f)) return 0;
  return int(std::lround(std::min(level, 1.0f) * 1000.0f));
}
// Stored values outside the range are pulled in: 800 gives 0.8, 1200 gives 1.0 and -5 gives 0.
float from_per_mille(int value) { return float(std::clamp(value, 0, 1000)) / 1000.0f; }

// Arguments by position with fixed conversions: a missing text is empty, a missing number 0.
str arg_text(lua_State* L, int i) {
  size_t n = 0;
  const int type = lua_type(L, i);
  // The type is tested first, so booleans, tables and nil become an empty text. lua_tolstring
  // turns a number argument into a string in place on the stack.
  const char* s = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tolstring(L, i, &n) : nullptr;
  return s ? str(s, int(n)) : str();
}
int arg_int(lua_State* L, int i) {
  // Only a real number counts: the text "5" gives 0, although Lua itself would convert it.
  return lua_type(L, i) == LUA_TNUMBER ? checked_int(lua_tonumber(L, i), INT32_MIN, INT32_MAX, "profile value") : 0;
}

// May give null, so each of the script functions below tests the result before using it.
profiles* bound_store(lua_State* L) { return QM50::LuaOwnedSelfAs<profiles>(L); }

int lua_get_num_users(lua_State* L) {
  profiles* store = bound_store(L);
  lua_pushnumber(L, store ? store->get_num_users() : 0);
  return 1;
}
int lua_is_name_in_use(lua_State* L) {
  profiles* store = bound_store(L);
  lua_pushboolean(L, store && store->is_name_in_use(arg_text(L, 1)));
  return 1;
}
// Writes from scripts are committed at once.
int lua_set_user_int(lua_State* L) {
  profiles* store = bound_store(L);
  if (!store) return 0;
  store->set_user_int(arg_text(L, 1), arg_int(L, 2));
  store->save();
  return 0;
}
int lua_get_user_int(lua_State* L) {
  profiles* store = bound_store(L);
  // The second argument is the default for a key with no value; if the script leaves it out, the
  // default is 0.
  lua_pushnumber(L, store ? store->get_user_int(arg_text(L, 1), arg_int(L, 2)) : 0);
  return 1;
}
int lua_set_user_str(lua_State* L) {
  profiles* store = bound_store(L);
  if (!store) return 0;
  store->set_user_str(arg_text(L, 1), arg_text(L, 2));
  store->save();
  return 0;
}
int lua_get_user_str(lua_State* L) {
  profiles* store = bound_store(L);
  const str value = store ? store->get_user_str(arg_text(L, 1), arg_text(L, 2)) : str();
  // Pushed with its byte length, and Lua makes its own copy, so the local string may go out of
  // scope afterwards.
  lua_pushlstring(L, value.c_str(), size_t(value.ByteLength()));
  return 1;
}
}  // namespace

profiles::profiles() = default;

profiles::~profiles() {
  // Takes back each global that register_lua set, since those functions are bound to this store
  // and must not outlive it.
  lua_State* L = game_lua_state();
  for (const char* name : mLuaNames) QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kNil);
}

void profiles::register_lua(const char* name, int (*function)(lua_State*)) {
  lua_State* L = game_lua_state();
  if (!L) return;
  QM50::LuaSetOwnedGlobal(L, name, function, this);
  // Remembered for the destructor. The name has to stay valid as long as the store does, which the
  // literals passed by init do.
  mLuaNames.push_back(name);
}

bool profiles::init(bool writable) {
  mDb = std::make_unique<TPrefsDB>(writable);
  mCurrentUser = mDb->GetCurrentUser();
  const int count = mDb->GetUserCount();
  // Kept for no_saving_body, which words its message by whether any players could be read at the
  // start.
  mPlayersAtOpen = count;
  str stored = mDb->GetString("curuser", str(), kGlobal);
  // -1 is "none selected"; any other index that names no player (a damaged or missing entry)
  // would create empty records on the next write, and with none selected the menu would take
  // the players for gone: the first player, when there is one, is selected instead.
  const bool none_chosen = stored == "-1";
  // With two players, a stored index of 5 is replaced by 0, while a stored "-1" stays as it is.
  // With no players, an index of 0 is already too high and becomes -1.
  if (mCurrentUser < 0 ? count > 0 && !none_chosen : mCurrentUser >= count) {
    // Shortened for the log line only, as a damaged entry may be long.
    if (stored.ByteLength() > 32) stored = stored.Substr(0, 32) + "...";
    game_log(str::Format("profiles: the stored current player \"%s\" names none of the %d players; %s", stored,
                         count, count > 0 ? "the first is selected" : "none is selected"));
    mDb->SetInt("curuser", count > 0 ? 0 : -1, kGlobal, true);
    mCurrentUser = mDb->GetCurrentUser();
  }
  // One small write tells at once whether this session can save at all: a disk that is full or
  // a database another program holds locked would otherwise refuse every save unseen.
  if (writable && !mDb->IsKeptInMemory()) {
    // The counter is held between 0 and 999999999 before 1 is added, so a damaged value can't
    // overflow: -7 becomes 1, and 1000000000 stays there. The commit is made separately so that
    // its result can be tested.
    mDb->SetInt("starts", std::max(0, std::min(mDb->GetInt("starts", 0, kGlobal), 1000000000 - 1)) + 1, kGlobal, false);
    if (!mDb->Commit()) {
      // Both flags keep the state of this moment for is_saving_off and no_saving_body. init still
      // goes on and returns true, so the game runs without saving.
      mWriteRefusedAtStart = true;
      mLockedAtStart = mDb->RefusedByLock();
      game_log(str("profiles: the preferences database cannot be written (a full disk, or a file locked by another "
                   "program); the saved game is kept as it is and this session saves nothing"));
    }
  }
  register_lua("get_num_users", lua_get_num_users);
  register_lua("is_name_in_use", lua_is_name_in_use);
  register_lua("set_user_int", lua_set_user_int);
  register_lua("get_user_int", lua_get_user_int);
  register_lua("set_user_str", lua_set_user_str);
  register_lua("get_user_str", lua_get_user_str);
  return true;
}

// Accepts -1 for no player. An index out of range changes nothing and returns false.
bool profiles::select_user(int index) {
  if (!mDb || index < -1 || index >= mDb->GetUserCount()) return false;
  mDb->SetInt("curuser", index, kGlobal, true);
  mCurrentUser = mDb->GetCurrentUser();
  return true;
}

void profiles::add_user(const str& name) {
  if (!mDb) return;
  // Writing a value of the next player index creates that player.
  const int index = mDb->GetUserCount();
  mDb->SetString("name", name, index, true);
  // The new player is selected before the hook runs, so the hook already finds it as the current
  // one.
  select_user(index);
  if (mNewUserHook) mNewUserHook(name);
}

void profiles::delete_user(int index) {
  if (!mDb || index < 0 || index >= mDb->GetUserCount()) return;
  // The hook runs before the deletion, while the name can still be read.
  if (mDeleteUserHook) mDeleteUserHook(mDb->GetString("name", str(), index));
  mDb->DeleteUser(index);
  const int count = mDb->GetUserCount();
  // With no player left nothing is selected: a stale index would bring the deleted player
  // back as an empty record on the next write.
  if (count == 0) {
    select_user(-1);
  } else {
    // Selects the player before the deleted one, whoever was current. Of four players, deleting
    // index 2 selects 1; deleting index 0 selects 2, the last of the three that remain.
    select_user(index - 1 >= 0 ? index - 1 : count - 1);
  }
}

void profiles::rename_user(int index, const str& name) {
  if (!mDb || index < 0 || index >= mDb->GetUserCount()) return;
  // The hook gets the old and the new name, so it has to run before the old one is overwritten.
  if (mRenameUserHook) mRenameUserHook(mDb->GetString("name", str(), index), name);
  mDb->SetString("name", name, index, true);
}

int profiles::get_num_users() const { return mDb ? mDb->GetUserCount() : 0; }

// Limits a name for display and leaves the stored entry alone. The limit counts characters: a name
// with multi-byte letters may have more bytes than kMaxNameLength and still pass whole. Only the
// first cut is logged.
str profiles::bounded_name(const str& name) const {
  if (name.ByteLength() <= kMaxNameLength || name.Length() <= kMaxNameLength) return name;
  if (!mLoggedLongName) {
    mLoggedLongName = true;
    game_log(str::Format("profiles: the stored name of player %d has %d characters; it is cut to %d", mCurrentUser,
                         name.Length(), kMaxNameLength));
  }
  return name.Substr(0, kMaxNameLength);
}

str profiles::get_user_name() const { return mCurrentUser >= 0 ? bounded_name(get_user_str("name", str())) : str(); }

str profiles::get_user_name_at(int index) const {
  if (!mDb || index < 0 || index >= mDb->GetUserCount()) return str();
  return bounded_name(mDb->GetString("name", str(), index));
}

// Compares whole stored names, not the shortened ones that bounded_name returns.
bool profiles::is_name_in_use(const str& name) const {
  if (!mDb) return false;
  const int count = mDb->GetUserCount();
  for (int i = 0; i < count; ++i) {
    if (mDb->GetString("name", str(), i) == name) return true;
  }
  return false;
}

int profiles::get_user_int(const str& key, int default_value) const {
  return mDb ? mDb->GetInt(key, default_value, kCurrentUser) : default_value;
}

// The caller follows one or more writes with save, as save_options does after its whole batch.
void profiles::set_user_int(const str& key, int value) {
  if (mDb) mDb->SetInt(key, value, kCurrentUser, false);
}

str profiles::get_user_str(const str& key, const str& default_value) const {
  return mDb ? mDb->GetString(key, default_value, kCurrentUser) : default_value;
}

void profiles::set_user_str(const str& key, const str& text) {
  if (mDb) mDb->SetString(key, text, kCurrentUser, false);
}

void profiles::set_user_binary(const str& key, const uint8_t* bytes, int length) {
  if (mDb && bytes && length >= 0) mDb->SetBinary(key, bytes, length, kCurrentUser, false);
}

// Returns -1 when no database is open.
int profiles::get_user_binary(const str& key, uint8_t* buffer, int size) const {
  return mDb ? mDb->GetBinary(key, buffer, size, kCurrentUser) : -1;
}

// Without a database there is nothing to commit, and that counts as success.
bool profiles::save() { return !mDb || mDb->Commit(); }

bool profiles::refused_a_save() const { return mDb && mDb->RefusedACommit(); }

void profiles::load_options(profile_options& o) const {
  // This default matters only while the player has no stored choice. Cheat mode starts in a window
  // unless the Lua global def_full_screen holds a number, which is limited to 0 or 1.
  int fullscreen_default = 1;
  if (is_cheat_mode()) {
    fullscreen_default = 0;
    if (lua_State* L = game_lua_state()) {
      lua_getglobal(L, "def_full_screen");
      if (lua_type(L, -1) == LUA_TNUMBER) fullscreen_default = checked_int(lua_tonumber(L, -1), 0, 1, "fullscreen default");
      lua_pop(L, 1);
    }
  }
  o.fullscreen = get_user_int("fullscreen", fullscreen_default) != 0;
  o.sfx_level = from_per_mille(get_user_int("sfxlevel", 800));
  o.voice_level = from_per_mille(get_user_int("voicelevel", 950));
  o.music_level = from_per_mille(get_user_int("musiclevel", 800));
  o.mute = get_user_int("mute", 0) != 0;
  o.custom_cursor = get_user_int("custom_cursor", 1) != 0;
  o.user_name = bounded_name(get_user_str("name", "Player"));
}

// Sound groups are 0 for effects, 1 for music and 2 for voice. Mute is also applied to the master
// volume, over all groups.
void profiles::apply_options(const profile_options& o) const {
  if (TSoundManager* sound = TSoundManager::Instance()) {
    sound->SetGroupVolume(0, o.effective_sfx());
    sound->SetGroupVolume(2, o.effective_voice());
    sound->SetGroupVolume(1, o.effective_music());
  }
  TPlatform* platform = TPlatform::Instance();
  // The mode is switched only when it differs, so applying a change of volume leaves the screen
  // alone.
  if (platform && platform->IsFullscreen() != o.fullscreen) platform->SetFullscreen(o.fullscreen);
  if (TSoundManager* sound = TSoundManager::Instance()) sound->SetMasterVolume(o.mute ? 0.0f : 1.0f);
  apply_cursor_option(o);
}

void profiles::apply_cursor_option(const profile_options& o) const {
  TPlatform* platform = TPlatform::Instance();
  if (!platform) return;
  const str image = o.custom_cursor ? "misc/pointers/normal.png" : "misc/pointers/windows.png";
  // A missing image file results in a null cursor image instead of a texture request for a file
  // that isn't there.
  platform->SetCursorImage(FileExists(image) ? TTexture::Get(image) : nullptr, 0, 0);
}

void profiles::save_options(const profile_options& o) {
  set_user_int("fullscreen", o.fullscreen ? 1 : 0);
  set_user_int("sfxlevel", per_mille(o.sfx_level));
  set_user_int("voicelevel", per_mille(o.voice_level));
  set_user_int("musiclevel", per_mille(o.music_level));
  set_user_int("mute", o.mute ? 1 : 0);
  set_user_int("custom_cursor", o.custom_cursor ? 1 : 0);
  // This is the entry get_user_name reads, so saving the options also sets the current player's
  // name, without calling the rename hook. A name that load_options had cut is written back in its
  // cut form.
  set_user_str("name", o.user_name);
  save();
}

bool profiles::is_saving_off() const { return mDb && (mDb->IsKeptInMemory() || mWriteRefusedAtStart); }

// The flag is set only when the notice is given, so a call made while saving works doesn't use it
// up.
bool profiles::take_no_saving_notice() {
  if (mToldNoSaving || !is_saving_off()) return false;
  mToldNoSaving = true;
  game_log(str("profiles: this session runs without saving; the player is told"));
  return true;
}

// The first matching case wins, so the order matters: on a first start with a full disk the player
// gets the first-start text, not the one about an unwritable disk.
const char* profiles::no_saving_body() const {
  // Another copy of the game held the file (it may be creating it at this very start).
  if (mDb && mDb->IsKeptInMemory() && mDb->LockedAtOpen()) return "no_saving_locked_unread_body";
  // No file of players stood in the data folder (a first start): none was left unread or lost.
  if (mDb && !mDb->FileFoundAtOpen()) return "no_saving_first_start_body";
  // A damaged file whose recovery the disk did not take: the players that still read were read,
  // and the file stays for the next start.
  if (mDb && mDb->RecoveryPendingAtOpen()) return mPlayersAtOpen > 0 ? "no_saving_unwritable_body" : "no_saving_body";
  // Here the database is on disk, but the trial write in init was refused; the cause noted then
  // chooses the text.
  if (mDb && !mDb->IsKeptInMemory() && mWriteRefusedAtStart)
    return mLockedAtStart ? "no_saving_locked_body" : "no_saving_unwritable_body";
  return "no_saving_body";
}

// Asks the database now, unlike mLockedAtStart, which keeps the answer from init.
bool profiles::refused_by_lock() const { return mDb && mDb->RefusedByLock(); }

// Only the pointer is kept, so the text must live until take_failed_leaving_save collects it. A
// later call replaces an earlier notice.
void profiles::note_failed_leaving_save(const char* body) { mLeavingSaveNotice = body; }

const char* profiles::take_failed_leaving_save() {
  const char* body = mLeavingSaveNotice;
  mLeavingSaveNotice = nullptr;
  if (body) game_log(str("profiles: the save made on leaving the game failed; the menu tells the player"));
  return body;
}

// The loss is recorded for the whole run, not per store, so this needs no open database.
bool profiles::take_lost_data_notice() {
  if (mToldLostData || !QM50::TPrefsDB::LostDataThisRun()) return false;
  mToldLostData = true;
  game_log(str("profiles: the preferences database was damaged and not all of it was recovered; the player is told"));
  return true;
}

const char* profiles::lost_data_body() const {
  return QM50::TPrefsDB::LostAllDataThisRun() ? "lost_data_all_body" : "lost_data_body";
}

bool profiles::take_unreachable_players_notice() {
  if (mToldUnreachable || !mDb) return false;
  // Told once: the menu's first start gives the installation a player of its own, and it is
  // told only while it has none.
  const int count = mDb->UnreachableUsersAtOpen();
  // A count of zero leaves the flag unset, and the next call asks again.
  if (count <= 0) return false;
  mToldUnreachable = true;
  game_log(str::Format("profiles: %d stored players belong to another installation of the game or to none, and this "
                       "one cannot reach them (%s); the player is told",
                       count,
                       QM50::FileExists(str("install.txt"))
                           ? "their installation is named otherwise"
                           : "install.txt is missing, so this copy counts as a new installation"));
  return true;
}

const char* profiles::unreachable_players_body() const {
  // The same test as in the log line above, so the player's text and the log agree on the cause.
  return QM50::FileExists(str("install.txt")) ? "unreachable_players_body" : "unreachable_players_no_install_body";
}

namespace {

// One spreadsheet row with a name and a value cell. The label is inserted without escaping, so it
// must hold no XML markup characters.
str flash_volume_row(const char* label, int value) {
  return str::Printf("<Row>\n<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">%s</Data></Cell>\n"
                     "<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">%d</Data></Cell>\n</Row>",
                     label, value);
}

// Cubes the level and drops the fraction: 0.5 gives 12, 0.8 gives 51 and 1.0 gives 100.
int cubed_percent(float level) { return int(double(level) * double(level) * double(level) * 100.0); }

}  // namespace

namespace {

int lua_is_muted(lua_State* L) {
  // Answers from the options in use, which may differ from the stored ones until save_options
  // runs.
  lua_pushboolean(L, game_options()->mute);
  return 1;
}

int lua_is_custom_cursor(lua_State* L) {
  lua_pushboolean(L, game_options()->custom_cursor);
  return 1;
}

}  // namespace

// These functions need no store, so they aren't in mLuaNames and the destructor leaves them
// registered.
void profiles_lua_register_flags(lua_State* L) {
  if (!L) return;
  lua_register(L, "is_muted", lua_is_muted);
  lua_register(L, "is_custom_cursor", lua_is_custom_cursor);
}

bool profiles::write_flash_volume_file(const profile_options& o) const {
  // Voice counts as active when the setting is missing; any value other than "1" writes a voice
  // volume of 0.
  const bool voice = QM50::TPlatform::GetSetting("voiceoveractive", "1") == "1";
  const str text = str::Printf("%s\n%s\n%s\n", flash_volume_row("FLASH_musicvolume", cubed_percent(o.effective_music())).c_str(),
                               flash_volume_row("FLASH_sfxvolume", cubed_percent(o.effective_sfx())).c_str(),
                               flash_volume_row("FLASH_voxvolume", voice ? cubed_percent(o.effective_voice()) : 0).c_str());
  const str name = "user:flashvolume.xml";
  QM50::TFile* file = QM50::FileOpen(name, QM50::kFileWrite);
  if (!file) {
    QM50::DebugLog(str::Printf("profiles: %s cannot be written", name.c_str()));
    return false;
  }
  const int length = text.ByteLength();
  // A short write counts as a failure. The file is closed before the result is acted on, so both
  // outcomes release it.
  const bool written = QM50::FileWrite(file, text.c_str(), length) == length;
  QM50::FileClose(file);
  if (!written) {
    QM50::DebugLog(str::Printf("profiles: %s was not written whole", name.c_str()));
    return false;
  }
  // The string table gets the file only after it is written whole and closed. Without a platform
  // or table this step is skipped and the result is still true.
  if (QM50::TPlatform* platform = QM50::TPlatform::Instance())
    if (QM50::TStringTable* strings = platform->GetStringTable()) strings->AddFile(name);
  return true;
}

void profiles::abandon() {
  if (mDb) mDb->Abandon();
}

namespace {

// The store the rest of the game uses; delete_game_profiles destroys it, so it must have been
// created with new.
profiles* gProfiles = nullptr;

// The preferences database must not commit half a save when the program ends on a fatal error.
void abandon_profiles_on_fatal_exit() {
  if (gProfiles) gProfiles->abandon();
}

}  // namespace

profiles* game_profiles() { return gProfiles; }

void set_game_profiles(profiles* store) {
  gProfiles = store;
  // Passing null leaves the hook in place, where it finds no store and does nothing.
  if (store) set_fatal_exit_hook(abandon_profiles_on_fatal_exit);
}

void delete_game_profiles() {
  // The hook goes first, so a fatal exit during the deletion can't reach a store that is half
  // destroyed.
  clear_fatal_exit_hook(abandon_profiles_on_fatal_exit);
  delete gProfiles;
  gProfiles = nullptr;
}
