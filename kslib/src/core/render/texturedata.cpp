/*
 * Holds the device-independent part of texture storage: it owns the kept pixels and works out how
 * much of the surface the image covers.
 */
#include "core/render/texturedata.h"

#include "core/base/debuglog.h"
#include "core/render/imagecodec.h"

namespace QM50 {

TTextureData::~TTextureData() { FreeImagePixels(mKeptPixels); }

bool TTextureData::LoadPvr(const str& colourFile, const str& alphaFile) {
  DebugLog(str::Printf("PVR textures can not be loaded on devices other than iPhone. Color = %s\tAlpha = %s",
                       colourFile.c_str(), alphaFile.c_str()));
  return false;
}

void TTextureData::SetKeptPixels(uint32_t* pixels) {
  // Without this test, setting the same buffer again would free it and keep the dead pointer.
  if (pixels == mKeptPixels) return;
  FreeImagePixels(mKeptPixels);
  mKeptPixels = pixels;
}

void TTextureData::UpdateUVRegion() {
  if (mWidth == mSurfaceWidth && mHeight == mSurfaceHeight) {
    mFlags &= uint8_t(~kPartial);
    return;
  }
  mFlags |= kPartial;
  // An image 100 wide on a surface of 128 gives 0.78125.
  mUScale = mSurfaceWidth ? float(mWidth) / float(mSurfaceWidth) : 1.0f;
  mVScale = mSurfaceHeight ? float(mHeight) / float(mSurfaceHeight) : 1.0f;
}

}  // namespace QM50
