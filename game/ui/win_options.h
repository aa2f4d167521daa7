#pragma once

// The options window: full screen, mute and the game's pointer (toggle buttons
// "options_fullscreen", "options_mute", "options_custom_cursor" running the Lua globals
// "switch_fullscreen", "switch_mute" and "switch_custom_cursor") and the volume sliders
// "sound_slide", "voice_slide" (hidden with its caption "options_voice_text" without voice-over)
// and "music_slide". Changes take effect at once on the player's options record; the record is
// stored for the player when the window goes.

#include <memory>

#include "ui/win_base_fx.h"
#include "ui/win_combobox.h"
#include "ui/win_slide.h"

class game_sound;
struct profile_options;

// A volume slider's callback: the level of one sound group on the options record and the sound
// manager, and a feedback sound (none for the music) played when the slider is let go.
class volume_slide_callback : public slide_callback {
 public:
  // group: 0 effects, 1 music, 2 voices; feedback: a sound name or null.
  volume_slide_callback(int group, const char* feedback);
  ~volume_slide_callback() override;
  void on_change(float value) override;
  void on_release() override;

  game_sound* feedback() const { return mFeedback.get(); }

 private:
  int mGroup;
  std::unique_ptr<game_sound> mFeedback;
};

class sound_slide_callback : public volume_slide_callback {
 public:
  sound_slide_callback() : volume_slide_callback(0, "sounds/ui/sound_slider_feedback.ogg") {}
};
class voice_slide_callback : public volume_slide_callback {
 public:
  voice_slide_callback() : volume_slide_callback(2, "sounds/ui/voice_slider_feedback.ogg") {}
};
class music_slide_callback : public volume_slide_callback {
 public:
  music_slide_callback() : volume_slide_callback(1, nullptr) {}
};

// The choices of the combo box "options_difficulty": the current player's difficulty of the next
// game ("diff_hard" 0 or 1, read when a game starts).
class difficulty_listbox_cb : public listbox_callback {
 public:
  int32_t count() override { return 2; }
  QM50::str get_label(int32_t index) override;
  // Stores the choice for the current player when it changes.
  void on_select(int32_t index) override;
};

class win_options : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_options(); }
  static QM50::TWindowClassId ClassId() { return &win_options::Create; }
  static win_options* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_options*>(w) : nullptr; }

  win_options();
  // Stores the options for the current player and writes the guide's volume file.
  ~win_options() override;

  const char* GetClassName() const override { return "win_options"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  bool OnAnimate() override;

  // What the Lua globals do. switch_fullscreen asks for the other display mode, switched by
  // apply_queued_display_switch between frames; it is false, changing nothing, when the platform
  // does not allow the other mode.
  bool switch_fullscreen();
  void switch_mute();
  void switch_custom_cursor();

  sound_slide_callback& sound_callback() { return mSound; }
  voice_slide_callback& voice_callback() { return mVoice; }
  music_slide_callback& music_callback() { return mMusic; }

 private:
  sound_slide_callback mSound;
  voice_slide_callback mVoice;
  music_slide_callback mMusic;
  difficulty_listbox_cb mDifficulty;
};

// Switches the display mode the options asked for, if any: called between frames, never while a
// window script runs. On success the full-screen option and "FullScreenMode" follow; either way
// the options' check box shows the mode the display is in.
void apply_queued_display_switch();
bool display_switch_pending();

// The three group volumes from the record's effective levels (effects, voices, music) and the
// master volume (0 while muted).
void apply_mute_volumes(const profile_options& options);
