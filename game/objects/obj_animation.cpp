/*
 * Puts an ent_animation inside a scene object. Properties bind straight into the inner animation's
 * state, init loads the frames and checks that state, and print draws and notices completion.
 * Position, size, colour and the other look settings are passed to the inner animation as well,
 * because it does the drawing.
 */
#include "objects/obj_animation.h"

#include <cmath>

#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "properties/var_bind_callback.h"

using QM50::str;

obj_animation::obj_animation() {
  mKind = kKindAnimationObj;
  mClassName = "obj_animation";
  mAnim.mAnimation.mLooping = true;
}

obj_animation::~obj_animation() { delete mOnComplete; }

void obj_animation::bind_vars(var_bind_callback& cb) {
  generic_animation& g = mAnim.mAnimation;
  cb.bind(content_file_info(&mFileExt, "Image files extension.", false), "file_ext");
  cb.bind(content_file_info(&mFileName, "Name of the image files. Without extension. Ex. water_fall", false),
          "file_name");
  cb.bind(var_bind_info(&g.mRewindOnStop, VT_BOOL, "Resets animation when it ends.", "false"), "autorewind");
  cb.bind(var_bind_info(&g.mBackward, VT_BOOL, "Plays backward.", "false"), "backward");
  cb.bind(var_bind_info(&g.mLooping, VT_BOOL, "Restarts animation when it is finished.", "true"), "loop");
  cb.bind(var_bind_info(&mSpeed, VT_FLOAT, "Frames per second.", "25"), "speed");
  bind_owned_callback(cb, mOnComplete, "Function executed when the animation is complete.", "on_complete");
  cb.bind(var_bind_info(&g.mPosition, VT_FLOAT, "Current frame.", "0"), "current_frame");
  cb.bind(var_bind_info(&g.mStopped, VT_BOOL, "Complete status.", "false"), "complete_status");
  object::bind_vars(cb);
  bind_center_vars(cb);
}

// The old frames go first, so an empty base leaves a frame count of 0. Without a first frame the
// size becomes 0 by 0.
void obj_animation::load(const str& base, const str& ext) {
  mAnim.clear_frames();
  if (base.NotEmpty()) mAnim.load_frames(base, ext);
  mAnim.mAnimation.mFrameCount = mAnim.get_num_frames();
  int32_t w = 0, h = 0;
  if (ent_2d* first = mAnim.get_frame(1)) first->get_size(&w, &h);
  set_size(w, h);
  mAnim.set_size(w, h);
}

void obj_animation::init() {
  object::init();
  load(mFileName, mFileExt);
  generic_animation& g = mAnim.mAnimation;
  // The negated test also catches NaN, which fails both comparisons; -1, 1200 and NaN all become
  // 25.
  if (!(mSpeed >= 0.0f && mSpeed <= 1000.0f)) {
    QM50::DebugLog(str::Format("obj_animation %s: speed %g; 25 is used", mName, double(mSpeed)));
    mSpeed = 25.0f;
  }
  g.set_speed(mSpeed);
  // A saved frame past the frames (or no number) starts from the beginning.
  if (!(g.mPosition >= 0.0f && g.mPosition < float(g.mFrameCount))) g.mPosition = 0.0f;
  // An animation saved as complete stays stopped at its frame instead of starting over when
  // loaded.
  if (g.mStopped) {
    g.mPlaying = false;
    return;
  }
  // Rewinding stops the animation, so the play flag is set after it. A saved position of 7 among
  // 20 frames skips the rewind and goes on from 7.
  if (g.mPosition == 0.0f) g.rewind();
  g.set_playing(mActive);
  mAnim.set_pos(mX, mY);
}

void obj_animation::print() {
  object::print();
  if (!mVisible) {
    mAnim.mAnimation.set_playing(false);
    return;
  }
  // Drawing can stop the animation, so the flag is compared before and after. Only the change runs
  // on_complete; one that was already complete does not run it again.
  const bool complete_before = mAnim.mAnimation.mStopped;
  mAnim.print_at(mX, mY);
  if (!complete_before && mAnim.mAnimation.mStopped && !mAnim.mAnimation.mPlaying) run_function(mOnComplete);
}

void obj_animation::print_at(float x, float y) {
  object::print_at(x, y);
  if (mVisible)
    mAnim.print_at(x, y);
  else
    mAnim.mAnimation.set_playing(false);
}

void obj_animation::print_extra() { mAnim.print_at(mX, mY); }

void obj_animation::set_active(bool active) {
  // Must come before object::set_active, while mActive still holds the old value. Setting an
  // already active object active does not resume a paused animation.
  if (active != mActive && active) mAnim.mAnimation.set_playing(true);
  object::set_active(active);
}

void obj_animation::set_alpha(float a) {
  object::set_alpha(a);
  mAnim.set_alpha(a);
}

void obj_animation::set_scale(float s) {
  object::set_scale(s);
  mAnim.set_scale(s);
}

void obj_animation::set_scale_xy(float sx, float sy) {
  object::set_scale_xy(sx, sy);
  mAnim.set_scale_xy(sx, sy);
}

void obj_animation::set_rotation(float r) {
  object::set_rotation(r);
  mAnim.set_rotation(r);
}

void obj_animation::set_color(int32_t rgb) {
  object::set_color(rgb);
  mAnim.set_color(rgb);
}

void obj_animation::msg_set_speed(float speed) {
  // Unlike init, a bad speed is ignored here and the current one kept.
  if (!(speed >= 0.0f && speed <= 1000.0f)) return;
  mSpeed = speed;
  mAnim.mAnimation.set_speed(speed);
}

void obj_animation::msg_load_gfx(const str& file, const str& ext) {
  mFileName = file;
  mFileExt = ext;
  const str scene_name = mRealm ? mRealm->get_name() : str();
  // For file "fall" in scene "deck" this tries "scenes/deck/fall", then "scenes/common/fall" if no
  // frame was loaded.
  load("scenes/" + scene_name + "/" + file, ext);
  if (mAnim.get_num_frames() == 0) load("scenes/common/" + file, ext);
  mAnim.mAnimation.rewind();
}
