#pragma once

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {

class TTextureData;

// What the options of a texture name ask for. The options follow the first "?" and are split
// on "," and "?"; each is recognised only as a whole option, so a mask named "slowfade.png"
// does not make the texture slow.
struct TTextureOptions {
  bool slow = false;      // "slow" or "simple"
  bool noRotate = false;  // "norotate"
  bool noAlpha = false;   // "noalpha" (then "alpha" is not looked at)
  bool alpha = false;     // "alpha"
  bool mipmap = false;    // "mipmap"
  bool noQueue = false;   // "noqueue"
  bool hasMask = false;   // "mask=<name>"
  str maskName;
};

TTextureOptions ParseTextureOptions(const str& name);

// The image file for a texture name: the name itself when that file exists and ends in ".pvr",
// ".jpg", ".png" or ".jp2"; else the name with the first of those extensions that exists, the
// option text kept after it. Empty when there is none.
str FindImageFile(const str& name);

// The loading step of an image-file texture into its data: decodes the image (and the mask
// named by the options, the argument or a ".mask.png" companion of a JPEG), merges the mask's
// red channel into alpha, applies the options to the flags, bounds the size and hands the
// pixels to the device. True when the image was read, also without a device texture.
bool LoadTextureImage(TTextureData& data, const str& name, const str& maskName);

// 2048: the largest side of a texture that is not slow.
constexpr uint32_t kMaxTextureSide = 2048;

}  // namespace QM50
