#pragma once

// A story: a break object that shows a text typing itself out over the darkened scene, with
// its voice and sound. obj_story_2d (the scene kind "story") adds a photo and a looping
// highlight around the object. A click first completes the text; once the minimum reading
// time has passed the next click closes the story and runs on_story_read. Layout comes from
// the game script's table obj_story_settings.

#include <cstdint>
#include <memory>

#include "effects/ent_texture_tirel.h"
#include "effects/keyframe_animation.h"
#include "entities/ent_text.h"
#include "objects/obj_break.h"

namespace QM50 {
class TLuaFunction;
}
class game_sound;

class obj_story : public obj_break {
 public:
  obj_story();
  ~obj_story() override;

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void post_print() override;
  void break_start() override;
  bool break_click(float x, float y) override;
  void break_abandon() override;
  // Shows the darkener at (x, y) and places the text on the other half of the screen.
  virtual void show_at(float x, float y);

  ent_text_teletype& text() { return mText; }
  float countdown() const { return mCountdown; }
  float text_x() const { return mTextX; }
  float text_y() const { return mTextY; }
  game_sound* voice() const { return mVoice.get(); }
  const QM50::str& story() const { return mStory; }

 protected:
  QM50::str mStory;
  float mCountdown = 0.0f;
  float mTimeToClick = 0.0f;
  object_sound mStorySound;
  std::unique_ptr<game_sound> mVoice;
  int32_t mDarkenerKind = 0;
  float mTextX = 0.0f, mTextY = 0.0f;
  int32_t mTextDx = 0, mTextDy = 0, mTextHeight = 0, mTextWidth = 0;
  ent_text_teletype mText;
  QM50::TLuaFunction* mOnStoryRead = nullptr;
};

class obj_story_2d : public obj_story {
 public:
  // The factory function of kind "story".
  static object* create() { return new obj_story_2d(); }

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void post_print() override;
  void break_start() override;
  void show_at(float x, float y) override;

  ent_texture_tirel& photo() { return mPhoto; }
  keyframe_animation& highlight_animation() { return mHighlightAnim; }
  float photo_x() const { return mPhotoX; }
  float photo_y() const { return mPhotoY; }

 private:
  ent_texture_tirel mPhoto;
  float mPhotoScale = 1.0f;
  QM50::str mPhotoFile;
  keyframe_animation mHighlightAnim;
  float mHighlightX = 0.0f, mHighlightY = 0.0f;
  bool mHighlight = true;
  bool mAlternative = false;
  float mPhotoX = 0.0f, mPhotoY = 0.0f;
  int32_t mPhotoDx = 0, mPhotoDy = 0;
};
