#pragma once

// A timed programme: entries with a window [start, end] in seconds call their reset function
// when t enters the window and their run function while t is inside it. The programme lasts
// as long as its latest entry end.

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "effects/fx.h"

namespace QM50 {
class TLuaFunction;
}

// Switched off around every run function and on after it.
class timed_control_callback {
 public:
  virtual ~timed_control_callback() = default;
  virtual void switch_off() {}
  virtual void switch_on() {}
};

struct fx_timed_entry {
  fx_timed_entry();
  ~fx_timed_entry();

  QM50::str mName;
  float mStart = 0.0f;
  float mEnd = 0.0f;
  std::unique_ptr<QM50::TLuaFunction> mReset;
  std::unique_ptr<QM50::TLuaFunction> mRun;
};

class fx_timed : public fx {
 public:
  fx_timed();
  ~fx_timed() override;

  void restart() override;
  void on_restart() override;
  void apply() override;
  // The "program" sub-table: entries 1, 2, ... with "name", "start_time", "end_time", "reset"
  // and "run". Entry times become fractions of the total, which becomes the duration.
  void load(const QM50::TLuaTable& table) override;

  void set_control(timed_control_callback* control) { mControl = control; }
  const std::vector<std::unique_ptr<fx_timed_entry>>& get_entries() const { return mEntries; }
  float get_total() const { return mTotal; }

 private:
  void run_entry(fx_timed_entry& e);

  std::vector<std::unique_ptr<fx_timed_entry>> mEntries;
  float mTotal = 0.0f;
  float mLastPosition = 0.0f;
  fx_timed_entry* mCurrent = nullptr;
  timed_control_callback* mControl = nullptr;
};
