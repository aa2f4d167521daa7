#pragma once

// The objectives of the game and their panel. Tasks are declared per group in the Lua table
// "progress.tasks" ({t = id, w = weight, auto = enabled from the start, steps = count}); scene
// scripts enable them as the story makes them known (task_enable) and step them as the player
// achieves them (task_step, task_step_free). The completed weight over the total weight is the
// game's completion percentage. A button on the game screen slides the objectives panel in and
// out; new objectives make the button sparkle and stay bold until the panel was opened.
// The panel's layout is "misc/progress/progress_layout.lua".

#include <cstdint>
#include <map>
#include <memory>

#include "base/random_timer.h"
#include "board/game_manager.h"
#include "effects/fx_pos.h"
#include "entities/ent_part.h"
#include "entities/layout.h"
#include "persist/pers_table_mod.h"
#include "base/game_sound.h"
#include "stats/p_task.h"

class ent_handler;
class ent_text;
class progress_manager;

// Saved table "progress": tasks_completed, tasks_weight_completed and one entry per enabled
// task {id, complete, read, mod_free}.
class progress_pers_mod : public pers_table_mod {
 public:
  explicit progress_pers_mod(progress_manager* manager) : pers_table_mod("progress"), mManager(manager) {}
  void read(QM50::TLuaTable* table) override;
  void write(QM50::TLuaTable* table) override;

 private:
  progress_manager* mManager;
};

class progress_button : public ent_2d_generic_on_click {
 public:
  explicit progress_button(progress_manager* manager) : mManager(manager) {}
  void on_click(float dx, float dy) override;

 private:
  progress_manager* mManager;
};

class progress_close_group : public ent_2d_generic_on_click {
 public:
  explicit progress_close_group(progress_manager* manager) : mManager(manager) {}
  void on_click(float dx, float dy) override;

 private:
  progress_manager* mManager;
};

class progress_manager : public game_manager {
 public:
  static constexpr const char* kLayoutFile = "misc/progress/progress_layout.lua";
  static constexpr const char* kButtonSound = "sounds/progress/button.ogg";
  static constexpr const char* kButtonParticles = "misc/particles/help_button.lua";
  static constexpr float kAutoCloseTime = 10.0f;
  static constexpr float kBurstTime = 3.0f;

  progress_manager();
  // Lets its Lua functions go (they then do nothing) and leaves its layer.
  ~progress_manager() override;

  // The base attach, then init.
  void attach(board* b) override;
  // The on-screen displays: the button and its particles.
  void print() override { draw(); }
  // The scene pass: the panel.
  void print_over_scene() override { draw_overlay(); }

  // Builds the tasks and the panel, adds the save module, registers the Lua functions.
  void init(board_services* b);
  // The task of that id; an id no task has ends the program (a content error). Without a task
  // configuration at all: null, with a log line.
  p_task* find_task(const QM50::str& id);
  // Null when no task has the id.
  p_task* task(const QM50::str& id) const;
  void step_task(const QM50::str& id);
  void step_task_free(const QM50::str& id, const QM50::str& text);
  void enable_task(const QM50::str& id);
  // trunc(completed weight x 100 / total weight), within 0 .. 100; 0 without weight.
  int32_t completion_percent() const;
  // Completed count and weight from the tasks that are done.
  void recount();

  void open_panel();
  void close_panel();
  void toggle_panel();
  void rebuild_text();
  void draw();
  void draw_overlay();

  const std::map<QM50::str, std::unique_ptr<p_task>>& tasks() const { return mTasks; }
  float total_weight() const { return mTotalWeight; }
  int32_t completed_count() const { return mCompletedCount; }
  float completed_weight() const { return mCompletedWeight; }
  void set_completed(int32_t count, float weight) {
    mCompletedCount = count;
    mCompletedWeight = weight;
  }
  bool panel_open() const { return mAutoClose.is_running(); }
  bool bursting() const { return mBurst.is_running(); }
  QM50::str panel_text() const;
  ent_2d* layout_entity(const char* name) const { return mLayout.find(name); }
  float panel_y() const;
  progress_pers_mod& save_module() { return mPersMod; }

 private:
  void add_tasks();
  void build_panel();

  std::map<QM50::str, std::unique_ptr<p_task>> mTasks;
  bool mConfigured = false;
  float mTotalWeight = 0.0f;
  int32_t mCompletedCount = 0;
  float mCompletedWeight = 0.0f;
  layout mLayout;
  ent_handler* mHandler = nullptr;
  int mLayer = -1;
  ent_2d* mGroup = nullptr;
  ent_text* mTitle = nullptr;
  ent_text* mContent = nullptr;
  ent_2d* mOpenClose = nullptr;
  float mPanelX = 0.0f, mShownY = 0.0f, mHiddenY = 0.0f;
  fx_pos_acc mMover;
  random_timer mAutoClose;
  random_timer mBurst;
  ent_part mParticles;
  game_sound mButtonSound;
  progress_button mButtonCb{this};
  progress_close_group mCloseCb{this};
  QM50::str mText;
  progress_pers_mod mPersMod{this};
};
