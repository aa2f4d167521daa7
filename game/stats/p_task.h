#pragma once

// One objective of the progress panel. A one-step task is done after its step; a task of
// several steps counts its steps and is done at the last. Scripts enable and step tasks by id;
// the panel lists the enabled, unfinished ones (bold until the panel was opened once).

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {
class TLuaTable;
}

class p_task {
 public:
  p_task(const QM50::str& id, float weight, bool enabled) : mId(id), mWeight(weight), mEnabled(enabled) {}
  virtual ~p_task() = default;
  p_task(const p_task&) = delete;
  p_task& operator=(const p_task&) = delete;

  // One step; returns whether the task is done now.
  virtual bool advance() = 0;
  virtual bool is_done() const = 0;
  // The panel line of the task (without its markup).
  virtual QM50::str describe() const = 0;
  // The task kind's own saved state.
  virtual void read_state(const QM50::TLuaTable&) {}
  virtual void write_state(QM50::TLuaTable&) const {}

  const QM50::str& id() const { return mId; }
  float weight() const { return mWeight; }
  bool enabled() const { return mEnabled; }
  void set_enabled(bool on) { mEnabled = on; }
  bool completed() const { return mCompleted; }
  void set_completed(bool on) { mCompleted = on; }
  bool read() const { return mRead; }
  void set_read(bool on) { mRead = on; }
  const QM50::str& free_text() const { return mFreeText; }
  void set_free_text(const QM50::str& text) { mFreeText = text; }

 protected:
  QM50::str mId;
  QM50::str mFreeText;
  float mWeight = 1.0f;
  bool mEnabled = false;
  bool mCompleted = false;
  bool mRead = false;
};

class p_task_basic : public p_task {
 public:
  using p_task::p_task;
  bool advance() override {
    mCompleted = true;
    return true;
  }
  bool is_done() const override { return mCompleted; }
  // The game text "task_" + id.
  QM50::str describe() const override;
};

class p_task_multistep : public p_task {
 public:
  p_task_multistep(const QM50::str& id, float weight, bool enabled, int32_t steps)
      : p_task(id, weight, enabled), mSteps(steps) {}
  bool advance() override;
  bool is_done() const override { return mCurrent >= mSteps; }
  // The game text "task_" + id, then ": current / count".
  QM50::str describe() const override;
  // "cur": the current step (0 when missing, kept within 0 .. the step count).
  void read_state(const QM50::TLuaTable& table) override;
  void write_state(QM50::TLuaTable& table) const override;
  int32_t current_step() const { return mCurrent; }
  int32_t step_count() const { return mSteps; }

 private:
  int32_t mCurrent = 0;
  int32_t mSteps = 0;
};
