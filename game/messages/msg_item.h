/*
 * Declares the message classes for four sorts of target: items, gets, usables and switches. The
 * template argument of message_to fixes which target interface act receives, so a message can call
 * nothing outside that interface. Fields are public for the sender to fill or read, while act is
 * private and reached through the base class. The angles message is the exception, deriving from
 * message directly and overriding apply.
 */
#pragma once

// The messages to items (uses and own rejection texts), gets (hard return), usables (the flags
// a running use consults) and switches (state and angles).

#include <cstdint>

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "objects/msg_targets.h"

namespace QM50 {
class TLuaTable;
}

class msg_make_use : public message_to<msg_item_target> {
 public:
  msg_make_use();

 private:
  void act(msg_item_target& target) override;
};

class msg_uses_q : public message_to<msg_item_target> {
 public:
  msg_uses_q();

  int32_t mReply = 0;

 private:
  void act(msg_item_target& target) override;
};

class msg_set_uses : public message_to<msg_item_target> {
 public:
  msg_set_uses();

  // The new total, not a change to it; msg_add_use is the relative form.
  int32_t mUses = 0;

 private:
  void act(msg_item_target& target) override;
};

class msg_restore_uses : public message_to<msg_item_target> {
 public:
  msg_restore_uses();

 private:
  void act(msg_item_target& target) override;
};

// Has no amount field: one send raises the count by one, so adding three uses takes three sends.
class msg_add_use : public message_to<msg_item_target> {
 public:
  msg_add_use();

 private:
  void act(msg_item_target& target) override;
};

class msg_add_item_reject : public message_to<msg_item_target> {
 public:
  msg_add_item_reject();

  QM50::str mText;

 private:
  void act(msg_item_target& target) override;
};

class msg_hard_return : public message_to<msg_get_target> {
 public:
  msg_hard_return();

 private:
  void act(msg_get_target& target) override;
};

class msg_usable_allow_use : public message_to<msg_usable_target> {
 public:
  msg_usable_allow_use();

  bool mAllow = false;

 private:
  void act(msg_usable_target& target) override;
};

class msg_usable_reject : public message_to<msg_usable_target> {
 public:
  msg_usable_reject();

  bool mReject = false;

 private:
  void act(msg_usable_target& target) override;
};

class msg_usable_no_deactivate : public message_to<msg_usable_target> {
 public:
  msg_usable_no_deactivate();

 private:
  void act(msg_usable_target& target) override;
};

class msg_usable_used_by_q : public message_to<msg_usable_target> {
 public:
  msg_usable_used_by_q();

  // The item is given as its name in text, not as a link to the object.
  QM50::str mReply;

 private:
  void act(msg_usable_target& target) override;
};

class msg_state_q : public message_to<msg_switch_target> {
 public:
  msg_state_q();

  int32_t mReply = 0;

 private:
  void act(msg_switch_target& target) override;
};

class msg_state_set : public message_to<msg_switch_target> {
 public:
  msg_state_set();

  int32_t mState = 0;

 private:
  void act(msg_switch_target& target) override;
};

class msg_spin_arrive : public message_to<msg_switch_target> {
 public:
  msg_spin_arrive();

 private:
  void act(msg_switch_target& target) override;
};

class msg_angles_set : public message {
 public:
  msg_angles_set();
  void apply(entity* target) override;

  // Borrowed table read from index 1, with angles in radians. While it is null, apply leaves the
  // switch untouched.
  QM50::TLuaTable* mAngles = nullptr;
};
