#pragma once

// A note the player reads: a break object that, clicked, flies (in a spiral or straight) from
// its place to a reading position while it grows and fades in over the darkened scene, with its
// text; its voice-over plays when it has arrived. A click closes it: it flies back and shrinks,
// and, when it is to be annotated, it flies on to the diary, is entered there as read and leaves
// the scene. on_note_read runs once the note has closed. Its look comes from the Lua table
// "obj_note_settings" (zoom_time, shadow_alpha, getting_image).

#include <cstdint>
#include <memory>

#include "core/base/str.h"
#include "effects/fx_pos.h"
#include "entities/ent_text.h"
#include "entities/ent_texture.h"
#include "entities/resizable.h"
#include "objects/obj_break.h"

class game_sound;

class obj_note : public obj_break {
 public:
  static constexpr int32_t kKindNote = 30;

  obj_note();
  ~obj_note() override;

  // The factory function of kind "note".
  static object* create() { return new obj_note(); }

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void update() override;
  // Queued with the break manager unless it is open or on its way to the diary.
  void click(float dx, float dy) override;
  void post_print() override;
  void print_at(float x, float y) override;
  void on_collected() override;
  void break_start() override;
  bool break_click(float x, float y) override;
  // The note closes at once, without its flight to the diary or on_note_read.
  void break_abandon() override;

  bool animating() const { return mAnimating; }
  bool closing() const { return mClosing; }
  bool flying_to_diary() const { return mFlyingToDiary; }
  float zoom() const { return mZoom.mPointX; }
  bool resizable() const { return mResizable; }
  const ent_texture& background() const { return mStatic; }
  const ent_text& text() const { return mText; }
  const ::resizable& frame() const { return mFrame; }
  game_sound* voice() const { return mVoice.get(); }
  float zoom_time() const { return mZoomTime; }
  float shadow_alpha() const { return mShadowAlpha; }
  // Where the note stands while it is open or moving: the active move's point.
  void move_position(float* x, float* y) const;

 private:
  void read_settings();
  void darken(bool on);

  float mXNote = 512.0f, mYNote = 346.0f;
  int32_t mDxNote = 100, mDyNote = 100;
  QM50::str mImageFile = "MUST_BE_FILLED";
  float mImageScale = 1.0f;
  ent_texture mStatic;
  resizable_image_c mFrame;
  bool mResizable = false;
  ent_texture mGetting;
  float mXText = 0.0f, mYText = 0.0f;
  int32_t mDxText = 100, mDyText = 100;
  QM50::str mFont = "fonts/cantonia.mvec";
  ent_text mText;
  int32_t mFontSize = 15;
  int32_t mTextColor = 0xFFFFFF;
  bool mAnnotate = true;
  bool mFlyingToDiary = false;
  QM50::str mNoteText;
  // x is the zoom factor.
  fx_pos_acc mZoom;
  fx_pos_acc mStraight;
  fx_pos_spiral mSpiral;
  float mZoomTime = 0.5f;
  bool mAnimating = false;
  bool mClosing = false;
  bool mSpiralMove = true;
  std::unique_ptr<game_sound> mVoice;
  object_sound mOpenCloseSound;
  float mShadowAlpha = 0.5f;
  QM50::TLuaFunction* mOnNoteRead = nullptr;
};
