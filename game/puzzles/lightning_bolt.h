#pragma once

// A jagged lightning bolt between two screen points: a list of straight segments (main paths,
// then side branches), drawn by stretching one step image along each segment so that the bolt
// grows from its start over its time to live and then goes out. Owned by the lightning object
// and the main menu's storm.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/random_timer.h"
#include "core/base/str.h"

class ent_texture_tirel;

struct lightning_segment {
  float x = 0.0f, y = 0.0f;    // start point
  float dx = 0.0f, dy = 0.0f;  // vector to the end point
  float length = 0.0f;
  float width_factor = 1.0f;
};

struct lightning_bolt_params {
  float start_x = 0.0f, start_y = 0.0f, end_x = 0.0f, end_y = 0.0f;
  float jag = 1.0f;
  float min_step = 10.0f, max_step = 20.0f;
  float max_scale = 2.0f;
  float superposition = 0.0f;
  int32_t branches = 8;
  float min_radius = 10.0f, max_radius = 20.0f;
  float branch_angle = 1.0471976f;
  QM50::str image_name;
  float time_to_live = 0.5f;
  bool recalculate = true;
  int32_t variations = 1;
};

class lightning_bolt {
 public:
  // A path never takes more steps than this, whatever the step range (a max step of 0 included).
  static constexpr int32_t kMaxStepsPerPath = 4096;

  lightning_bolt();
  ~lightning_bolt();

  // Takes the parameters, sets the life timer, loads the image and builds the shape.
  void setup(const lightning_bolt_params& params);
  // Starts a strike: the timer restarts and the bolt shows. With recalculate set it builds a new
  // shape; with it off every strike shows one shape: the one setup built, unless the owner moved
  // the points before the first strike (the storm places each strike anew), which then builds it
  // where it strikes.
  void restart();
  // Advances the life timer by the game frame time; true on the frame the strike ends.
  bool step();
  bool is_running() const { return mLifeTimer.is_running(); }
  // Draws the segments with their growing alphas while active.
  void draw();

  // Builds the segments anew: variations main paths from start to end, then the branches.
  void build(int32_t variations);
  // The alpha of segment i at the current point of the strike, before the drawing layer clamps.
  float segment_alpha(size_t i) const;

  const std::vector<lightning_segment>& segments() const { return mSegments; }
  bool is_active() const { return mActive; }

  // Written directly by the owner between frames.
  float mStartX = 0.0f, mStartY = 0.0f, mEndX = 0.0f, mEndY = 0.0f;
  float mAlphaFactor = 1.0f;

 private:
  // Steps from (cx, cy) towards (tx, ty); width < 0 computes the width along the main path.
  void add_path(float cx, float cy, float tx, float ty, float width);

  float mJag = 1.0f;
  float mMinStep = 10.0f, mMaxStep = 20.0f;
  float mMaxScale = 2.0f;
  float mSuperposition = 0.0f;
  int32_t mBranches = 8;
  float mMinRadius = 10.0f, mMaxRadius = 20.0f;
  float mBranchAngle = 1.0471976f;
  float mTimeToLive = 0.5f;
  random_timer mLifeTimer;
  bool mRecalculate = true;
  bool mStruck = false;
  // The points the shape was built between.
  float mBuiltStartX = 0.0f, mBuiltStartY = 0.0f, mBuiltEndX = 0.0f, mBuiltEndY = 0.0f;
  int32_t mVariations = 1;
  std::vector<lightning_segment> mSegments;
  QM50::str mImageName;
  std::unique_ptr<ent_texture_tirel> mImage;
  bool mActive = true;
};
