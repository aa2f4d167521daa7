#pragma once

// A zoomable map made of a grid of JPEG tiles named "<base>_<row><column>.jpg" (two digits
// each). It draws only the tiles that meet the view, each cropped to it, and carries linked
// entities (markers) that it places on screen at their world points with the map's scale.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/ent_group.h"
#include "entities/ent_zoom_base.h"

class ent_texture;

class ent_map : public ent_zoom_base {
 public:
  struct tile {
    float cx = 0.0f, cy = 0.0f;  // world centre
    ent_texture* texture = nullptr;
  };
  struct linked {
    float x = 0.0f, y = 0.0f;  // world point
    ent_2d* entity = nullptr;
    // When tracked, the entity is used only while this has not expired.
    std::weak_ptr<void> alive;
    bool tracked = false;
  };

  ent_map();
  ent_map(const ent_map&) = delete;
  ent_map& operator=(const ent_map&) = delete;
  // Puts the linked entities back at their world points at scale 1, then deletes the tiles.
  ~ent_map() override;

  // The tile grid, rows by columns; then the world is the width of the last row by the total
  // height, and the map starts fully zoomed out.
  void load_tiles(const QM50::str& base, int32_t columns, int32_t rows);
  // The tiles that meet the view, in load order.
  void print() override;

  // An entity placed at world point (x, y); alive, when given, tells whether it still exists.
  void link_object_at(ent_2d* e, float x, float y, std::weak_ptr<void> alive = {});
  // The same at the entity's own position.
  void link_object(ent_2d* e, std::weak_ptr<void> alive = {});
  // Every linked entity to the screen point of its world point, at the map's scale.
  void update_linked_objects();
  // Every linked entity back to its world point at scale 1.
  void place_linked_objects();

  const std::vector<tile>& tiles() const { return mTiles; }
  const std::vector<linked>& linked_objects() const { return mLinked; }
  // The tile name of row r, column c.
  static QM50::str tile_name(const QM50::str& base, int32_t row, int32_t column);

 private:
  // Crops the tile to the view and draws it; a tile outside the view is left alone.
  void draw_tile(ent_texture* t, float cx, float cy);
  ent_2d* live(const linked& l) const;

  ent_group mTileGroup;
  std::vector<tile> mTiles;
  std::vector<linked> mLinked;
};
