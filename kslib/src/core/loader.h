#pragma once

// Least form of the background loader: its locks and the held and enabled flags that the
// renderer and the application host set around device loss and display changes, until the
// loader proper replaces this file. No thread runs in this form.

#include "core/mutex.h"

namespace QM50 {

class TLoader {
 public:
  static TLoader* Instance();
  static void DestroyInstance();

  TMutex* GetQueueLock() { return &mQueueLock; }
  TMutex* GetWorkLock() { return &mWorkLock; }
  // Held: finished loads are kept back (set while the device is reset). Write under the
  // queue lock.
  void SetHeld(bool held) { mHeld = held; }
  bool IsHeld() const { return mHeld; }
  // Enabled: loading may run; cleared while the device is unavailable.
  void SetEnabled(bool enabled) { mEnabled = enabled; }
  bool IsEnabled() const { return mEnabled; }

 private:
  TMutex mQueueLock;
  TMutex mWorkLock;
  bool mHeld = false;
  bool mEnabled = true;
};

}  // namespace QM50
