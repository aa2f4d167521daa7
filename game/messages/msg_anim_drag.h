#pragma once

// The messages to animation objects (speed, playing, direction, rewinding, reloading the frames)
// and to draggables, sent from inside their drag callbacks to read and answer the drag.

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaTable;
}

class msg_speed_set : public message {
 public:
  msg_speed_set();
  void apply(entity* target) override;

  float mSpeed = 0.0f;
};

class msg_play_set : public message {
 public:
  msg_play_set();
  void apply(entity* target) override;

  bool mPlay = false;
};

class msg_backward_set : public message {
 public:
  msg_backward_set();
  void apply(entity* target) override;

  bool mBackward = false;
};

class msg_backward_switch : public message {
 public:
  msg_backward_switch();
  void apply(entity* target) override;
};

class msg_rewind : public message {
 public:
  msg_rewind();
  void apply(entity* target) override;
};

class msg_load_anim_gfx : public message {
 public:
  msg_load_anim_gfx();
  void apply(entity* target) override;

  QM50::str mFile;
  QM50::str mExt;
};

class msg_on_drag_begin_info : public message {
 public:
  msg_on_drag_begin_info();
  void apply(entity* target) override;

  QM50::TLuaTable* mInfo = nullptr;
};

class msg_on_drag_begin_return_obj : public message {
 public:
  msg_on_drag_begin_return_obj();
  void apply(entity* target) override;

  object_link mObj;
};

class msg_on_drag_end_info : public message {
 public:
  msg_on_drag_end_info();
  void apply(entity* target) override;

  QM50::TLuaTable* mInfo = nullptr;
};

class msg_on_drag_end_return_obj : public message {
 public:
  msg_on_drag_end_return_obj();
  void apply(entity* target) override;

  bool mObj = false;
};

class msg_on_drag_leave_info : public message {
 public:
  msg_on_drag_leave_info();
  void apply(entity* target) override;

  QM50::TLuaTable* mInfo = nullptr;
};
