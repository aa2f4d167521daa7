#pragma once

// The messages to 2D entities: placement, look and the queries of position, size, rotation and
// alpha.

#include <cstdint>

#include "messages/msg_base.h"

class msg_pos_set : public message {
 public:
  msg_pos_set();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_pos_corner_set : public message {
 public:
  msg_pos_corner_set();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_print_at : public message {
 public:
  msg_print_at();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_alpha_set : public message {
 public:
  msg_alpha_set();
  void apply(entity* target) override;

  float mA = 0.0f;
};

class msg_scale_set : public message {
 public:
  msg_scale_set();
  void apply(entity* target) override;

  float mS = 0.0f;
};

class msg_scale_xy_set : public message {
 public:
  msg_scale_xy_set();
  void apply(entity* target) override;

  float mSX = 0.0f;
  float mSY = 0.0f;
};

class msg_rotation_set : public message {
 public:
  msg_rotation_set();
  void apply(entity* target) override;

  float mR = 0.0f;
};

class msg_color_set : public message {
 public:
  msg_color_set();
  void apply(entity* target) override;

  int32_t mC = 0;
};

class msg_x_q : public message {
 public:
  msg_x_q();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_y_q : public message {
 public:
  msg_y_q();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_x_corner_q : public message {
 public:
  msg_x_corner_q();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_y_corner_q : public message {
 public:
  msg_y_corner_q();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_dx_q : public message {
 public:
  msg_dx_q();
  void apply(entity* target) override;

  int32_t mReply = 0;
};

class msg_dy_q : public message {
 public:
  msg_dy_q();
  void apply(entity* target) override;

  int32_t mReply = 0;
};

class msg_rotation_q : public message {
 public:
  msg_rotation_q();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_alpha_q : public message {
 public:
  msg_alpha_q();
  void apply(entity* target) override;

  float mReply = 0.0f;
};

class msg_clickable_set : public message {
 public:
  msg_clickable_set();
  void apply(entity* target) override;

  bool mClickable = false;
};

class msg_flip_set : public message {
 public:
  msg_flip_set();
  void apply(entity* target) override;

  bool mH = false;
  bool mV = false;
};
