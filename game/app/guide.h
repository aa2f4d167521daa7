#pragma once

// The extras guide: a movie page shown over the main menu ("guide/app/main.swf"), opened by the
// script function "launch_guide". With the fade, the master volume falls to 0 over one second of
// game time before the page opens (the menu's buttons disabled meanwhile) and rises again over
// one second after it closed. The page's script reaches the game through the functions
// registered here: the display and system questions, the three volume levels, and the extras
// installers (the music copied into a desktop folder, the wallpaper bitmap written into the
// documents folder; setting the desktop wallpaper and installing the screen saver do not exist
// on this system and answer false).

#include <cstdint>
#include <vector>

#include "core/script/luaowner.h"
#include "core/base/str.h"

class guide : public QM50::TLuaOwner {
 public:
  static constexpr float kFadeSeconds = 1.0f;

  // Runs "guide/scripts/flash.lua" and registers the guide's script functions.
  void register_lua();
  // Per frame while no movie plays: advances the fades.
  void update();
  void launch(bool fade);
  void display();

  bool pending_open() const { return mPendingOpen; }
  bool fading_in() const { return mFadingIn; }
  float fade_left() const { return mFadeLeft; }

 private:
  bool mFadingIn = false;
  bool mPendingOpen = false;
  float mFadeLeft = 0.0f;
  bool mRestoreVolume = false;  // the page was opened with the fade
};

// The extras installers and the bitmap they write.
bool install_music();
bool install_screensaver();
bool install_wallpaper(const QM50::str& image_name);
QM50::str write_wallpaper_bitmap(const QM50::str& stem);
bool set_desktop_wallpaper(const QM50::str& path);
// The 24-bit bitmap of 32-bit pixels (blue in the low byte), rows from the last to the first,
// each padded to a multiple of 4 bytes; pitch counts pixels. False when writing fails (a
// partly written file is removed).
bool write_bmp_file(const QM50::str& path, const uint32_t* pixels, int32_t width, int32_t height, int32_t pitch);
// The volume levels as the page sees them: percent, truncated; the setters clamp to 0..100 and
// store the user integers "sfxlevel", "musiclevel", "voicelevel" in thousandths.
int32_t guide_get_volume(int group);
void guide_set_volume(int group, int32_t percent);
