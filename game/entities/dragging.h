#pragma once

// Drag detectors over the game's mouse state: press and move (`dragging`), click to pick and
// click to drop (`dragging_clicking`), and either style (`dragging_smart`). A detector reports
// a start point, an offset from it, and whether a drag runs or has just been released.

#include <cstddef>
#include <cstdint>
#include <vector>

class dragging_base {
 public:
  dragging_base() { reset(); }
  virtual ~dragging_base() = default;
  // Not dragging, released, no offset.
  virtual void reset();
  virtual void update() = 0;
  // The drag's point now: the start plus the offset; once released, where it was let go (also
  // when the pointer has moved on since, the release seen only at a later update).
  float point_x() const { return mStartX + mOffsetX; }
  float point_y() const { return mStartY + mOffsetY; }

  float mStartX = 0.0f, mStartY = 0.0f;
  float mOffsetX = 0.0f, mOffsetY = 0.0f;
  bool mDragging = false;
  bool mReleased = true;
};

class dragging : public dragging_base {
 public:
  void reset() override;
  void update() override;

  bool mPressed = false;
  // The mouse state's count of left releases at the previous update.
  uint32_t mSeenReleases = 0;
  // The pointer must move more than this many units from the press before a drag starts.
  int32_t mThreshold = 1;
};

class dragging_clicking : public dragging_base {
 public:
  dragging_clicking();
  void reset() override;
  void update() override;

  // Down at the previous update; true at first so a press already held does not count.
  bool mWasDown = true;
  // The mouse state's count of left presses at the previous update: a click that went down and
  // up between two updates (a quick click, within one frame) is a press all the same.
  uint32_t mSeenPresses = 0;
  // The mouse state's count of left releases at the previous update.
  uint32_t mSeenReleases = 0;
  bool mPending = false;

 private:
  // Starts the carried drag at the point.
  void pick(float x, float y);
};

class dragging_smart : public dragging_base {
 public:
  dragging_smart();
  void reset() override;
  void update() override;

  dragging mMove;
  dragging_clicking mClick;
  // True: the press-and-move child runs the drag.
  bool mMoveActive = true;
};

// Values recorded at a fixed interval of the frame time, read back from the newest.
class sample_ring {
 public:
  struct sample {
    float value = 0.0f;
    void* data = nullptr;
  };
  void set_size(size_t n) { mSamples.assign(n, sample()); }
  void set_interval(float seconds) { mInterval = seconds; }
  void add_sample(float value, void* data);
  // The sample before the read position (wrapping), which becomes the read position.
  sample step_back();
  sample get(int32_t n) const;
  void clear();
  int32_t count() const { return mCount; }

 private:
  std::vector<sample> mSamples;
  int32_t mWrite = 0;
  int32_t mRead = 0;
  float mAccumulator = 0.0f;
  int32_t mCount = 0;
  float mInterval = 0.0f;
};
