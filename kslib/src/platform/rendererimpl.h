#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/material.h"
#include "core/base/matrix.h"
#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/base/vec.h"
#include "core/render/light.h"
#include "host/d3d9/d3d9.h"

namespace QM50 {

class TTexture;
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

  TRenderStateCache() { Reset(this); }
  // Puts values that match no real setting into the record, so that every setting is applied
  // again. Without a record: the back end's applied record and the device-state caches (what
  // the device holds is forgotten, e.g. after a display-mode change).
  static void Reset(TRenderStateCache* cache = nullptr);
};

// The renderer's device back end: the only code that talks to the Direct3D device. Effects and
// the front end write what the next draw must look like into the requested state; ApplyState
// sends to the device only what differs from the applied state, just before each draw.
class TRendererImpl {
 public:
  enum DeviceEvent : int {
    kResetFinished = 0,
    kResetBegins = 1,
    kDeviceCreated = 2,
    kDeviceDestroyed = 3,
    kDeviceLost = 4,
  };

  // What the back end needs of the platform layer; each may be left empty (the platform
  // data's letterbox offset and viewport scale, the platform's out-of-memory hook and the
  // loader's Suspend and Resume are used then).
  struct THooks {
    std::function<TPoint()> letterboxOffset;         // offset of the game area in the back buffer
    std::function<bool(float*)> viewportScale;       // true with the scale when scaling is on
    std::function<void()> outOfVideoMemory;          // told before an out-of-memory failure is logged
    std::function<void(bool pause)> pauseLoader;     // hold (true) or release the asset loader
    std::function<int32_t()> displayColorDepth;      // bits per pixel of the display mode
  };

  // The back end of the renderer (the renderer is created on first use).
  static TRendererImpl* Instance();

  void SetHooks(const THooks& hooks) { mHooks = hooks; }

  // Setters of the requested state; nothing reaches the device before the next draw.
  void SetShadeMode(int32_t mode) { mRequested.shadeMode = mode; }
  void SetBlendMode(int32_t mode) { mRequested.blendMode = mode; }
  void SetTextureFilter(int32_t filter) { mRequested.textureFilter = filter; }
  void SetTextureAddressMode(int32_t u, int32_t v, int32_t stage);
  void SetCullMode(int32_t mode) { mRequested.cullMode = mode; }
  void SetTexture(const std::shared_ptr<TTexture>& texture) { mRequested.texture = texture; }
  void SetDepthWrite(bool on) { mRequested.depthWrite = on ? 1 : 0; }
  void SetDepthTest(bool on) { mRequested.depthTest = on ? 1 : 0; }
  void SetColorWrite(bool on) { mRequested.colorWrite = on ? 1 : 0; }
  void SetAlphaWrite(bool on) { mRequested.alphaWrite = on ? 1 : 0; }
  // Reference byte of the alpha test (pass when alpha >= reference); 0 switches it off.
  void SetAlphaTest(int32_t reference) { mRequested.alphaRef = reference; }
  void SetAmbientColor(const TVec4& color) { mRequested.ambientColor = color; }
  void SetMaterial(const TMaterial& material) { mRequested.material = material; }
  // The list grows with default lights up to index + 1; then the light is copied.
  void SetLight(int32_t index, const TLight& light);
  // Switches off every light slot from `first` on (the records stay otherwise as they were), so
  // that lights an earlier draw put above the ones this draw sets do not light it.
  void DisableLightsFrom(int32_t first);
  void SetToonRampTexture(const std::shared_ptr<TTexture>& texture) { mRequested.toonRampTexture = texture; }
  void SetShadingTexture(const std::shared_ptr<TTexture>& texture) { SetToonRampTexture(texture); }
  std::shared_ptr<TTexture> GetBoundTexture() const { return mRequested.texture; }
  const TRenderStateCache& GetRequestedState() const { return mRequested; }
  const TRenderStateCache& GetAppliedState() const { return mApplied; }
  void RestoreState(const TRenderStateCache& saved) { mRequested = saved; }

  // Device wrappers: skip the call when the process-wide cache already holds the value. A
  // failed call is logged and forgotten by the cache, so the next request tries again.
  bool SetRenderState(uint32_t state, uint32_t value);
  bool SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value);
  bool SetSamplerState(uint32_t stage, uint32_t type, uint32_t value);
  static void ResetDeviceCaches();

  // Frame and drawing blocks.
  bool BeginDraw();
  void EndDraw(int32_t flag);
  void AfterEndDraw() {}
  bool Begin2d();
  bool Begin3d();
  void End2d() {}
  void End3d() {}

  void SetWorldMatrix(const TMat4& m) { SetTransform(host::D3DTS_WORLD, m); }
  void SetViewMatrix(const TMat4& m) { SetTransform(host::D3DTS_VIEW, m); }
  void SetProjectionMatrix(const TMat4& m) { SetTransform(host::D3DTS_PROJECTION, m); }
  void GetWorldMatrix(TMat4* m) const { GetTransform(host::D3DTS_WORLD, m); }
  void GetViewMatrix(TMat4* m) const { GetTransform(host::D3DTS_VIEW, m); }
  void GetProjectionMatrix(TMat4* m) const { GetTransform(host::D3DTS_PROJECTION, m); }
  // Pixel projection over the viewport: y down, whole coordinates on pixel edges.
  void SetOrthoProjection(float zNear, float zFar);

  // Screen rectangle (0, 0, width, height) and the same viewport.
  void SetDisplaySize(int width, int height);
  TRect GetScreenRect() const { return mScreen; }
  // Stores and applies; the old viewport stays when the device refuses.
  void SetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom);
  TRect GetViewport() const { return mViewport; }
  // Scissor rectangle; the scissor test is on only when it is smaller than the screen.
  void SetClipRect(const TRect& rect);
  TRect GetClipRect() const { return mClip; }
  void ClearDepth(float z);

  // Primitive types: 1 point list, 2 line list, 3 line strip, 4 triangle list, 5 triangle
  // strip, 6 triangle fan.
  void DrawVertices(int32_t type, const TVertexArray& vertices);
  void DrawIndexedVertices(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount);
  void FillRect(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target);

  // A device exists and is not lost. Without any device (headless runs) the frame protocol
  // still works and draws nothing; it then follows the device events.
  bool IsDeviceReady() const;
  // The first supported alpha, render-target and opaque texture formats; false (logged) when a
  // kind has none.
  bool ChooseTextureFormats(host::UINT adapter, host::D3DDEVTYPE type, host::D3DFORMAT adapterFormat);
  bool IsDeviceLost() const { return mDeviceLost; }
  int32_t GetMaxPrimitiveCount() const;
  bool IsSquareOnly() const;
  bool IsPow2Only() const;
  static int32_t GetVertexSize(int32_t format);
  // Writes face `face` (0 to 5: +x, -x, +y, -y, +z, -z) of the normalisation cube map into a
  // locked level, converted into the level's format, every texel opaque. False (logged) for a
  // format the converters do not know or a level smaller than the image.
  static bool FillCubeFace(int face, const TLockedLevel& level);

  // Render targets, the frame capture, device lifecycle.
  bool BeginRenderTarget(const std::shared_ptr<TTexture>& texture);
  void EndRenderTarget();
  void HandleDeviceEvent(int event);
  bool IsLoaderPaused() const { return mLoaderPaused; }

  // The hardware cursor.
  bool SetCursorFromTexture(const std::shared_ptr<TTexture>& texture, int hotX, int hotY);
  TPoint GetCursorPosition() const;
  bool GetCursorPosition(TPoint* point) const;
  TPoint SetCursorPosition(int x, int y);

  // Resource statistics (they need a debugging runtime; without one the refusal is logged).
  void SetResourceQuery(bool on);
  void LogResourceStats();

  // Option "failure" logs the value; the query "gfxnull" answers "1" without a device object
  // or once the setting "shutdown" is "1".
  void HandleOption(const str& name, const str& value);
  str SetOption(const str& name);

  static host::IDirect3DDevice9* GetDevice();
  // The normalisation cube map of the toon-shading path (made at the reset-complete event that
  // follows a reset, released at device loss and destruction); null while there is none.
  host::IDirect3DCubeTexture9* GetNormalizationCubeMap() const { return mNormalizationCube; }

  // Copies the back buffer, as drawn so far, into a texture (alpha made opaque). exact: only a
  // back buffer that holds the screen pixel for pixel at the texture's size (no letterbox, no
  // scale) is copied. False when nothing was copied.
  bool CaptureBackBuffer(const std::shared_ptr<TTexture>& capture, bool exact);

 private:
  friend class TRenderer;
  friend struct TRenderStateCache;
  TRendererImpl();
  ~TRendererImpl();

  void SetTransform(host::D3DTRANSFORMSTATETYPE which, const TMat4& m);
  void GetTransform(host::D3DTRANSFORMSTATETYPE which, TMat4* m) const;
  int32_t PrepareDraw(int32_t format, int32_t type, int32_t count);
  void ApplyState();
  bool ApplyBlendMode(int32_t mode);
  bool ApplyShadeMode(int32_t mode);
  bool ApplyAlphaTest(int32_t reference);
  bool ApplyTextureFilter(int32_t filter);
  bool ApplyCullMode(int32_t mode);
  bool ApplyStageOps();
  void SetVertexFormat(int32_t format);
  void SetWireframe(bool on);
  void AfterDraw();
  bool DeviceCall(host::HRESULT hr, int line);
  TPoint Letterbox() const;
  bool ViewportScale(float* scale) const;
  void PauseLoader();
  void ResumeLoader();
  void CaptureFrame();

  // The toon-shading path (rendererimpltoon.cpp): format-0 draws in shade mode 3 go through the
  // renderer's own shader pair instead of the fixed-function pipeline.
  void SetupToonShading();
  // Sets the shader pair, made once per device and kept.
  void LoadToonShaders();
  void ReleaseToonShaders();
  void CreateNormalizationCubeMap();
  void ReleaseNormalizationCubeMap();

  TRenderStateCache mRequested;
  TRenderStateCache mApplied;
  bool mDeviceLost = false;
  bool mHeadlessReady = true;
  bool mHeadlessTarget = false;
  TRect mScreen;
  TRect mSavedScreen;
  TRect mViewport;
  TRect mClip;
  bool mLoaderPaused = false;
  int32_t mLastDeviceEvent = -1;
  host::IDirect3DSurface9* mSavedBackBuffer = nullptr;
  host::IDirect3DSurface9* mSavedDepth = nullptr;
  host::IDirect3DSurface9* mTargetDepth = nullptr;
  bool mResourceQuery = false;
  bool mInScene = false;
  THooks mHooks;
  host::D3DFORMAT mAlphaFormat = host::D3DFMT_UNKNOWN;
  host::D3DFORMAT mTargetFormat = host::D3DFMT_UNKNOWN;
  host::D3DFORMAT mOpaqueFormat = host::D3DFMT_UNKNOWN;
  host::IDirect3DCubeTexture9* mNormalizationCube = nullptr;
  host::IDirect3DVertexShader9* mToonVertexShader = nullptr;
  host::IDirect3DPixelShader9* mToonPixelShader = nullptr;
  host::IDirect3DDevice9* mToonShaderDevice = nullptr;  // the device the pair was made for
};

}  // namespace QM50
