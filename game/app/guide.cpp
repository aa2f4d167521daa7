/*
 * Shows the extras page with its optional volume fades and answers the script functions registered
 * for it. launch either calls display at once or starts a countdown, which update advances by the
 * frame time until it calls display itself. display starts the page through the window manager and
 * arms the return of the sounds, which later update calls carry out. mFadeLeft serves both fades;
 * mPendingOpen marks the one before the page and mFadingIn the one after it. The volume functions
 * work on the shared game options and the players' store, and the installers take their folder
 * names from the string table.
 */
#include "app/guide.h"

#include <lua.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/profile_options.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/base/regularfile.h"
#include "core/base/systemhelpers.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/stringtable.h"
#include "core/render/texture.h"
#include "core/script/luafunction.h"
#include "core/script/luaowner.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "persist/profiles.h"
#include "ui/win_main_menu.h"

using QM50::str;

namespace {

str text(const char* label) {
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  QM50::TStringTable* strings = platform ? platform->GetStringTable() : nullptr;
  return strings ? strings->GetString(label) : str();
}

// Both an empty text and the placeholder "#####" count as no text, so the installers stop before
// using either as a folder name.
bool missing(const str& value) { return value.IsEmpty() || value == "#####"; }

void set_menu_buttons(bool enabled) {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  QM50::TWindow* root = windows ? windows->GetRootWindow() : nullptr;
  if (auto* menu = cast_window<win_main_menu>(root ? root->FindChildWindow("menu_window", -1) : nullptr))
    menu->set_buttons_enabled(enabled);
}

void set_master(float volume) {
  if (QM50::TSoundManager* sound = QM50::TSoundManager::Instance()) sound->SetMasterVolume(volume);
}

void pause_sounds(bool pause) {
  if (QM50::TSoundManager* sound = QM50::TSoundManager::Instance()) sound->PauseGroup(pause, -1);
}

// The movie page runs in the window script's loop: it waits there until the page ends.
void run_window_command(const char* code) {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  lua_State* L = game_lua_state();
  if (!windows || !L) return;
  // luaL_loadstring leaves either the compiled chunk or an error message on the stack; the message
  // is popped here so that the stack stays level.
  if (luaL_loadstring(L, code) != 0) {
    QM50::DebugLog(str::Format("guide: %s", lua_tostring(L, -1)));
    lua_pop(L, 1);
    return;
  }
  QM50::TLuaFunction command(L);  // pops the function
  windows->OnScriptMessage(nullptr, &command);
}

guide* self(lua_State* L) { return QM50::LuaOwnedSelfAs<guide>(L); }

int lua_launch_guide(lua_State* L) {
  if (guide* g = self(L)) g->launch(lua_toboolean(L, 1) != 0);
  return 0;
}
int lua_is_full_screen(lua_State* L) {
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  lua_pushboolean(L, platform && platform->IsFullscreen());
  return 1;
}
// The answer is the text "true" or "false", not a boolean: in Lua the string "false" counts as
// true, so a script has to compare the text. A missing name becomes "", which
// write_wallpaper_bitmap turns down.
int lua_install_wallpaper(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  lua_pushstring(L, install_wallpaper(name ? name : "") ? "true" : "false");
  return 1;
}
int lua_install_screensaver(lua_State* L) {
  lua_pushstring(L, install_screensaver() ? "true" : "false");
  return 1;
}
int lua_install_music(lua_State* L) {
  lua_pushstring(L, install_music() ? "true" : "false");
  return 1;
}
int lua_false(lua_State* L) {
  lua_pushboolean(L, 0);
  return 1;
}
// Levels cross as whole percents; anything but a finite number counts as 0.
int32_t percent_arg(lua_State* L) {
  // The finite and range tests come before the cast, which is undefined for values an int32_t
  // cannot hold. 49.9 gives 49 and 150 gives 100, but infinity gives 0.
  const double v = lua_tonumber(L, 1);
  if (!std::isfinite(v)) return 0;
  return v < 0 ? 0 : (v > 100 ? 100 : static_cast<int32_t>(v));
}
template <int Group>
int lua_get_volume(lua_State* L) {
  lua_pushnumber(L, guide_get_volume(Group));
  return 1;
}
template <int Group>
int lua_set_volume(lua_State* L) {
  guide_set_volume(Group, percent_arg(L));
  return 0;
}

// Points into the live options, so a write takes effect there directly. Groups other than 0 and 1
// mean the voice level; guide_set_volume picks its key by the same rule, and the two must stay
// matched.
float* level_of(int group) {
  profile_options* options = game_options();
  switch (group) {
    case 0: return &options->sfx_level;
    case 1: return &options->music_level;
    default: return &options->voice_level;
  }
}

// A folder of this user's: the XDG value, else the fallback below the home folder.
str user_folder(const char* variable, const char* fallback) {
  // A variable that is set but empty counts as unset. With HOME "/home/u" and the fallback
  // "Documents" the result is "/home/u/Documents"; without either variable it is empty, and the
  // caller must check for that.
  if (const char* set = std::getenv(variable); set && *set) return set;
  const char* home = std::getenv("HOME");
  return home && *home ? str(home) + "/" + fallback : str();
}

// An existing folder is accepted, so an installer can run again. Only the last level is made; the
// parent must exist.
bool make_folder(const str& path) { return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST; }

// The copy replaces the destination whole: never written through a link at its name.
bool copy_file(const str& source, const str& destination) {
  QM50::TFile* in = QM50::FileOpen(source, QM50::kFileRead);
  if (!in) return false;
  std::vector<char> bytes;
  std::vector<char> buffer(65536);
  for (int n; (n = QM50::FileRead(in, buffer.data(), static_cast<int>(buffer.size()))) > 0;)
    bytes.insert(bytes.end(), buffer.data(), buffer.data() + n);
  QM50::FileClose(in);
  return QM50::WriteFileWhole(destination.c_str(), bytes.data(), bytes.size());
}

}  // namespace

void guide::register_lua() {
  // The script runs before the functions are registered, so a global of the same name that it
  // defines is replaced by the one from here.
  game_run_script("guide/scripts/flash.lua");
  QM50::LuaSetOwnedGlobal(game_lua_state(), "launch_guide", &lua_launch_guide, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "IsFullScreen", &lua_is_full_screen, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "InstallWallpaper", &lua_install_wallpaper, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "InstallScreenSaver", &lua_install_screensaver, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "InstallMusic", &lua_install_music, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "IsWindows", &lua_false, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "IsWindowsVista", &lua_false, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "GetSFXVolume", &lua_get_volume<0>, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "SetSFXVolume", &lua_set_volume<0>, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "GetMusicVolume", &lua_get_volume<1>, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "SetMusicVolume", &lua_set_volume<1>, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "GetVoxVolume", &lua_get_volume<2>, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "SetVoxVolume", &lua_set_volume<2>, this);
}

void guide::launch(bool fade) {
  if (!fade) {
    // Cleared before display, which reads it to decide whether the volume has to rise again.
    mPendingOpen = false;
    mFadingIn = false;
    display();
    return;
  }
  // A second launch during the countdown starts the full second again.
  mPendingOpen = true;
  mFadingIn = false;
  mFadeLeft = kFadeSeconds;
  set_menu_buttons(false);
}

void guide::display() {
  set_menu_buttons(true);
  pause_sounds(true);
  // The sounds come back when the page closes, with or without the fade.
  // The window that opened the page is told whether it could be shown ("guide_closed", when
  // its script defines it): without a movie control nothing else would say so.
  run_window_command(
      "local shown = DisplayFlash(\"guide/app/main.swf\") "
      "if guide_closed then guide_closed(shown) end");
  // game_update_callback skips update while a movie plays, so the rise armed here does not run
  // down behind the page.
  mFadingIn = true;
  // mPendingOpen still tells whether the page came with the fade, so it is cleared last. Without
  // the fade mFadeLeft is 0, and the next update resumes the sounds at once and leaves the master
  // volume alone.
  mRestoreVolume = mPendingOpen;
  mFadeLeft = mPendingOpen ? kFadeSeconds : 0.0f;
  mPendingOpen = false;
}

void guide::update() {
  // With frames of 0.25 s the volume goes 0.75, 0.5, 0.25 and the fourth call opens the page;
  // afterwards it rises 0.25, 0.5, 0.75 and the fourth call sets 1.
  if (mFadeLeft > 0.0f) mFadeLeft -= game_frame_time();
  if (mFadeLeft <= 0.0f) {
    mFadeLeft = 0.0f;
    if (mPendingOpen) {
      display();
    } else if (mFadingIn) {
      mFadingIn = false;
      pause_sounds(false);
      if (mRestoreVolume) set_master(1.0f);
      mRestoreVolume = false;
    }
    // display has just refilled mFadeLeft and set mFadingIn; going on from here would resume the
    // sounds in the same call that paused them.
    return;
  }
  if (mPendingOpen) {
    set_master(mFadeLeft / kFadeSeconds);
  } else if (mFadingIn) {
    pause_sounds(false);
    set_master(1.0f - mFadeLeft / kFadeSeconds);
  }
}

// The small addition makes up for float rounding: 0.53f * 100 comes out just below 53 and would be
// cut to 52.
int32_t guide_get_volume(int group) { return static_cast<int32_t>(*level_of(group) * 100.0f + 0.0005f); }

// Clamps for itself, since callers need not come through percent_arg. 53 percent becomes the level
// 0.53 and the stored integer 530; without a players' store only the level changes.
void guide_set_volume(int group, int32_t percent) {
  percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  const float level = static_cast<float>(percent) / 100.0f;
  *level_of(group) = level;
  static const char* const kKeys[] = {"sfxlevel", "musiclevel", "voicelevel"};
  if (profiles* store = game_profiles()) store->set_user_int(kKeys[group < 0 || group > 2 ? 2 : group], percent * 10);
}

bool install_music() {
  const str folder = text("music_dir");
  const str name = text("music_folder_name");
  // The name must be a single path component, so that the target is a folder directly below the
  // desktop folder.
  if (missing(folder) || missing(name) || name.Find("/") >= 0 || name == "." || name == "..") return false;
  char desktop[4096];
  if (QM50::GetDesktopFolderPath(desktop, sizeof desktop) != 0) return false;
  // Joined without a separator: this relies on the desktop path ending in a slash.
  const str target = str(desktop) + name;
  if (!make_folder(target)) {
    QM50::DebugLog(str::Format("InstallMusic: %s cannot be made", target));
    return false;
  }
  // "Extras/Music" becomes "extras/music/"; without the closing slash a sibling such as
  // "extras/music2" would share the prefix.
  str prefix = folder;
  prefix.MakeLower();
  if (prefix.ByteLength() > 0 && prefix.CharAt(prefix.ByteLength() - 1) != '/') prefix += "/";
  bool all = true;
  int copied = 0;
  str key;
  // key carries the position from one call to the next, so the loop body must not change it.
  while (QM50::FileIndexFindNext(prefix, key, false)) {
    const std::string k = key.c_str();
    const str file = k.substr(k.rfind('/') == std::string::npos ? 0 : k.rfind('/') + 1).c_str();
    // A failed copy does not stop the others, but it makes the whole result false, as does finding
    // no file to copy.
    if (!copy_file(key, target + "/" + file)) all = false;
    else ++copied;
  }
  if (!all) QM50::DebugLog("InstallMusic: not every file was copied");
  return all && copied > 0;
}

bool install_screensaver() { return false; }

bool set_desktop_wallpaper(const str&) { return false; }

// Reduces the name to its stem, cut at the first dot: "pics/fairy.jpg" gives "fairy". The bitmap
// stays in the documents folder although set_desktop_wallpaper answers false.
bool install_wallpaper(const str& image_name) {
  const std::string name = image_name.c_str();
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  const str stem = base.substr(0, base.find('.')).c_str();
  const str path = write_wallpaper_bitmap(stem);
  return path.NotEmpty() && set_desktop_wallpaper(path);
}

str write_wallpaper_bitmap(const str& stem) {
  const str folder = text("wallpaper_dir");
  if (missing(folder) || stem.IsEmpty()) return str();
  std::shared_ptr<QM50::TTexture> texture = QM50::TTexture::Get(str::Format("%s/%s", folder, stem) + "?slow");
  if (!texture) return str();
  // The pixels are needed right away, so a texture that is not loaded yet is loaded before the
  // lock.
  if (texture->GetLoadState() == QM50::TAsset::kNotLoaded) texture->RequestLoadNow();
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  // From here on the texture is locked: failures only leave path empty, so that the code still
  // reaches Unlock.
  if (!texture->Lock(&pixels, &pitch, QM50::TTexture::kLockRead)) return str();
  const str documents = user_folder("XDG_DOCUMENTS_DIR", "Documents");
  str path;
  if (documents.NotEmpty() && make_folder(documents)) {
    path = documents + str::Format("/%s %s.bmp", text("screensaver_name"), stem);
    if (!write_bmp_file(path, pixels, static_cast<int32_t>(texture->GetWidth()), static_cast<int32_t>(texture->GetHeight()), pitch))
      path = str();
  }
  texture->Unlock();
  return path;
}

bool write_bmp_file(const str& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch) {
  if (!pixels || width <= 0 || height <= 0 || pitch < width || width > 65535 || height > 65535) return false;
  // Rounds the row up to a multiple of 4 bytes: 5 pixels take 15 bytes and get 16, while 4 pixels
  // take 12 and stay at 12.
  const uint32_t stride = (3u * static_cast<uint32_t>(width) + 3u) & ~3u;
  const uint32_t image = stride * static_cast<uint32_t>(height);
  std::vector<unsigned char> bytes(54 + image, 0);
  // Writes the low byte first, as the bitmap format asks, whatever the byte order of the machine.
  auto put16 = [&](size_t at, uint32_t v) {
    bytes[at] = static_cast<unsigned char>(v);
    bytes[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  // A 14-byte file header and a 40-byte info header put the pixels at byte 54. Fields not written
  // keep the 0 of the vector, which for the compression field means uncompressed.
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, 54 + image);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, image);
  put32(38, 2834);
  put32(42, 2834);
  size_t at = 54;
  // A positive height in the header means that the bottom row comes first.
  for (int32_t row = height - 1; row >= 0; --row) {
    const uint32_t* p = pixels + static_cast<size_t>(row) * static_cast<size_t>(pitch);
    for (int32_t x = 0; x < width; ++x) {
      bytes[at++] = static_cast<unsigned char>(p[x]);
      bytes[at++] = static_cast<unsigned char>(p[x] >> 8);
      bytes[at++] = static_cast<unsigned char>(p[x] >> 16);
    }
    // Steps over the padding, which is already 0.
    at += stride - 3u * static_cast<uint32_t>(width);
  }
  return QM50::WriteFileWhole(path.c_str(), bytes.data(), bytes.size());
}
