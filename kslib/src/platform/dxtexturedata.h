#pragma once

#include <cstdint>

#include "core/render/texturedata.h"
#include "host/d3d9/d3d9.h"

namespace QM50 {

// The Direct3D storage of a surface texture: chooses the surface size and format, makes the
// device texture with the usage and pool its flags call for, locks it with conversion to and
// from BGRA pixels, uploads images with their edge repeated, reads render targets back through
// a system-memory surface, and releases and restores itself around a device loss. Every device
// call is made under the renderer mutex; device work on the loader thread while the loader is
// paused is refused, so that it is retried after the reset.
class TDxTextureData : public TTextureData {
 public:
  TDxTextureData() = default;
  ~TDxTextureData() override;

  void Release() override;
  void Restore() override;
  bool Upload(uint32_t width, uint32_t height, const uint32_t* pixels) override;
  bool Create(uint32_t width, uint32_t height, bool cleared) override;
  void CopyTo(int32_t x, int32_t y, const TRect* rect, const std::shared_ptr<TTexture>& target) override;
  void Clear() override;
  bool Lock(uint32_t** pixels, int32_t* pitch, int32_t mode) override;
  void Unlock() override;
  void PreLoad() override;
  // A managed texture loaded from a file drops its memory copy once drawn; a lock decodes the
  // file again.
  void SetReloadable(const str& name, const str& maskName, uint8_t flagsBefore) override;
  // With a ready device a managed image texture can be made from its header: its file is
  // decoded at its first draw or lock.
  bool CanDeferImage() const override;
  bool DeferImage(const str& name, const str& maskName, uint8_t flagsBefore) override;
  bool PixelsFailed() const override;

  host::IDirect3DTexture9* GetTexture() const { return mTexture; }
  host::DWORD GetLevelCount() const { return mLevels; }

 private:
  // Decodes the image again into a locked level of the texture's format; refuses a file that
  // no longer loads as it did (size or alpha).
  host::IDirect3DTexture9::Refill MakeRefill(const str& name, const str& maskName, uint8_t flagsBefore,
                                             host::D3DFORMAT format) const;
  // Logs a failed device call ("DX Error: ...") after the out-of-video-memory hook.
  static void Report(host::HRESULT result, int line);

  host::IDirect3DTexture9* mTexture = nullptr;
  host::DWORD mLevels = 0;
  uint32_t* mConversion = nullptr;  // BGRA pixels between Lock and Unlock of a converted format
  bool mReadOnly = false;
  host::IDirect3DSurface9* mSystemSurface = nullptr;
  bool mSystemLocked = false;
};

// True when the loader is paused (device lost) and the caller is its worker thread.
bool IsPausedOnLoaderThread();

// Device formats named by their documented numbers, for those the stand-in does not list.
constexpr host::D3DFORMAT kFormatA8R3G3B2 = host::D3DFORMAT(29);
constexpr host::D3DFORMAT kFormatX4R4G4B4 = host::D3DFORMAT(30);
constexpr host::D3DFORMAT kFormatA2B10G10R10 = host::D3DFORMAT(31);
constexpr host::D3DFORMAT kFormatA8B8G8R8 = host::D3DFORMAT(32);
constexpr host::D3DFORMAT kFormatX8B8G8R8 = host::D3DFORMAT(33);
constexpr host::D3DFORMAT kFormatA2R10G10B10 = host::D3DFORMAT(35);

// Bits per texel and the channel masks of a device format; alpha 0 for formats without alpha.
struct TFormatMasks {
  int32_t bits = 0;
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  uint32_t alpha = 0;
};

// False for a format the converters do not know.
bool GetFormatMasks(host::D3DFORMAT format, TFormatMasks* masks);

// Level 0 of a device texture while it is locked: its memory, pitch in bytes, format and size.
struct TLockedLevel {
  uint8_t* bits = nullptr;
  int32_t pitch = 0;
  host::D3DFORMAT format = host::D3DFMT_UNKNOWN;
  uint32_t width = 0;
  uint32_t height = 0;
};

// A locked device level as the converters take it.
TLockedLevel LevelOf(const host::D3DLOCKED_RECT& locked, const host::D3DSURFACE_DESC& desc);

// The surface for an image: each side the smallest power of two at least the side and at least
// 2 when the device needs powers of two, then both the larger side when it needs squares; a
// slow texture keeps its exact size.
void ChooseSurfaceSize(uint32_t width, uint32_t height, bool slow, bool pow2Only, bool squareOnly,
                       uint32_t* surfaceWidth, uint32_t* surfaceHeight);

// Writes a width x height image of BGRA pixels (pitch = width) into the locked level in its
// format, and repeats the last column and row once into a larger level so that filtering at the
// image's edge samples no garbage. Without alpha every alpha bit of the format is set. A
// format that is not 16, 24 or 32 bits is left untouched (true).
bool ConvertToSurface(const TLockedLevel& level, uint32_t width, uint32_t height, bool alpha, const uint32_t* pixels);
// The inverse: reads width x height texels into BGRA pixels (pitch = width); without alpha the
// alpha bytes are 255. An unknown format is logged and answers false.
bool ExtractSurface(const TLockedLevel& level, uint32_t width, uint32_t height, bool alpha, uint32_t* pixels);

}  // namespace QM50

namespace QM50 {

// True when the device accepts the format as a texture with the usage (0 or render target).
bool IsTextureFormatSupported(host::UINT adapter, host::D3DDEVTYPE type, host::D3DFORMAT adapterFormat,
                              host::D3DFORMAT format, host::DWORD usage);
// Chooses the process-wide alpha, render-target and opaque formats: the first supported of
// each candidate list. False unless all three were found.
bool ChooseTextureFormats(host::UINT adapter, host::D3DDEVTYPE type, host::D3DFORMAT adapterFormat);
host::D3DFORMAT GetAlphaTextureFormat();
host::D3DFORMAT GetRenderTargetTextureFormat();
host::D3DFORMAT GetOpaqueTextureFormat();

}  // namespace QM50
