#pragma once

// The profile store: the players kept in the preferences database, the current player, typed
// values of the current player and the options record.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/script/luaowner.h"
#include "base/profile_options.h"
#include "core/base/str.h"

struct lua_State;
namespace QM50 {
class TPrefsDB;
}

class profiles : public QM50::TLuaOwner {
 public:
  using user_hook = std::function<void(const QM50::str& name)>;
  using rename_hook = std::function<void(const QM50::str& old_name, const QM50::str& new_name)>;

  profiles();
  virtual ~profiles();
  profiles(const profiles&) = delete;
  profiles& operator=(const profiles&) = delete;

  // Opens the preferences database (writable or not), reads the stored current player and
  // registers the store's Lua functions.
  virtual bool init(bool writable);
  // Selects player index (-1: none) and commits the choice; false, changing nothing, when the
  // index is out of range.
  virtual bool select_user(int index);
  // Appends a player with that name, selects it and commits.
  virtual void add_user(const QM50::str& name);
  // Deletes player index (its save set first, through the delete hook), then selects the
  // player before it, or the last one; with no player left, none.
  virtual void delete_user(int index);
  // Gives player index a new name (its save set first, through the rename hook) and commits.
  virtual void rename_user(int index, const QM50::str& name);

  // Names are at most this many characters, as the name edit line takes them; a longer name
  // read from storage is cut to it.
  static constexpr int kMaxNameLength = 256;

  int get_current_user() const { return mCurrentUser; }
  int get_num_users() const;
  // The current player's name ("name", at most kMaxNameLength characters); empty without a
  // current player.
  QM50::str get_user_name() const;
  // Player index's name (at most kMaxNameLength characters); empty for an index out of range.
  QM50::str get_user_name_at(int index) const;
  // Whether a player has exactly that name (case counts). Reads each record; selects nothing.
  bool is_name_in_use(const QM50::str& name) const;

  // Values of the current player (the installation's values without one). Writes are kept
  // until save(): the save cycle commits one save whole.
  int get_user_int(const QM50::str& key, int default_value) const;
  void set_user_int(const QM50::str& key, int value);
  QM50::str get_user_str(const QM50::str& key, const QM50::str& default_value) const;
  void set_user_str(const QM50::str& key, const QM50::str& text);
  // Does nothing without bytes.
  void set_user_binary(const QM50::str& key, const uint8_t* bytes, int length);
  // -1 when missing; the value's length when buffer is null or too small; 0 once copied.
  int get_user_binary(const QM50::str& key, uint8_t* buffer, int size) const;
  // Commits what was set; false when the file did not take it (rolled back whole).
  bool save();
  // Whether a commit was refused since the store opened (the game's saves included): what it
  // held was not saved.
  bool refused_a_save() const;

  // Called after a player is added, before one is deleted, before one is renamed.
  void set_new_user_hook(user_hook hook) { mNewUserHook = std::move(hook); }
  void set_delete_user_hook(user_hook hook) { mDeleteUserHook = std::move(hook); }
  void set_rename_user_hook(rename_hook hook) { mRenameUserHook = std::move(hook); }

  // The current player's options; absent values take the defaults (full screen, or in
  // developer mode the Lua number def_full_screen; levels 0.8, 0.95, 0.8; not muted; the
  // custom cursor; name "Player").
  void load_options(profile_options& options) const;
  // Sound group volumes (0 effects, 1 music, 2 voices), the full-screen switch, the master
  // volume (0 when muted) and the pointer.
  void apply_options(const profile_options& options) const;
  // The platform pointer: the game's "misc/pointers/normal.png" with the custom cursor,
  // "misc/pointers/windows.png" without; the system pointer when the image is missing.
  void apply_cursor_option(const profile_options& options) const;
  // Stores the options of the current player (levels rounded to thousandths) and commits.
  void save_options(const profile_options& options);

  // Whether this session keeps its values in memory only (no encryption key setting, or a
  // database the key cannot read, which is left untouched), or its database refused a write at
  // start (a full disk, a file locked by another program): nothing is saved.
  bool is_saving_off() const;
  // True the first time it is asked while saving is off: the player is told once per session.
  bool take_no_saving_notice();
  // The string-table key of the notice's body: the players could not be read ("no_saving_body"),
  // they were read (from a damaged file too, whose recovery the disk did not take) but the
  // database takes no write ("no_saving_unwritable_body", or "no_saving_locked_body" when
  // another copy of the game holds it locked), another copy held the file locked so that it was
  // not read ("no_saving_locked_unread_body"), or there was no
  // file of players yet and none can be made ("no_saving_first_start_body").
  const char* no_saving_body() const;
  // Whether the database's last refused write met the lock of another copy of the game that
  // holds the file ("database is locked"), not a full disk or a missing folder. Asked once the
  // commit that failed has ended.
  bool refused_by_lock() const;
  // The save made as the player left the game for the menu failed: the menu, the screen the
  // player sees next, tells it with the notice whose body has this string-table key.
  void note_failed_leaving_save(const char* body);
  // That notice's body key, the first time it is asked after the failure; null otherwise.
  const char* take_failed_leaving_save();
  // True the first time it is asked after the database was found damaged in this run and not
  // every row of it could be recovered: the player is told once.
  bool take_lost_data_notice();
  // The string-table key of that notice's body: what still read was kept ("lost_data_body"), or
  // nothing of the players could be read ("lost_data_all_body").
  const char* lost_data_body() const;
  // True once when this installation started with no player of its own while the database
  // holds players it cannot reach (another installation's, or none's: install.txt deleted or
  // changed): the player is told. The cause goes to the log.
  bool take_unreachable_players_notice();
  // The string-table key of that notice's body: install.txt is missing
  // ("unreachable_players_no_install_body") or the players belong elsewhere
  // ("unreachable_players_body").
  const char* unreachable_players_body() const;

  // Writes "user:flashvolume.xml": the three string-table rows "FLASH_musicvolume",
  // "FLASH_sfxvolume" and "FLASH_voxvolume" with the cubed effective levels in percent (voice 0
  // while voice-over is off), then adds them to the platform's string table for the Flash host.
  // False (with a log line) when the file cannot be written.
  bool write_flash_volume_file(const profile_options& options) const;

  // Closes the database without committing: for the fatal exit.
  void abandon();

  QM50::TPrefsDB* database() const { return mDb.get(); }

 protected:
  void register_lua(const char* name, int (*function)(lua_State*));
  QM50::str bounded_name(const QM50::str& name) const;

  std::unique_ptr<QM50::TPrefsDB> mDb;
  int mCurrentUser = -1;
  user_hook mNewUserHook;
  user_hook mDeleteUserHook;
  rename_hook mRenameUserHook;
  // The names of the Lua functions registered in the game's Lua state.
  std::vector<const char*> mLuaNames;
  mutable bool mLoggedLongName = false;
  bool mToldNoSaving = false;
  bool mToldLostData = false;
  bool mToldUnreachable = false;
  // The database opened, but a write at start was refused (a full disk, a file locked by
  // another program): the old save stays as it is and nothing of this session reaches it.
  bool mWriteRefusedAtStart = false;
  bool mLockedAtStart = false;  // that write met the lock of another copy of the game
  int mPlayersAtOpen = 0;  // the players the database held when it was opened
  const char* mLeavingSaveNotice = nullptr;  // the body of the menu's notice of a failed save
};

// Registers the Lua flags of the game's options record: "is_muted" () and "is_custom_cursor" ()
// answer the record's mute switch and pointer choice as they are at the call, so a script sees
// what Options changed. They read the record each time: it lives as long as the program.
void profiles_lua_register_flags(lua_State* L);

// The game's profile store; null before the game manager made it and after it was deleted.
profiles* game_profiles();
// Takes ownership; while a store is set, a fatal exit abandons its unfinished save.
void set_game_profiles(profiles* store);
// Deletes the store and sets none.
void delete_game_profiles();
