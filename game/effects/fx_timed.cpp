/*
 * Runs Lua functions at set times of an effect's progress. The load step turns the programme's
 * times into fractions of its total, and each apply then walks the entries and compares the new t
 * with the position left by the previous one. Since set_t and finish also call apply, they can run
 * the scripts too.
 */
#include "effects/fx_timed.h"

#include <cmath>

#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"

using namespace QM50;

fx_timed_entry::fx_timed_entry() = default;
fx_timed_entry::~fx_timed_entry() = default;

fx_timed::fx_timed() = default;
fx_timed::~fx_timed() = default;

void fx_timed::load(const TLuaTable& table) {
  std::unique_ptr<TLuaTable> program(table.GetTable("program"));
  if (program) {
    for (int n = 1;; ++n) {
      std::unique_ptr<TLuaTable> item(program->GetTableAt(n));
      if (!item) break;
      auto e = std::make_unique<fx_timed_entry>();
      e->mName = item->GetString("name", str());
      e->mStart = float(item->GetNumber("start_time", 0.0));
      e->mEnd = float(item->GetNumber("end_time", 0.0));
      e->mReset.reset(item->GetFunction("reset"));
      e->mRun.reset(item->GetFunction("run"));
      if (e->mEnd > mTotal) mTotal = e->mEnd;
      mEntries.push_back(std::move(e));
    }
  }
  // Nothing ends after 0 (no programme, no entries, or all ending at 0): an empty programme
  // that completes on its first advance, instead of times divided by 0.
  if (!(mTotal > 0.0f)) {
    if (!mEntries.empty())
      DebugLog(str::Format("fx_timed: the programme of \"%s\" ends at 0; it runs nothing.",
                           table.GetString("name", str())));
    mEntries.clear();
    mTotal = 0.0f;
  }
  for (auto& e : mEntries) {
    // Start 1 and end 2 in a total of 4 become 0.25 and 0.5.
    e->mStart /= mTotal;
    e->mEnd /= mTotal;
  }
  set_duration(mTotal);
}

void fx_timed::restart() {
  // Forgotten so that the entry reset last can be reset again.
  mCurrent = nullptr;
  fx::restart();
}

void fx_timed::on_restart() { mLastPosition = mT; }

void fx_timed::apply() {
  for (auto& e : mEntries) run_entry(*e);
  // Updated after the loop, since every entry compares against the same old position.
  mLastPosition = mT;
}

void fx_timed::run_entry(fx_timed_entry& e) {
  if (e.mReset) {
    float cur = mT, last = mLastPosition;
    // The position wrapped since the last frame.
    if (mLooping && std::fabs(cur - last) > 0.5f) {
      // Going forward from 0.98 to 0.02, last becomes -0.02, so a window starting at 0 counts as
      // entered.
      if (mDir == 1)
        last -= 1.0f;
      else
        cur -= 1.0f;
    }
    const bool entered = mDir == 1 ? (last <= e.mStart && e.mStart <= cur) : (cur <= e.mEnd && e.mEnd <= last);
    // Both bounds are inclusive, so a t landing exactly on the start matches in two frames;
    // mCurrent stops the second call while this entry is still the latest one reset.
    if (entered && mCurrent != &e) {
      mCurrent = &e;
      e.mReset->Call(0);
    }
  }
  // An entry of zero length gets -1, which skips its run and avoids dividing by 0.
  const float u = e.mStart == e.mEnd ? -1.0f : (mT - e.mStart) / (e.mEnd - e.mStart);
  if (u >= 0.0f && u <= 1.0f && e.mRun) {
    if (mTimedSink) *mTimedSink = u;
    if (mControl) mControl->switch_off();
    e.mRun->Call(0);
    if (mControl) mControl->switch_on();
  }
}
