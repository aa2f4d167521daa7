/*
 * Turns the detector's drag state into calls on containers: drag_begin on the source, drag_drop on
 * the target, then drag_leave on the source. mDragging marks a drag already handed over, so each
 * one begins and ends once. Containers and entities are held as plain pointers, so forget must be
 * called before one is deleted.
 */
#include "entities/drag_controller.h"

#include <algorithm>

#include "entities/ent_2d.h"
#include "entities/mouse_state.h"

ent_2d* drag_controller::container_at(float x, float y) const {
  for (ent_2d* c : mContainers)
    if (c && c->hit_test(x, y)) return c;
  return nullptr;
}

void drag_controller::update() {
  mDetector.update();
  if (mDetector.mDragging && !mDragging) {
    mDragging = true;
    mDragged = nullptr;
    mSource = container_at(mDetector.mStartX, mDetector.mStartY);
    if (mSource) {
      float cx = 0.0f, cy = 0.0f;
      mSource->get_pos(&cx, &cy);
      mGrabX = mGrabY = 0.0f;
      // Containers get points relative to their position: a start at 200 in a container at 150 is
      // passed as 50.
      mDragged = mSource->drag_begin(mDetector.mStartX - cx, mDetector.mStartY - cy, &mGrabX, &mGrabY);
    }
    if (mDragged) {
      mDragged->set_drag_hidden(true);
    } else {
      // Without this reset the detector would still report its drag, and the containers would be
      // asked again at every update.
      mDetector.reset();
      mDragging = false;
      mSource = nullptr;
    }
  }
  // Also a drag begun in this update: a click let go and the next press within one frame.
  if (mDetector.mReleased && mDragging) {
    mDragging = false;
    // Read before the reset below, which zeroes the offset: a start of 100 with an offset of 40
    // ends at 140.
    const float x = mDetector.point_x(), y = mDetector.point_y();
    ent_2d* target = container_at(x, y);
    if (mDragged) {
      bool accepted = false;
      if (target) {
        float tx = 0.0f, ty = 0.0f;
        target->get_pos(&tx, &ty);
        accepted = target->drag_drop(mDragged, x - tx, y - ty);
      }
      // The detector starts afresh after every drop, taken or refused: the clicking child
      // would otherwise still hold its drag and start another one at once.
      mDetector.reset();
      // The last argument is also true when no container was hit, since a null target differs from
      // the source.
      if (mSource) mSource->drag_leave(mDragged, accepted, target != mSource);
      mDragged->set_drag_hidden(false);
    }
    mDragged = nullptr;
    mSource = nullptr;
  }
}

void drag_controller::draw_dragged() {
  if (!mDetector.mDragging || !mDragging || !mDragged) return;
  const mouse_state& m = mouse_state::instance();
  mDragged->print_at(m.mX + mGrabX, m.mY + mGrabY);
}

void drag_controller::cancel() {
  if (mDragging && mSource && mDragged) {
    mSource->drag_leave(mDragged, false, false);
    mDragged->set_drag_hidden(false);
  }
  mDetector.reset();
  mDragging = false;
  mDragged = nullptr;
  mSource = nullptr;
}

void drag_controller::forget(const ent_2d* e) {
  if (!e) return;
  if (mDragged == e || mSource == e) {
    // When the source goes away, the entity carried from it must become visible again; e itself is
    // only compared, not used.
    if (mDragged && mDragged != e) mDragged->set_drag_hidden(false);
    mDragged = nullptr;
    mSource = nullptr;
    mDragging = false;
    mDetector.reset();
  }
  mContainers.erase(std::remove(mContainers.begin(), mContainers.end(), e), mContainers.end());
}
