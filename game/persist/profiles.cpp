#include "persist/profiles.h"

#include <cmath>

#include "core/app/platform.h"
#include "core/file/prefsdb.h"
#include "core/sound/soundmanager.h"

using namespace QM50;

namespace {
// Scope of the current player's values in the preferences database.
constexpr int kCurrentUser = -2;
constexpr int kGlobal = -1;

int per_mille(float level) { return int(std::lround(level * 1000.0f)); }
}  // namespace

profiles::profiles() = default;
profiles::~profiles() = default;

bool profiles::init(bool writable) {
  mDb = std::make_unique<TPrefsDB>(writable);
  mCurrentUser = mDb->GetCurrentUser();
  return true;
}

void profiles::select_user(int index) {
  if (!mDb) return;
  if (index >= mDb->GetUserCount()) index = -1;
  if (index != mDb->GetCurrentUser()) mDb->SetInt("curuser", index, kGlobal, true);
  mCurrentUser = mDb->GetCurrentUser();
}

int profiles::get_num_users() const { return mDb ? mDb->GetUserCount() : 0; }

void profiles::add_user(const str& name) {
  if (!mDb) return;
  // Writing a value of the next user index creates that user.
  const int index = mDb->GetUserCount();
  mDb->SetString("name", name, index, false);
  select_user(index);
  save();
}

str profiles::get_user_name() const { return get_user_str("name", str()); }

int profiles::get_user_int(const str& key, int default_value) const {
  return mDb ? mDb->GetInt(key, default_value, kCurrentUser) : default_value;
}

void profiles::set_user_int(const str& key, int value) {
  if (mDb) mDb->SetInt(key, value, kCurrentUser, false);
}

str profiles::get_user_str(const str& key, const str& default_value) const {
  return mDb ? mDb->GetString(key, default_value, kCurrentUser) : default_value;
}

void profiles::set_user_str(const str& key, const str& text) {
  if (mDb) mDb->SetString(key, text, kCurrentUser, false);
}

void profiles::save() {
  if (mDb) mDb->Commit();
}

void profiles::load_options(profile_options& o) const {
  o.fullscreen = get_user_int("fullscreen", o.fullscreen ? 1 : 0) != 0;
  o.sfx_level = float(get_user_int("sfxlevel", per_mille(o.sfx_level))) / 1000.0f;
  o.voice_level = float(get_user_int("voicelevel", per_mille(o.voice_level))) / 1000.0f;
  o.music_level = float(get_user_int("musiclevel", per_mille(o.music_level))) / 1000.0f;
  o.mute = get_user_int("mute", o.mute ? 1 : 0) != 0;
  o.custom_cursor = get_user_int("custom_cursor", o.custom_cursor ? 1 : 0) != 0;
}

void profiles::apply_options(const profile_options& o) const {
  if (TSoundManager* sound = TSoundManager::Instance()) {
    sound->SetGroupVolume(0, o.mute ? 0.0f : o.sfx_level);
    sound->SetGroupVolume(1, o.mute ? 0.0f : o.music_level);
    sound->SetGroupVolume(2, o.mute ? 0.0f : o.voice_level);
    sound->SetMasterVolume(o.mute ? 0.0f : 1.0f);
  }
  if (TPlatform* platform = TPlatform::Instance()) {
    if (platform->IsFullscreen() != o.fullscreen) platform->SetFullscreen(o.fullscreen);
  }
}

void profiles::save_options(const profile_options& o) {
  set_user_int("fullscreen", o.fullscreen ? 1 : 0);
  set_user_int("sfxlevel", per_mille(o.sfx_level));
  set_user_int("voicelevel", per_mille(o.voice_level));
  set_user_int("musiclevel", per_mille(o.music_level));
  set_user_int("mute", o.mute ? 1 : 0);
  set_user_int("custom_cursor", o.custom_cursor ? 1 : 0);
  save();
}

void profiles::abandon() {
  if (mDb) mDb->Abandon();
}
