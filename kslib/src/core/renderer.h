#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/mutex.h"
#include "core/rect.h"
#include "core/str.h"
#include "core/vec.h"

namespace QM50 {

class TTexture;
class TVertexArray;

// One call made on the renderer, as an observer sees it.
struct TRenderCall {
  enum Op : int32_t {
    kBeginDraw,
    kEndDraw,
    kBegin2d,
    kEnd2d,
    kClearDepth,
    kFillRect,
    kPushViewport,
    kPopViewport,
    kPushClipRect,
    kPopClipRect,
    kDrawVertices,
    kDrawTexture,
    kBeginRenderTarget,
    kEndRenderTarget,
  };
  Op op = kBeginDraw;
  TRect rect;           // viewport, clip or fill rectangle; a texture's destination
  TVec4 color;          // FillRect colour (red, green, blue, alpha)
  int32_t value = 0;    // EndDraw flag, primitive kind, vertex count
  const TTexture* texture = nullptr;
};

// The renderer singleton: frame, viewport and clip stacks and the 2D state.
//
// This is the least form of the renderer. It keeps every stack and state flag as the real one
// does and reports each call to an optional observer, but owns no device and puts no pixel on
// the screen.
class TRenderer {
 public:
  using TObserver = std::function<void(const TRenderCall&)>;

  static TRenderer* Instance();
  static void DestroyInstance();

  // The renderer lock: held for a whole frame (BeginDraw to EndDraw) and by texture creation.
  TMutex* GetLock() { return &mLock; }

  // The top of the viewport stack (left, top, right, bottom).
  TRect GetViewport() const;
  void PushViewport(const TRect& rect);
  // Does nothing while the stack holds fewer than two entries.
  void PopViewport();

  // Top of the clip stack, all zero when the stack is empty.
  TRect GetClipRect() const;
  void PushClipRect(const TRect& rect);
  // Does nothing while the stack holds fewer than two entries.
  void PopClipRect();

  bool ToggleDebugOverlay();
  void SetOption(const str& name, const str& value);
  // "gfxnull": "1" without a usable device or once the setting "shutdown" is "1"; "0"
  // otherwise. Any other name: the empty text.
  str SetDeviceOption(const str& name);

  // Starts a frame under the renderer lock; false (lock released) when the device cannot draw.
  // A frame starts with the screen rectangle as the only viewport and clip entry. Calls nest:
  // only the outermost pair starts and ends the frame.
  bool BeginDraw();
  void EndDraw(int flag);
  bool IsInDraw() const { return mInDraw || mInRenderTarget; }

  void ClearDepth(float depth);
  // Fills the rectangle of the current target (the screen, or the open render-target texture
  // when target is empty), limited by the clip rectangle.
  void FillRect(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target = {});

  // True when this call entered the 2D state, false when it was already active.
  bool Begin2d();
  void End2d();
  bool Is2d() const { return m2d; }

  // Kinds: 2 line list, 4 triangle list, 6 triangle fan. Only valid in the 2D or 3D state.
  void DrawVertices(int kind, const TVertexArray& vertices);

  bool IsDrawingToScreen() const { return !mInRenderTarget; }
  // False when another draw block is open.
  bool BeginRenderTarget(const std::shared_ptr<TTexture>& texture);
  void EndRenderTarget();

  // Screen rectangle (0, 0, width, height); the device back end sets it on a mode change.
  void SetScreenRect(const TRect& rect);
  TRect GetScreenRect() const { return mScreen; }

  // Device readiness as the back end reports it; BeginDraw refuses while it is false.
  void SetDeviceReady(bool ready) { mDeviceReady = ready; }
  bool IsDeviceReady() const { return mDeviceReady; }

  // Receives every call listed in TRenderCall; an empty observer removes it.
  void SetObserver(TObserver observer) { mObserver = std::move(observer); }
  // Reports a call to the observer (used by textures drawing through the renderer).
  void Notify(const TRenderCall& call) const;

 private:
  TRenderer();
  ~TRenderer();

  TMutex mLock;
  TRect mScreen{0, 0, 640, 480};
  std::vector<TRect> mViewports;
  std::vector<TRect> mClips;
  bool mInDraw = false;
  int32_t mDrawDepth = 0;
  bool mInRenderTarget = false;
  bool m2d = false;
  bool mDebugOverlay = false;
  bool mShowFps = false;
  bool mDeviceReady = true;
  int32_t mGameWidth = 0;
  int32_t mGameHeight = 0;
  TObserver mObserver;
};

}  // namespace QM50
