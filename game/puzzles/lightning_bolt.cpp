/*
 * Builds a bolt as a list of segments and shows it over a timed strike. setup must come first, as
 * it loads the image and builds the first shape; restart begins a strike, step ends it and draw
 * shows what segment_alpha has reached. The order of the list matters: the alphas grow along it,
 * so main paths appear before the branches.
 */
#include "puzzles/lightning_bolt.h"

#include <algorithm>
#include <cmath>

#include "base/game_random.h"
#include "effects/ent_texture_tirel.h"

namespace {
constexpr float kPi = 3.14159265358979f;

// [lo, hi), and lo when the range is empty.
float random_between(float lo, float hi) { return hi > lo ? lo + random_float(hi - lo) : lo; }
}  // namespace

lightning_bolt::lightning_bolt() { mLifeTimer.set(mTimeToLive, 0.0f); }

lightning_bolt::~lightning_bolt() = default;

void lightning_bolt::setup(const lightning_bolt_params& p) {
  mStartX = p.start_x;
  mStartY = p.start_y;
  mEndX = p.end_x;
  mEndY = p.end_y;
  mJag = p.jag;
  mMinStep = p.min_step;
  mMaxStep = p.max_step;
  mMaxScale = p.max_scale;
  mSuperposition = p.superposition;
  mBranches = p.branches;
  mMinRadius = p.min_radius;
  mMaxRadius = p.max_radius;
  mBranchAngle = p.branch_angle;
  mImageName = p.image_name;
  mTimeToLive = p.time_to_live;
  mRecalculate = p.recalculate;
  mVariations = p.variations;
  mLifeTimer.set(mTimeToLive, 0.0f);
  // An empty image name leaves no image, and draw then shows nothing.
  mImage.reset();
  if (!mImageName.IsEmpty()) {
    mImage = std::make_unique<ent_texture_tirel>();
    mImage->load(mImageName);
  }
  mStruck = false;
  build(mVariations);
}

void lightning_bolt::restart() {
  mLifeTimer.restart();
  mActive = true;
  // Without recalculate every strike shows one shape: setup's, unless the owner moved the points
  // before the first strike (the storm places its strikes), which then builds it where it lands.
  const bool moved = mStartX != mBuiltStartX || mStartY != mBuiltStartY || mEndX != mBuiltEndX || mEndY != mBuiltEndY;
  if (mRecalculate || (!mStruck && moved)) build(mVariations);
  mStruck = true;
}

bool lightning_bolt::step() {
  if (!mLifeTimer.update()) return false;
  mActive = false;
  return true;
}

// Walks towards the target in random steps, each aimed anew from the point reached, and closes
// with a segment that ends exactly on the target. A width of zero or more is used for the whole
// path, as branches do.
void lightning_bolt::add_path(float cx, float cy, float tx, float ty, float width) {
  const float total = std::hypot(mEndX - mStartX, mEndY - mStartY);
  float lastWidth = width < 0.0f ? 1.0f + mMaxScale : width;
  // Without a usable step range the path is one straight segment.
  if (mMaxStep > 0.0f) {
    for (int32_t n = 0; n < kMaxStepsPerPath; ++n) {
      float qx = tx - cx, qy = ty - cy;
      const float remaining = std::hypot(qx, qy);
      // Adds a random share of the other component, which bends the direction sideways; a jag of 0
      // leaves it straight.
      qx += random_between(-mJag, mJag) * qy;
      qy += random_between(-mJag, mJag) * qx;
      const float jittered = std::hypot(qx, qy);
      // Stops within two of the largest steps, so that no step passes the target: with a max step
      // of 20 the last segment takes over at 40 or less. The negated test also ends the loop on a
      // NaN.
      if (!(jittered > 2.0f * mMaxStep)) break;
      const float len = random_between(mMinStep, mMaxStep);
      qx = qx / jittered * len;
      qy = qy / jittered * len;
      lightning_segment s;
      s.x = cx;
      s.y = cy;
      s.dx = qx;
      s.dy = qy;
      s.length = std::hypot(qx, qy);
      // The main path narrows towards its end. With a max scale of 2 and 100 between the ends, the
      // factor is 3 at the start and 2 when 50 remain.
      s.width_factor = width >= 0.0f ? width : (total > 0.0f ? mMaxScale / total * remaining + 1.0f : 1.0f);
      lastWidth = s.width_factor;
      mSegments.push_back(s);
      cx += qx;
      cy += qy;
    }
  }
  lightning_segment last;
  last.x = cx;
  last.y = cy;
  last.dx = tx - cx;
  last.dy = ty - cy;
  last.length = std::hypot(last.dx, last.dy);
  last.width_factor = lastWidth;
  mSegments.push_back(last);
}

void lightning_bolt::build(int32_t variations) {
  mSegments.clear();
  mBuiltStartX = mStartX;
  mBuiltStartY = mStartY;
  mBuiltEndX = mEndX;
  mBuiltEndY = mEndY;
  for (int32_t v = 0; v < variations; ++v) add_path(mStartX, mStartY, mEndX, mEndY, -1.0f);
  // Counted before any branch is added, so branches grow from main paths only, not from each
  // other.
  const int32_t k = int32_t(mSegments.size());
  // A branch starts at a segment other than the first, so it needs two to pick from.
  if (k < 2) return;
  for (int32_t b = 0; b < mBranches; ++b) {
    const lightning_segment& from = mSegments[size_t(1 + random_int(k - 1))];
    // Copied because add_path appends to mSegments, which can move the storage and leave the
    // reference dangling.
    const float sx = from.x, sy = from.y, width = from.width_factor;
    const float reach = random_between(mMinRadius, mMaxRadius);
    float angle = random_between(0.0f, mBranchAngle);
    // Half of the branches are mirrored to the other side: with a branch angle of 60 degrees they
    // point between 0 and 60 or between 120 and 180.
    if (random_int(2) == 1) angle += kPi - mBranchAngle;
    add_path(sx, sy, sx + reach * std::cos(angle), sy + reach * std::sin(angle), width);
  }
}

float lightning_bolt::segment_alpha(size_t i) const {
  if (mSegments.empty() || mTimeToLive <= 0.0f) return 0.0f;
  const float d = mTimeToLive / float(mSegments.size());
  const float e = 1.0f - mLifeTimer.fraction_left();
  // This comes to e times the segment count, minus i. With 10 segments at e = 0.55, segment 4
  // gives 1.5 (full after the clamp), segment 5 gives 0.5 and segment 6 is negative, so not drawn
  // yet.
  return (e * mTimeToLive - float(i) * d) / d * mAlphaFactor;
}

void lightning_bolt::draw() {
  if (!mActive || !mImage || mSegments.empty()) return;
  int32_t w = 0, h = 0;
  mImage->get_size(&w, &h);
  // The width divides the segment length below, so an image without one is not drawn.
  if (w <= 0) return;
  for (size_t i = 0; i < mSegments.size(); ++i) {
    const lightning_segment& s = mSegments[i];
    const float alpha = std::clamp(segment_alpha(i), 0.0f, 1.0f);
    if (alpha <= 0.0f) continue;
    mImage->set_scale_xy(s.length / float(w) + mSuperposition, s.width_factor);
    // The step image is symmetric, so the half-turn atan leaves unmatched is invisible.
    mImage->set_rotation(s.dx != 0.0f ? std::atan(s.dy / s.dx) : (s.dy != 0.0f ? kPi / 2.0f : 0.0f));
    mImage->set_alpha(alpha);
    mImage->print_at(s.x + s.dx / 2.0f, s.y + s.dy / 2.0f);
  }
  mImage->set_scale(1.0f);
}
