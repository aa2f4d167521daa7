/*
 * Turns a texture name with its options into filled texture data. The text after the "?" becomes
 * flags, the rest is resolved to an existing file, and the file is decoded by type, given its mask
 * and passed to the TTextureData through Create and Upload. A PNG or JPEG may stop after its
 * header, leaving the pixels for a later decode. The name, mask and flags as they stood on entry
 * travel along, so that a later load can start from the same request.
 */
#include "core/render/textureoptions.h"

#include "core/asset/asset.h"
#include "core/asset/loader.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/render/imagecodec.h"
#include "core/render/imageprefetch.h"
#include "core/file/settings.h"
#include "core/render/texturedata.h"

namespace QM50 {

namespace {

// The order decides which file wins: with both "img.jpg" and "img.png" present, "img" resolves to
// the JPEG. Each entry must stay four bytes long, because EndsWithImageExtension compares exactly
// that many.
constexpr const char* kImageExtensions[] = {".pvr", ".jpg", ".png", ".jp2"};

bool Contains(const str& text, const char* part) { return text.Find(str(part)) >= 0; }

// Compares the last four bytes exactly, so the case counts: ".PNG" is not matched.
bool EndsWithImageExtension(const str& base) {
  const int length = base.ByteLength();
  // A shorter name would put the tail pointer before the start of the text.
  if (length < 4) return false;
  const char* tail = base.c_str() + length - 4;
  for (const char* extension : kImageExtensions) {
    if (std::string_view(tail, 4) == extension) return true;
  }
  return false;
}

// Pixels decoded from an image file, freed unless taken.
struct TDecoded {
  ~TDecoded() { FreeImagePixels(pixels); }
  // Hands the buffer to the caller and leaves null behind, so the destructor cannot free pixels
  // that now belong to someone else.
  uint32_t* Take() {
    uint32_t* taken = pixels;
    pixels = nullptr;
    return taken;
  }
  uint32_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;
};

bool DecodeMask(const str& file, TDecoded* mask) {
  if (Contains(file, ".png")) return DecodePngImage(file, &mask->pixels, &mask->width, &mask->height, nullptr);
  if (Contains(file, ".jpg")) return DecodeJpegImage(file, &mask->pixels, &mask->width, &mask->height);
  return true;  // another type: no pixels, size 0 by 0
}

}  // namespace

// Flags only accumulate, so the order of the options does not matter, except that the last "mask="
// gives the name.
TTextureOptions ParseTextureOptions(const str& name) {
  TTextureOptions result;
  TAssetOptions options;
  ParseAssetOptions(name, options);
  for (const str& option : options) {
    // Options are also separated by white space ("img?slow mipmap"); each word is whole.
    const std::string_view text = option.View();
    size_t start = text.find_first_not_of(" \t\r\n");
    // For "slow mipmap" the first round takes bytes 0 to 3 and moves start to 5; the second finds
    // no further white space, takes the rest and ends the loop.
    while (start != std::string_view::npos) {
      const size_t end = text.find_first_of(" \t\r\n", start);
      const std::string_view word = text.substr(start, end == std::string_view::npos ? end : end - start);
      if (word == "slow" || word == "simple") result.slow = true;
      if (word == "norotate") result.noRotate = true;
      if (word == "noalpha") result.noAlpha = true;
      if (word == "alpha") result.alpha = true;
      if (word == "mipmap") result.mipmap = true;
      if (word == "noqueue") result.noQueue = true;
      if (word.substr(0, 5) == "mask=") {
        result.hasMask = true;
        // The length is passed because the view points into the option text and need not end in a
        // zero byte. "mask=a.png" is 10 bytes, of which the last 5 are the name.
        result.maskName = str(word.data() + 5, static_cast<int>(word.size() - 5));
      }
      start = end == std::string_view::npos ? end : text.find_first_not_of(" \t\r\n", end);
    }
  }
  // Applied after the loop, so "noalpha" wins wherever it stands in the list.
  if (result.noAlpha) result.alpha = false;
  return result;
}

// Files are tested without the option text, which is put back on the result: "tex/img?slow" can
// give "tex/img.png?slow".
str FindImageFile(const str& name) {
  const int question = name.FindChar('?');
  const str base = question >= 0 ? name.Substr(0, question) : name;
  const str options = question >= 0 ? name.Substr(question) : str();
  // An existing file with another ending settles the search as empty; no extension is tried on it.
  if (FileExists(base)) return EndsWithImageExtension(base) ? name : str();
  for (const char* extension : kImageExtensions) {
    const str candidate = base + str(extension);
    if (FileExists(candidate)) return candidate + options;
  }
  return str();
}

bool LoadTextureImage(TTextureData& data, const str& requestedName, const str& requestedMask) {
  // Copies: the arguments may be the data's own names, which the load changes (a JPEG's
  // companion mask becomes mMaskName), and a reload must ask for what this load asked.
  const str name = requestedName;
  const str maskName = requestedMask;
  // Taken before the options and the image's own alpha change the flags; a reload given the
  // changed flags would not decide alpha afresh.
  const uint8_t flagsBefore = data.mFlags;
  // Kept for the mismatch message below, since a deferral that falls through has already replaced
  // both names in the data.
  const str startName = data.mName;
  const str startMask = data.mMaskName;
  str mask = maskName;
  bool hasMask = mask.NotEmpty();

  const TTextureOptions options = ParseTextureOptions(name);
  if (options.slow) data.mFlags |= TTextureData::kSlow;
  if (options.noRotate) data.mStateFlags |= TTextureData::kNoRotate;
  if (options.noAlpha) {
    // Both bits go: with kAlphaFromFile left set, an image with alpha would turn kAlpha on again
    // after decoding.
    data.mFlags &= uint8_t(~(TTextureData::kAlpha | TTextureData::kAlphaFromFile));
  } else if (options.alpha) {
    data.mFlags = uint8_t((data.mFlags | TTextureData::kAlpha) & ~TTextureData::kAlphaFromFile);
  }
  if (options.mipmap) data.mFlags |= TTextureData::kMipChain;
  if (options.hasMask) {
    // A mask in the options overrides the argument and, running after the "noalpha" step, turns
    // alpha on even then. Clearing kAlphaFromFile keeps an opaque image from switching it off
    // again.
    data.mFlags = uint8_t((data.mFlags | TTextureData::kAlpha) & ~TTextureData::kAlphaFromFile);
    hasMask = true;
    mask = options.maskName;
  }

  const str file = FindImageFile(StripAssetOptions(name));
  if (file.IsEmpty()) return false;
  str maskFile;
  if (hasMask) {
    maskFile = FindImageFile(mask);
    // A mask that was asked for must exist, unlike the JPEG companion below, which is simply used
    // when present.
    if (maskFile.IsEmpty()) return false;
  }

  const bool pvr = Contains(file, ".pvr");
  const bool png = !pvr && Contains(file, ".png");
  const bool jpeg = !pvr && !png && Contains(file, ".jpg");
  if (jpeg && !hasMask) {
    // The last ".jpg" is replaced, so "face.jpg" looks for "face.mask.png". With "noalpha" the
    // mask is still merged, but kAlpha stays as it was.
    const int at = file.Find(str(".jpg"), str::kBackward);
    const str companion = file.Substr(0, at) + str(".mask.png");
    if (FileExists(companion)) {
      maskFile = companion;
      hasMask = true;
      if (!options.noAlpha) data.mFlags |= TTextureData::kAlpha;
    }
  }

  // A picture not decoded ahead is made from its header: its pixels are decoded when it is
  // first drawn or locked, so one that is loaded and never shown holds none.
  if ((png || jpeg) && data.CanDeferImage() && !TImagePrefetch::Holds(file)) {
    uint32_t width = 0, height = 0;
    bool alpha = false;
    const bool read = png ? ReadPngHeader(file, &width, &height, &alpha) : ReadJpegHeader(file, &width, &height);
    if (!read) return false;
    // A larger picture goes on to the full decode, where the slow flag or the "autoslow" setting
    // decides whether it is accepted.
    if (width <= kMaxTextureSide && height <= kMaxTextureSide) {
      if (png && (data.mFlags & TTextureData::kAlphaFromFile)) {
        data.mFlags = uint8_t(alpha ? data.mFlags | TTextureData::kAlpha : data.mFlags & ~TTextureData::kAlpha);
      }
      data.mName = name;
      data.mMaskName = maskFile;
      // When either call fails, control continues to the full decode below, unless the loader has
      // been disabled.
      if (data.Create(width, height, false) && data.DeferImage(name, maskName, flagsBefore)) {
        data.mWidth = width;
        data.mHeight = height;
        return true;
      }
      // The loader gave the texture up for a device change: the load runs again after it, so
      // decoding the pixels now would be for nothing.
      if (TLoader* loader = TLoader::Instance(); loader && loader->IsWorkerThread() && !loader->IsEnabled()) return false;
    }
  }

  TDecoded image;
  if (pvr) {
    data.mName = name;
    data.mMaskName = maskFile;
    // LoadPvr gets the mask file too and its result is final: the merge, size check and upload
    // below are not reached for this type.
    return data.LoadPvr(file, maskFile);
  } else if (png) {
    // Pixels decoded ahead are used first; the file is decoded here only when Take has none to
    // give.
    if (!TImagePrefetch::Take(file, &image.pixels, &image.width, &image.height, &image.alpha) &&
        !DecodePngImage(file, &image.pixels, &image.width, &image.height, &image.alpha))
      return false;
    if (data.mFlags & TTextureData::kAlphaFromFile) {
      data.mFlags = uint8_t(image.alpha ? data.mFlags | TTextureData::kAlpha : data.mFlags & ~TTextureData::kAlpha);
    }
  } else if (jpeg) {
    if (!TImagePrefetch::Take(file, &image.pixels, &image.width, &image.height, nullptr) &&
        !DecodeJpegImage(file, &image.pixels, &image.width, &image.height))
      return false;
  } else if (Contains(file, ".jp2")) {
    if (!DecodeJp2Image(file, &image.pixels, &image.width, &image.height, &image.alpha)) return false;
    if (data.mFlags & TTextureData::kAlphaFromFile) {
      data.mFlags = uint8_t(image.alpha ? data.mFlags | TTextureData::kAlpha : data.mFlags & ~TTextureData::kAlpha);
    }
    // Makes the end of this function hand the decoded pixels to the data instead of registering
    // the texture for reloading.
    data.mFlags |= TTextureData::kKeepPixels;
  } else {
    return false;
  }

  if (hasMask) {
    TDecoded maskImage;
    if (!DecodeMask(maskFile, &maskImage)) return false;
    // Only the area both pictures share is merged. A 256 by 256 image with a 128 by 64 mask
    // changes in the first 128 columns of the first 64 rows; the other pixels keep their alpha.
    const uint32_t width = image.width < maskImage.width ? image.width : maskImage.width;
    const uint32_t height = image.height < maskImage.height ? image.height : maskImage.height;
    if (width != image.width || height != image.height || maskImage.width != image.width ||
        maskImage.height != image.height) {
      DebugLog(str::Printf("ERROR: Attempting to merge two textures that don't have identical dimensions! [%s][%s]",
                           startName.c_str(), startMask.c_str()));
    }
    for (uint32_t y = 0; y < height; ++y) {
      // Each picture steps by its own width, because the two may differ.
      uint32_t* row = image.pixels + size_t(y) * image.width;
      const uint32_t* maskRow = maskImage.pixels + size_t(y) * maskImage.width;
      // Bits 16 to 23 of the mask pixel become the top byte: 0x80112233 with mask pixel 0xFF40C0C0
      // gives 0x40112233.
      for (uint32_t x = 0; x < width; ++x) row[x] = (row[x] & 0x00FFFFFFu) | ((maskRow[x] >> 16) & 0xFFu) << 24;
    }
  }

  // A side of 2048 passes and 2049 does not. Without the slow flag such an image is refused, or
  // made slow when "autoslow" is on.
  if ((image.width > kMaxTextureSide || image.height > kMaxTextureSide) && !(data.mFlags & TTextureData::kSlow)) {
    if (!GetSettingBool(str("autoslow"))) return false;
    data.mFlags |= TTextureData::kSlow;
  }

  data.mName = name;
  data.mMaskName = maskFile;
  // A failed Create only skips the upload; the size is still recorded and the load still counts as
  // successful.
  if (data.Create(image.width, image.height, false)) data.Upload(image.width, image.height, image.pixels);
  data.mWidth = image.width;
  data.mHeight = image.height;
  if (data.mFlags & TTextureData::kKeepPixels) {
    // Take moves ownership to the data; otherwise the buffer would be freed when image goes out of
    // scope.
    data.SetKeptPixels(image.Take());
  } else {
    data.SetReloadable(name, maskName, flagsBefore);
  }
  // The decoding buffers are freed on leaving, on whichever thread decoded (the drawing thread
  // for a picture decoded at its first draw): the heap gives them back once loading is quiet.
  if (TLoader* loader = TLoader::Instance()) loader->NoteFreedMemory();
  return true;
}

}  // namespace QM50
