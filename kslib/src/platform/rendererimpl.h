#pragma once

#include <cstdint>
#include <memory>

#include "core/rect.h"
#include "core/vec.h"
#include "host/d3d9/d3d9.h"

namespace QM50 {

class TTexture;

// The device back end of the renderer.
//
// This is its least form: it tracks whether the device can draw and the display size, and
// hands both to TRenderer; it owns no device resources yet. It suspends the background loader
// while the device is unusable, picks the texture formats, reads the pointer position, and
// passes the frame, its clears and rectangle fills to the framework's device.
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
  // Ready unless a device event made it unusable or the framework found the device lost.
  bool IsDeviceReady() const;
  // Screen rectangle (0, 0, width, height) and the matching viewport.
  void SetDisplaySize(int width, int height);
  // The first supported alpha, render-target and opaque texture formats; false (logged) when a
  // kind has none.
  bool ChooseTextureFormats(host::UINT adapter, host::D3DDEVTYPE type, host::D3DFORMAT adapterFormat);
  // The pointer in client coordinates of the game window.
  bool GetCursorPosition(TPoint* point) const;
  // A hardware cursor from the texture's pixels ("ERROR setting cursor: " logged on failure).
  bool SetCursorFromTexture(const std::shared_ptr<TTexture>& texture, int hotX, int hotY);

  // The frame on the device: begin and end the scene, clear the game area, fill a rectangle of
  // the game area (the letterbox offset is added here).
  bool BeginFrame();
  void EndFrame();
  void FillRect(const TRect& rect, const TVec4& color);

 private:
  TRendererImpl() = default;
  bool mReady = true;
  bool mInScene = false;
  host::D3DFORMAT mAlphaFormat = host::D3DFMT_UNKNOWN;
  host::D3DFORMAT mTargetFormat = host::D3DFMT_UNKNOWN;
  host::D3DFORMAT mOpaqueFormat = host::D3DFMT_UNKNOWN;
};

// The back end's cache of device states.
class TRenderStateCache {
 public:
  // Forgets every cached state, so that the next draw sets all states again.
  static void Reset();
};

}  // namespace QM50
