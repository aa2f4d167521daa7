#pragma once

namespace QM50 {

struct TKsSemaphoreData;

// A counting semaphore starting at 0 (at most 10000000 counts).
class TKsSemaphore {
 public:
  TKsSemaphore();
  virtual ~TKsSemaphore();
  TKsSemaphore(const TKsSemaphore&) = delete;
  TKsSemaphore& operator=(const TKsSemaphore&) = delete;

  void Release();
  // Waits for a count without time limit; a failed wait is logged and returns.
  void Acquire();

 private:
  TKsSemaphoreData* mData;
};

}  // namespace QM50
