#include "platform/dxtexturedata.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "core/debuglog.h"
#include "host/dxut/dxut.h"

namespace QM50 {

using namespace host;

namespace {

uint32_t NextPow2(uint32_t value) {
  uint32_t size = 2;
  while (size < value && size < 0x80000000u) size <<= 1;
  return size;
}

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

// An 8-bit value in the channel of the mask: narrower channels keep the high bits, wider ones
// get the value in their most significant bits.
uint32_t PackChannel(uint32_t value, uint32_t mask) {
  if (mask == 0) return 0;
  const int width = std::popcount(mask);
  const int shift = std::countr_zero(mask);
  const uint32_t scaled = width <= 8 ? value >> (8 - width) : value << (width - 8);
  return (scaled << shift) & mask;
}

uint8_t UnpackChannel(uint32_t texel, uint32_t mask) {
  if (mask == 0) return 0;
  const int down = std::countr_zero(mask) + std::popcount(mask) - 8;
  const uint32_t value = texel & mask;
  return uint8_t(down >= 0 ? value >> down : value << -down);
}

}  // namespace

bool GetFormatMasks(D3DFORMAT format, TFormatMasks* masks) {
  struct TEntry {
    D3DFORMAT format;
    TFormatMasks masks;
  };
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

bool ConvertToSurface(const TLockedLevel& level, uint32_t width, uint32_t height, bool alpha, const uint32_t* pixels) {
  TFormatMasks masks;
  if (!GetFormatMasks(level.format, &masks)) return true;
  if (!level.bits || !pixels) return false;
  // Never past the level, whatever the caller asked.
  if (width > level.width) width = level.width;
  if (height > level.height) height = level.height;
  const size_t texelBytes = size_t(masks.bits / 8);
  uint8_t* row = level.bits;
  for (uint32_t y = 0; y < height; ++y, row += level.pitch) {
    const uint32_t* source = pixels + size_t(y) * width;
    uint8_t* at = row;
    for (uint32_t x = 0; x < width; ++x, at += texelBytes) {
      const uint32_t p = source[x];
      uint32_t texel = PackChannel((p >> 16) & 0xFF, masks.red) | PackChannel((p >> 8) & 0xFF, masks.green) |
                       PackChannel(p & 0xFF, masks.blue);
      texel |= alpha ? PackChannel(p >> 24, masks.alpha) : masks.alpha;
      WriteTexel(at, masks.bits, texel);
    }
    if (width > 0 && width < level.width) std::memcpy(at, at - texelBytes, texelBytes);
  }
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
std::atomic<uint32_t> gAlphaFormat{host::D3DFMT_UNKNOWN};
std::atomic<uint32_t> gTargetFormat{host::D3DFMT_UNKNOWN};
std::atomic<uint32_t> gOpaqueFormat{host::D3DFMT_UNKNOWN};
}  // namespace

bool IsTextureFormatSupported(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT format, DWORD usage) {
  IDirect3D9* d3d = DXUTGetD3D9Object();
  return d3d && SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, usage, D3DRTYPE_TEXTURE, format));
}

bool ChooseTextureFormats(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat) {
  static const D3DFORMAT kAlphaCandidates[] = {D3DFMT_A8R8G8B8,   kFormatA8B8G8R8,   D3DFMT_A1R5G5B5,
                                               D3DFMT_A4R4G4B4,   kFormatA8R3G3B2,   kFormatA2B10G10R10,
                                               kFormatA2R10G10B10};
  static const D3DFORMAT kOpaqueCandidates[] = {D3DFMT_X8R8G8B8, kFormatX8B8G8R8,  D3DFMT_R8G8B8,
                                                D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, kFormatX4R4G4B4};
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

}  // namespace QM50
