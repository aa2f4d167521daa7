#pragma once

// The skip button of puzzle scenes. A scene's script arms it with the name of a Lua function and
// a charge time: a small panel slides out from under its cover and the button charges visibly;
// once charged, a click runs the function (the scene's own way of solving itself) and counts a
// skip in the player's profile. The charge left is remembered per scene for the board's
// lifetime, so a puzzle left half charged is found half charged again. No skips in hard mode.
// Its tuning comes from the Lua table "skip_conf"; its logic runs in the board's update, its
// drawing in the draw of the on-screen displays.

#include <map>
#include <memory>

#include "board/game_manager.h"
#include "entities/button.h"
#include "entities/ent_part.h"
#include "entities/ent_text.h"
#include "entities/ent_texture.h"
#include "persist/pers_table_mod.h"
#include "base/game_sound.h"
#include "stats/stat_mover.h"

namespace QM50 {
class TLuaFunction;
}
class ent_handler;
class skip_button_manager;

// The charge of one scene: its charge time and the charge time left, in seconds.
struct skip_record {
  float charge_time = 0.0f;
  float remaining = 0.0f;
};

// The charge of the armed skip: a countdown of a duration that may start part way through.
class skip_charge_timer {
 public:
  void set(float base) { mBase = base; }
  // A full run of the base.
  void restart() {
    mDuration = mBase;
    mRemaining = mBase;
  }
  // The run goes on with this much left.
  void set_remaining(float left) { mRemaining = left; }
  void reset() { mRemaining = 0.0f; }
  // Counts the game frame time down; true on the update that ends the run.
  bool update(float dt);
  bool is_running() const { return mRemaining > 0.0f; }
  float fraction_left() const { return mDuration > 0.0f ? mRemaining / mDuration : 0.0f; }
  float remaining() const { return mRemaining; }

 private:
  float mBase = 0.0f;
  float mDuration = 0.0f;
  float mRemaining = 0.0f;
};

// The invisible area over the button while it charges: a click says so.
class skip_button_charging : public ent_2d {
 public:
  skip_button_charging();
  void set_board(board_services* b) { mBoard = b; }
  void click(float dx, float dy) override;

 private:
  board_services* mBoard = nullptr;
  game_sound mSound;
};

class skip_button_callback : public ent_2d_generic_on_click {
 public:
  explicit skip_button_callback(skip_button_manager* manager) : mManager(manager) {}
  void on_click(float dx, float dy) override;

 private:
  skip_button_manager* mManager;
};

// The skip button: the game button's normal, hover and pressed images (base + "_normal", "_hi",
// "_press") with their sounds and its label; a charged skip shows its own face (base + "_ready")
// in a pulsing glow (base + "_glow"), so that charging and charged never look alike.
class skip_button_face : public button {
 public:
  // The button's images and the charged face and glow, from the base name and extension.
  void load_faces(const QM50::str& base, const QM50::str& ext);
  // Charged: the ready face and the glow; the glow pulses with the frame time.
  void set_charged(bool charged);
  void advance_glow(float dt);
  bool is_charged() const { return mCharged; }
  float glow_alpha() const { return mCharged ? mGlowValue : 0.0f; }
  void print_at(float px, float py) override;
  // The glow around a charged button, drawn over the panel's plate.
  void print_glow();

 private:
  ent_texture mReady, mGlow;
  bool mCharged = false;
  float mGlowValue = 0.0f;
  bool mGlowRising = true;
};

// Saved table "skip": skip_on, f, t.
class skip_pers_mod : public pers_table_mod {
 public:
  explicit skip_pers_mod(skip_button_manager* manager) : pers_table_mod("skip"), mManager(manager) {}
  void read(QM50::TLuaTable* table) override;
  void write(QM50::TLuaTable* table) override;

 private:
  skip_button_manager* mManager;
};

class skip_button_manager : public game_manager {
 public:
  static constexpr const char* kParticles = "misc/particles/skip_magic.lua";
  static constexpr const char* kArmSound = "sounds/general/button_skip_set.ogg";
  static constexpr const char* kChargingSound = "sounds/general/button_skip_charging.ogg";

  // Registers "skip_set_w_table" and "skip_unset".
  skip_button_manager();
  // Sets the two Lua functions to nil (only those still its own) and leaves its layer.
  ~skip_button_manager() override;

  // The base attach, then the configuration from skip_conf.
  void attach(board* b) override;
  void update() override;
  void print() override;
  // A scene change, while the scene left is still current: the charge left goes into its record.
  void leaving_scene(const QM50::str&) override { reset(); }

  // Arms the skip with the global function named f and the charge time t (0 or less: the
  // default). Arming again while armed in the same scene keeps the charge that runs.
  void set_skip(const QM50::str& f, float t);
  void reset();
  void skip_pressed();

  bool configured() const { return mConfigured; }
  bool armed() const { return mArmed; }
  bool charging() const { return mChargeTimer.is_running(); }
  bool charged() const { return mButton.is_clickable(); }
  float charge_time() const { return mChargeTime; }
  float charge_left() const { return mChargeTimer.remaining(); }
  const QM50::str& callback_name() const { return mCallbackName; }
  bool has_callback() const { return mCallback != nullptr; }
  const std::map<QM50::str, skip_record>& records() const { return mRecords; }
  float default_charge_time() const { return mDefaultChargeTime; }
  skip_button_face& button() { return mButton; }
  skip_button_charging& charging_area() { return mChargingArea; }
  ent_texture& background() { return mBackground; }
  ent_texture& highlight() { return mHighlight; }
  ent_part& particles() { return mParticles; }
  skip_pers_mod& save_module() { return mPersMod; }

 private:
  void configure();
  void release_callback();
  // Charged: the button takes clicks and shows its charged face; else the charging area does.
  void set_charged(bool charged);
  QM50::str current_scene() const;

  bool mConfigured = false;
  skip_button_face mButton;
  skip_button_callback mButtonCb{this};
  skip_button_charging mChargingArea;
  ent_texture mBackground, mHighlight, mCover;
  ent_part mParticles;
  stat_mover mOut, mBack;
  float mRestX = 0.0f, mRestY = 0.0f;
  float mButtonDx = 0.0f, mButtonDy = 0.0f;
  float mHighlightDx = 0.0f, mHighlightDy = 0.0f;
  skip_charge_timer mChargeTimer;
  float mDefaultChargeTime = 0.0f;
  QM50::str mCallbackName;
  std::unique_ptr<QM50::TLuaFunction> mCallback;
  // Counts the callbacks stored: a skip function that arms the next skip is told by it.
  uint64_t mCallbackGeneration = 0;
  float mChargeTime = 0.0f;
  bool mArmed = false;
  std::map<QM50::str, skip_record> mRecords;
  game_sound mArmSound;
  ent_handler* mHandler = nullptr;
  int mLayer = -1;
  skip_pers_mod mPersMod{this};
};
