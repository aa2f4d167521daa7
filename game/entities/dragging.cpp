#include "entities/dragging.h"

#include <cmath>

#include "base/game_frame_time.h"
#include "entities/mouse_state.h"

namespace {
mouse_state& mouse() { return mouse_state::instance(); }
}  // namespace

void dragging_base::reset() {
  mDragging = false;
  mReleased = true;
  mOffsetX = mOffsetY = 0.0f;
}

void dragging::reset() {
  dragging_base::reset();
  mPressed = false;
}

void dragging::update() {
  mouse_state& m = mouse();
  const bool down = m.is_down(0);
  // A press held at the last update and let go since ends here, also when the button is down
  // again by now (a release and the next press within one frame), where it came up.
  const uint32_t releases = m.releases(0);
  const bool came_up = mPressed && releases != mSeenReleases;
  mSeenReleases = releases;
  if (!mPressed && down) {
    mPressed = true;
    mReleased = false;
    mDragging = false;
    mStartX = m.mX;
    mStartY = m.mY;
  }
  if (!mPressed) return;
  const float x = came_up ? m.mButtons[0].mReleaseX : m.mX;
  const float y = came_up ? m.mButtons[0].mReleaseY : m.mY;
  const float dx = x - mStartX, dy = y - mStartY;
  if (!mDragging && (std::fabs(dx) > float(mThreshold) || std::fabs(dy) > float(mThreshold))) mDragging = true;
  if (mDragging) {
    mOffsetX = dx;
    mOffsetY = dy;
  }
  if (!down || came_up) {
    mPressed = false;
    mDragging = false;
    mReleased = true;
  }
}

dragging_clicking::dragging_clicking() : mSeenPresses(mouse().presses(0)) {}

void dragging_clicking::reset() {
  dragging_base::reset();
  mPending = false;
}

void dragging_clicking::update() {
  const bool down = mouse().is_down(0);
  // A press that is already up again counts while its click is still there to take (not
  // swallowed, and this reader's).
  const uint32_t presses = mouse().presses(0);
  const bool press = (down && !mWasDown) || (presses != mSeenPresses && mouse().clicked(0));
  mWasDown = down;
  mSeenPresses = presses;
  if (!press)
    mReleased = false;
  else if (mDragging)
    mReleased = true;
  else
    mPending = true;
  if (mPending && !down) {
    mDragging = true;
    mReleased = false;
    mPending = false;
    mStartX = mouse().mX;
    mStartY = mouse().mY;
  }
  if (mDragging) {
    mOffsetX = mouse().mX - mStartX;
    mOffsetY = mouse().mY - mStartY;
  }
}

dragging_smart::dragging_smart() { mMove.mThreshold = 12; }

void dragging_smart::reset() {
  dragging_base::reset();
  mMove.reset();
  mClick.reset();
}

void dragging_smart::update() {
  mMove.update();
  mClick.update();
  if (mDragging) {
    const dragging_base& active = mMoveActive ? static_cast<const dragging_base&>(mMove) : mClick;
    mOffsetX = active.mOffsetX;
    mOffsetY = active.mOffsetY;
    mDragging = active.mDragging;
    mReleased = active.mReleased;
    return;
  }
  const dragging_base* starter = nullptr;
  if (mMove.mDragging) {
    mMoveActive = true;
    starter = &mMove;
  }
  if (mClick.mDragging) {
    mMoveActive = false;
    starter = &mClick;
  }
  if (starter) {
    mDragging = true;
    mReleased = false;
    mStartX = starter->mStartX;
    mStartY = starter->mStartY;
  }
}

void sample_ring::add_sample(float value, void* data) {
  if (mSamples.empty()) return;
  mAccumulator += game_frame_time();
  if (mAccumulator >= mInterval) {
    mAccumulator -= mInterval;
    mSamples[size_t(mWrite)] = {value, data};
    mWrite = (mWrite + 1) % int32_t(mSamples.size());
    if (mCount < int32_t(mSamples.size()) - 1) ++mCount;
  }
  mRead = mWrite;
}

sample_ring::sample sample_ring::step_back() {
  if (mSamples.empty()) return {};
  mRead = mRead > 0 ? mRead - 1 : int32_t(mSamples.size()) - 1;
  return mSamples[size_t(mRead)];
}

sample_ring::sample sample_ring::get(int32_t n) const {
  if (n < 0 || size_t(n) >= mSamples.size()) return {};
  return mSamples[size_t(n)];
}

void sample_ring::clear() {
  mCount = 0;
  mWrite = 0;
  mAccumulator = 0.0f;
}
