/*
 * Declares the objects that carry one value or a pair of values between a script and an ent_2d. In
 * the setters the public members are inputs filled by read_args; in the queries mReply is the
 * output, written by act. Since act is private and takes a reference, it is reached through
 * message_to::apply after a successful cast and needs no null check.
 */
#pragma once

// The messages to 2D entities: placement, look and the queries of position, size, rotation and
// alpha.

#include <cstdint>

#include "entities/ent_2d.h"
#include "messages/msg_base.h"

class msg_pos_set : public message_to<ent_2d> {
 public:
  msg_pos_set();

  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_pos_corner_set : public message_to<ent_2d> {
 public:
  msg_pos_corner_set();

  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_print_at : public message_to<ent_2d> {
 public:
  msg_print_at();

  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_alpha_set : public message_to<ent_2d> {
 public:
  msg_alpha_set();

  float mA = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_scale_set : public message_to<ent_2d> {
 public:
  msg_scale_set();

  float mS = 0.0f;

 private:
  void act(ent_2d& target) override;
};

// Needs both factors from the sender, as one left out is read as 0 and not as 1; msg_scale_set is
// the message for a uniform scale.
class msg_scale_xy_set : public message_to<ent_2d> {
 public:
  msg_scale_xy_set();

  float mSX = 0.0f;
  float mSY = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_rotation_set : public message_to<ent_2d> {
 public:
  msg_rotation_set();

  float mR = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_color_set : public message_to<ent_2d> {
 public:
  msg_color_set();

  int32_t mC = 0;

 private:
  void act(ent_2d& target) override;
};

class msg_x_q : public message_to<ent_2d> {
 public:
  msg_x_q();

  // Separate from the private mReply index in message: declare binds this float, and reply_text
  // reaches it through that binding.
  float mReply = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_y_q : public message_to<ent_2d> {
 public:
  msg_y_q();

  float mReply = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_x_corner_q : public message_to<ent_2d> {
 public:
  msg_x_corner_q();

  float mReply = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_y_corner_q : public message_to<ent_2d> {
 public:
  msg_y_corner_q();

  float mReply = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_dx_q : public message_to<ent_2d> {
 public:
  msg_dx_q();

  // A whole number, unlike the position replies, because act passes its address to get_size.
  int32_t mReply = 0;

 private:
  void act(ent_2d& target) override;
};

class msg_dy_q : public message_to<ent_2d> {
 public:
  msg_dy_q();

  int32_t mReply = 0;

 private:
  void act(ent_2d& target) override;
};

class msg_rotation_q : public message_to<ent_2d> {
 public:
  msg_rotation_q();

  float mReply = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_alpha_q : public message_to<ent_2d> {
 public:
  msg_alpha_q();

  float mReply = 0.0f;

 private:
  void act(ent_2d& target) override;
};

class msg_clickable_set : public message_to<ent_2d> {
 public:
  msg_clickable_set();

  bool mClickable = false;

 private:
  void act(ent_2d& target) override;
};

// Carries the wanted state of both axes and not a toggle, so the sender has to repeat the axis it
// wants kept.
class msg_flip_set : public message_to<ent_2d> {
 public:
  msg_flip_set();

  bool mH = false;
  bool mV = false;

 private:
  void act(ent_2d& target) override;
};
