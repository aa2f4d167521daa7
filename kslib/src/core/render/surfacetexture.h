#pragma once

#include <cstdint>
#include <memory>

#include "core/render/texture.h"
#include "core/render/texturedata.h"

namespace QM50 {

// A texture that owns pixels: an image read from a ".png", ".jpg" or ".jp2" file (optionally
// with a mask image giving its alpha), or a blank texture made in memory. Its storage is the
// platform's texture data. File textures are registered under their name and loaded on the
// background loader; queries that need the image load it at once.
class TSurfaceTexture : public TTexture {
 public:
  static const void* TypeTag();
  const char* GetClassName() const override;
  bool IsKindOf(const void* classId) const override;
  ~TSurfaceTexture() override;

  // A texture and its data in state 0; registered under the name (or its anonymous name when
  // the name is empty) unless unregistered.
  static std::shared_ptr<TSurfaceTexture> New(const str& name, bool unregistered);
  // The texture of an image file name with options: the registered one, else a new one queued
  // for loading (not registered nor queued with "noqueue"). Urgent waits for the load. Null when
  // no image file exists, another kind of asset holds the name, or an urgent load failed.
  static std::shared_ptr<TSurfaceTexture> Load(const str& name, bool urgent);
  // Colour from the image, alpha from the mask's red channel, registered under
  // "<name>?mask=<mask>"; loaded on first use unless urgent.
  static std::shared_ptr<TSurfaceTexture> LoadMasked(const str& name, const str& mask, bool urgent);
  // A texture made in memory. Kinds: 1 render target, 2 dynamic, 3 slow, 4 keeps its pixels
  // for a device reset, 5 keeps them and is dynamic. Null when the device texture cannot be made.
  static std::shared_ptr<TSurfaceTexture> Create(int32_t width, int32_t height, bool alpha, int32_t kind,
                                                 bool unregistered, bool cleared);
  static std::shared_ptr<TSurfaceTexture> CastFrom(const std::shared_ptr<TTexture>& texture);
  // The surface texture itself, or the one a proxy draws from; null for anything else.
  static std::shared_ptr<TSurfaceTexture> Resolve(const std::shared_ptr<TTexture>& texture);
  static str FindImageFile(const str& name);
  // Binds the image extensions ("jpg", "png", "jp2", "pvr") to TTexture::Get in the asset
  // manager's kind table; done once at start-up.
  static void RegisterKinds();
  // "%x:tex:r" with the texture's address.
  static str MakeAnonymousName(const void* texture);

  void Release() override;
  void Restore() override;
  bool Load() override;
  void Draw(const TDrawSpec& spec) override;
  void CopyTo(int32_t x, int32_t y, const TRect* source, const std::shared_ptr<TTexture>& target) override;
  bool Lock(uint32_t** pixels, int32_t* pitch, int mode) override;
  void Unlock() override;
  bool IsLocked() const override;
  uint32_t GetWidth() const override;
  uint32_t GetHeight() const override;
  str GetName() const override;
  bool IsSlow() const override;
  bool IsRenderTarget() const override;
  bool HasAlpha() const override;
  void Clear() override;
  bool Save(const str& file, float quality) override;
  bool IsNoRotate() const override;
  bool GetUVRegion(float* uOffset, float* vOffset, float* uScale, float* vScale, bool* rotated) const override;
  void GetSurfaceSize(int32_t* width, int32_t* height) const override;
  host::IDirect3DTexture9* GetD3DTexture() override;
  // Run after a successful load or creation.
  virtual void OnLoaded() {}

  TTextureData* GetData() const { return mData.get(); }

 protected:
  TSurfaceTexture();

 private:
  // Loads a texture still in state 0 at once (waiting for the loader).
  void LoadNowIfNeeded() const;

  std::unique_ptr<TTextureData> mData;
};

// The inert texture bound where none is set: draws nothing, has no size and no pixels.
class TNullTexture : public TTexture {
 public:
  static const void* TypeTag();
  const char* GetClassName() const override;
  bool IsKindOf(const void* classId) const override;
  // One shared instance, never registered.
  static std::shared_ptr<TNullTexture> Instance();

  void Release() override {}
  void Restore() override {}
  bool Load() override { return false; }
  void Draw(const TDrawSpec&) override {}
  void CopyTo(int32_t, int32_t, const TRect*, const std::shared_ptr<TTexture>&) override {}
  bool Lock(uint32_t**, int32_t*, int) override { return false; }
  void Unlock() override {}
  bool IsLocked() const override { return false; }
  uint32_t GetWidth() const override { return 0; }
  uint32_t GetHeight() const override { return 0; }
  str GetName() const override { return str(); }
  bool IsSlow() const override { return false; }
  bool IsRenderTarget() const override { return false; }
  bool HasAlpha() const override { return false; }
  void Clear() override {}
  bool Save(const str&, float) override { return false; }
  bool IsRotated() const override { return false; }
  bool IsNoRotate() const override { return true; }
  bool GetUVRegion(float*, float*, float*, float*, bool*) const override { return false; }
  host::IDirect3DTexture9* GetD3DTexture() override { return nullptr; }

 private:
  TNullTexture() = default;
};

}  // namespace QM50
