#pragma once

#include <atomic>
#include <cstdint>

namespace QM50 {

struct TThreadData;

// Base of the SDK's worker threads. A subclass starts its thread at the end of its own
// constructor (Start) and must Join in its own destructor, while its members and its Run
// still exist; the base destructor only catches a thread that is still running (it logs,
// stops it through the flag and waits). Stopping is cooperative: Run polls the stop flag and
// returns when it reads true.
class TThread {
 public:
  TThread();
  virtual ~TThread();
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // The thread body; returns once *stopFlag reads true.
  virtual void Run(const std::atomic<bool>* stopFlag) = 0;
  // Asks the body to return (sets the stop flag).
  virtual void RequestStop();

  // Starts the thread. priority: -2 idle, -1 below normal, 1 above normal, anything else
  // normal. Returns once the new thread has its SDK thread number, so workers are numbered
  // in the order they start.
  void Start(int32_t priority);
  bool ShouldStop() const;
  // RequestStop, then waits (polling every 20 ms) until the thread has ended; clears the stop
  // flag afterwards so the object could be started again.
  void Join();

 private:
  static uint32_t ThreadEntry(void* param);

  TThreadData* mData;
};

}  // namespace QM50
