#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/app/gamestatehandler.h"
#include "core/app/metricswriter.h"
#include "core/app/statusblock.h"

namespace QM50 {

// Records usage metrics from the game-state bus. Every plain key that reaches it is kept with
// its latest value and doubles as a stopwatch ("0" stops, "restart" restarts, anything else
// starts or resumes). The game defines records with commands sent as ordinary changes:
//
//   begin-status=<name> | begin-session=<name> | begin-elapsed(<minutes>)=<name>
//   add-value=<text> | add-state=<key> | add-timer=<timer>   (any number, in order)
//   end-<anything>
//
// A status record is written at its end- line, session records when the bus shuts down, an
// elapsed record once the play time of all runs reaches its minute mark (one already reached in
// earlier runs is skipped). Commands and every key sent inside a definition are consumed.
// Reading "elapsed-time <name>" answers the timer's milliseconds as "%12d"; setting the same
// key restores it.
//
// Writing a record is the concrete recorder's job; its destructor writes the elapsed records
// that are due and saves the play time (the base cannot: it would call a pure function).
class TMetricsGameStateHandler : public TGameStateHandler {
 public:
  TMetricsGameStateHandler();
  ~TMetricsGameStateHandler() override;

  bool OnSetState(const char* key, const char* value) override;
  const char* FilterGetState(const char* key, const char* value) override;
  bool QueryRestartMode() override;
  bool QueryJumpToMenu() override;
  bool QueryMuteGame() override;
  bool QueryPauseGame() override;
  void Shutdown() override;

  virtual void WriteBlock(const TStatusBlock& block, TMetricsWriter& writer) = 0;

  TMetricsWriter& GetWriter() { return mWriter; }

 protected:
  void WriteDueElapsedBlocks();
  // Ends a definition still open (its end- line never came): the block keeps what it was given,
  // so an elapsed record that is due is written with it rather than dropped.
  void EndOpenDefinition();

 private:
  enum class EBlockState { kIdle, kSession, kStatus, kElapsed, kSkipping };

  bool OnCommand(const std::string& key, const std::string& value);
  void OnPlainKey(const std::string& key, const std::string& value);

  TMetricsWriter mWriter;
  EBlockState mState = EBlockState::kIdle;
  bool mOutputEnabled = false;
  TStatusBlock* mCurrent = nullptr;
  std::unique_ptr<TStatusBlock> mStatusBlock;
  std::map<std::string, TStatusBlock> mSessions;
  std::map<int32_t, TStatusBlock> mElapsed;
  TStatusBlock mSkipBlock;
  std::string mAnswer;
};

}  // namespace QM50
