#pragma once

// A developer page of scene rectangles: when built it reads "windows/debug_map/scenes_dot.map"
// (lines "rect <scene> <x1> <y1> <x2> <y2>", fields split at single spaces) and keeps nothing of
// it; its content comes from its script. Presses are not recorded for game code.

#include <vector>

#include "ui/win_base_fx.h"

struct debug_map_rect {
  QM50::str scene;
  int32_t v[4] = {0, 0, 0, 0};
};

class win_debug_map : public win_base_fx {
 public:
  static constexpr const char* kScenesFile = "windows/debug_map/scenes_dot.map";

  static QM50::TWindow* Create() { return new win_debug_map(); }
  static QM50::TWindowClassId ClassId() { return &win_debug_map::Create; }

  const char* GetClassName() const override { return "win_debug_map"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void after_children_init() override;
  bool OnMouseDown(const QM50::TPoint&) override { return false; }

  // The scene rectangles of the file's text: carriage returns dropped, lines split at line
  // feeds, fields at single spaces; a "rect" line gives a scene and four integers read as atoi
  // does. Lines of another kind are ignored, and "rect" lines with fewer than six fields are
  // skipped with a log line.
  static std::vector<debug_map_rect> parse(const QM50::str& text);
};
