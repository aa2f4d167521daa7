/*
 * Declares messages for three target types: object, obj_sprite and the door interface. The type
 * given to message_to is the one act works on, so the sprite messages can reach the sprite
 * manager, while the object messages are limited to what object offers. Arguments and replies
 * share the same public fields style, and a reply holds its initial value until act first writes
 * it.
 */
#pragma once

// The messages to game objects (click, activation, texts, item use, the free text and the simple
// drag), to sprite objects (sprite choice, crop, reloading a sprite) and to doors.

#include <cstdint>

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "objects/msg_targets.h"
#include "objects/obj_sprite.h"
#include "objects/object.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaTable;
}

class msg_click : public message_to<object> {
 public:
  msg_click();

  // Measured from the object's position, whereas msg_click_x_q and msg_click_y_q reply with
  // absolute positions; a reply cannot be fed back here unchanged.
  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(object& target) override;
};

class msg_click_x_q : public message_to<object> {
 public:
  msg_click_x_q();

  float mReply = 0.0f;

 private:
  void act(object& target) override;
};

class msg_click_y_q : public message_to<object> {
 public:
  msg_click_y_q();

  float mReply = 0.0f;

 private:
  void act(object& target) override;
};

class msg_activate : public message_to<object> {
 public:
  msg_activate();

  bool mActivate = false;

 private:
  void act(object& target) override;
};

class msg_active_q : public message_to<object> {
 public:
  msg_active_q();

  bool mReply = false;

 private:
  void act(object& target) override;
};

class msg_string_set : public message_to<object> {
 public:
  msg_string_set();

  // Key of the text to look up, not the text itself; the three parameters go into the same lookup.
  QM50::str mId;
  QM50::str mPar1;
  QM50::str mPar2;
  QM50::str mPar3;

 private:
  void act(object& target) override;
};

class msg_string_plain_set : public message_to<object> {
 public:
  msg_string_plain_set();

  QM50::str mTxt;

 private:
  void act(object& target) override;
};

class msg_use_q : public message_to<object> {
 public:
  msg_use_q();

  // A link, not a raw pointer; act asks it for the object at the moment of use.
  object_link mItem;
  float mX = 0.0f;
  float mY = 0.0f;
  bool mReply = false;

 private:
  void act(object& target) override;
};

class msg_free_set : public message_to<object> {
 public:
  msg_free_set();

  QM50::str mFree;

 private:
  void act(object& target) override;
};

class msg_free_q : public message_to<object> {
 public:
  msg_free_q();

  QM50::str mReply;

 private:
  void act(object& target) override;
};

class msg_simple_drag_nfo : public message_to<object> {
 public:
  msg_simple_drag_nfo();

  // Supplied by the sender and not freed here. act writes the keys dx, dy and finished into it, or
  // does nothing when it is null.
  QM50::TLuaTable* mTab = nullptr;

 private:
  void act(object& target) override;
};

class msg_set_sprite : public message_to<obj_sprite> {
 public:
  msg_set_sprite();

  // Counts from 0, unlike the slot of msg_load_spr.
  int32_t mN = 0;

 private:
  void act(obj_sprite& target) override;
};

class msg_num_sprites_q : public message_to<obj_sprite> {
 public:
  msg_num_sprites_q();

  int32_t mReply = 0;

 private:
  void act(obj_sprite& target) override;
};

class msg_set_crop : public message_to<obj_sprite> {
 public:
  msg_set_crop();

  // Two corners, not a corner and a size: a strip 40 wide starting at 20 has x1 = 20 and x2 = 60.
  int32_t mX1 = 0;
  int32_t mY1 = 0;
  int32_t mX2 = 0;
  int32_t mY2 = 0;

 private:
  void act(obj_sprite& target) override;
};

class msg_crop_calib : public message_to<obj_sprite> {
 public:
  msg_crop_calib();

 private:
  void act(obj_sprite& target) override;
};

class msg_load_spr : public message_to<obj_sprite> {
 public:
  msg_load_spr();

  QM50::str mFile;
  // Counts from 1, so the first sprite is slot 1 here but number 0 in msg_set_sprite.
  int32_t mSlot = 0;

 private:
  void act(obj_sprite& target) override;
};

class msg_door_set_scene : public message_to<msg_door_target> {
 public:
  msg_door_set_scene();

  QM50::str mScene;

 private:
  void act(msg_door_target& target) override;
};
