#pragma once

// The diary button over the game screen: an animated picture that plays forward while the
// pointer is over it and back when it leaves (with a hover sound), that opens the journal
// ("windows/diary/journal.lua" in a modal layer of its own) when clicked, and that plays an
// arrival effect (particles, a sound and the hover animation, for a rise time and a fall time)
// when something new reaches the diary. The button reacts only while the board allows clicks.
//
// The manager is one of the game board's managers; it reads the Lua table `diary_button` when
// attached and registers itself with the game board as its diary target, so the board's Lua
// functions `diary_effect` and `enable_chapter` and the collected notes reach it
// (t5_board::notify_diary), and the notes' flights find the button (t5_board::diary_button_pos,
// the table's "x" and "y").

#include <vector>

#include "base/random_timer.h"
#include "board/diary_target.h"
#include "board/game_manager.h"
#include "core/base/vec.h"
#include "entities/ent_collection.h"
#include "entities/ent_part.h"
#include "base/game_sound.h"

class diary_manager;

// The button's invisible click area: a polygon in screen coordinates (offset by the entity's
// position, which stays at the origin).
class diary_button : public ent_2d {
 public:
  explicit diary_button(diary_manager* owner);
  // Even-odd crossing test; a point on the lower end of an edge's vertical range counts, one on
  // its upper end does not. An empty polygon is never hit.
  bool hit_test(float px, float py) override;
  void on_hover() override;
  void on_hover_end() override;
  void click(float dx, float dy) override;

  std::vector<QM50::TVec2> mPolygon;

 private:
  diary_manager* mOwner;
};

class diary_manager : public game_manager, public diary_target {
 public:
  static constexpr const char* kJournalScript = "windows/diary/journal.lua";

  diary_manager();
  // Leaves the board's diary target and its entity layer.
  ~diary_manager() override;

  // The base attach, then the configuration from the table `diary_button`.
  void attach(board* b) override;
  void update() override;
  void print() override;

  // diary_target
  void start_getting_effect() override;
  void button_position(float* x, float* y) const override;

  // The button's click: counts the visit, plays the click sound and runs the journal's script
  // in a new modal layer.
  void open_journal();
  void set_hover(bool on);

  void set_active(bool on) { mActive = on; }
  bool is_active() const { return mActive; }
  bool hover() const { return mHover; }
  bool effect_active() const { return mEffectActive; }
  // True from the start of the effect until its rise time has run out.
  bool effect_rising() const { return mRising; }
  ent_animation& animation() { return mAnimation; }
  ent_part& particles() { return mParticles; }
  diary_button& button() { return mButton; }
  game_sound& hover_sound() { return mHoverSound; }
  game_sound& click_sound() { return mClickSound; }
  game_sound& effect_sound() { return mEffectSound; }
  // Plays of the hover sound so far (a sound file may be missing; the count is kept anyway).
  int hover_plays() const { return mHoverPlays; }

 private:
  void configure();
  static void play(game_sound& s);

  bool mActive = true;
  ent_animation mAnimation;
  game_sound mHoverSound;
  game_sound mClickSound;
  diary_button mButton{this};
  bool mHover = false;
  bool mPreviousHover = false;
  ent_part mParticles;
  game_sound mEffectSound;
  random_timer mRise;
  random_timer mFall;
  bool mEffectActive = false;
  bool mRising = false;
  bool mFalling = false;
  float mX = 0.0f, mY = 0.0f;
  int mHoverPlays = 0;
  int mLayer = -1;
  class ent_handler* mHandler = nullptr;
};

// Registers the diary's manager with the game board's managers (once, at program start).
void register_diary_manager();
