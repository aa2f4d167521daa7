/*
 * Declares small command objects that carry one request to an animation or a draggable. Their
 * public members hold the arguments, and the private act hands them to the target, reached through
 * message_to::apply once the cast has succeeded. One object serves repeated sends, so its members
 * describe the latest send. Drag begin and drag end have one message with a Lua table and one with
 * a single value; drag leave has the table alone.
 */
#pragma once

// The messages to animation objects (speed, playing, direction, rewinding, reloading the frames)
// and to draggables, sent from inside their drag callbacks to read and answer the drag.

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "objects/msg_targets.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaTable;
}

class msg_speed_set : public message_to<msg_animation_target> {
 public:
  msg_speed_set();

  float mSpeed = 0.0f;

 private:
  void act(msg_animation_target& target) override;
};

class msg_play_set : public message_to<msg_animation_target> {
 public:
  msg_play_set();

  bool mPlay = false;

 private:
  void act(msg_animation_target& target) override;
};

class msg_backward_set : public message_to<msg_animation_target> {
 public:
  msg_backward_set();

  bool mBackward = false;

 private:
  void act(msg_animation_target& target) override;
};

// Carries no value, unlike msg_backward_set, so the sender can't say which direction it wants.
class msg_backward_switch : public message_to<msg_animation_target> {
 public:
  msg_backward_switch();

 private:
  void act(msg_animation_target& target) override;
};

class msg_rewind : public message_to<msg_animation_target> {
 public:
  msg_rewind();

 private:
  void act(msg_animation_target& target) override;
};

class msg_load_anim_gfx : public message_to<msg_animation_target> {
 public:
  msg_load_anim_gfx();

  QM50::str mFile;
  QM50::str mExt;

 private:
  void act(msg_animation_target& target) override;
};

class msg_on_drag_begin_info : public message_to<msg_draggable_target> {
 public:
  msg_on_drag_begin_info();

  QM50::TLuaTable* mInfo = nullptr;

 private:
  void act(msg_draggable_target& target) override;
};

class msg_on_drag_begin_return_obj : public message_to<msg_draggable_target> {
 public:
  msg_on_drag_begin_return_obj();

  object_link mObj;

 private:
  void act(msg_draggable_target& target) override;
};

class msg_on_drag_end_info : public message_to<msg_draggable_target> {
 public:
  msg_on_drag_end_info();

  QM50::TLuaTable* mInfo = nullptr;

 private:
  void act(msg_draggable_target& target) override;
};

class msg_on_drag_end_return_obj : public message_to<msg_draggable_target> {
 public:
  msg_on_drag_end_return_obj();

  // A bool here, although mObj of the drag begin message is an object_link, so code handling both
  // can't treat them alike.
  bool mObj = false;

 private:
  void act(msg_draggable_target& target) override;
};

class msg_on_drag_leave_info : public message_to<msg_draggable_target> {
 public:
  msg_on_drag_leave_info();

  QM50::TLuaTable* mInfo = nullptr;

 private:
  void act(msg_draggable_target& target) override;
};
