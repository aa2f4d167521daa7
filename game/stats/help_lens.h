#pragma once

// The help lens of the stats panel: a gauge that fills over time (a collection whose frames show
// the level), with a clock's pie sweeping over it while it fills. Full, its button shows with a
// burst of particles; a click on the button points at something useful in the scene (a hint) and
// costs part of the gauge, a click on the lens while it fills says that it is filling. Its tuning
// comes from the "help" table of "stats_conf", its entities from the stats layout; the panel
// draws it within its own frame.

#include <cstdint>

#include "base/random_timer.h"
#include "effects/keyframe_animation.h"
#include "entities/ent_2d.h"
#include "entities/ent_part.h"
#include "entities/ent_texture.h"
#include "base/game_sound.h"

namespace QM50 {
class TLuaTable;
}

class ent_clock;
class ent_collection;
class ent_handler;
class help_lens;
class object;
class stat_tirel5;

// A click on one of the lens's entities, handed to the lens's function for it: use on the
// button, refill_clicked on the lens under it.
class help_lens_click : public ent_2d_generic_on_click {
 public:
  help_lens_click(help_lens* lens, void (help_lens::*act)()) : mLens(lens), mAct(act) {}
  void on_click(float dx, float dy) override;

 private:
  help_lens* mLens;
  void (help_lens::*mAct)();
};

class help_lens {
 public:
  // The face the clock's pie shows over the lens while it fills again.
  static constexpr const char* kClockFace = "misc/stats/help_clock.png";
  static constexpr const char* kFindScript = "misc/stats/fx_find.lua";
  static constexpr const char* kButtonParticles = "misc/particles/help_button.lua";

  explicit help_lens(stat_tirel5* panel);
  help_lens(const help_lens&) = delete;
  help_lens& operator=(const help_lens&) = delete;

  // The "help" table of "stats_conf": the time to fill ("time_hard" in hard mode), the part a
  // use costs, the pointing time, the completion's particle time and sound. Without one the
  // gauge fills in one second.
  void configure(const QM50::TLuaTable* help, bool hard);
  // The developer switch "hyperactive": the gauge fills in one second.
  void fill_in_one_second() { mRate = 1.0f; }
  // Its entities of the panel's layout (each may be missing): the lens, the clock over it, the
  // button and the completion's particles, with the pointing effect's table (the script
  // kFindScript makes it); the button and the lens go to the handler's layer. Then the
  // button's particles are loaded, and the gauge starts empty.
  void attach(ent_collection* fill, ent_clock* clock, ent_2d* button, ent_part* complete_parts,
              const QM50::TLuaTable* find_effect, ent_handler* handler, int layer);
  // The button and the lens into the handler's layer, the button first: it lies over the lens,
  // and within a layer the first added is asked first.
  void add_to(ent_handler* handler, int layer);

  // The gauge at level (clamped to 1; full makes the button clickable, with its particles and
  // sound).
  void set_fill(float level);
  // The button's click: a hint when the gauge holds a use and the scene has something useful.
  void use();
  void refill_clicked();
  // Points at the first useful object of the current scene (a jewel, a note, an item to take)
  // and counts the hint; false when there is none.
  bool find_hint();
  void point_at(object* target);
  // A new scene: the pointing effect of the last one ends.
  void stop_pointing() { mFindRemaining = 0.0f; }

  // Once per frame within the panel's draw: the gauge fills by the frame's time, then the lens,
  // the clock or the button, the pointing effect and the button's particles are drawn.
  void draw(float dt);
  // Once per frame at the end of the panel's draw: the particles of a lens just filled.
  void draw_completion();

  float level() const { return mLevel; }
  bool ready() const { return mReady; }
  float rate() const { return mRate; }
  bool find_effect_running() const { return mFindRemaining > 0.0f; }
  float find_x() const { return mFind.mOffsetX; }
  float find_y() const { return mFind.mOffsetY; }

 private:
  stat_tirel5* mPanel;
  ent_collection* mFill = nullptr;
  // Optional: a clock over the lens whose pie grows as the lens fills.
  ent_clock* mClock = nullptr;
  ent_texture mClockFace;
  ent_2d* mButton = nullptr;
  ent_part* mCompleteParts = nullptr;
  help_lens_click mButtonCb{this, &help_lens::use};
  help_lens_click mRefillCb{this, &help_lens::refill_clicked};
  float mLevel = 0.0f;
  float mRate = 0.0f;
  bool mReady = false;
  float mUseVal = 0.0f;
  float mPointingTime = 0.0f;
  float mFindRemaining = 0.0f;
  keyframe_animation mFind;
  ent_part mButtonParticles;
  random_timer mButtonBurst;
  random_timer mCompletion;
  game_sound mCompleteSnd;
};
