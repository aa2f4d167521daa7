#pragma once

// What the messages of the item, usable, switch, door, animation, drag, grid and puzzle
// families need of their targets. Each object class of those kinds also derives from its
// interface here; a message reaches it by a cast to the interface after the manager's kind
// check, so a message never runs on a class that does not implement it (it is logged and
// skipped instead). Names carry the "msg_" prefix so that they do not clash with the classes'
// own operations.

#include <cstdint>
#include <vector>

#include "core/base/str.h"

namespace QM50 {
class TLuaTable;
}

class object;
class object_link;

// obj_item (kind 20).
class msg_item_target {
 public:
  virtual ~msg_item_target() = default;
  // Current uses minus 1 when above 0; nothing else (no on_use, no removal).
  virtual void msg_spend_use() = 0;
  // Current uses := the declared uses.
  virtual void msg_restore_uses() = 0;
  virtual int32_t msg_get_current_uses() = 0;
  virtual void msg_set_current_uses(int32_t uses) = 0;
  // Appends a text id to the item's own rejection texts.
  virtual void msg_add_reject_text(const QM50::str& text) = 0;
};

// obj_get (kind 22).
class msg_get_target {
 public:
  virtual ~msg_get_target() = default;
  // With return_random a random sprite is selected instantly; then the get is activated.
  virtual void msg_hard_return() = 0;
};

// obj_usable (kind 24): the flags a running use consults after on_use.
class msg_usable_target {
 public:
  virtual ~msg_usable_target() = default;
  virtual void msg_set_use_allowed(bool allow) = 0;
  virtual void msg_set_reject_allowed(bool reject) = 0;
  virtual void msg_set_deactivate_after_use(bool deactivate) = 0;
  // The name of the item of the last use; empty when the usable has not been used.
  virtual QM50::str msg_used_by_name() = 0;
};

// obj_switch (kind 23).
class msg_switch_target {
 public:
  virtual ~msg_switch_target() = default;
  virtual int32_t msg_get_state() = 0;
  // The switch's set_state.
  virtual void msg_set_state(int32_t state) = 0;
  // The running rotation jumps to its end angle.
  virtual void msg_spin_arrive() = 0;
  virtual int32_t msg_rot_divisions() = 0;
  // Appends the angles (radians, already folded with the dividend's sign) to the angle list,
  // then shows the angle of the current state.
  virtual void msg_append_angles(const std::vector<float>& angles) = 0;
};

// obj_door (kind 19).
class msg_door_target {
 public:
  virtual ~msg_door_target() = default;
  virtual void msg_set_scene(const QM50::str& scene) = 0;
};

// obj_animation (kind 11).
class msg_animation_target {
 public:
  virtual ~msg_animation_target() = default;
  // Stores the speed and hands it to the frame timer.
  virtual void msg_set_speed(float speed) = 0;
  // Plays (true) or pauses (false).
  virtual void msg_set_play(bool play) = 0;
  virtual void msg_set_backward(bool backward) = 0;
  virtual bool msg_get_backward() = 0;
  // Stops and goes back to the first frame.
  virtual void msg_rewind() = 0;
  // Stores the frame file name and extension and loads the frames again.
  virtual void msg_load_gfx(const QM50::str& file, const QM50::str& ext) = 0;
};

// What a draggable exchanges with its drag callbacks (obj_draggable, kind 17).
struct msg_drag_exchange {
  // At drag begin the object the script wants dragged; at drop and leave the dragged object.
  object* other = nullptr;
  // The answer of a drop.
  bool accept = true;
  // The point of the drag begin or of the drop, relative to the draggable.
  float x = 0.0f, y = 0.0f;
  // The grab offset the script gives at drag begin.
  float dx = 0.0f, dy = 0.0f;
  // How the drag that left the draggable ended.
  bool accepted = false, elsewhere = false;
};

class msg_draggable_target {
 public:
  virtual ~msg_draggable_target() = default;
  virtual msg_drag_exchange& msg_drag() = 0;
};

// A slot added by a script (obj_grid, kind 18).
struct msg_grid_slot {
  float x = 0.0f, y = 0.0f;
  int32_t dx = 0, dy = 0;
  QM50::str align, valign;
};

// obj_grid (kind 18). Slot indexes are 0-based; the messages check them against the count.
class msg_grid_target {
 public:
  virtual ~msg_grid_target() = default;
  virtual void msg_add_pair(const object_link& obj, const object_link& item) = 0;
  virtual int32_t msg_slot_count() = 0;
  virtual void msg_slot_rect(int32_t index, float* x, float* y, int32_t* dx, int32_t* dy) = 0;
  // Names of the slot's pair; empty when the slot holds none.
  virtual QM50::str msg_slot_object_name(int32_t index) = 0;
  virtual QM50::str msg_slot_item_name(int32_t index) = 0;
  virtual bool msg_put_item(object* item, int32_t index) = 0;
  virtual void msg_clear_slot(int32_t index) = 0;
  virtual void msg_set_slot_blocked(int32_t index, bool blocked) = 0;
  // Appends a slot (index = the slot count before it, empty pair, not blocked, no shift).
  virtual void msg_add_slot(const msg_grid_slot& slot) = 0;
  virtual void msg_reset() = 0;
  // The insertion or removal in progress: false when there is none.
  virtual bool msg_reaction(int32_t* slot_index, QM50::str* obj, QM50::str* item) = 0;
  virtual void msg_react_allow(bool allow) = 0;
  virtual void msg_react_choose(const QM50::str& obj) = 0;
  // Shift of the reaction slot; nothing without an insertion or removal in progress.
  virtual void msg_react_shift(float x, float y) = 0;
  virtual void msg_set_paint(bool paint) = 0;
};

// obj_map (kind 33).
class msg_map_target {
 public:
  virtual ~msg_map_target() = default;
  virtual void msg_set_zoom(float z) = 0;
  virtual float msg_get_zoom() = 0;
  // The view origin, clamped.
  virtual void msg_set_view_pos(float x, float y) = 0;
  virtual void msg_view_reset() = 0;
  // The map keeps a copy of the reference.
  virtual void msg_link_object(const object_link& obj) = 0;
  virtual void msg_link_object_ext(const object_link& obj, float x, float y) = 0;
  virtual void msg_area_add(QM50::TLuaTable* area) = 0;
  virtual void msg_area_enable(int32_t index, bool enable) = 0;
  // Pans to the point, zooms back to 1 over half the map's zoom time and sets the focus flag.
  virtual void msg_focus_at(float x, float y) = 0;
  virtual void msg_world_to_screen(float x, float y, float* sx, float* sy) = 0;
  // A trip from the current area to area index (1-based).
  virtual void msg_travel(int32_t index) = 0;
  virtual void msg_set_signal(float x, float y) = 0;
  virtual void msg_check_pending_trip() = 0;
};

// obj_jigsaw (kind 34).
class msg_jigsaw_target {
 public:
  virtual ~msg_jigsaw_target() = default;
  virtual void msg_print_piece(int32_t piece, float x, float y, float scale, float alpha) = 0;
  virtual void msg_set_piece(int32_t piece) = 0;
};

// obj_coded (kind 31).
class msg_coded_target {
 public:
  virtual ~msg_coded_target() = default;
  // The solution becomes the guesses and the solve callback runs.
  virtual void msg_solve() = 0;
};

// obj_tele (kind 36).
class msg_tele_target {
 public:
  virtual ~msg_tele_target() = default;
  virtual void msg_set_follow_mouse(bool follow) = 0;
  virtual void msg_set_constellation(const QM50::str& name) = 0;
  virtual bool msg_is_matching() = 0;
};
