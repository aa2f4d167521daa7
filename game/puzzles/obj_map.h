#pragma once

// The travel map: a large tiled map in a frame on the screen, which the player pans by dragging
// and which zooms and pans by itself. The scene script adds areas (rectangles in map
// coordinates, each leading to a scene) and enables them; hovering an enabled area highlights it
// and shows its name in a pop-up. A trip flies a small device from the current area to another,
// leaving fading footprints, with clicks blocked; two seconds after it lands the game changes to
// the area's scene and the diary records the area as the current one. Objects can be linked to
// the map so that they move and scale with it, and a rotating signal can be set on it.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/random_timer.h"
#include "core/base/str.h"
#include "effects/fx_pos.h"
#include "entities/ent_map.h"
#include "entities/ent_text.h"
#include "entities/ent_texture.h"
#include "objects/msg_targets.h"
#include "objects/object.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaTable;
}

struct map_area {
  float x = 0.0f, y = 0.0f;    // upper-left corner in map coordinates
  float cx = 0.0f, cy = 0.0f;  // centre
  int32_t w = 0, h = 0;
  int32_t enabled = 0;
  QM50::str name;
  QM50::str scene;
  QM50::str description;
};

class obj_map : public object, public msg_map_target {
 public:
  static constexpr int32_t kKindMap = 33;
  static constexpr int kTrailSamples = 12;
  // Rows and columns of tiles at most ("%02d%02d" in a tile's name); a map asking for more has
  // no tiles.
  static constexpr int32_t kMaxTileLines = 100;
  // Where the pop-up's image is drawn (its centre), its text box ("Fly to" and the place's name)
  // and the text's type.
  static constexpr float kPopupX = 907.5f, kPopupY = 601.0f;
  static constexpr int32_t kPopupTextWidth = 101, kPopupTextHeight = 56, kPopupTextSize = 16;
  static constexpr const char* kPopupTextFont = "fonts/cantonia.mvec";

  obj_map();
  ~obj_map() override;

  // The factory function of kind "map".
  static object* create() { return new obj_map(); }

  // The map's own properties, then the object's, then the centre "x" and "y".
  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  // The arrival timer, the trip's flight, the hover over the areas.
  void update() override;
  // The pan and zoom effects, the linked objects and the map view.
  void print() override;
  // The signal, the trail and the device (or the device at the current area), the pop-up.
  void post_print() override;
  // Pans the view by the drag's offset (in screen pixels).
  void simple_drag(float dx, float dy, bool finished) override;

  // Areas count from 0 here; the messages count from 1.
  void area_add(const QM50::TLuaTable& area);
  void area_enable(int32_t index, bool enable);
  // A trip to area n; nothing when n is the current area or no area.
  void travel(int32_t n);
  void check_pending_trip();
  void focus_at(float x, float y);
  // Zoom level z over time (the zoom time when time <= 0).
  void zoom_to(float z, float time, bool accelerate);
  // Pans the view centre to (x, y) over the moving time.
  void pan_to(float x, float y);
  void view_reset();
  void set_signal(float x, float y);
  // The area number of a name: -1 when none.
  int32_t area_number(const QM50::str& name) const;
  // The map's number of the diary's current area: -1 when there is none or it is not on the map.
  int32_t current_area_number() const;

  ent_map& view() { return mView; }
  const std::vector<std::unique_ptr<map_area>>& areas() const { return mAreas; }
  int32_t flying_to() const { return mFlyingTo; }
  bool trip_running() const { return mPath.is_playing(); }
  bool arrival_pending() const { return mArrival.is_running(); }
  bool blocks_clicks() const { return mBlocking; }
  const QM50::str& hovered() const { return mHovered; }
  const QM50::str& target_name() const { return mTarget; }
  const QM50::str& cur_area() const { return mCurArea; }
  bool zoom_pending() const { return mZoomPending; }
  float bob_timer() const { return mBob; }
  const fx_pos_acc& path_effect() const { return mPath; }
  const fx_pos_acc& zoom_effect() const { return mZoomFx; }
  const fx_pos_acc& pan_effect() const { return mPan; }
  ent_texture& device() { return mDevice; }
  ent_texture& highlight() { return mHilite; }
  ent_text& popup_text() { return mPopupText; }
  ent_texture& popup() { return mPopup; }
  // The device's map position while a trip runs.
  void device_position(float* x, float* y) const;
  // The trail, newest first.
  int trail_count() const { return mTrailCount; }

  // The message side.
  void msg_set_zoom(float z) override { mView.set_zoom(z); }
  float msg_get_zoom() override { return mView.get_zoom(); }
  void msg_set_view_pos(float x, float y) override { mView.set_view_pos(x, y); }
  void msg_view_reset() override { view_reset(); }
  void msg_link_object(const object_link& obj) override;
  void msg_link_object_ext(const object_link& obj, float x, float y) override;
  void msg_area_add(QM50::TLuaTable* area) override;
  void msg_area_enable(int32_t index, bool enable) override { area_enable(index - 1, enable); }
  void msg_focus_at(float x, float y) override { focus_at(x, y); }
  void msg_world_to_screen(float x, float y, float* sx, float* sy) override;
  void msg_travel(int32_t index) override { travel(index - 1); }
  void msg_set_signal(float x, float y) override { set_signal(x, y); }
  void msg_check_pending_trip() override { check_pending_trip(); }

 private:
  struct trail_sample {
    float x = 0.0f, y = 0.0f;
  };
  // The end of a trip: clicks back, the scene change, the diary's current area.
  void arrive();
  void release_click_block();
  // Draws an entity at a map position with the view's scale.
  void draw_at(ent_2d& e, float x, float y);
  void add_trail_sample(float x, float y);
  const trail_sample& trail_at(int n) const;  // 0 the newest
  bool valid_area(int32_t n) const { return n >= 0 && size_t(n) < mAreas.size(); }

  ent_map mView;
  QM50::str mGfxFiles;
  QM50::str mDeviceImg;
  QM50::str mFootprintImg;
  QM50::str mPopupImg;
  QM50::str mHiliteImg;
  QM50::str mCurArea;
  int32_t mRows = 0;
  int32_t mColumns = 0;
  fx_pos_acc mPan;
  fx_pos_acc mZoomFx;
  fx_pos_acc mPath;
  random_timer mArrival;
  ent_texture mDevice;
  object_link mYouAreHere;
  ent_texture mFootprint;
  float mFadeTimer = 0.0f, mFadeX = 0.0f, mFadeY = 0.0f;
  float mPathTime = 4.0f;
  QM50::str mHovered;
  float mBob = 0.0f;
  std::vector<std::unique_ptr<map_area>> mAreas;
  ent_texture mPopup;
  ent_text mPopupText;
  ent_texture mHilite;
  float mSignalX = 0.0f, mSignalY = 0.0f;
  ent_texture mSignalInf;
  ent_texture mSignalSup;
  QM50::str mSignalInfImg;
  QM50::str mSignalSupImg;
  bool mDragActive = false;
  float mDragX = 0.0f, mDragY = 0.0f;
  std::array<trail_sample, kTrailSamples> mTrail{};
  int mTrailNext = 0;
  int mTrailCount = 0;
  QM50::str mTarget;
  int32_t mFlyingTo = -1;
  bool mZoomPending = false;
  float mZoomTime = 2.0f;
  float mMovingTime = 2.0f;
  // Whether a trip of this map keeps clicks blocked until it arrives.
  bool mBlocking = false;
};
