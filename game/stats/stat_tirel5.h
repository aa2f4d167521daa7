#pragma once

// The game's stats manager on the board: the model of stat_manager with everything the player
// sees and hears of it. A panel of power icons slides out at the screen's edge when a jewel is
// taken, a power is armed or an icon is hovered, and slides back a while later; each icon shows
// the power full (its animation) or filling (the off icon, the amount text), a glow and a
// sparkle while armed, a flash when a jewel lands on it. Below the icons sits the help lens
// (help_lens). Clicking a full, armed power plays its use effect and then runs the scene's
// callback.
// Its tuning comes from the Lua table "stats_conf", its layout from "misc/stats/layout.lua".
// All of its per-frame work runs in the board's draw of the on-screen displays (print).

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "base/random_timer.h"
#include "board/game_manager.h"
#include "effects/fx_alpha.h"
#include "effects/keyframe_animation.h"
#include "entities/ent_collection.h"
#include "entities/ent_group.h"
#include "entities/ent_part.h"
#include "entities/ent_texture.h"
#include "entities/layout.h"
#include "persist/pers_table_mod.h"
#include "base/game_sound.h"
#include "stats/help_lens.h"
#include "stats/stat_manager.h"
#include "stats/stat_mover.h"

class ent_handler;
class ent_text;
class stat_tirel5;

// Saved table "stat": mana, help_uses, help_val, got_powers, active_powers.
class stat_pers_mod : public pers_table_mod {
 public:
  explicit stat_pers_mod(stat_tirel5* manager) : pers_table_mod("stat"), mManager(manager) {}
  void read(QM50::TLuaTable* table) override;
  void write(QM50::TLuaTable* table) override;

 private:
  stat_tirel5* mManager;
};

// The hit area of one icon; its index is the icon's place in the acquisition order.
class stat_button : public ent_2d {
 public:
  static constexpr int32_t kKindStatButton = 32;
  stat_button(stat_tirel5* manager, int32_t index);
  void click(float dx, float dy) override;
  int32_t index() const { return mIndex; }

 private:
  stat_tirel5* mManager;
  int32_t mIndex;
};

// A glow that rises to 1 and falls to 0 in turn.
struct glow_pulse {
  bool rising = true;
  bool active = false;
  float rate = 0.0f;
  float value = 0.0f;
  void start() {
    value = 0.0f;
    rising = true;
    active = true;
  }
  void stop() {
    value = 0.0f;
    active = false;
  }
  void advance(float dt);
};

// The on-screen parts of one owned power.
struct stat_icon {
  stat_info* info = nullptr;
  ent_group group;
  ent_animation animation;
  ent_texture glow;
  glow_pulse pulse;
  keyframe_animation use_animation;
  ent_part particles;
  std::unique_ptr<stat_button> button;
};

class stat_tirel5 : public stat_manager, public game_manager {
 public:
  // Its Lua functions live as long as the manager: either base's handle tells the same.
  std::weak_ptr<const void> GetLuaAlive() const { return stat_manager::GetLuaAlive(); }
  static constexpr const char* kLayoutFile = "misc/stats/layout.lua";
  static constexpr const char* kOffIcon = "misc/stats/icon_off.png";

  stat_tirel5();
  // Lets its Lua functions go (they then do nothing), frees its search folder and its layer.
  ~stat_tirel5() override;

  // game_manager: the base attach, then the configuration.
  void attach(board* b) override;
  // The draw hook: the whole panel, once per frame.
  void print() override { draw(); }
  void entering_scene(const QM50::str& name, bool restoring) override { on_scene_change(name, restoring); }
  // The player's profile keeps the mana pool ("tirel_pieces") and the hints used ("help_tips").
  void game_ending() override;

  // stat_manager
  void set_mana(int32_t pool) override;
  bool add_mana() override;
  void add_stat(const QM50::str& name, bool silent) override;
  void give_all_stats(bool silent) override;
  void remove_stat(const QM50::str& name) override;
  void activate_stat(const QM50::str& name, bool with_sound) override;

  // Lua stat_bind: the callback on the owned stat and, unless the current scene has one, a
  // binding for the scene.
  // function is the callback's global name ("" for a function no global holds).
  void bind_stat(const QM50::str& stat, const std::shared_ptr<QM50::TLuaFunction>& callback,
                 const QM50::str& function = QM50::str());
  // A binding of a saved game: its function is looked up by name when the scene is entered.
  // A scene that has a binding keeps it.
  void restore_binding(const QM50::str& scene, const QM50::str& stat, const QM50::str& function);
  void on_scene_change(const QM50::str& scene, bool keep_armed);
  // The scene's binding, when it has one, on its owned stat (a saved one finds its function).
  void apply_binding(const QM50::str& scene);
  // The shown place of icon n (-1: the icon being filled, else the next free place).
  void icon_position(float* x, float* y, int32_t n) const;

  void show_panel(bool with_sound);
  void hide_panel();
  // The pointer is near the panel's edge: at the screen's left edge, no further in than the
  // panel reaches when out, beside the icons. There the panel comes out and stays.
  bool pointer_near_panel() const;
  void set_icons_animating(bool on);
  void flash_icon(int32_t index);
  void refresh_amount_text();
  void icon_clicked(int32_t index);
  void start_power_effect(stat_icon* icon);
  void end_power_effect();
  void draw();

  // What the panel is doing, for the save module and for tests.
  bool configured() const { return mConfigured; }
  float shown_countdown() const { return mShownCountdown; }
  float panel_x() const { return mPanelMover.x(); }
  int32_t displayed_current_index() const { return mDisplayedIndex; }
  bool power_in_use() const { return mUseRunning; }
  help_lens& lens() { return mLens; }
  const help_lens& lens() const { return mLens; }
  int32_t owned_count() const { return mOwnedCount; }
  const QM50::str& amount_text() const { return mAmountText; }
  const stat_icon* icon(const QM50::str& name) const;
  stat_button* icon_button(int32_t index) const;
  ent_2d* layout_entity(const char* name) const { return mLayout.find(name); }
  stat_pers_mod& save_module() { return mPersMod; }
  // The click block a running use effect holds; the save module lets it go.
  void release_use_click_block();

 private:
  void configure();
  // The name of the board's current scene ("" without one).
  QM50::str entered_scene_name() const;
  void load_layout();
  // The first power in acquisition order that the pool does not cover; -1 when none.
  int32_t first_uncovered_index() const;
  // The icon of the n-th power in acquisition order.
  stat_icon* icon_at(int32_t n) const;
  // Plays the sound when it was loaded.
  static void play(game_sound& s);

  bool mConfigured = false;
  float mUnusableAlpha = 0.0f;
  float mTimeGlow = 0.0f;
  float mShownTime = 0.0f;
  layout mLayout;
  ent_handler* mHandler = nullptr;
  int mLayer = -1;
  int32_t mPathSlot = 0;
  ent_texture mOffIcon;
  // Layout entities (null when the layout lacks them).
  ent_2d* mPosAndSep = nullptr;
  ent_2d* mPosHidden = nullptr;
  ent_text* mAmount = nullptr;
  ent_2d* mInfoArea = nullptr;
  ent_texture* mFlash = nullptr;
  ent_texture* mTapa = nullptr;
  ent_part* mActivable = nullptr;
  ent_part* mCompleteParts = nullptr;
  help_lens mLens{this};

  std::map<QM50::str, std::unique_ptr<stat_icon>> mIcons;
  std::vector<stat_button*> mHitAreas;
  int32_t mOwnedCount = 0;
  int32_t mDisplayedIndex = -1;
  stat_mover mPanelMover;
  bool mPanelOut = false;
  float mShownCountdown = 0.0f;
  fx_alpha mFlashFx;
  int32_t mFlashIndex = -1;
  float mCompletionX = 0.0f, mCompletionY = 0.0f;
  random_timer mCompletion;
  random_timer mSparkleRunning;
  random_timer mSparkleWaiting;
  random_timer mUseDelay;
  stat_mover mUseMover;
  stat_icon* mPowerInUse = nullptr;
  bool mUseRunning = false;
  // The use effect ended (callback run) before its animation finished.
  bool mUseEnded = false;
  bool mHoldsClickBlock = false;
  bool mNoJewelMessage = true;
  bool mFirstCompleteMessage = true;
  QM50::str mAmountText;
  game_sound mPopupSnd, mPopoffSnd, mUseSnd, mUseEndSnd, mCompleteSnd;
  stat_pers_mod mPersMod{this};
};
