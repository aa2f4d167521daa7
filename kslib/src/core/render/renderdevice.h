#pragma once

// The renderer's device back end, as the render folder sees it. The render folder owns this
// interface and the state record; the platform folder implements the back end over the
// Direct3D device and registers it (TRenderBackEnd) when the program starts, so that nothing
// here names the platform folder.

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/material.h"
#include "core/base/matrix.h"
#include "core/base/rect.h"
#include "core/base/registered.h"
#include "core/base/str.h"
#include "core/base/vec.h"
#include "core/render/light.h"
#include "host/d3d9/d3d9.h"

namespace QM50 {

class TTexture;
class TTextureData;
class TVertexArray;
struct TLockedLevel;

// The render settings of a draw, as the effects request them and as the device has them.
struct TRenderStateCache {
  int32_t shadeMode = -1;  // 1 flat, 2 Gouraud, 3 toon, 4 wireframe for one draw
  int32_t blendMode = -1;
  int32_t textureFilter = -1;
  int32_t addressModes[8][2] = {};
  int32_t cullMode = -1;
  std::shared_ptr<TTexture> texture;
  std::shared_ptr<TTexture> boundTexture;
  bool textureKnown = false;  // false after Reset: the texture is applied again at the next draw
  int32_t depthWrite = 2, depthTest = 2, colorWrite = 2, alphaWrite = 2;
  int32_t alphaRef = -1;
  std::shared_ptr<TTexture> toonRampTexture;
  std::vector<TLight> lights;
  std::vector<bool> lightsKnown;
  TVec4 ambientColor;
  TMaterial material;

  TRenderStateCache() { Reset(); }
  // Puts values that match no real setting into the record, so that every setting is applied
  // again.
  void Reset();
};

// Effects and the front end write what the next draw must look like into the requested state;
// the back end sends to the device only what differs from the applied state, just before each
// draw.
class TRenderDevice {
 public:
  enum DeviceEvent : int {
    kResetFinished = 0,
    kResetBegins = 1,
    kDeviceCreated = 2,
    kDeviceDestroyed = 3,
    kDeviceLost = 4,
  };

  // What the back end needs of the platform layer; each may be left empty (the platform
  // data's letterbox offset and viewport scale, the application's out-of-memory hook and the
  // loader's Suspend and Resume are used then).
  struct THooks {
    std::function<TPoint()> letterboxOffset;         // offset of the game area in the back buffer
    std::function<bool(float*)> viewportScale;       // true with the scale when scaling is on
    std::function<void()> outOfVideoMemory;          // told before an out-of-memory failure is logged
    std::function<void(bool pause)> pauseLoader;     // hold (true) or release the asset loader
    std::function<int32_t()> displayColorDepth;      // bits per pixel of the display mode
  };

  virtual ~TRenderDevice() = default;
  TRenderDevice(const TRenderDevice&) = delete;
  TRenderDevice& operator=(const TRenderDevice&) = delete;

  void SetHooks(const THooks& hooks) { mHooks = hooks; }

  // Setters of the requested state; nothing reaches the device before the next draw.
  void SetShadeMode(int32_t mode) { mRequested.shadeMode = mode; }
  void SetBlendMode(int32_t mode) { mRequested.blendMode = mode; }
  void SetTextureFilter(int32_t filter) { mRequested.textureFilter = filter; }
  virtual void SetTextureAddressMode(int32_t u, int32_t v, int32_t stage) = 0;
  void SetCullMode(int32_t mode) { mRequested.cullMode = mode; }
  void SetTexture(const std::shared_ptr<TTexture>& texture) {
    if (mRequested.texture != texture) mRequested.texture = texture;
  }
  void SetDepthWrite(bool on) { mRequested.depthWrite = on ? 1 : 0; }
  void SetDepthTest(bool on) { mRequested.depthTest = on ? 1 : 0; }
  void SetColorWrite(bool on) { mRequested.colorWrite = on ? 1 : 0; }
  void SetAlphaWrite(bool on) { mRequested.alphaWrite = on ? 1 : 0; }
  // Reference byte of the alpha test (pass when alpha >= reference); 0 switches it off.
  void SetAlphaTest(int32_t reference) { mRequested.alphaRef = reference; }
  void SetAmbientColor(const TVec4& color) { mRequested.ambientColor = color; }
  void SetMaterial(const TMaterial& material) { mRequested.material = material; }
  // The list grows with default lights up to index + 1; then the light is copied.
  virtual void SetLight(int32_t index, const TLight& light) = 0;
  // Switches off every light slot from `first` on (the records stay otherwise as they were), so
  // that lights an earlier draw put above the ones this draw sets do not light it.
  virtual void DisableLightsFrom(int32_t first) = 0;
  void SetToonRampTexture(const std::shared_ptr<TTexture>& texture) { mRequested.toonRampTexture = texture; }
  void SetShadingTexture(const std::shared_ptr<TTexture>& texture) { SetToonRampTexture(texture); }
  const std::shared_ptr<TTexture>& GetBoundTexture() const { return mRequested.texture; }
  const TRenderStateCache& GetRequestedState() const { return mRequested; }
  const TRenderStateCache& GetAppliedState() const { return mApplied; }
  void RestoreState(const TRenderStateCache& saved) { mRequested = saved; }

  // Device wrappers: skip the call when the process-wide cache already holds the value. A
  // failed call is logged and forgotten by the cache, so the next request tries again.
  virtual bool SetRenderState(uint32_t state, uint32_t value) = 0;
  virtual bool SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
  virtual bool SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) = 0;

  // Frame and drawing blocks.
  virtual bool BeginDraw() = 0;
  virtual void EndDraw(int32_t flag) = 0;
  void AfterEndDraw() {}
  virtual bool Begin2d() = 0;
  virtual bool Begin3d() = 0;
  void End2d() {}
  void End3d() {}

  void SetWorldMatrix(const TMat4& m) { SetTransform(host::D3DTS_WORLD, m); }
  void SetViewMatrix(const TMat4& m) { SetTransform(host::D3DTS_VIEW, m); }
  void SetProjectionMatrix(const TMat4& m) { SetTransform(host::D3DTS_PROJECTION, m); }
  void GetWorldMatrix(TMat4* m) const { GetTransform(host::D3DTS_WORLD, m); }
  void GetViewMatrix(TMat4* m) const { GetTransform(host::D3DTS_VIEW, m); }
  void GetProjectionMatrix(TMat4* m) const { GetTransform(host::D3DTS_PROJECTION, m); }
  // Pixel projection over the viewport: y down, whole coordinates on pixel edges.
  virtual void SetOrthoProjection(float zNear, float zFar) = 0;

  // Screen rectangle (0, 0, width, height) and the same viewport.
  virtual void SetDisplaySize(int width, int height) = 0;
  TRect GetScreenRect() const { return mScreen; }
  // Stores and applies; the old viewport stays when the device refuses.
  virtual void SetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
  TRect GetViewport() const { return mViewport; }
  // Scissor rectangle; the scissor test is on only when it is smaller than the screen.
  virtual void SetClipRect(const TRect& rect) = 0;
  TRect GetClipRect() const { return mClip; }
  virtual void ClearDepth(float z) = 0;

  // Primitive types: 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle
  // strip, 6 triangle fan.
  virtual void DrawVertices(int32_t type, const TVertexArray& vertices) = 0;
  virtual void DrawIndexedVertices(int32_t type, const TVertexArray& vertices, const uint16_t* indices,
                                   int32_t indexCount) = 0;
  virtual void FillRect(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target) = 0;

  // A device exists and is not lost. Without any device (headless runs) the frame protocol
  // still works and draws nothing; it then follows the device events.
  virtual bool IsDeviceReady() const = 0;
  // The first supported alpha, render-target and opaque texture formats; false (logged) when a
  // kind has none.
  virtual bool ChooseTextureFormats(host::UINT adapter, host::D3DDEVTYPE type, host::D3DFORMAT adapterFormat) = 0;
  bool IsDeviceLost() const { return mDeviceLost; }
  virtual int32_t GetMaxPrimitiveCount() const = 0;
  virtual bool IsSquareOnly() const = 0;
  virtual bool IsPow2Only() const = 0;

  // Render targets, the frame capture, device lifecycle.
  virtual bool BeginRenderTarget(const std::shared_ptr<TTexture>& texture) = 0;
  virtual void EndRenderTarget() = 0;
  virtual void HandleDeviceEvent(int event) = 0;
  bool IsLoaderPaused() const { return mLoaderPaused; }

  // The hardware cursor.
  virtual bool SetCursorFromTexture(const std::shared_ptr<TTexture>& texture, int hotX, int hotY) = 0;
  virtual TPoint GetCursorPosition() const = 0;
  virtual bool GetCursorPosition(TPoint* point) const = 0;
  virtual TPoint SetCursorPosition(int x, int y) = 0;

  // Resource statistics (they need a debugging runtime; without one the refusal is logged).
  virtual void SetResourceQuery(bool on) = 0;
  virtual void LogResourceStats() = 0;

  // Option "failure" logs the value; the query "gfxnull" answers "1" without a device object
  // or once the setting "shutdown" is "1".
  virtual void HandleOption(const str& name, const str& value) = 0;
  virtual str SetOption(const str& name) = 0;

  // The device the frame framework made; null without one.
  static host::IDirect3DDevice9* GetDevice();
  // The normalisation cube map of the toon-shading path; null while there is none.
  virtual host::IDirect3DCubeTexture9* GetNormalizationCubeMap() const = 0;

  // Copies the back buffer, as drawn so far, into a texture (alpha made opaque). exact: only a
  // back buffer that holds the screen pixel for pixel at the texture's size (no letterbox, no
  // scale) is copied. False when nothing was copied.
  virtual bool CaptureBackBuffer(const std::shared_ptr<TTexture>& capture, bool exact) = 0;

 protected:
  TRenderDevice() = default;

  virtual void SetTransform(host::D3DTRANSFORMSTATETYPE which, const TMat4& m) = 0;
  virtual void GetTransform(host::D3DTRANSFORMSTATETYPE which, TMat4* m) const = 0;

  TRenderStateCache mRequested;
  TRenderStateCache mApplied;
  bool mDeviceLost = false;
  bool mLoaderPaused = false;
  TRect mScreen;
  TRect mViewport;
  TRect mClip;
  THooks mHooks;

 private:
  friend class TRenderer;
};

// What the render folder makes through the registered back end: the renderer's device back
// end and the device storage of surface textures. The registered back end is the platform's.
class TRenderBackEnd : public TRegistered<TRenderBackEnd> {
 public:
  virtual ~TRenderBackEnd() = default;
  virtual std::unique_ptr<TRenderDevice> MakeDevice() = 0;
  virtual std::unique_ptr<TTextureData> MakeTextureData() = 0;
  // The device texture behind a surface texture's storage (made by MakeTextureData).
  virtual host::IDirect3DTexture9* GetDeviceTexture(TTextureData* data) = 0;
};

}  // namespace QM50
