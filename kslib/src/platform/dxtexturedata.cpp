/*
 * Keeps an image in a Direct3D 9 texture and lets callers read and write it as 32-bit pixels
 * whatever texel format the device uses. ChooseTextureFormats fills three process-wide formats,
 * from which Create picks by mFlags before making the texture; Upload packs pixels into it. Lock
 * hands out either the device's memory or a converted copy, and Unlock relies on the state Lock
 * left behind to know what to write back and unlock, so the two must be paired. TDeviceLock guards
 * the device work and is taken again by nested calls, so the renderer mutex must be re-entrant.
 */
#include "platform/dxtexturedata.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "core/asset/loader.h"
#include "core/base/appservices.h"
#include "core/base/debuglog.h"
#include "core/render/textureoptions.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"

namespace QM50 {

using namespace host;

namespace {

// Doubles from 2, so 0, 1 and 2 all give 2, 5 gives 8 and 300 gives 512. The second loop condition
// stops at 0x80000000, since another shift would turn size into 0 and the loop would never end.
uint32_t NextPow2(uint32_t value) {
  uint32_t size = 2;
  while (size < value && size < 0x80000000u) size <<= 1;
  return size;
}

// Goes through memcpy or single bytes, because a texel's address need not be aligned for a wider
// read. Any size other than 16 or 24 is read as four bytes.
uint32_t ReadTexel(const uint8_t* at, int32_t bits) {
  switch (bits) {
    case 16: {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return v;
    }
    case 24:
      return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16;
    default: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return v;
    }
  }
}

void WriteTexel(uint8_t* at, int32_t bits, uint32_t value) {
  switch (bits) {
    case 16: {
      const uint16_t v = uint16_t(value);
      std::memcpy(at, &v, 2);
      break;
    }
    // Writes exactly three bytes, lowest first as ReadTexel expects them, so the neighbouring
    // texel or the end of the row is not touched.
    case 24:
      at[0] = uint8_t(value);
      at[1] = uint8_t(value >> 8);
      at[2] = uint8_t(value >> 16);
      break;
    default:
      std::memcpy(at, &value, 4);
      break;
  }
}

// A channel mask's lowest bit and width, found once per conversion instead of per texel.
struct TChannel {
  uint32_t mask;
  int shift, width;
};

// The mask is tested first because countr_zero(0) is 32, and shifting a 32-bit value by that much
// is undefined. For 0x07E0 the result is shift 5 and width 6.
TChannel ChannelOf(uint32_t mask) { return TChannel{mask, mask ? std::countr_zero(mask) : 0, std::popcount(mask)}; }

// An 8-bit value in the channel: narrower channels keep the high bits, wider ones get the
// value in their most significant bits.
inline uint32_t Pack(uint32_t value, const TChannel& c) {
  if (c.mask == 0) return 0;
  // For a 5-bit channel 0x80 becomes 0x80 >> 3 = 16; for a 10-bit channel 0xFF becomes 0xFF << 2 =
  // 1020, not the full 1023.
  const uint32_t scaled = c.width <= 8 ? value >> (8 - c.width) : value << (c.width - 8);
  return (scaled << c.shift) & c.mask;
}

// Brings the top eight bits of a channel down to a byte. Narrow channels are shifted up with zeros
// below, so a full 5-bit channel reads as 248 and a set 1-bit alpha as 128, not 255.
uint8_t UnpackChannel(uint32_t texel, uint32_t mask) {
  if (mask == 0) return 0;
  // The distance from the channel's top bit to bit 7. Mask 0xF800 gives 11 + 5 - 8 = 8, a shift
  // down; mask 0x001F gives 0 + 5 - 8 = -3, a shift up by 3.
  const int down = std::countr_zero(mask) + std::popcount(mask) - 8;
  const uint32_t value = texel & mask;
  return uint8_t(down >= 0 ? value >> down : value << -down);
}

}  // namespace

// A linear search of the table. masks may be null when the caller only wants to know whether the
// format is listed, and it is left unchanged when the answer is false.
bool GetFormatMasks(D3DFORMAT format, TFormatMasks* masks) {
  struct TEntry {
    D3DFORMAT format;
    TFormatMasks masks;
  };
  // Bits the format does not use appear in none of the masks, so packing leaves them 0 and
  // unpacking ignores them.
  static const TEntry kEntries[] = {
      {D3DFMT_R8G8B8, {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
      {D3DFMT_A8R8G8B8, {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
      {D3DFMT_X8R8G8B8, {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0}},
      {D3DFMT_R5G6B5, {16, 0xF800, 0x07E0, 0x001F, 0}},
      {D3DFMT_X1R5G5B5, {16, 0x7C00, 0x03E0, 0x001F, 0}},
      {D3DFMT_A1R5G5B5, {16, 0x7C00, 0x03E0, 0x001F, 0x8000}},
      {D3DFMT_A4R4G4B4, {16, 0x0F00, 0x00F0, 0x000F, 0xF000}},
      {kFormatX4R4G4B4, {16, 0x0F00, 0x00F0, 0x000F, 0}},
      {kFormatA2B10G10R10, {32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000}},
      {kFormatA8B8G8R8, {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}},
      {kFormatX8B8G8R8, {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0}},
      {kFormatA2R10G10B10, {32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
  };
  for (const TEntry& entry : kEntries) {
    if (entry.format == format) {
      if (masks) *masks = entry.masks;
      return true;
    }
  }
  return false;
}

// With both restrictions on, 300x200 is first rounded to 512x256 and then widened to 512x512.
// Without the power-of-two restriction squareOnly has no effect.
void ChooseSurfaceSize(uint32_t width, uint32_t height, bool slow, bool pow2Only, bool squareOnly,
                       uint32_t* surfaceWidth, uint32_t* surfaceHeight) {
  if (!slow && pow2Only) {
    width = NextPow2(width);
    height = NextPow2(height);
    if (width != height && squareOnly) width = height = width > height ? width : height;
  }
  *surfaceWidth = width;
  *surfaceHeight = height;
}

// Handles the two common 32-bit layouts with plain masking and packs the others channel by
// channel. The format is looked up before the pointers are checked, so an unlisted format answers
// true even with null pixels.
bool ConvertToSurface(const TLockedLevel& level, uint32_t width, uint32_t height, bool alpha, const uint32_t* pixels) {
  TFormatMasks masks;
  if (!GetFormatMasks(level.format, &masks)) return true;
  if (!level.bits || !pixels) return false;
  // Never past the level, whatever the caller asked.
  if (width > level.width) width = level.width;
  if (height > level.height) height = level.height;
  const size_t texelBytes = size_t(masks.bits / 8);
  // The pixels' own layout (8-bit channels, alpha on top or none): a texel is the pixel with
  // its alpha kept, set or cleared, as the per-channel packing below gives it.
  const bool sameLayout = masks.bits == 32 && masks.red == 0x00FF0000u && masks.green == 0x0000FF00u &&
                          masks.blue == 0x000000FFu && (masks.alpha == 0xFF000000u || masks.alpha == 0);
  // For the pixel 0x80112233, a format with alpha stores 0x80112233 when alpha is wanted and
  // 0xFF112233 when it is not; a format without alpha stores 0x00112233 in both cases.
  const uint32_t keep = alpha ? (0x00FFFFFFu | masks.alpha) : 0x00FFFFFFu;
  const uint32_t set = alpha ? 0u : masks.alpha;
  const TChannel red = ChannelOf(masks.red), green = ChannelOf(masks.green), blue = ChannelOf(masks.blue),
                 alphaChannel = ChannelOf(masks.alpha);
  uint8_t* row = level.bits;
  for (uint32_t y = 0; y < height; ++y, row += level.pitch) {
    const uint32_t* source = pixels + size_t(y) * width;
    uint8_t* at = row;
    if (sameLayout) {
      for (uint32_t x = 0; x < width; ++x, at += 4) {
        const uint32_t texel = (source[x] & keep) | set;
        std::memcpy(at, &texel, 4);
      }
    } else {
      for (uint32_t x = 0; x < width; ++x, at += texelBytes) {
        const uint32_t p = source[x];
        // The pixel 0xFF8040C0 in R5G6B5 becomes 0x8000 for red, 0x0200 for green and 0x0018 for
        // blue, together 0x8218.
        uint32_t texel = Pack((p >> 16) & 0xFF, red) | Pack((p >> 8) & 0xFF, green) | Pack(p & 0xFF, blue);
        texel |= alpha ? Pack(p >> 24, alphaChannel) : masks.alpha;
        WriteTexel(at, masks.bits, texel);
      }
    }
    // The inner loop has left at just past the last image texel. An image 300 wide in a 512 wide
    // level thus gets column 300 as a copy of column 299; with width 0 there would be no texel to
    // copy from.
    if (width > 0 && width < level.width) std::memcpy(at, at - texelBytes, texelBytes);
  }
  // After the loop row points at the first row below the image, so the row one pitch above it is
  // the image's last one.
  if (height > 0 && height < level.height) std::memcpy(row, row - level.pitch, texelBytes * width);
  return true;
}

bool ExtractSurface(const TLockedLevel& level, uint32_t width, uint32_t height, bool alpha, uint32_t* pixels) {
  TFormatMasks masks;
  if (!GetFormatMasks(level.format, &masks)) {
    DebugLog(str::Printf("ExtractSurface Encountered unknown format: %d", int(level.format)));
    return false;
  }
  if (!level.bits || !pixels) return false;
  if (width > level.width) width = level.width;
  if (height > level.height) height = level.height;
  const size_t texelBytes = size_t(masks.bits / 8);
  const uint8_t* row = level.bits;
  for (uint32_t y = 0; y < height; ++y, row += level.pitch) {
    uint32_t* target = pixels + size_t(y) * width;
    const uint8_t* at = row;
    for (uint32_t x = 0; x < width; ++x, at += texelBytes) {
      const uint32_t texel = ReadTexel(at, masks.bits);
      // When alpha is asked for but the format has no alpha bits, UnpackChannel answers 0 and the
      // pixels come out fully transparent.
      const uint32_t a = alpha ? UnpackChannel(texel, masks.alpha) : 255u;
      target[x] = a << 24 | uint32_t(UnpackChannel(texel, masks.red)) << 16 |
                  uint32_t(UnpackChannel(texel, masks.green)) << 8 | UnpackChannel(texel, masks.blue);
    }
  }
  return true;
}

}  // namespace QM50

namespace QM50 {

namespace {
// D3DFMT_UNKNOWN means not chosen yet, in which case Create falls back to a 32-bit format. Being
// atomic, the values can be read by one thread while ChooseTextureFormats stores them on another.
std::atomic<uint32_t> gAlphaFormat{host::D3DFMT_UNKNOWN};
std::atomic<uint32_t> gTargetFormat{host::D3DFMT_UNKNOWN};
std::atomic<uint32_t> gOpaqueFormat{host::D3DFMT_UNKNOWN};
}  // namespace

// Answers false when there is no Direct3D object yet, just as for a format the device refuses.
bool IsTextureFormatSupported(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT format, DWORD usage) {
  IDirect3D9* d3d = DXUTGetD3D9Object();
  return d3d && SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, usage, D3DRTYPE_TEXTURE, format));
}

// The order of each list is the order of preference, with the 32-bit layouts that need the least
// conversion in front. Formats that were found stay stored even when another search fails and the
// answer is false.
bool ChooseTextureFormats(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat) {
  static const D3DFORMAT kAlphaCandidates[] = {D3DFMT_A8R8G8B8,   kFormatA8B8G8R8,   D3DFMT_A1R5G5B5,
                                               D3DFMT_A4R4G4B4,   kFormatA8R3G3B2,   kFormatA2B10G10R10,
                                               kFormatA2R10G10B10};
  static const D3DFORMAT kOpaqueCandidates[] = {D3DFMT_X8R8G8B8, kFormatX8B8G8R8,  D3DFMT_R8G8B8,
                                                D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, kFormatX4R4G4B4};
  // Clears the earlier choice first, so formats picked for another adapter or mode cannot survive
  // a search that finds nothing.
  gAlphaFormat = gTargetFormat = gOpaqueFormat = D3DFMT_UNKNOWN;
  auto first = [&](const auto& candidates, DWORD usage) {
    for (D3DFORMAT format : candidates) {
      if (IsTextureFormatSupported(adapter, type, adapterFormat, format, usage)) return format;
    }
    return D3DFMT_UNKNOWN;
  };
  gAlphaFormat = first(kAlphaCandidates, 0);
  gTargetFormat = first(kAlphaCandidates, D3DUSAGE_RENDERTARGET);
  gOpaqueFormat = first(kOpaqueCandidates, 0);
  return gAlphaFormat != D3DFMT_UNKNOWN && gTargetFormat != D3DFMT_UNKNOWN && gOpaqueFormat != D3DFMT_UNKNOWN;
}

D3DFORMAT GetAlphaTextureFormat() { return D3DFORMAT(gAlphaFormat.load()); }
D3DFORMAT GetRenderTargetTextureFormat() { return D3DFORMAT(gTargetFormat.load()); }
D3DFORMAT GetOpaqueTextureFormat() { return D3DFORMAT(gOpaqueFormat.load()); }


namespace {

// The renderer mutex for the lifetime of a scope; none before the renderer exists. On the
// loader's thread it is waited for in short steps and given up once the loader is being
// suspended: the thread suspending it (a device change) holds the renderer mutex while it waits
// for the load in progress to end, so waiting on would never end. Held() is then false and the
// caller leaves the device alone; the load is put back and runs again after the change.
class TDeviceLock {
 public:
  // kWait: waits whatever the loader does (finishing what a held lock began: an unlock, a
  // release).
  enum TWait { kGiveUpWhenSuspended, kWait };
  // Before the renderer exists there is no mutex to take; Held() then stays true and the caller
  // goes on without one.
  explicit TDeviceLock(TWait wait = kGiveUpWhenSuspended) {
    TRendererState* state = TRenderer::GetState();
    mMutex = state ? &state->mutex : nullptr;
    if (!mMutex) return;
    TLoader* loader = TLoader::Instance();
    if (wait == kWait || !loader || !loader->IsWorkerThread()) {
      mMutex->Lock();
      return;
    }
    // The loader's state is looked at only after a wait has run out, so a free mutex is taken even
    // while the loader is paused. Held() alone therefore does not mean that the loader thread may
    // use the device, which is why callers also ask IsPausedOnLoaderThread.
    while (!mMutex->Lock(5)) {
      if (!loader->IsEnabled()) {
        // Forgetting the mutex keeps the destructor from unlocking one this thread never got.
        mMutex = nullptr;
        mHeld = false;
        return;
      }
    }
  }
  ~TDeviceLock() {
    if (mMutex) mMutex->Unlock();
  }
  TDeviceLock(const TDeviceLock&) = delete;
  TDeviceLock& operator=(const TDeviceLock&) = delete;
  bool Held() const { return mHeld; }

 private:
  TMutex* mMutex = nullptr;
  bool mHeld = true;
};

}  // namespace

TLockedLevel LevelOf(const D3DLOCKED_RECT& locked, const D3DSURFACE_DESC& desc) {
  TLockedLevel level;
  level.bits = static_cast<uint8_t*>(locked.pBits);
  level.pitch = locked.Pitch;
  level.format = desc.Format;
  level.width = desc.Width;
  level.height = desc.Height;
  return level;
}

bool IsPausedOnLoaderThread() {
  TLoader* loader = TLoader::Instance();
  return loader && !loader->IsEnabled() && loader->IsWorkerThread();
}

// The out-of-video-memory hook is called only for that one error and only once the application
// services exist; the log line is written for any result passed in.
void TDxTextureData::Report(HRESULT result, int line) {
  if (result == D3DERR_OUTOFVIDEOMEMORY && TAppServices::Get()) TAppServices::Get()->OnOutOfVideoMemory();
  DebugLog(str::Printf("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(int32_t(result)).c_str(), uint32_t(result),
                       "dxtexturedata", line));
}

// The conversion buffer is plain memory that Release does not touch, so it is freed here in case
// the object goes away between Lock and Unlock.
TDxTextureData::~TDxTextureData() {
  delete[] mConversion;
  mConversion = nullptr;
  Release();
}

// Can be called again without harm, since each pointer is cleared once released. The size and
// flags stay, and Restore uses them to make the texture anew.
void TDxTextureData::Release() {
  TDeviceLock lock(TDeviceLock::kWait);
  if (mSystemSurface) {
    // A surface handed out directly by Lock is still locked at this point, so it is unlocked
    // before its reference is dropped.
    if (mSystemLocked) mSystemSurface->UnlockRect();
    mSystemSurface->Release();
    mSystemSurface = nullptr;
    mSystemLocked = false;
  }
  if (mTexture) {
    mTexture->Release();
    mTexture = nullptr;
  }
}

namespace {

// Takes the pixels an image load hands to its data, and nothing else.
class TPixelCapture : public TTextureData {
 public:
  void Release() override {}
  void Restore() override {}
  bool Upload(uint32_t width, uint32_t height, const uint32_t* pixels) override {
    if (!pixels) return false;
    // Takes a copy, so the pixels remain usable after the image load has given up its own buffer.
    mPixels.assign(pixels, pixels + size_t(width) * height);
    mPixelWidth = width;
    mPixelHeight = height;
    return true;
  }
  // Records the size and reports success without making anything on a device.
  bool Create(uint32_t width, uint32_t height, bool) override {
    mWidth = width;
    mHeight = height;
    return true;
  }
  void CopyTo(int32_t, int32_t, const TRect*, const std::shared_ptr<TTexture>&) override {}
  void Clear() override {}
  bool Lock(uint32_t**, int32_t*, int32_t) override { return false; }
  void Unlock() override {}

  std::vector<uint32_t> mPixels;
  uint32_t mPixelWidth = 0, mPixelHeight = 0;
};

}  // namespace

// The returned function captures only copies of the names, flags, size and format, never this
// object, so it can still run after the TDxTextureData has been destroyed.
host::IDirect3DTexture9::Refill TDxTextureData::MakeRefill(const str& name, const str& maskName, uint8_t flagsBefore,
                                                           D3DFORMAT format) const {
  const uint32_t width = mWidth, height = mHeight;
  const uint8_t flagsAfter = mFlags;
  const std::string nameText = name.c_str(), maskText = maskName.c_str();
  return [nameText, maskText, flagsBefore, flagsAfter, width, height, format](uint32_t* pixels, UINT surfaceWidth,
                                                                              UINT surfaceHeight) {
    TPixelCapture image;
    // The load starts from the flags as they were before the first load, so that it can arrive at
    // the same result; the flags it ends with are compared with flagsAfter below, on the alpha bit
    // alone.
    image.mFlags = flagsBefore;
    // A changed size would no longer fit the surface made for the old one, and changed alpha would
    // no longer fit the format chosen for it.
    if (!LoadTextureImage(image, str(nameText.c_str()), str(maskText.c_str())) || image.mPixelWidth != width ||
        image.mPixelHeight != height || ((image.mFlags ^ flagsAfter) & kAlpha) != 0) {
      DebugLog(str::Format("TDxTextureData: %s no longer loads as it did (%dx%d); its pixels are not read",
                           nameText.c_str(), int32_t(width), int32_t(height)));
      return false;
    }
    // The buffer holds one 32-bit word per texel, so its pitch is four bytes times the surface
    // width even when the format's texels are narrower.
    const TLockedLevel level{reinterpret_cast<uint8_t*>(pixels), int32_t(surfaceWidth * 4), format, surfaceWidth, surfaceHeight};
    return ConvertToSurface(level, width, height, (flagsAfter & kAlpha) != 0, image.mPixels.data());
  };
}

void TDxTextureData::SetReloadable(const str& name, const str& maskName, uint8_t flagsBefore) {
  TDeviceLock lock;
  // Textures that keep their pixels, are dynamic or slow, or are drawn into are left out; what
  // remains is in the managed pool. The same test decides in CanDeferImage and DeferImage.
  if (!lock.Held() || !mTexture || (mFlags & (kKeepPixels | kSlow | kDynamic | kRenderTarget))) return;
  D3DSURFACE_DESC desc;
  if (FAILED(mTexture->GetLevelDesc(0, &desc))) return;
  mTexture->SetRefill(MakeRefill(name, maskName, flagsBefore, desc.Format));
}

bool TDxTextureData::CanDeferImage() const {
  TRendererImpl* impl = TRendererImpl::Instance();
  return impl && impl->IsDeviceReady() && TRendererImpl::GetDevice() &&
         !(mFlags & (kKeepPixels | kSlow | kDynamic | kRenderTarget));
}

// Needs a texture already made by Create, because the refill is built for that texture's actual
// format. On false nothing was deferred and the caller still has to supply the pixels.
bool TDxTextureData::DeferImage(const str& name, const str& maskName, uint8_t flagsBefore) {
  TDeviceLock lock;
  if (!lock.Held() || !mTexture || (mFlags & (kKeepPixels | kSlow | kDynamic | kRenderTarget))) return false;
  D3DSURFACE_DESC desc;
  if (FAILED(mTexture->GetLevelDesc(0, &desc))) return false;
  mTexture->DeferPixels(MakeRefill(name, maskName, flagsBefore, desc.Format));
  return true;
}

bool TDxTextureData::PixelsFailed() const { return mTexture && mTexture->PixelsFailed(); }

void TDxTextureData::PreLoad() {
  if (mTexture) mTexture->PreLoad();
}

// Works out the size, format, usage and pool, makes the new texture and only then lets go of the
// old one. A failed creation therefore leaves the previous texture in place, though the recorded
// sizes are already the new ones.
bool TDxTextureData::Create(uint32_t width, uint32_t height, bool cleared) {
  mWidth = width;
  mHeight = height;
  TRendererImpl* impl = TRendererImpl::Instance();
  uint32_t surfaceWidth = 0, surfaceHeight = 0;
  ChooseSurfaceSize(width, height, (mFlags & kSlow) != 0, impl->IsPow2Only(), impl->IsSquareOnly(), &surfaceWidth,
                    &surfaceHeight);
  mSurfaceWidth = surfaceWidth;
  mSurfaceHeight = surfaceHeight;
  IDirect3DDevice9* device = TRendererImpl::GetDevice();
  // Without a ready device this counts as success: the sizes are recorded, no texture exists, and
  // Restore can create it later. Callers must not take true to mean that mTexture is set.
  if (!impl->IsDeviceReady() || !device) return true;
  D3DFORMAT format = GetOpaqueTextureFormat();
  if (mFlags & kRenderTarget) {
    format = GetRenderTargetTextureFormat();
  } else if (mFlags & kAlpha) {
    format = GetAlphaTextureFormat();
  }
  // Before any device has been judged, the stand-in's own formats.
  if (format == D3DFMT_UNKNOWN) format = (mFlags & (kAlpha | kRenderTarget)) ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  DWORD usage = (mFlags & kMipChain) ? D3DUSAGE_AUTOGENMIPMAP : 0;
  if (mFlags & kRenderTarget) {
    usage |= D3DUSAGE_RENDERTARGET;
  } else if (mFlags & kDynamic) {
    usage |= D3DUSAGE_DYNAMIC;
  }
  // Managed textures survive a device reset, while those in the default pool must be released
  // before it. Direct3D does not allow dynamic or render-target usage in the managed pool, and
  // scratch textures are not bound by the device's size limits, which fits the unrounded size
  // kSlow gets.
  D3DPOOL pool = D3DPOOL_MANAGED;
  if (mFlags & kSlow) {
    pool = D3DPOOL_SCRATCH;
  } else if (mFlags & (kDynamic | kRenderTarget)) {
    pool = D3DPOOL_DEFAULT;
  }
  {
    TDeviceLock lock;
    if (!lock.Held()) return false;
    IDirect3DTexture9* made = nullptr;
    const HRESULT result = device->CreateTexture(mSurfaceWidth, mSurfaceHeight, (mFlags & kMipChain) ? 0 : 1, usage,
                                                 format, pool, &made, nullptr);
    if (FAILED(result) || !made) {
      Report(result, __LINE__);
      return false;
    }
    if (mTexture) mTexture->Release();
    mTexture = made;
    mLevels = made->GetLevelCount();
  }
  // Done outside the block above, as Clear takes the device lock itself. Render targets are
  // skipped because they cannot be written through a lock.
  if (cleared && !(mFlags & kRenderTarget)) Clear();
  return true;
}

// Mode 0 reads and writes, 1 only reads and 2 only writes; render targets ignore the mode. The
// pitch handed back counts pixels, not bytes. The device mutex is held only during this call and
// not until Unlock.
bool TDxTextureData::Lock(uint32_t** pixels, int32_t* pitch, int32_t mode) {
  if (!mTexture || !pixels || !pitch) return false;
  TDeviceLock lock;
  if (!lock.Held()) return false;
  D3DSURFACE_DESC desc;
  HRESULT result = mTexture->GetLevelDesc(0, &desc);
  if (FAILED(result)) {
    Report(result, __LINE__);
    return false;
  }
  mReadOnly = false;
  if (mFlags & kRenderTarget) {
    IDirect3DDevice9* device = TRendererImpl::GetDevice();
    if (!device || IsPausedOnLoaderThread()) return false;
    if (!mSystemSurface) {
      result = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                   &mSystemSurface, nullptr);
      if (FAILED(result) || !mSystemSurface) {
        Report(result, __LINE__);
        mSystemSurface = nullptr;
        return false;
      }
    }
    IDirect3DSurface9* level = nullptr;
    result = mTexture->GetSurfaceLevel(0, &level);
    // A render target in the default pool cannot be locked, so its contents are first copied into
    // a system-memory surface of the same size and format.
    if (SUCCEEDED(result)) result = device->GetRenderTargetData(level, mSystemSurface);
    // GetSurfaceLevel added a reference, which is dropped before the result is tested so that the
    // failure path does not leak it.
    if (level) level->Release();
    if (FAILED(result)) {
      Report(result, __LINE__);
      return false;
    }
    D3DLOCKED_RECT locked;
    result = mSystemSurface->LockRect(&locked, nullptr, 0);
    if (FAILED(result)) {
      Report(result, __LINE__);
      return false;
    }
    if (desc.Format == D3DFMT_A8R8G8B8) {
      // Tells Unlock to unlock the system surface rather than the texture. Changes made to these
      // pixels stay in that surface and do not reach the render target.
      mSystemLocked = true;
      *pixels = static_cast<uint32_t*>(locked.pBits);
      *pitch = locked.Pitch / 4;
      return true;
    }
    mConversion = new uint32_t[size_t(desc.Width) * desc.Height]();
    ExtractSurface(LevelOf(locked, desc), desc.Width, desc.Height, (mFlags & kAlpha) != 0, mConversion);
    mSystemSurface->UnlockRect();
    mReadOnly = true;  // a render target takes no pixels back
    *pixels = mConversion;
    *pitch = int32_t(desc.Width);
    return true;
  }

  DWORD flags = 0;
  if (mode == 1) {
    mReadOnly = true;
    flags = D3DLOCK_READONLY;
  } else if (mode == 2) {
    // Discarding is valid only for dynamic textures; others get a plain lock.
    flags = (mFlags & kDynamic) ? D3DLOCK_DISCARD : 0;
  } else if (mode != 0) {
    return false;
  }
  D3DLOCKED_RECT locked;
  result = mTexture->LockRect(0, &locked, nullptr, flags);
  if (FAILED(result)) {
    Report(result, __LINE__);
    return false;
  }
  // Only this format matches the callers' pixels exactly. X8R8G8B8 also goes through the
  // conversion, because its top byte has no defined alpha.
  if (desc.Format == D3DFMT_A8R8G8B8) {
    *pixels = static_cast<uint32_t*>(locked.pBits);
    *pitch = locked.Pitch / 4;
    return true;
  }
  mConversion = new uint32_t[size_t(desc.Width) * desc.Height]();
  // Mode 2 skips the reading, so the buffer starts as zeros; since Unlock writes the whole buffer
  // back, pixels the caller leaves alone end up 0.
  if (mode != 2 &&
      !ExtractSurface(LevelOf(locked, desc), desc.Width, desc.Height, (mFlags & kAlpha) != 0, mConversion)) {
    mTexture->UnlockRect(0);
    delete[] mConversion;
    mConversion = nullptr;
    return false;
  }
  // The device level is released at once; the caller works on the copy, and Unlock locks the level
  // again through Upload.
  mTexture->UnlockRect(0);
  *pixels = mConversion;
  *pitch = int32_t(desc.Width);
  return true;
}

void TDxTextureData::Unlock() {
  TDeviceLock lock(TDeviceLock::kWait);
  if (mConversion) {
    // A converted buffer goes back in the size of the whole surface, not just the image, so Upload
    // has no edge to repeat. After a read-only lock the buffer is simply dropped.
    if (mTexture && !mReadOnly) {
      D3DSURFACE_DESC desc;
      const HRESULT result = mTexture->GetLevelDesc(0, &desc);
      if (SUCCEEDED(result)) {
        Upload(desc.Width, desc.Height, mConversion);
      } else {
        Report(result, __LINE__);
      }
    }
    delete[] mConversion;
    mConversion = nullptr;
    // Nothing else is left to unlock here, because Lock already released the device memory it
    // converted from.
    return;
  }
  HRESULT result = D3D_OK;
  if (mSystemSurface && mSystemLocked) {
    mSystemLocked = false;
    result = mSystemSurface->UnlockRect();
  } else if (mTexture) {
    result = mTexture->UnlockRect(0);
  }
  if (FAILED(result)) Report(result, __LINE__);
}

// Replaces the top level from an image whose rows follow one another without gaps. Once the level
// is locked, the code runs through to UnlockRect even when the description or the conversion
// fails.
bool TDxTextureData::Upload(uint32_t width, uint32_t height, const uint32_t* pixels) {
  TDeviceLock lock;
  if (!mTexture || !pixels || IsPausedOnLoaderThread()) return false;
  D3DLOCKED_RECT locked;
  HRESULT result = mTexture->LockRect(0, &locked, nullptr, (mFlags & kDynamic) ? D3DLOCK_DISCARD : 0);
  if (FAILED(result)) {
    Report(result, __LINE__);
    return false;
  }
  D3DSURFACE_DESC desc;
  result = mTexture->GetLevelDesc(0, &desc);
  const bool ok = SUCCEEDED(result) && ConvertToSurface(LevelOf(locked, desc), width, height, (mFlags & kAlpha) != 0, pixels);
  if (FAILED(result)) Report(result, __LINE__);
  mTexture->UnlockRect(0);
  return ok;
}

// Zeroes the image's own rows through a write-only lock. In a texture without alpha, the
// conversion in Unlock still sets the format's alpha bits.
void TDxTextureData::Clear() {
  if (!mTexture || (mFlags & kRenderTarget)) return;
  TDeviceLock lock;
  if (IsPausedOnLoaderThread()) return;
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (!Lock(&pixels, &pitch, 2)) {
    DebugLog("TDxTextureData::Clear failed to lock");
    return;
  }
  for (uint32_t y = 0; y < mHeight; ++y) std::memset(pixels + size_t(y) * size_t(pitch), 0, size_t(mWidth) * 4);
  Unlock();
}

// Copies pixels one to one, without blending or scaling. A null rect means the whole image. The
// area is not clipped, so it must lie inside this texture and, moved to x, y, inside the target.
void TDxTextureData::CopyTo(int32_t x, int32_t y, const TRect* rect, const std::shared_ptr<TTexture>& target) {
  if (!target) return;
  TDeviceLock lock;
  if (IsPausedOnLoaderThread()) return;
  uint32_t* source = nullptr;
  int32_t sourcePitch = 0;
  // Locked for reading only, so Unlock does not write the source back.
  if (!Lock(&source, &sourcePitch, 1)) return;
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (!target->Lock(&pixels, &pitch, 0)) {
    // The source is already locked here and has to be given back before leaving.
    Unlock();
    return;
  }
  const TRect area = rect ? *rect : TRect(0, 0, int32_t(mWidth), int32_t(mHeight));
  for (int32_t row = area.top; row < area.bottom; ++row) {
    for (int32_t column = area.left; column < area.right; ++column) {
      // With area.left 10, area.top 20 and x, y at 0, the source pixel (10, 20) lands on (0, 0).
      // Each side uses its own pitch, as the two surfaces may differ in width.
      pixels[size_t(y + row - area.top) * size_t(pitch) + size_t(x + column - area.left)] =
          source[size_t(row) * size_t(sourcePitch) + size_t(column)];
    }
  }
  target->Unlock();
  Unlock();
}

void TDxTextureData::Restore() {
  // A named texture that does not keep its pixels is not rebuilt here; unnamed ones and those with
  // kKeepPixels are.
  if (mName.NotEmpty() && !(mFlags & kKeepPixels)) return;
  if (!mTexture && !Create(mWidth, mHeight, true)) {
    DebugLog(str::Format("TDxTextureData::Restore: Failed to restore %dx%d texture (%d,%d)", int32_t(mWidth),
                         int32_t(mHeight)));
    TRendererImpl::Instance()->HandleOption(str("failure"), str("texture:create"));
    return;
  }
  // mTexture is tested again because Create also answers true when the device is not ready and no
  // texture was made.
  if ((mFlags & kKeepPixels) && mKeptPixels && mTexture) Upload(mWidth, mHeight, mKeptPixels);
}

}  // namespace QM50
