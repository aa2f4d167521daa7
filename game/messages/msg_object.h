#pragma once

// The messages to game objects (click, activation, texts, item use, the free text and the simple
// drag), to sprite objects (sprite choice, crop, reloading a sprite) and to doors.

#include <cstdint>

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaTable;
}

class msg_click : public message {
 public:
  msg_click();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_click_x_q : public message {
 public:
  msg_click_x_q();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_click_y_q : public message {
 public:
  msg_click_y_q();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_activate : public message {
 public:
  msg_activate();
  void apply(entity* target) override;

  bool mActivate = false;
};

class msg_active_q : public message {
 public:
  msg_active_q();
  void apply(entity* target) override;

  bool mReply = false;
};

class msg_string_set : public message {
 public:
  msg_string_set();
  void apply(entity* target) override;

  QM50::str mId;
  QM50::str mPar1;
  QM50::str mPar2;
  QM50::str mPar3;
};

class msg_string_plain_set : public message {
 public:
  msg_string_plain_set();
  void apply(entity* target) override;

  QM50::str mTxt;
};

class msg_use_q : public message {
 public:
  msg_use_q();
  void apply(entity* target) override;

  object_link mItem;
  float mX = 0.0f;
  float mY = 0.0f;
  bool mReply = false;
};

class msg_free_set : public message {
 public:
  msg_free_set();
  void apply(entity* target) override;

  QM50::str mFree;
};

class msg_free_q : public message {
 public:
  msg_free_q();
  void apply(entity* target) override;

  QM50::str mReply;
};

class msg_simple_drag_nfo : public message {
 public:
  msg_simple_drag_nfo();
  void apply(entity* target) override;

  QM50::TLuaTable* mTab = nullptr;
};

class msg_set_sprite : public message {
 public:
  msg_set_sprite();
  void apply(entity* target) override;

  int32_t mN = 0;
};

class msg_num_sprites_q : public message {
 public:
  msg_num_sprites_q();
  void apply(entity* target) override;

  int32_t mReply = 0;
};

class msg_set_crop : public message {
 public:
  msg_set_crop();
  void apply(entity* target) override;

  int32_t mX1 = 0;
  int32_t mY1 = 0;
  int32_t mX2 = 0;
  int32_t mY2 = 0;
};

class msg_crop_calib : public message {
 public:
  msg_crop_calib();
  void apply(entity* target) override;
};

class msg_load_spr : public message {
 public:
  msg_load_spr();
  void apply(entity* target) override;

  QM50::str mFile;
  int32_t mSlot = 0;
};

class msg_door_set_scene : public message {
 public:
  msg_door_set_scene();
  void apply(entity* target) override;

  QM50::str mScene;
};
