#pragma once

// The messages to items (uses and own rejection texts), gets (hard return), usables (the flags
// a running use consults) and switches (state and angles).

#include <cstdint>

#include "core/base/str.h"
#include "messages/msg_base.h"

namespace QM50 {
class TLuaTable;
}

class msg_make_use : public message {
 public:
  msg_make_use();
  void apply(entity* target) override;
};

class msg_uses_q : public message {
 public:
  msg_uses_q();
  void apply(entity* target) override;

  int32_t mReply = 0;
};

class msg_set_uses : public message {
 public:
  msg_set_uses();
  void apply(entity* target) override;

  int32_t mUses = 0;
};

class msg_restore_uses : public message {
 public:
  msg_restore_uses();
  void apply(entity* target) override;
};

class msg_add_use : public message {
 public:
  msg_add_use();
  void apply(entity* target) override;
};

class msg_add_item_reject : public message {
 public:
  msg_add_item_reject();
  void apply(entity* target) override;

  QM50::str mText;
};

class msg_hard_return : public message {
 public:
  msg_hard_return();
  void apply(entity* target) override;
};

class msg_usable_allow_use : public message {
 public:
  msg_usable_allow_use();
  void apply(entity* target) override;

  bool mAllow = false;
};

class msg_usable_reject : public message {
 public:
  msg_usable_reject();
  void apply(entity* target) override;

  bool mReject = false;
};

class msg_usable_no_deactivate : public message {
 public:
  msg_usable_no_deactivate();
  void apply(entity* target) override;
};

class msg_usable_used_by_q : public message {
 public:
  msg_usable_used_by_q();
  void apply(entity* target) override;

  QM50::str mReply;
};

class msg_state_q : public message {
 public:
  msg_state_q();
  void apply(entity* target) override;

  int32_t mReply = 0;
};

class msg_state_set : public message {
 public:
  msg_state_set();
  void apply(entity* target) override;

  int32_t mState = 0;
};

class msg_spin_arrive : public message {
 public:
  msg_spin_arrive();
  void apply(entity* target) override;
};

class msg_angles_set : public message {
 public:
  msg_angles_set();
  void apply(entity* target) override;

  QM50::TLuaTable* mAngles = nullptr;
};
