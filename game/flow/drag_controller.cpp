/*
 * Clears an entity out of the current drag and the container list, repeated entries included.
 */
#include "flow/drag_controller.h"

#include <algorithm>

void drag_controller::forget(const ent_2d* e) {
  if (!e) return;
  if (mDragged == e || mSource == e) {
    mDragged = nullptr;
    mSource = nullptr;
    mDragging = false;
  }
  mContainers.erase(std::remove(mContainers.begin(), mContainers.end(), e), mContainers.end());
}
