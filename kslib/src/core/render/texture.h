#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/asset/asset.h"
#include "core/base/matrix.h"
#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/base/vec.h"

namespace host {
class IDirect3DTexture9;
}

namespace QM50 {

// The parameters of one sprite draw (TTexture::Draw).
class TDrawSpec {
 public:
  // Draw flags.
  enum : int32_t {
    kFlipHorizontal = 0x01,
    kFlipVertical = 0x02,
    kSourceRect = 0x04,     // draw the source rectangle instead of the whole texture
    kOffsetIsOrigin = 0x08, // the offset names the quad's point at the origin, else it is centred
    kFlipInPlace = 0x10,    // mirror inside the quad's own rectangle
    kRotated = 0x20,        // the source region is stored turned by a quarter
  };

  // Identity, scaled when the scale is not 1, with the position as translation.
  TDrawSpec(const TVec2& position, float alpha, float scale, int flags) : alpha(alpha), flags(flags) {
    if (scale != 1.0f) transform.Scale(scale);
    transform.Row(2) = TVec3(position.x, position.y, 1.0f);
  }

  TVec2 GetPosition() const { return TVec2(transform.Row(2).x, transform.Row(2).y); }

  TMat3 transform;
  TVec2 offset;
  TVec4 color{1.0f, 1.0f, 1.0f, 1.0f};
  float alpha = 1.0f;
  TRect source;  // (0, 0, 0, 0): the whole texture
  int32_t flags = 0;
  int32_t blendMode = -1;  // -1 keeps the effect's blend mode
};


// A 2D image the renderer draws; pixels are 32-bit words, alpha in the top byte, then red,
// green and blue (bytes blue, green, red, alpha in memory), rows top to bottom.
//
// This class holds the drawing side: textures created in memory (plain, dynamic, slow, render
// targets, with kept pixels), a device texture behind each, locking, and drawing as one quad
// through the renderer's default 2D effect. Textures are assets: Get and GetMasked give the
// image-file textures (TSurfaceTexture) or the proxies registered under a name.
class TTexture : public TAsset {
 public:
  // Class identity (see TAsset); FromAsset is the asset as a texture, or null.
  static const void* TypeTag();
  const char* GetClassName() const override;
  bool IsKindOf(const void* classId) const override;
  static std::shared_ptr<TTexture> FromAsset(const std::shared_ptr<TAsset>& asset);
  std::shared_ptr<TTexture> shared_from_this() { return std::static_pointer_cast<TTexture>(TAsset::shared_from_this()); }

  enum LockMode : int { kLockReadWrite = 0, kLockRead = 1, kLockDiscard = 2 };
  // Kinds of Create.
  enum Kind : int { kKindManaged = 0, kKindRenderTarget = 1, kKindDynamic = 2, kKindSlow = 3, kKindKeepPixels = 4,
                    kKindKeepPixelsDynamic = 5 };

  virtual ~TTexture();
  TTexture(const TTexture&) = delete;
  TTexture& operator=(const TTexture&) = delete;

  // The texture registered under the name (asset options included); null when none can be made.
  static std::shared_ptr<TTexture> Get(const str& name);
  // Colour from the image, alpha from the mask image; null when either cannot be loaded.
  static std::shared_ptr<TTexture> GetMasked(const str& image, const str& mask);
  // A new texture of the size, cleared unless it is a render target. Null for a size that is
  // not positive or above the device's 8192, or when the device refuses it.
  static std::shared_ptr<TTexture> Create(int width, int height, int alpha, int kind);
  static int32_t GetMaxSize() { return 2048; }
  // Process-wide switch: mirror draws inside the quad's own rectangle. Never cleared.
  static void SetNoFlipCenter();
  static bool GetNoFlipCenter();
  // The device-loss walk over live created textures (those made by Create): device storage
  // freed, then made again (kept pixels are put back; render targets come back cleared).
  static void ReleaseAll();
  static void RestoreAll();
  // Visits every live texture that holds storage (those made by Create and the surface
  // textures: pictures read from files and those made in memory) under the list's lock (the
  // visit makes and frees no texture, and loads nothing).
  static void ForEachLive(const std::function<void(TTexture&)>& visit);

  virtual void Release();
  virtual void Restore();
  // Draws as one quad in the current 2D block through the default 2D effect.
  virtual void Draw(const TDrawSpec& spec);
  // Draws at a position with alpha, uniform scale and a rotation in radians.
  virtual void DrawSprite(float x, float y, float alpha, float scale, float rotation, int flags);
  // True when the pixels are reachable through *pixels with a row pitch in pixels. Holds the
  // renderer mutex until Unlock. Render targets lock read-only only.
  virtual bool Lock(uint32_t** pixels, int32_t* pitch, int mode);
  virtual void Unlock();
  virtual bool IsLocked() const { return mLocked; }
  virtual uint32_t GetWidth() const { return mWidth; }
  virtual uint32_t GetHeight() const { return mHeight; }
  virtual str GetName() const { return mName; }
  virtual bool IsSlow() const { return mKind == kKindSlow; }
  virtual bool IsRenderTarget() const { return mKind == kKindRenderTarget; }
  virtual bool HasAlpha() const { return mHasAlpha; }
  // Every pixel transparent black.
  virtual void Clear();
  // Copies the rectangle of this texture's pixels (the whole image when null) into the target
  // with its top-left corner at x, y, clipped to both.
  virtual void CopyTo(int32_t x, int32_t y, const TRect* source, const std::shared_ptr<TTexture>& target);
  // Writes the pixels as a ".jpg" (quality 0..1) or ".png" file.
  virtual bool Save(const str& file, float quality);
  // The quad's four corners (top-left, top-right, bottom-right, bottom-left of the source) and
  // its two texture corners, relative to the image.
  virtual void ComputeQuad(const TDrawSpec& spec, TVec2 corners[4], TVec2 uv[2]) const;
  virtual bool IsRotated() const { return false; }
  virtual bool IsNoRotate() const { return false; }
  // False when the image fills its whole device surface; otherwise the part it maps to.
  virtual bool GetUVRegion(float* uOffset, float* vOffset, float* uScale, float* vScale, bool* rotated) const;
  virtual void GetSurfaceSize(int32_t* width, int32_t* height) const;

  // The device texture (made on first use while a device exists); null without one.
  virtual host::IDirect3DTexture9* GetD3DTexture();
  // A number that changes whenever the device texture's pixels do (a draw into it, an upload, a
  // device that lost it); 0 without a device texture. A caller that keeps a copy of the pixels
  // compares it to tell whether the copy still holds.
  uint64_t GetContentSerial();
  // The texture whose device texture this one draws from (itself for plain textures).
  virtual std::shared_ptr<TTexture> GetSourceTexture() { return shared_from_this(); }

 protected:
  TTexture() = default;
  TTexture(uint32_t width, uint32_t height, bool hasAlpha, int kind);
  // Joins the live list (outside the device-loss walk) and leaves it (again: leaving twice is
  // harmless). A class holding storage of its own joins in its constructor and leaves first
  // thing in its destructor, so that a walk never meets it half destroyed.
  void JoinLive();
  void LeaveLive();

  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  bool mHasAlpha = true;
  int mKind = kKindManaged;
  str mName;
  bool mLocked = false;
  bool mLockedReadOnly = false;
  bool mLockedDevice = false;
  std::vector<uint32_t> mPixels;  // the pixels while no device texture holds them, or kept
  host::IDirect3DTexture9* mD3D = nullptr;
};

}  // namespace QM50
