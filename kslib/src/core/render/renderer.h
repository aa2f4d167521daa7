#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/matrix.h"
#include "core/base/mutex.h"
#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/base/vec.h"
#include "core/render/light.h"

namespace QM50 {

class TDrawCache;
class TEffect;
class T2dEffect;
class TRenderDevice;
class TTexture;
class TVertexArray;

// One call made on the renderer, as an observer sees it (a diagnostic hook; tests of the
// window system record frames with it).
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

// Writes the debug overlay's text inside the renderer's 2d pass, at the screen's top-left
// corner. The text folder provides it (InstallDebugOverlay), so the renderer needs no fonts.
class TOverlayPainter {
 public:
  virtual ~TOverlayPainter() = default;
  // Takes the text before the 2d pass begins; Paint draws it inside the pass.
  virtual void SetText(const str& text) = 0;
  virtual void Paint() = 0;
};
using TOverlayPainterFactory = std::unique_ptr<TOverlayPainter> (*)();

// The renderer's draw-state block.
struct TRendererState {
  uint32_t thrashRing[60] = {};
  int32_t ringIndex = 0;
  float fps = 0.0f;
  float averageThrash = 0.0f;
  uint32_t maximumThrash = 0;
  int32_t frameTime = 0;
  uint32_t timeRing[60] = {};
  bool overlayOn = false;
  std::unique_ptr<TOverlayPainter> overlayPainter;
  std::shared_ptr<TTexture> requestedTexture;
  std::shared_ptr<TTexture> resolvedTexture;
  std::shared_ptr<TTexture> captureTexture;
  std::vector<TRect> clipStack;
  std::vector<TRect> viewportStack;
  int32_t width = 0, height = 0;
  bool in2d = false, in3d = false, inDraw = false, inRenderTarget = false;
  bool fpsOption = true;
  bool viewSet = false, worldSet = false, projectionSet = false;
  bool device2dReady = false;
  TDrawCache* drawCache = nullptr;
  TMutex mutex;
  TVec4 defaultAmbient{0.0f, 0.0f, 0.0f, -1.0f};
  std::shared_ptr<TEffect> currentEffect;
  std::shared_ptr<T2dEffect> default2dEffect;
};

// The single object through which everything draws: the frame protocol (BeginDraw/EndDraw,
// 2D and 3D blocks, render targets), clip and viewport stacks, transforms, the current effect
// and texture, and the debug overlay. Misuse is logged and refused, never fatal. Device work
// goes to the back end; 2D geometry is batched by the draw cache.
class TRenderer {
 public:
  using TObserver = std::function<void(const TRenderCall&)>;

  static TRenderer* Instance();
  static void DestroyInstance();
  // The draw-state block of the live renderer, null without one (texture code on other
  // threads takes the renderer mutex through it).
  static TRendererState* GetState();

  // The renderer mutex: held for a whole frame and render-target block, and by texture work.
  TMutex* GetLock() { return &mState->mutex; }
  TRenderDevice* GetImpl() const { return mImpl; }
  TDrawCache* GetDrawCache() const { return mState->drawCache; }

  // Calls nest (a draw callback inside the platform's frame): only the outermost pair begins
  // and ends the device frame; every level holds the renderer mutex once.
  bool BeginDraw();
  // The argument goes to the back end, which does not use it.
  void EndDraw(int32_t flag);
  bool Begin2d();
  void End2d();
  bool Begin3d();
  void End3d();
  bool BeginRenderTarget(const std::shared_ptr<TTexture>& texture);
  void EndRenderTarget();
  bool IsIn2d() const { return mState->in2d; }
  bool IsIn3d() const { return mState->in3d; }
  bool IsInDraw() const { return mState->inDraw || mState->inRenderTarget; }
  bool IsDrawingToScreen() const { return !mState->inRenderTarget; }

  // Ignored inside a 2D block (2D drawing always uses the default 2D effect).
  void SetEffect(const std::shared_ptr<TEffect>& effect);
  std::shared_ptr<TEffect> GetEffect() const { return mState->currentEffect; }
  const std::shared_ptr<T2dEffect>& GetDefault2dEffect() const { return mState->default2dEffect; }
  // Binds a texture for following draws; returns the texture actually requested.
  std::shared_ptr<TTexture> SetTexture(const std::shared_ptr<TTexture>& texture);

  // Primitive types: 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle
  // strip, 6 triangle fan. Only inside a 2D or 3D block.
  void DrawVertices(int32_t type, const TVertexArray& vertices);
  void DrawIndexedVertices(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount);
  // Fills a rectangle of the screen (moved by the viewport's corner, limited to the viewport
  // and the screen), of a texture's pixels, or of a render-target texture.
  void FillRect(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target = {});

  void PushClipRect(const TRect& rect);
  // Does nothing while the stack holds fewer than two entries.
  void PopClipRect();
  // Top of the clip stack, all zero when the stack is empty.
  TRect GetClipRect() const;
  void SetViewport(const TRect& rect);
  void PushViewport(const TRect& rect);
  // Does nothing while the stack holds fewer than two entries.
  void PopViewport();
  TRect GetViewport() const;

  void SetWorldMatrix(const TMat4& m);
  void SetViewMatrix(const TMat4& m);
  void SetProjectionMatrix(const TMat4& m);
  void GetWorldMatrix(TMat4* m) const;
  void GetViewMatrix(TMat4* m) const;
  void GetProjectionMatrix(TMat4* m) const;
  TMat4 CopyWorldMatrix() const;
  TMat4 CopyViewMatrix() const;
  TMat4 CopyProjectionMatrix() const;
  void SetOrthoProjection(float zNear, float zFar);
  void ClearDepth(float depth);
  TVec4 GetAmbientColor() const { return mState->defaultAmbient; }
  // The scene's lights: 3D effects fill the light slots they leave free from this list, in order.
  std::vector<TLight>& GetSceneLights() { return mSceneLights; }
  const std::vector<TLight>& GetSceneLights() const { return mSceneLights; }

  // Options "fps", "initcache", "width", "height"; all but "initcache" also go to the back end.
  void SetOption(const str& name, const str& value);
  // The back end's answer to a named query ("gfxnull").
  str SetDeviceOption(const str& name);
  // Flips the debug overlay; returns the state before the flip.
  bool ToggleDebugOverlay();
  // What writes the overlay's text; without one the overlay is only its dark corner.
  static void SetOverlayPainterFactory(TOverlayPainterFactory factory);
  // Arms a one-shot capture of the next finished frame; only a texture of the screen's size
  // is armed, and an empty texture disarms.
  void SetCaptureTexture(const std::shared_ptr<TTexture>& texture);
  std::shared_ptr<TTexture> GetCaptureTexture() const { return mState->captureTexture; }
  // Copies the screen as drawn so far in this frame into a texture of the screen's size (alpha
  // made opaque). Only inside a frame drawn to the screen, and only when the back buffer holds
  // the screen pixel for pixel; false when nothing was copied. A render-target texture is
  // filled inside the device and keeps no memory copy.
  bool CaptureScreenNow(const std::shared_ptr<TTexture>& texture);

  // Screen rectangle (0, 0, width, height), set by the back end on a mode change.
  void SetScreenRect(const TRect& rect);
  TRect GetScreenRect() const { return mScreen; }
  // Readiness of the device as the back end reports it.
  void SetDeviceReady(bool ready) { mDeviceReady = ready; }
  bool IsDeviceReady() const { return mDeviceReady; }

  // Frame statistics of the overlay.
  float GetFps() const { return mState->fps; }
  int32_t GetFrameTime() const { return mState->frameTime; }
  // The overlay's text, as last formatted.
  str GetOverlayText() const { return mOverlayText; }
  // The millisecond clock of the frame statistics (tests give their own).
  void SetTimeSource(std::function<uint32_t()> now) { mNow = std::move(now); }

  // Receives every call listed in TRenderCall; an empty observer removes it.
  void SetObserver(TObserver observer) { mObserver = std::move(observer); }
  // Reports a call to the observer (used by textures drawing through the renderer).
  void Notify(const TRenderCall& call) const {
    if (mObserver) mObserver(call);
  }
  // Whether an observer listens: a call's report need not be made up otherwise.
  bool HasObserver() const { return bool(mObserver); }

 private:
  TRenderer();
  ~TRenderer();
  void Flush();
  void FillRectOnce(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target);
  void Draw(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount, bool indexed);
  bool RepeatsLastDraw() const;
  void UpdateStatistics();
  void DrawOverlay();
  bool NotifyAllowed() const { return mNotifyDepth == 0; }

  TRendererState* mState;
  TRenderDevice* mImpl;
  TRect mScreen{0, 0, 640, 480};
  bool mDeviceReady = true;
  uint32_t mLastStatistics = 0;
  str mOverlayText;
  std::function<uint32_t()> mNow;
  TObserver mObserver;
  mutable int32_t mNotifyDepth = 0;
  int32_t mDrawDepth = 0;
  std::vector<TLight> mSceneLights;
  // The last 2D draw whose state the device still holds as requested: a draw with the same
  // effect, unchanged, and the same texture, while the cache holds the batch that draw began
  // or joined, appends its vertices without applying the state again. Any flush of the cache
  // (every state change of the renderer flushes) ends it.
  struct TRepeatableDraw {
    const TEffect* effect = nullptr;
    const TTexture* texture = nullptr;
    uint64_t batch = 0;
  };
  TRepeatableDraw mRepeatable;
  friend struct TNotifyScope;
};

// Ends 2D drawing at scope exit when the flag is set; callers set it to Begin2d's result.
struct T2dScope {
  bool active = false;
  ~T2dScope() {
    if (active) TRenderer::Instance()->End2d();
    active = false;
  }
};

}  // namespace QM50
