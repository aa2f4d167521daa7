// The diary map's weather: set-up, per-frame update and drawing (see win_map.h).

#include <algorithm>
#include <cmath>

#include "base/game_frame_time.h"
#include "base/game_random.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/base/random.h"
#include "core/script/luatable.h"
#include "persist/diary_progress.h"
#include "ui/win_map.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// The limit of 1e9 matters to callers that convert to int, such as the cloud count, since a larger
// float could fall outside the integer's range.
float number(const TLuaTable* t, const char* key) {
  const double v = t ? t->GetNumber(key, 0.0) : 0.0;
  return std::isfinite(v) && std::fabs(v) < 1e9 ? float(v) : 0.0f;
}

// An integer in [lo, hi] from the platform's generator (the game's without a platform).
float random_between(float lo, float hi) {
  // The fractions are cut off before the draw, so 10.7 and 50.9 give whole numbers from 10 to 50.
  // Swapping lets the bounds come in either order.
  int32_t a = int32_t(lo), b = int32_t(hi);
  if (a > b) std::swap(a, b);
  QM50::TPlatform* platform = QM50::TPlatform::Instance();
  return float(platform ? platform->RandRange(a, b) : QM50::random_int_range(game_random(), a, b));
}

// Clouds of each kind at most; the layout's count is clamped to it.
constexpr int kMaxClouds = 64;

}  // namespace

// Runs once from the constructor, after mMap is placed and before the first set_weather. It
// prepares all the weathers at once, so a later change of weather loads nothing.
void win_map::setup_weather(const TLuaTable* t) {
  float mx = 0.0f, my = 0.0f;
  mMap.get_pos(&mx, &my);
  mRain.load_system(kRainParticles);
  mRain.set_pos(mx, my);
  mRain.set_active(true);

  std::unique_ptr<TLuaTable> area(t ? t->GetTable("cloud_area") : nullptr);
  if (!area) QM50::DebugLog(str("win_map: journal.cloud_area is missing; the clouds live at the origin"));
  // Entries 1 to 4 of cloud_area are x1, y1, x2, y2. A missing or unusable entry counts as 0.
  auto corner = [&area](int i) {
    const double v = area ? area->GetNumberAt(i, 0.0) : 0.0;
    return std::isfinite(v) && std::fabs(v) < 1e9 ? float(v) : 0.0f;
  };
  mX1 = corner(1);
  mY1 = corner(2);
  mX2 = corner(3);
  mY2 = corner(4);
  const float dvx = number(t, "wind_dvx"), dvy = number(t, "wind_dvy");
  const str normal = t ? t->GetString("cloud_normal", str()) : str();
  const str storm = t ? t->GetString("cloud_storm", str()) : str();
  const int count = std::clamp(int(number(t, "cloud_num")), 0, kMaxClouds);
  // Each pass adds one entry to mClouds, mStormClouds and mCloudVelocity, so the three lists keep
  // equal lengths; move_cloud checks its index against the cloud list only. File numbers start at
  // 1 and have two digits, so the seventh cloud ends in 07.png.
  for (int i = 1; i <= count; ++i) {
    auto cloud = std::make_unique<ent_texture_tirel>();
    load_page_image(*cloud, str::Format("%s%s%02i.png", "windows/diary/", normal, i), "win_map");
    // Needs the corners set above. The wind is not read yet at this point, which is fine because a
    // cloud placed anywhere does not depend on it.
    respawn_cloud(*cloud, true);
    mClouds.push_back(std::move(cloud));
    auto dark = std::make_unique<ent_texture_tirel>();
    load_page_image(*dark, str::Format("%s%s%02i.png", "windows/diary/", storm, i), "win_map");
    respawn_cloud(*dark, true);
    mStormClouds.push_back(std::move(dark));
    mCloudVelocity.emplace_back(random_centered(2.0f * dvx), random_centered(2.0f * dvy));  // [-d, d)
  }
  mDimDistance = number(t, "cloud_dim_distance");
  mWindX = number(t, "wind_vx");
  mWindY = number(t, "wind_vy");

  mThunderTime = number(t, "thunder_time");
  mThunderCountdown = number(t, "thunder_countdown");
  mThunderSpread = number(t, "thunder_dc");
  mThunderSound.load(t ? t->GetString("thunder_snd", str()) : str(), false, 0);
  // Must come after the countdown and spread are read, as the first timer is made from them.
  restart_storm();

  mHeatAlpha = number(t, "heat_alpha");
  mSun.load_system(kSunParticles);
  mSun.set_pos(mx, my);
  mSun.set_active(true);
  mSunPosX = number(t, "sun_x");
  mSunPosY = number(t, "sun_y");
  mSunX.mAmplitude = 20.0f;
  mSunX.mMinValue = -10.0f;
  mSunY.mAmplitude = 20.0f;
  mSunY.mMinValue = -10.0f;
  // The amplitude is what remains above heat_alpha, which heat_alpha_now adds back: with
  // heat_alpha 0.4 it is 0.6, and a wave value of 0.6 gives full opacity.
  mHeat.mAmplitude = 1.0f - mHeatAlpha;
  mHeat.mMinValue = 0.0f;
  mPhase = 0.0f;
}

// The spread applies both ways: a countdown of 8 with a spread of 3 gives a timer from 5 up to,
// but not including, 11.
void win_map::restart_storm() { mStormTimer = mThunderCountdown + random_centered(2.0f * mThunderSpread); }

// An unknown or empty name means clear weather. The storm timer is not touched here, so
// update_weather sets it after each switch.
void win_map::set_weather(const str& name) {
  if (name == "sunny")
    mState = kSunny;
  else if (name == "storm")
    mState = kStorm;
  else if (name == "thunder")
    mState = kThunder;
  else
    mState = kClear;
  // Sunny weather keeps the clear frame as its base, because draw_weather lays the sunny frame
  // over it with a varying opacity. Storm and thunder use their own frames, 3 and 4.
  const int frame = mState == kSunny ? 1 : mState;
  mMap.set_frame(frame);
  for (auto& area : mAreas) area->frames.set_frame(frame);
}

void win_map::respawn_cloud(ent_2d& cloud, bool anywhere) {
  if (anywhere) {
    const float y = random_between(mY1, mY2);
    const float x = random_between(mX1, mX2);
    cloud.set_pos(x, y);
    return;
  }
  // A returning cloud enters on the side the wind blows from: x1 for a positive horizontal wind,
  // x2 for a negative or zero one.
  const float x = mWindX > 0.0f ? mX1 : mX2;
  cloud.set_pos(x, random_between(mY1, mY2));
}

void win_map::move_cloud(size_t i, bool storm) {
  auto& list = storm ? mStormClouds : mClouds;
  if (i >= list.size()) return;
  ent_texture_tirel& cloud = *list[i];
  float x = 0.0f, y = 0.0f;
  cloud.get_pos(&x, &y);
  const float dt = game_frame_time();
  cloud.set_pos(x + (mWindX + mCloudVelocity[i].x) * dt, y + (mWindY + mCloudVelocity[i].y) * dt);
  // x and y still hold the position before this step, so a cloud that has just crossed the border
  // is replaced on the next call. Until then its distance to the edge is negative and it is fully
  // transparent.
  if (x < mX1 || x > mX2 || y < mY1 || y > mY2) respawn_cloud(cloud, false);
  cloud.get_pos(&x, &y);
  // Distance to the nearest border, negative outside. In an area from (0, 0) to (800, 600), a
  // cloud at (30, 200) has 30; with a dim distance of 120 its opacity is 0.25.
  const float edge = std::min({x - mX1, y - mY1, mX2 - x, mY2 - y});
  // Without a fading band a cloud inside the area is opaque, outside it transparent.
  const float alpha = mDimDistance > 0.0f ? edge / mDimDistance : (edge > 0.0f ? 1.0f : 0.0f);
  cloud.set_alpha(std::clamp(alpha, 0.0f, 1.0f));
}

// Only the current weather advances; the clouds, sun or rain of the others stay as they were until
// their weather returns.
void win_map::update_weather() {
  const float dt = game_frame_time();
  switch (mState) {
    case kClear:
      for (size_t i = 0; i < mClouds.size(); ++i) move_cloud(i, false);
      break;
    case kSunny:
      // The phase also drives the heat shimmer. That divides it by 2.5 where the sun divides by
      // 10, so its wave argument moves four times as fast.
      mPhase -= dt;
      mSun.set_pos(mSunPosX + mSunX.value(mPhase / 10.0f), mSunPosY + mSunY.value(mPhase / 10.0f));
      mSun.update();
      break;
    case kStorm:
    // Both states share this branch, so rain and clouds carry on through the flash, and the one
    // timer measures first the wait and then the flash.
    case kThunder:
      mRain.update();
      for (size_t i = 0; i < mStormClouds.size(); ++i) move_cloud(i, true);
      mStormTimer -= dt;
      if (mStormTimer > 0.0f) break;
      if (mState == kStorm) {
        set_weather("thunder");
        // Set after the switch, this is how long the flash lasts; a time of 0 ends it at the next
        // update.
        mStormTimer = mThunderTime;
        if (mThunderSound.variant_count() > 0) mThunderSound.play();
        // Counts the flashes, including those without a sound.
        ++mThunderPlays;
      } else {
        set_weather("storm");
        restart_storm();
      }
      break;
    default:
      break;
  }
}

float win_map::heat_alpha_now() { return mHeat.value(mPhase / 2.5f) + mHeatAlpha; }

// PostDraw calls this once the map, areas, markers and stamp are down, so everything here lands on
// top of them.
void win_map::draw_weather() {
  switch (mState) {
    case kClear:
      for (auto& cloud : mClouds) cloud->print();
      break;
    case kSunny: {
      const float a = heat_alpha_now();
      mMap.set_alpha(a);
      // The sunny frame is blended over the clear map already printed. Opacity and frame are put
      // back afterwards because PostDraw prints the same object as the opaque base on the next
      // frame.
      mMap.set_frame(2);
      mMap.print();
      mMap.set_alpha(1.0f);
      mMap.set_frame(1);
      diary_progress* diary = diary_progress::instance();
      for (auto& area : mAreas) {
        if (!diary || !diary->is_area_enabled(area->name)) continue;
        area->frames.set_alpha(a);
        area->frames.set_frame(2);
        area->frames.print();
        area->frames.set_alpha(1.0f);
        area->frames.set_frame(1);
      }
      // The overlay has just covered the markers, so they are printed again; the stamp follows
      // after the sun for the same reason.
      if (markers_shown()) {
        mLowerMarker.print();
        mUpperMarker.print();
      }
      mSun.print();
      mMapStamp.print();
      break;
    }
    case kStorm:
    case kThunder:
      mRain.print();
      for (auto& cloud : mStormClouds) cloud->print();
      break;
    default:
      break;
  }
}
