/*
 * Lays out image tiles edge to edge in world coordinates and draws the parts that fall inside the
 * view. Linked entities keep a fixed world point, from which update_linked_objects works out their
 * screen position; that has to be called again after the view or scale changes. The tiles belong
 * to the map, the linked entities do not.
 */
#include "entities/ent_map.h"

#include "entities/ent_texture.h"

using QM50::str;

ent_map::ent_map() { mClassName = "ent_map"; }

ent_map::~ent_map() {
  place_linked_objects();
  // The tile group does not own what was added to it, so each texture is deleted once, here.
  for (tile& t : mTiles) delete t.texture;
}

str ent_map::tile_name(const str& base, int32_t row, int32_t column) {
  return str::Printf("%s_%02d%02d.jpg", base.c_str(), int(row), int(column));
}

void ent_map::load_tiles(const str& base, int32_t columns, int32_t rows) {
  float y = 0.0f, last_row_width = 0.0f;
  for (int32_t r = 0; r < rows; ++r) {
    float x = 0.0f, row_height = 0.0f;
    for (int32_t c = 0; c < columns; ++c) {
      auto* t = new ent_texture();
      t->load(tile_name(base, r, c));
      mTileGroup.add(t);
      int32_t w = 0, h = 0;
      t->get_size(&w, &h);
      // The half is a whole number: a tile 255 wide at x = 0 gets centre 127. draw_tile subtracts
      // the same half and so gets the exact left edge back.
      mTiles.push_back({x + float(w / 2), y + float(h / 2), t});
      x += float(w);
      // The last tile of a row sets the row's height, so the tiles of a row should be equally
      // high.
      row_height = float(h);
    }
    last_row_width = x;
    y += row_height;
  }
  set_world(last_row_width, y);
  set_zoom(1.0f);
}

void ent_map::print() {
  for (tile& t : mTiles) draw_tile(t.texture, t.cx, t.cy);
}

void ent_map::draw_tile(ent_texture* t, float cx, float cy) {
  int32_t w = 0, h = 0;
  t->get_size(&w, &h);
  const float left = cx - float(w / 2), top = cy - float(h / 2);
  // The view's edges in tile pixels. With the view at 300 and 400 wide, a 256-wide tile whose left
  // edge is at 256 gets a = 44 and c = 444, cut to 256.
  float a = mViewX - left, b = mViewY - top;
  float c = a + mViewW, d = b + mViewH;
  if (a < 0.0f) a = 0.0f;
  if (b < 0.0f) b = 0.0f;
  if (c > float(w)) c = float(w);
  if (d > float(h)) d = float(h);
  // Only a tile that meets the view (a NaN view meets none) is cropped and drawn.
  if (!(a < float(w) && b < float(h) && c > 0.0f && d > 0.0f)) return;
  t->set_crop(int32_t(a), int32_t(b), int32_t(c), int32_t(d));
  float sx = cx, sy = cy;
  world_to_screen(&sx, &sy);
  t->set_pos(sx, sy);
  t->set_scale(mScale);
  t->crop_calib();
  t->print();
}

void ent_map::link_object_at(ent_2d* e, float x, float y, std::weak_ptr<void> alive) {
  linked l;
  l.x = x;
  l.y = y;
  l.entity = e;
  // An empty weak_ptr counts as expired, so a link made without one is untracked. The test must
  // precede the move below, which empties alive.
  l.tracked = !alive.expired();
  l.alive = std::move(alive);
  mLinked.push_back(std::move(l));
}

void ent_map::link_object(ent_2d* e, std::weak_ptr<void> alive) {
  float x = 0.0f, y = 0.0f;
  if (e) e->get_pos(&x, &y);
  link_object_at(e, x, y, std::move(alive));
}

ent_2d* ent_map::live(const linked& l) const {
  if (!l.entity) return nullptr;
  if (l.tracked && l.alive.expired()) return nullptr;
  return l.entity;
}

void ent_map::update_linked_objects() {
  for (const linked& l : mLinked) {
    ent_2d* e = live(l);
    if (!e) continue;
    float x = l.x, y = l.y;
    world_to_screen(&x, &y);
    e->set_pos(x, y);
    e->set_scale(mScale);
  }
}

void ent_map::place_linked_objects() {
  for (const linked& l : mLinked) {
    ent_2d* e = live(l);
    if (!e) continue;
    e->set_pos(l.x, l.y);
    e->set_scale(1.0f);
  }
}
