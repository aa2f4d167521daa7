#pragma once

// The diary's map page: the map picture in the weather of the current area, the areas the
// player has reached drawn over it, two counter-rotating markers on the current area and a
// stamp; beside it a picture note and an info note showing the area under the pointer and a
// jewels note with the player's statistics. Its layout comes from the Lua table `journal`
// (shared with the journal), the areas from the diary progress. While it is open the board is
// paused.
//
// The weather (win_map_weather.cpp): clear skies with drifting clouds, a sunny day with a
// swaying sun and a heat shimmer over the map, or a storm with rain and dark clouds that turns
// to thunder (a flash frame and a sound) after a random countdown and back to storm.

#include <memory>
#include <vector>

#include "effects/ent_texture_tirel.h"
#include "effects/fx_f.h"
#include "entities/ent_collection.h"
#include "entities/ent_part.h"
#include "entities/ent_text.h"
#include "base/game_sound.h"
#include "ui/diary_page.h"
#include "ui/win_base_fx.h"

namespace QM50 {
class TLuaTable;
}

// One area on the map: its name and its four weather frames.
struct diary_map_area {
  QM50::str name;
  ent_collection frames;
};

class win_map : public win_base_fx {
 public:
  enum weather_state { kClear = 1, kSunny = 2, kStorm = 3, kThunder = 4 };
  static constexpr const char* kRainParticles = "misc/particles/rain_diary.lua";
  static constexpr const char* kSunParticles = "misc/particles/sun_diary.lua";

  static QM50::TWindow* Create() { return new win_map(); }
  static QM50::TWindowClassId ClassId() { return &win_map::Create; }
  static win_map* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_map*>(w) : nullptr; }

  // Builds the page and its weather from `journal`, then shows the current area and its weather.
  win_map();
  // Resumes the board.
  ~win_map() override;

  const char* GetClassName() const override { return "win_map"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Pauses the game, hides "map_tirels" while no power is owned, fills the statistics, places
  // the markers on the current area.
  void PostChildrenInit(QM50::TWindowStyle& style) override;
  // The base's, then the markers, the weather and the hovered area.
  void Draw() override;
  void PostDraw() override;
  bool OnAnimate() override;

  // Shows the picture and text of area i (nothing when it is already shown or no area).
  void select_area(int i);

  // Weather.
  void set_weather(const QM50::str& name);
  void update_weather();
  void draw_weather();
  void respawn_cloud(ent_2d& cloud, bool anywhere);
  void move_cloud(size_t i, bool storm);

  int current_area_index() const { return mCurrentArea; }
  bool picture_shown() const { return mPictureShown; }
  ent_text& info_text() { return mInfoText; }
  ent_text& jewels_text() { return mJewelsText; }
  ent_collection& map() { return mMap; }
  std::vector<std::unique_ptr<diary_map_area>>& map_areas() { return mAreas; }
  ent_texture_tirel& area_picture() { return mAreaPicture; }
  ent_texture_tirel& upper_marker() { return mUpperMarker; }
  ent_texture_tirel& lower_marker() { return mLowerMarker; }
  bool markers_shown() const { return mMarkersShown; }
  int weather() const { return mState; }
  float storm_timer() const { return mStormTimer; }
  std::vector<std::unique_ptr<ent_texture_tirel>>& clouds(bool storm) { return storm ? mStormClouds : mClouds; }
  ent_part& rain() { return mRain; }
  ent_part& sun() { return mSun; }
  game_sound& thunder_sound() { return mThunderSound; }
  int thunder_plays() const { return mThunderPlays; }
  float phase() const { return mPhase; }
  // The heat shimmer's opacity now.
  float heat_alpha_now();
  const diary_page_hold& hold() const { return mHold; }

 private:
  void setup_weather(const QM50::TLuaTable* t);
  static void load_weather_frames(ent_collection& c, const QM50::str& name);
  void restart_storm();

  diary_page_hold mHold;
  std::vector<std::unique_ptr<diary_map_area>> mAreas;
  ent_collection mMap;
  int mCurrentArea = -1;
  ent_texture_tirel mPictureNote, mAreaPicture;
  bool mPictureShown = false;
  ent_texture_tirel mInfoNote;
  ent_text mInfoText;
  ent_texture_tirel mJewelsNote;
  ent_text mJewelsText;
  ent_texture_tirel mMapStamp, mInfoStamp, mJewelsStamp;
  ent_texture_tirel mUpperMarker, mLowerMarker;
  bool mMarkersShown = false;
  float mMarkerAngle = 0.0f;

  // Weather.
  int mState = kClear;
  ent_part mRain;
  std::vector<std::unique_ptr<ent_texture_tirel>> mClouds, mStormClouds;
  std::vector<QM50::TVec2> mCloudVelocity;
  float mWindX = 0.0f, mWindY = 0.0f;
  float mX1 = 0.0f, mY1 = 0.0f, mX2 = 0.0f, mY2 = 0.0f;
  float mDimDistance = 0.0f;
  game_sound mThunderSound;
  int mThunderPlays = 0;
  float mThunderTime = 0.0f, mThunderCountdown = 0.0f, mThunderSpread = 0.0f;
  float mStormTimer = 0.0f;
  float mHeatAlpha = 0.0f;
  ent_part mSun;
  fx_sin mSunX, mSunY, mHeat;
  float mSunPosX = 0.0f, mSunPosY = 0.0f;
  float mPhase = 0.0f;
};
