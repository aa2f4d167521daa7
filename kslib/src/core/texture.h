#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/drawspec.h"
#include "core/str.h"

namespace QM50 {

// A 2D image the renderer draws; pixels are 32-bit words, alpha in the top byte, then red,
// green and blue.
//
// This is the least form of the texture: Create gives a texture held in memory that can be
// locked and drawn (drawing reports to the renderer's observer); named and masked textures are
// not loaded yet, so Get and GetMasked answer null.
class TTexture {
 public:
  enum LockMode : int { kLockReadWrite = 0, kLockRead = 1, kLockDiscard = 2 };

  virtual ~TTexture();

  // The texture registered under the name (asset options included); null when none can be made.
  static std::shared_ptr<TTexture> Get(const str& name);
  // Colour from the image, alpha from the mask image; null when either cannot be loaded.
  static std::shared_ptr<TTexture> GetMasked(const str& image, const str& mask);
  // A blank texture of the size; null for a size that is not positive.
  static std::shared_ptr<TTexture> Create(int width, int height, int flags1, int flags2);
  // Process-wide flag for draw flag 0x10; never cleared.
  static void SetNoFlipCenter();
  static bool GetNoFlipCenter();

  // Draws with the spec in the current 2D state.
  virtual void Draw(const TDrawSpec& spec);
  // True when the pixels are reachable through *pixels with a row pitch in pixels.
  virtual bool Lock(uint32_t** pixels, int32_t* pitch, int mode);
  virtual void Unlock();
  virtual uint32_t GetWidth() const { return mWidth; }
  virtual uint32_t GetHeight() const { return mHeight; }
  virtual bool HasAlpha() const { return mHasAlpha; }

 protected:
  TTexture() = default;
  TTexture(uint32_t width, uint32_t height, bool hasAlpha);

  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  bool mHasAlpha = true;
  bool mLocked = false;
  std::vector<uint32_t> mPixels;
};

}  // namespace QM50
