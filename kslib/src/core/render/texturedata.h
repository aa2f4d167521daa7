#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/rect.h"
#include "core/base/str.h"

namespace QM50 {

class TTexture;

// The storage behind a surface texture: its names, image and surface sizes, the pixels kept for
// a device reset, the part of the surface the image covers, and the flags that decide how the
// device texture is made. The platform layer derives the device side from it.
class TTextureData {
 public:
  // mFlags
  static constexpr uint8_t kPartial = 0x01;        // image smaller than its surface
  static constexpr uint8_t kRenderTarget = 0x02;
  static constexpr uint8_t kAlpha = 0x04;          // the device texture keeps an alpha channel
  static constexpr uint8_t kAlphaFromFile = 0x08;  // alpha decided by the image file
  static constexpr uint8_t kMipChain = 0x10;
  static constexpr uint8_t kSlow = 0x20;           // system memory, exact size, never drawn
  static constexpr uint8_t kDynamic = 0x40;
  static constexpr uint8_t kKeepPixels = 0x80;     // kept pixels re-uploaded after a reset
  // mStateFlags
  static constexpr uint8_t kCreatedInMemory = 0x01;
  static constexpr uint8_t kLocked = 0x02;
  static constexpr uint8_t kNoRotate = 0x04;

  TTextureData() = default;
  TTextureData(const TTextureData&) = delete;
  TTextureData& operator=(const TTextureData&) = delete;
  // Frees the kept pixels.
  virtual ~TTextureData();

  // Frees device storage (device lost); Restore makes it again where the data can alone.
  virtual void Release() = 0;
  virtual void Restore() = 0;
  // Puts an image of the size into the device texture; false without one.
  virtual bool Upload(uint32_t width, uint32_t height, const uint32_t* pixels) = 0;
  // Stores the image size, chooses the surface and makes the device texture (true also while
  // no device is ready).
  virtual bool Create(uint32_t width, uint32_t height, bool cleared) = 0;
  // Copies the rectangle (the whole image when null) into the target at x, y.
  virtual void CopyTo(int32_t x, int32_t y, const TRect* rect, const std::shared_ptr<TTexture>& target) = 0;
  // Zeroes the image area.
  virtual void Clear() = 0;
  // Pixels as 32-bit BGRA words, pitch in pixels; mode 0 read-write, 1 read-only, 2 discard.
  virtual bool Lock(uint32_t** pixels, int32_t* pitch, int32_t mode) = 0;
  virtual void Unlock() = 0;
  virtual void PreLoad() {}
  // PVR images are not read on this platform: logs both names and answers false.
  virtual bool LoadPvr(const str& colourFile, const str& alphaFile);
  // The image just loaded can be loaded again from its name and mask with these flags (those
  // before the load): the device side may let its memory copy of the pixels go.
  virtual void SetReloadable(const str& /*name*/, const str& /*maskName*/, uint8_t /*flagsBefore*/) {}
  // Whether an image load may make the device texture from the file's header alone and leave
  // the decoding to the first draw or lock (DeferImage).
  virtual bool CanDeferImage() const { return false; }
  // After Create of the image's size: the device texture takes its pixels from the image (its
  // name and mask loaded with these flags) when first drawn or locked. False when it cannot;
  // the caller then uploads the pixels itself.
  virtual bool DeferImage(const str& /*name*/, const str& /*maskName*/, uint8_t /*flagsBefore*/) { return false; }
  // True once deferred pixels could not be made (a damaged file): the texture draws nothing.
  virtual bool PixelsFailed() const { return false; }

  // Replaces the kept pixels (owned from now on, freed with FreeImagePixels).
  void SetKeptPixels(uint32_t* pixels);
  // Partial flag and the coordinate scales from the image and surface sizes.
  void UpdateUVRegion();

  str mName;       // as requested, options included
  str mMaskName;   // the mask file once loaded; before that the requested mask name
  // The sizes and flags are written by the loader thread while the main thread may ask for the
  // size or the kind of a texture still loading, so they are atomic.
  std::atomic<uint32_t> mWidth{0};
  std::atomic<uint32_t> mHeight{0};
  std::atomic<uint32_t> mSurfaceWidth{0};
  std::atomic<uint32_t> mSurfaceHeight{0};
  uint32_t* mKeptPixels = nullptr;
  float mUOffset = 0;
  float mVOffset = 0;
  float mUScale = 1;
  float mVScale = 1;
  std::atomic<uint8_t> mFlags{0};
  std::atomic<uint8_t> mStateFlags{0};
};

}  // namespace QM50
