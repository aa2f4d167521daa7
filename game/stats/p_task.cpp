/*
 * Builds the panel lines of tasks and keeps the step count of those with several steps.
 */
#include "stats/p_task.h"

#include "base/checked_number.h"
#include "base/game_text.h"
#include "core/script/luatable.h"

using QM50::str;

str p_task_basic::describe() const { return game_text("task_" + mId); }

// The count stops at the last step, so further calls change nothing and return true again.
bool p_task_multistep::advance() {
  if (mCurrent < mSteps) ++mCurrent;
  return mCurrent >= mSteps;
}

str p_task_multistep::describe() const { return game_text("task_" + mId) + str::Printf(": %i / %i", mCurrent, mSteps); }

void p_task_multistep::read_state(const QM50::TLuaTable& table) {
  mCurrent = checked_int(table.GetNumber("cur", 0.0), 0, mSteps, "progress: cur");
}

void p_task_multistep::write_state(QM50::TLuaTable& table) const { table.SetNumber("cur", mCurrent); }
