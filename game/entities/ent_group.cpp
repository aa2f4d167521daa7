/*
 * Draws a list of child entities shifted by the group's print point, without moving them. Adding a
 * child widens the group's size to the largest child; the children's positions play no part in it.
 */
#include "entities/ent_group.h"

#include <algorithm>

ent_group::ent_group(const ent_group& other) : ent_2d(other), mChildren(other.mChildren) {
  // The copy shares the children; only the original deletes the ones it owns.
  for (child_record& r : mChildren) r.owned = false;
}

ent_group::~ent_group() {
  for (child_record& r : mChildren)
    if (r.owned) delete r.child;
}

void ent_group::add(ent_2d* child) {
  if (!child) return;
  mChildren.push_back(child_record{0.0f, 0.0f, true, child, false});
  int32_t w = 0, h = 0;
  child->get_size(&w, &h);
  mWidth = std::max(mWidth, w);
  mHeight = std::max(mHeight, h);
}

void ent_group::print_at(float px, float py) {
  for (child_record& r : mChildren) {
    if (!r.visible || !r.child) continue;
    float cx = 0.0f, cy = 0.0f;
    r.child->get_pos(&cx, &cy);
    // A child at (10, 5) with no record offset, in a group printed at (100, 50), is drawn at (110,
    // 55).
    r.child->print_at(r.x_offset + px + cx, r.y_offset + py + cy);
  }
}
