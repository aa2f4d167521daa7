#pragma once

// The telescope: the player looks at a night sky of twinkling stars through a round peephole
// that follows the pointer inside a hide-cursor polygon. The script selects a constellation to
// find ("constellation_set"); its stars are drawn as a guide centred on the peephole, and when
// every guide star lies on a sky star within the tolerance the matched stars light up, the
// peephole snaps onto the constellation and stops following ("matching?" tells the script,
// "follow_mouse" releases or catches the peephole again). The sky comes from a configuration
// script named by the "stars" property.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/ent_texture.h"
#include "objects/msg_targets.h"
#include "objects/object.h"

struct tele_star {
  float x = 0.0f, y = 0.0f, scale = 1.0f;
};

struct tele_constellation {
  QM50::str name;
  std::vector<tele_star*> stars;
  float centre_x = 0.0f, centre_y = 0.0f;
  float peephole_scale = 1.0f;
};

struct tele_point {
  float x = 0.0f, y = 0.0f;
};

class obj_tele : public object, public msg_tele_target {
 public:
  static constexpr int32_t kKindTele = 36;
  static constexpr const char* kMaskFile = "scenes/ce_telescope/quarter_hole.png";
  static constexpr float kMaskScale = 7.6f;

  obj_tele();
  ~obj_tele() override;

  // The factory function of kind "telescope".
  static object* create() { return new obj_tele(); }

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void update() override;
  void print() override;

  void msg_set_follow_mouse(bool follow) override { follow ? start_following() : stop_following(); }
  void msg_set_constellation(const QM50::str& name) override { select(name); }
  bool msg_is_matching() override { return mMatching; }

  // Runs the configuration script and builds the sky.
  void load_configuration();
  void select(const QM50::str& name);
  void start_following();
  void stop_following();
  // One frame of the twinkle; the alpha every sky star is drawn with.
  float twinkle(float dt);
  // Guide against sky: the count of guide stars that lie on a sky star (drawing the lit ones
  // when draw is set); sets the matching flag.
  int32_t match(bool draw);
  // Even-odd crossing rule; false with fewer than 3 points.
  static bool inside(const std::vector<tele_point>& polygon, float px, float py);

  const std::vector<std::unique_ptr<tele_star>>& sky() const { return mSky; }
  const std::map<QM50::str, std::unique_ptr<tele_constellation>>& constellations() const { return mConstellations; }
  const tele_constellation* current() const { return mCurrent; }
  const QM50::str& current_name() const { return mCurrentName; }
  const std::vector<tele_point>& hide_area() const { return mHideArea; }
  bool matching() const { return mMatching; }
  bool following() const { return mFollowing; }
  bool pointer_hidden() const { return mPointerHidden; }
  float view_x() const { return mViewX; }
  float view_y() const { return mViewY; }
  void set_view(float x, float y) {
    mViewX = x;
    mViewY = y;
  }
  int32_t tolerance_x() const { return mTolX; }
  int32_t tolerance_y() const { return mTolY; }
  int32_t peephole_radius() const { return mRadius; }
  float alpha_time() const { return mAlphaTime; }
  const ent_texture& mask() const { return mMask; }
  const ent_texture& peephole() const { return mPeephole; }

 private:
  void place_view();
  void set_pointer_named(const char* name);
  // The pointer of the scene around the sky: the game's default one, else the system pointer.
  void set_rest_pointer();

  std::vector<tele_point> mHideArea;
  ent_texture mPeephole;
  QM50::str mPeepholeFile;
  ent_texture mMask;
  float mViewX = 0.0f, mViewY = 0.0f;
  int32_t mRadius = 0;
  float mAreaX1 = 0.0f, mAreaY1 = 0.0f, mAreaX2 = 1024.0f, mAreaY2 = 768.0f;
  int32_t mTolX = 0, mTolY = 0;
  ent_texture mStar;
  float mAlphaMin = 0.0f, mAlphaMax = 0.0f, mAlphaTime = 0.0f, mTimer = 0.0f;
  QM50::str mStarFile = "star.png";
  std::vector<std::unique_ptr<tele_star>> mSky;
  std::map<QM50::str, std::unique_ptr<tele_constellation>> mConstellations;
  tele_constellation* mCurrent = nullptr;
  QM50::str mCurrentName;
  QM50::str mConfFile;
  bool mMatching = false;
  bool mFollowing = false;
  bool mPointerHidden = false;
  float mScaleMin = 0.0f, mScaleMax = 0.0f;
};
