#pragma once

// The helping shine: at random pauses a short shine animation plays on one randomly chosen
// active object of the current scene (objects with "no_shine" are never chosen). The
// animation and the per-scene pauses come from "misc/highlight/highlight_conf.lua": the
// globals "highlight_anim_dir", "highlight_anim_name", "highlight_anim_ext" and
// "highlight_anim_speed", and the table "highlight" with a table per scene name
// ("initial_time", "min_time", "max_time" and, at hard difficulty, "hard_factor").
//
// The candidates are kept by scene name and place in the scene's object list and are looked up
// again at each pick, so a scene the board deletes leaves nothing behind.

#include <cstdint>
#include <vector>

#include "board/game_manager.h"
#include "core/base/str.h"
#include "entities/ent_collection.h"

class highlight_manager : public game_manager {
 public:
  static constexpr const char* kConfigFile = "misc/highlight/highlight_conf.lua";

  highlight_manager();
  ~highlight_manager() override;

  // Runs the configuration file, attaches, loads the animation; hard mode follows the game's
  // difficulty.
  void attach(board* b) override;
  void update() override;
  void print() override;
  void scene_changed(scene* s) override { scene_entered(s); }

  // Collects the candidates of the scene (null: none) and loads its timing.
  void scene_entered(scene* s);
  void set_hard_mode(bool on) { mHardMode = on; }
  // Reads the timing of the named scene.
  void load_config(const QM50::str& scene_name);
  // Chooses the next object to shine on and the pause until the next pick.
  void pick_target();

  float timer() const { return mTimer; }
  int32_t min_time() const { return mMinTime; }
  int32_t max_time() const { return mMaxTime; }
  bool hard_mode() const { return mHardMode; }
  float shine_x() const { return mShineX; }
  float shine_y() const { return mShineY; }
  // The candidates: places in the current scene's object list.
  const std::vector<size_t>& targets() const { return mTargets; }
  const QM50::str& scene_name() const { return mSceneName; }
  bool has_scene() const { return mHasScene; }
  ent_animation& shine() { return mShine; }
  // Whether print draws the shine now.
  bool shining() const;

 private:
  ent_animation mShine;
  bool mHasScene = false;
  QM50::str mSceneName;
  float mShineX = -10.0f, mShineY = -10.0f;
  int32_t mMinTime = 10;
  int32_t mMaxTime = 20;
  float mTimer = 60.0f;
  bool mHardMode = false;
  std::vector<size_t> mTargets;
};

// Registers the highlight manager's maker with the board (at program start).
void register_highlight_manager();
