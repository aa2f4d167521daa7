#pragma once

// A switch: a text object whose state index a click advances cyclically. With rotation
// divisions it turns (the shorter way) to equally spaced angles, or to angles a script set;
// without, it shows the sprite of the same index (the 2-D kind cross-fades to it). Scripts hear
// of changes through on_state_change. A switch with no states (no divisions and no sprites)
// ignores clicks.

#include <cstdint>
#include <vector>

#include "effects/fx_pos.h"
#include "objects/msg_targets.h"
#include "objects/obj_text.h"

namespace QM50 {
class TLuaFunction;
}

class obj_switch : public obj_text, public msg_switch_target {
 public:
  static constexpr float kTwoPi = 6.2831855f;
  static constexpr float kPi = 3.1415927f;

  obj_switch();
  ~obj_switch() override;

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  // While turning, shows the angle; at the end of a turn runs on_state_change.
  void update() override;
  // Ignored while turning; otherwise the next state, then the text object's click, and one more
  // useful click.
  void click(float dx, float dy) override;
  virtual void set_state(int32_t index);

  // The angle of state i: the script's angle when it set one, else i times the step.
  float angle_of(int32_t i) const;
  // Appends angles folded into [0, 2 pi) (remainder with the sign of the angle) and shows the
  // angle of the current state.
  void append_angles(const std::vector<float>& angles);
  // The turn jumps to its end; the next update ends it.
  void spin_arrive();

  int32_t get_state() const { return mStateIdx; }
  int32_t state_count() const { return mStates; }
  int32_t get_rot_divisions() const { return mRotDivisions; }
  bool is_rotating() const { return mRotating; }
  float get_step() const { return mStep; }
  const std::vector<float>& get_angles() const { return mAngles; }
  const fx_pos_acc& motion() const { return mMotion; }

  // The message side.
  int32_t msg_get_state() override { return mStateIdx; }
  void msg_set_state(int32_t state) override { set_state(state); }
  void msg_spin_arrive() override { spin_arrive(); }
  int32_t msg_rot_divisions() override { return mRotDivisions; }
  void msg_append_angles(const std::vector<float>& angles) override { append_angles(angles); }

 protected:
  QM50::TLuaFunction* mOnStateChange = nullptr;
  int32_t mStates = 0;
  float mStep = 0.0f;
  // Turns without a target: x of the origin and destination are the start and end angles.
  fx_pos_acc mMotion;
  bool mRotating = false;
  float mRotTime = 0.5f;
  std::vector<float> mAngles;
  int32_t mRotDivisions = 0;
  int32_t mStateIdx = 0;
};

class obj_switch_2d : public obj_switch {
 public:
  // The factory function of kind "switch".
  static object* create() { return new obj_switch_2d(); }

  // Shows sprite state_idx (sprite 0 for a turning switch) at once.
  void init() override;
  // Without divisions, cross-fades to the sprite of the new state.
  void set_state(int32_t index) override;
};
