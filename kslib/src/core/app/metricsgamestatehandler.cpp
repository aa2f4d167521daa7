/*
 * Turns the stream of game-state changes into usage records. OnSetState is the way in: while a
 * definition is open it feeds the block behind mCurrent; otherwise OnCommand gets the key first
 * and OnPlainKey what is left, to set up the output or update the writer's values and timers.
 * mState tells which kind of definition is open, and mCurrent points into mStatusBlock, mSessions,
 * mElapsed or mSkipBlock. No timer drives the elapsed records: changes, reads and the four queries
 * each begin by writing those that are due.
 */
#include "core/app/metricsgamestatehandler.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/base/debuglog.h"
#include "core/base/str.h"

namespace QM50 {

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

TMetricsGameStateHandler::TMetricsGameStateHandler() = default;
TMetricsGameStateHandler::~TMetricsGameStateHandler() = default;

void TMetricsGameStateHandler::WriteDueElapsedBlocks() {
  while (mOutputEnabled && !mElapsed.empty()) {
    auto first = mElapsed.begin();
    // The map is ordered by minute, so the first block not yet due ends the search. Whole minutes
    // are compared: mark 1 is not due at 59999 ms (0 < 1) and is due at 60000 ms.
    if (mWriter.CumulativeMs() / 60000 < static_cast<uint64_t>(first->first)) return;
    // A block still being defined (its mark already passed while its add- lines arrive) waits
    // for its end- line: written now, it would be written short and freed under the current
    // block pointer. The bus activity after the end- line writes it whole.
    if (mState == EBlockState::kElapsed && mCurrent == &first->second) return;
    WriteBlock(first->second, mWriter);
    mElapsed.erase(first);
  }
}

void TMetricsGameStateHandler::EndOpenDefinition() {
  if (mState == EBlockState::kIdle) return;
  // An open status block is dropped unwritten; session and elapsed blocks stay in their maps.
  mStatusBlock.reset();
  mCurrent = nullptr;
  mState = EBlockState::kIdle;
}

bool TMetricsGameStateHandler::OnSetState(const char* keyText, const char* valueText) {
  WriteDueElapsedBlocks();
  const std::string key = keyText ? keyText : "";
  const std::string value = valueText ? valueText : "";
  if (key.empty()) return true;
  if (mState != EBlockState::kIdle) {
    if (StartsWith(key, "end-")) {
      if (mState == EBlockState::kStatus && mStatusBlock) {
        WriteBlock(*mStatusBlock, mWriter);
        mStatusBlock.reset();
      }
      mCurrent = nullptr;
      mState = EBlockState::kIdle;
    } else if (mState != EBlockState::kSkipping && mCurrent) {
      if (key == "add-state")
        mCurrent->Append(std::make_shared<TStatusValue>(value));
      else if (key == "add-timer")
        mCurrent->Append(std::make_shared<TElapsedTimeValue>(value));
      else if (key == "add-value")
        mCurrent->Append(std::make_shared<TConstValue>(value));
    }
    // Inside a definition every key is consumed, even an unknown one or another begin- command, so
    // none of them becomes a value or a timer.
    return true;
  }
  if (OnCommand(key, value)) return true;
  OnPlainKey(key, value);
  return false;
}

bool TMetricsGameStateHandler::OnCommand(const std::string& key, const std::string& value) {
  if (key == "begin-status") {
    mStatusBlock = std::make_unique<TStatusBlock>();
    mStatusBlock->SetName(value);
    mCurrent = mStatusBlock.get();
    mState = EBlockState::kStatus;
    return true;
  }
  if (key == "begin-session") {
    // A name used before gets its old block back, and new lines are appended to it. Map elements
    // do not move on insertion, so mCurrent stays valid.
    TStatusBlock& block = mSessions[value];
    block.SetName(value);
    mCurrent = &block;
    mState = EBlockState::kSession;
    return true;
  }
  if (key.compare(0, 13, "begin-elapsed") == 0) {
    mState = EBlockState::kElapsed;
    // The prefix has 13 characters and one more separates it from the number: "begin-elapsed(10)"
    // is parsed from "10)", which gives 10.
    const int minutes = key.size() > 14 ? std::atoi(key.c_str() + 14) : 0;
    if (minutes <= 0) {
      // The definition that follows has nowhere to go: it is skipped up to its end- line.
      mWriter.WriteError("Incorrect time value in: " + key);
      mState = EBlockState::kSkipping;
      mCurrent = &mSkipBlock;
    } else if (static_cast<uint64_t>(minutes) <= mWriter.PreviousTotalMs() / 60000u) {
      // With 600000 ms from earlier runs, mark 10 is skipped and mark 11 is still recorded.
      mState = EBlockState::kSkipping;
      mCurrent = &mSkipBlock;
    } else {
      TStatusBlock& block = mElapsed[minutes];
      block.SetName(value);
      mCurrent = &block;
    }
    return true;
  }
  return false;
}

void TMetricsGameStateHandler::OnPlainKey(const std::string& key, const std::string& value) {
  if (key == "commondatadir") return;
  if (key == "userdatadir") {
    mWriter.SetFolder(value);
    mWriter.ReadPreviousTotal();
    mOutputEnabled = true;
    return;
  }
  if (key == "outputfile") {
    mWriter.SetFileName(value);
    mWriter.ReadPreviousTotal();
    mOutputEnabled = true;
    return;
  }
  mWriter.ApplyTimerRule(key, value);
  mWriter.SetValue(key, value);
}

const char* TMetricsGameStateHandler::FilterGetState(const char* keyText, const char* value) {
  WriteDueElapsedBlocks();
  const std::string key = keyText ? keyText : "";
  if (!StartsWith(key, "elapsed-time")) return value;
  // The timer's name starts after the 12-character prefix and one separator: "elapsed-time level"
  // reads the timer "level". Without a name the answer is 0.
  const int64_t ms = key.size() > 13 ? mWriter.TimerMs(key.substr(13)) : 0;
  // The saved form is a 32-bit number: a longer time saturates rather than wrapping.
  const int32_t stored = ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
  char text[32];
  std::snprintf(text, sizeof text, "%12d", stored);
  // The text is kept in a member because the caller gets a bare pointer; the next elapsed-time
  // read overwrites it.
  mAnswer = text;
  return mAnswer.c_str();
}

bool TMetricsGameStateHandler::QueryRestartMode() {
  WriteDueElapsedBlocks();
  return false;
}
bool TMetricsGameStateHandler::QueryJumpToMenu() {
  WriteDueElapsedBlocks();
  return false;
}
bool TMetricsGameStateHandler::QueryMuteGame() {
  WriteDueElapsedBlocks();
  return false;
}
bool TMetricsGameStateHandler::QueryPauseGame() {
  WriteDueElapsedBlocks();
  return false;
}

void TMetricsGameStateHandler::Shutdown() {
  // WriteBlock is virtual, so this has to run while the concrete recorder still exists.
  for (auto& [name, block] : mSessions) WriteBlock(block, mWriter);
  TGameStateHandler::Shutdown();
}

}  // namespace QM50
