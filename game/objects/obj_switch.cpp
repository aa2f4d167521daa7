/*
 * Keeps the state index of a switch and shows it as an angle or as a sprite. A click passes the
 * next index to the virtual set_state. With divisions this starts a turn that update carries on
 * frame by frame, running on_state_change at its end; without them the callback runs at once and
 * the 2-D kind then selects the sprite. mRotating blocks clicks during a turn.
 */
#include "objects/obj_switch.h"

#include <cmath>

#include "base/checked_number.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "objects/object_board.h"
#include "objects/sprite_manager.h"
#include "properties/var_bind_callback.h"

using QM50::DebugLog;
using QM50::str;

obj_switch::obj_switch() {
  mKind = kKindSwitch;
  mClassName = "obj_switch";
}

obj_switch::~obj_switch() { delete mOnStateChange; }

void obj_switch::bind_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mStateIdx, VT_INT, "Current state index of the switch. Zero based.", "0"), "state_idx");
  bind_owned_callback(cb, mOnStateChange, "Function executed when the switch changes its state.", "on_state_change");
  cb.bind(var_bind_info(&mRotTime, VT_FLOAT, "How long takes the state change.", "0.5"), "rot_time");
  cb.bind(var_bind_info(&mRotDivisions, VT_INT,
                        "Number of divisions of a whole angle (2 pi) the object has. If it's zero the sprite system "
                        "will be used. If this value is different from zero it will rotate that number of times "
                        "before completing a full rotation (2 pi).",
                        "0"),
          "rot_divisions");
  obj_text::bind_vars(cb);
}

void obj_switch::init() {
  obj_text::init();
  if (mRotDivisions < 0) {
    DebugLog(str::Printf("obj_switch %s: %d rotation divisions; 0 is used", mName.c_str(), int(mRotDivisions)));
    mRotDivisions = 0;
  }
  if (mRotDivisions != 0) {
    mStates = mRotDivisions;
    // Four divisions give a step of a quarter turn, so state 3 stands at three quarters of a full
    // turn.
    mStep = kTwoPi / float(mRotDivisions);
    set_rotation(float(mStateIdx) * mStep);
    mMotion.set_duration(mRotTime);
    mMotion.mAccelerate = false;
  } else {
    mStep = 0.0f;
    sprite_manager* m = get_sprite_manager();
    mStates = m ? m->count() : 0;
  }
  // The index may come from a saved game: one past the states is refused.
  if (mStateIdx != 0) mStateIdx = checked_int(mStateIdx, 0, mStates > 0 ? mStates - 1 : 0, "obj_switch: state_idx");
  if (mRotDivisions != 0) set_rotation(float(mStateIdx) * mStep);
  mRotating = false;
}

float obj_switch::angle_of(int32_t i) const {
  // Script angles may cover only some states: with two angles set, state 3 still uses 3 times the
  // step.
  if (!mAngles.empty() && i >= 0 && size_t(i) < mAngles.size()) return mAngles[size_t(i)];
  return float(i) * mStep;
}

void obj_switch::update() {
  obj_text::update();
  if (!mRotating) return;
  mMotion.advance();
  set_rotation(mMotion.mPointX);
  if (mMotion.is_completed()) {
    // Cleared before the callback, so a script that sets a new state from on_state_change starts a
    // turn that is not cancelled here.
    mRotating = false;
    run_function(mOnStateChange);
  }
}

void obj_switch::click(float dx, float dy) {
  // No states: there is no next one.
  if (mRotating || mStates <= 0) return;
  set_state((mStateIdx + 1) % mStates);
  obj_text::click(dx, dy);
  if (mBoard) {
    mBoard->count_useful_click();
  } else {
    object_board().count_useful_click();
  }
}

void obj_switch::set_state(int32_t index) {
  const int32_t old = mStateIdx;
  mStateIdx = index;
  if (mRotDivisions == 0) {
    run_function(mOnStateChange);
    return;
  }
  mRotating = true;
  float a0 = angle_of(old), a1 = angle_of(index);
  // Takes the shorter way round. From state 3 to 0 of four, the angles 4.71 and 0 lie more than pi
  // apart, so the start becomes -1.57 and the switch goes on a quarter turn instead of three back.
  if (std::fabs(a1 - a0) > kPi) {
    if (a1 > a0)
      a1 -= kTwoPi;
    else
      a0 -= kTwoPi;
  }
  mMotion.set_org(a0, 0.0f);
  mMotion.set_dest(a1, 0.0f);
  mMotion.restart();
}

void obj_switch::spin_arrive() {
  // mRotating stays set, so on_state_change still runs, from the next update.
  mMotion.finish();
  set_rotation(mMotion.mPointX);
}

void obj_switch::append_angles(const std::vector<float>& angles) {
  // Repeated calls extend the list, so an angle's state is its position over all calls. An angle
  // of 7 is stored as about 0.717; -1 stays -1.
  for (float a : angles) mAngles.push_back(std::fmod(a, kTwoPi));
  set_rotation(angle_of(mStateIdx));
}

void obj_switch_2d::init() {
  obj_switch::init();
  if (sprite_manager* m = get_sprite_manager()) {
    const int index = mRotDivisions == 0 ? mStateIdx : 0;
    if (index >= 0 && index < m->count()) m->select(index, true);
  }
}

void obj_switch_2d::set_state(int32_t index) {
  // on_state_change runs inside this call, before the new sprite is selected.
  obj_switch::set_state(index);
  if (mRotDivisions != 0) return;
  if (sprite_manager* m = get_sprite_manager(); m && index >= 0 && index < m->count()) m->select(index, false);
}
