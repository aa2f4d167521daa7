#pragma once

// Least form of the asset manager: the device-resource release and restore that the
// application host calls around device loss, until the asset manager proper replaces this
// file. Both are counted so that the order of a device reset can be checked.

#include <cstdint>

namespace QM50 {

class TAssetManager {
 public:
  TAssetManager() = default;
  virtual ~TAssetManager() = default;

  void ReleaseAll();
  void RestoreAll();
  int32_t GetReleaseCount() const { return mReleases; }
  int32_t GetRestoreCount() const { return mRestores; }

  // Called by RestoreAll and ReleaseAll when set (tests check what is held at that point).
  using THook = void (*)(bool restoring);
  static void SetHookForTest(THook hook);

 private:
  int32_t mReleases = 0;
  int32_t mRestores = 0;
};

}  // namespace QM50
