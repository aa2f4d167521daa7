#pragma once

// A frame animation placed in a scene ("animation"): numbered image files "<file_name>0000.<ext>"
// played at a speed in frames per second, looping, backward, rewinding when stopped; on_complete
// runs when it has just finished. Its frame position and completion are saved, so a loaded game
// goes on from the same frame. The messages "backward_switch", "backward_set", "rewind",
// "speed_set", "play_set" and "load_anim_gfx" reach it.

#include "entities/ent_collection.h"
#include "objects/msg_targets.h"
#include "objects/object.h"

namespace QM50 {
class TLuaFunction;
}

class obj_animation : public object, public msg_animation_target {
 public:
  obj_animation();
  ~obj_animation() override;

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void print() override;
  void print_at(float x, float y) override;
  void print_extra() override;
  void set_active(bool active) override;
  void set_alpha(float a) override;
  void set_scale(float s) override;
  void set_scale_xy(float sx, float sy) override;
  void set_rotation(float r) override;
  void set_color(int32_t rgb) override;

  ent_animation& animation() { return mAnim; }
  bool is_complete() const { return mAnim.mAnimation.mStopped; }

  // The message side.
  void msg_set_speed(float speed) override;
  void msg_set_play(bool play) override { mAnim.mAnimation.set_playing(play); }
  void msg_set_backward(bool backward) override { mAnim.mAnimation.mBackward = backward; }
  bool msg_get_backward() override { return mAnim.mAnimation.mBackward; }
  void msg_rewind() override { mAnim.mAnimation.rewind(); }
  void msg_load_gfx(const QM50::str& file, const QM50::str& ext) override;

 protected:
  // Loads the frames and takes the first one's size as the object's.
  void load(const QM50::str& base, const QM50::str& ext);

  ent_animation mAnim;
  QM50::str mFileName;
  QM50::str mFileExt;
  float mSpeed = 25.0f;
  QM50::TLuaFunction* mOnComplete = nullptr;
};

class obj_animation_2d : public obj_animation {
 public:
  // The factory function of kind "animation".
  static object* create() { return new obj_animation_2d(); }
};
