#pragma once

#include <cstdint>

namespace QM50 {

// The device back end of the renderer.
//
// This is its least form: it tracks whether the device can draw and the display size, and
// hands both to TRenderer; it owns no device resources yet.
class TRendererImpl {
 public:
  enum DeviceEvent : int {
    kResetFinished = 0,
    kResetBegins = 1,
    kDeviceCreated = 2,
    kDeviceDestroyed = 3,
    kDeviceLost = 4,
  };

  static TRendererImpl* Instance();

  // Reacts to a device event: the device is usable after a finished reset or a creation and
  // unusable from a reset's start, a loss or a destruction until then.
  void HandleDeviceEvent(int event);
  bool IsDeviceReady() const { return mReady; }
  // Screen rectangle (0, 0, width, height) and the matching viewport.
  void SetDisplaySize(int width, int height);

 private:
  TRendererImpl() = default;
  bool mReady = true;
};

}  // namespace QM50
