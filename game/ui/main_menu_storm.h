#pragma once

// The storm behind the main menu's buttons: a background picture, animated water, drifting
// cloud layers, rain and splash particles, a logo and, now and then, a lightning strike (a
// procedural bolt, a flickering lightning picture and glows, lit clouds and thunder over a
// looping storm sound). Everything comes from keys of the menu window's style table.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/random_timer.h"
#include "effects/fx_f.h"
#include "puzzles/lightning_bolt.h"
#include "base/game_sound.h"

namespace QM50 {
class TImagePrefetch;
class TRenderer;
class TWindowStyle;
}  // namespace QM50

class ent_animation;
class ent_part;
class ent_texture_tirel;

class main_menu_storm {
 public:
  struct cloud {
    int32_t graphic = 0;
    float x = 0.0f, y = 0.0f;
    float speed = 1.0f;
    float alpha = 1.0f;
    float travel = 0.0f;
    float scale = 1.0f;
  };

  main_menu_storm();
  // Stops the storm sound.
  ~main_menu_storm();
  main_menu_storm(const main_menu_storm&) = delete;
  main_menu_storm& operator=(const main_menu_storm&) = delete;

  // Starts decoding the pictures load_background takes first, for the menu window the dialog
  // file describes, before the menu can be made (while the display is made); its loads then
  // take them from the batch while it lives. Null when the file describes no menu window.
  static std::unique_ptr<QM50::TImagePrefetch> prefetch_pictures(const char* dialog_file);
  // Loads every layer from the style and starts the storm sound and the first pause. The
  // pictures only a strike shows (the lightning picture's frames, the glows, the lit clouds)
  // are left for load_strike_pictures: the first frame is drawn without waiting for them.
  void load_background(const QM50::TWindowStyle& style);
  // Loads up to most of the pictures left for later, in the order the style gives them. Every
  // frame after the first loads one; a strike loads all that are still missing.
  void load_strike_pictures(size_t most = SIZE_MAX);
  size_t strike_pictures_left() const { return mStrikePictures.size() - mStrikePicturesLoaded; }
  // One frame: timers and strikes, then every layer drawn in order inside a 2D pass.
  void draw(QM50::TRenderer* renderer);
  // A strike at a random column outside the excluded band.
  void strike();
  // Clouds move by the frame time and wrap to the left end of their travel.
  void move_clouds();

  bool is_striking() const { return mStrikeTimer.is_running(); }
  const std::vector<cloud>& clouds() const { return mClouds; }
  std::vector<cloud>& clouds() { return mClouds; }
  size_t cloud_image_count() const { return mCloudImages.size(); }
  size_t glow_count() const { return mGlows.size(); }
  const lightning_bolt& bolt() const { return mBolt; }
  const game_sound& storm_sound() const { return mStormSound; }
  random_timer& pause_timer() { return mPauseTimer; }

 private:
  std::unique_ptr<ent_texture_tirel> mBackground;
  std::vector<std::unique_ptr<ent_texture_tirel>> mCloudImages;
  std::vector<cloud> mClouds;
  lightning_bolt mBolt;
  float mBoltStartY = 0.0f;
  int32_t mBoltStartYSpread = 0;
  float mBoltEndY = 0.0f;
  int32_t mBoltEndYSpread = 0;
  float mExcludeStartX = 0.0f;
  float mExcludeEndX = 0.0f;
  std::unique_ptr<ent_animation> mWater;
  std::unique_ptr<ent_animation> mLightningPicture;
  float mLightningPictureAlpha = 0.0f;
  std::unique_ptr<ent_texture_tirel> mLogo;
  std::unique_ptr<ent_part> mRain;
  std::unique_ptr<ent_part> mSplash;
  random_timer mPauseTimer;
  random_timer mStrikeTimer;
  std::vector<std::unique_ptr<ent_texture_tirel>> mGlows;
  fx_random_interpolated mFlicker;
  game_sound mStormSound;
  game_sound mThunderSound;
  std::vector<std::function<void()>> mStrikePictures;
  size_t mStrikePicturesLoaded = 0;
  bool mDrawn = false;
};
