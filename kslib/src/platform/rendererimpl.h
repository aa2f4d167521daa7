#pragma once

#include <cstdint>
#include <memory>

#include "core/base/matrix.h"
#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/render/renderdevice.h"
#include "host/d3d9/d3d9.h"

namespace QM50 {

class TTexture;
class TVertexArray;
struct TLockedLevel;

// The renderer's device back end: the only code that talks to the Direct3D device. The render
// folder reaches it through TRenderDevice; this folder registers it as the render back end.
class TRendererImpl final : public TRenderDevice {
 public:
  // The back end of the renderer (the renderer is created on first use).
  static TRendererImpl* Instance();

  TRendererImpl();
  ~TRendererImpl() override;

  void SetTextureAddressMode(int32_t u, int32_t v, int32_t stage) override;
  void SetLight(int32_t index, const TLight& light) override;
  void DisableLightsFrom(int32_t first) override;

  bool SetRenderState(uint32_t state, uint32_t value) override;
  bool SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
  bool SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) override;
  static void ResetDeviceCaches();
  // Forgets what the device holds (e.g. after a display-mode change): the device-state caches
  // and the back end's applied record, so that every setting is applied again.
  static void ForgetDeviceState();

  bool BeginDraw() override;
  void EndDraw(int32_t flag) override;
  bool Begin2d() override;
  bool Begin3d() override;
  void SetOrthoProjection(float zNear, float zFar) override;

  void SetDisplaySize(int width, int height) override;
  void SetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void SetClipRect(const TRect& rect) override;
  void ClearDepth(float z) override;

  void DrawVertices(int32_t type, const TVertexArray& vertices) override;
  void DrawIndexedVertices(int32_t type, const TVertexArray& vertices, const uint16_t* indices,
                           int32_t indexCount) override;
  void FillRect(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target) override;

  bool IsDeviceReady() const override;
  bool ChooseTextureFormats(host::UINT adapter, host::D3DDEVTYPE type, host::D3DFORMAT adapterFormat) override;
  int32_t GetMaxPrimitiveCount() const override;
  bool IsSquareOnly() const override;
  bool IsPow2Only() const override;
  static int32_t GetVertexSize(int32_t format);
  // Writes face `face` (0 to 5: +x, -x, +y, -y, +z, -z) of the normalisation cube map into a
  // locked level, converted into the level's format, every texel opaque. False (logged) for a
  // format the converters do not know or a level smaller than the image.
  static bool FillCubeFace(int face, const TLockedLevel& level);

  bool BeginRenderTarget(const std::shared_ptr<TTexture>& texture) override;
  void EndRenderTarget() override;
  void HandleDeviceEvent(int event) override;

  bool SetCursorFromTexture(const std::shared_ptr<TTexture>& texture, int hotX, int hotY) override;
  TPoint GetCursorPosition() const override;
  bool GetCursorPosition(TPoint* point) const override;
  // A point of the window's client area in the frame the cursor position is given in.
  TPoint ClientToCursorFrame(int x, int y) const;
  TPoint SetCursorPosition(int x, int y) override;

  void SetResourceQuery(bool on) override;
  void LogResourceStats() override;

  void HandleOption(const str& name, const str& value) override;
  str SetOption(const str& name) override;

  // The normalisation cube map of the toon-shading path (made at the reset-complete event that
  // follows a reset, released at device loss and destruction); null while there is none.
  host::IDirect3DCubeTexture9* GetNormalizationCubeMap() const override { return mNormalizationCube; }

  bool CaptureBackBuffer(const std::shared_ptr<TTexture>& capture, bool exact) override;

 private:
  void SetTransform(host::D3DTRANSFORMSTATETYPE which, const TMat4& m) override;
  void GetTransform(host::D3DTRANSFORMSTATETYPE which, TMat4* m) const override;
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

  bool mHeadlessReady = true;
  bool mHeadlessTarget = false;
  TRect mSavedScreen;
  int32_t mLastDeviceEvent = -1;
  host::IDirect3DSurface9* mSavedBackBuffer = nullptr;
  host::IDirect3DSurface9* mSavedDepth = nullptr;
  host::IDirect3DSurface9* mTargetDepth = nullptr;
  bool mResourceQuery = false;
  bool mInScene = false;
  host::D3DFORMAT mAlphaFormat = host::D3DFMT_UNKNOWN;
  host::D3DFORMAT mTargetFormat = host::D3DFMT_UNKNOWN;
  host::D3DFORMAT mOpaqueFormat = host::D3DFMT_UNKNOWN;
  host::IDirect3DCubeTexture9* mNormalizationCube = nullptr;
  host::IDirect3DVertexShader9* mToonVertexShader = nullptr;
  host::IDirect3DPixelShader9* mToonPixelShader = nullptr;
  host::IDirect3DDevice9* mToonShaderDevice = nullptr;  // the device the pair was made for
};

}  // namespace QM50
