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

dragging_clicking::dragging_clicking() : mSeenPresses(mouse().presses(0)), mSeenReleases(mouse().releases(0)) {}

void dragging_clicking::reset() {
  dragging_base::reset();
  mPending = false;
}

void dragging_clicking::update() {
  mouse_state& m = mouse();
  const bool down = m.is_down(0);
  // A press that is already up again counts while its click is still there to take (not
  // swallowed, and this reader's).
  const uint32_t presses = m.presses(0);
  const bool press = (down && !mWasDown) || (presses != mSeenPresses && m.clicked(0));
  mWasDown = down;
  mSeenPresses = presses;
  // Let go since the last update, also when the button is down again by now.
  const uint32_t releases = m.releases(0);
  const bool came_up = releases != mSeenReleases;
  mSeenReleases = releases;
  // A pending press let go and the next press within one frame: the pick is where it came up,
  // and the next press puts down below.
  if (mPending && came_up && down) pick(m.mButtons[0].mReleaseX, m.mButtons[0].mReleaseY);
  if (!press)
    mReleased = false;
  else if (mDragging)
    mReleased = true;
  else
    mPending = true;
  if (mPending && !down) pick(came_up ? m.mButtons[0].mReleaseX : m.mX, came_up ? m.mButtons[0].mReleaseY : m.mY);
  if (mDragging) {
    mOffsetX = m.mX - mStartX;
    mOffsetY = m.mY - mStartY;
  }
}

void dragging_clicking::pick(float x, float y) {
  mDragging = true;
  mReleased = false;
  mPending = false;
  mStartX = x;
  mStartY = y;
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
    // A click-picked drag may be put down within the same update (see dragging_clicking).
    mReleased = starter->mReleased;
    mStartX = starter->mStartX;
    mStartY = starter->mStartY;
    mOffsetX = starter->mOffsetX;
    mOffsetY = starter->mOffsetY;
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
