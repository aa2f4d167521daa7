#pragma once

// The profile store: the preferences database with the players' values, the current player
// and the options record.

#include <memory>

#include "core/base/str.h"

struct lua_State;
namespace QM50 {
class TPrefsDB;
}

// The player's options; levels are 0..1 (stored per mille).
struct profile_options {
  bool fullscreen = false;
  float sfx_level = 1.0f;
  float voice_level = 1.0f;
  float music_level = 1.0f;
  bool mute = false;
  bool custom_cursor = true;
  // The player the options belong to.
  QM50::str user_name;
};

class profiles {
 public:
  profiles();
  virtual ~profiles();
  profiles(const profiles&) = delete;
  profiles& operator=(const profiles&) = delete;

  // Opens the preferences database (writable or not) and reads the stored current player.
  virtual bool init(bool writable);
  virtual void select_user(int index);

  int get_current_user() const { return mCurrentUser; }
  int get_num_users() const;
  // Appends a player with that name, selects it and commits.
  virtual void add_user(const QM50::str& name);
  // The current player's name ("name"); empty without a current player.
  QM50::str get_user_name() const;
  int get_user_int(const QM50::str& key, int default_value) const;
  void set_user_int(const QM50::str& key, int value);
  QM50::str get_user_str(const QM50::str& key, const QM50::str& default_value) const;
  void set_user_str(const QM50::str& key, const QM50::str& text);
  // Commits what was set.
  void save();

  void load_options(profile_options& options) const;
  // Sound group volumes (0 effects, 1 music, 2 voices), the master volume (0 when muted) and
  // the full-screen switch.
  void apply_options(const profile_options& options) const;
  void save_options(const profile_options& options);

  // Closes the database without committing: for the fatal exit.
  void abandon();

  QM50::TPrefsDB* database() const { return mDb.get(); }

 protected:
  std::unique_ptr<QM50::TPrefsDB> mDb;
  int mCurrentUser = -1;
};
