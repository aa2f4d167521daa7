#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/asset/asset.h"
#include "core/render/atlaspacker.h"
#include "core/base/str.h"

namespace QM50 {

class TProxyTexture;
class TTexture;
class TTextureAtlasData;

// One image waiting for or placed on an atlas page.
class TTextureImageInfo : public TImageInfo {
 public:
  // Clamps the source rectangle into the source texture, with a log line when it was outside.
  void Validate();

  std::shared_ptr<TTexture> source;
  int32_t srcLeft = 0;
  int32_t srcTop = 0;
  int32_t srcRight = 0;
  int32_t srcBottom = 0;
  str name;
};

// Many small images packed at run time onto a few large page textures. The images are listed
// with AddImage, the build (Load, normally on the loader thread) packs them and copies their
// pixels, turning an image by a quarter when that packs better. A copy of every page is kept
// in memory so that the pages come back after a device loss without reloading any image.
class TTextureAtlas : public TAsset {
 public:
  static const void* TypeTag();

  // A new empty atlas registered under the name, or under "atlas:%x" (its address) when the
  // name is empty.
  static std::shared_ptr<TTextureAtlas> Create(const str& name);

  TTextureAtlas();
  ~TTextureAtlas() override;

  const char* GetClassName() const override;
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override;
  void Release() override;
  void Restore() override;
  bool Load() override;

  void AddImage(const str& name);
  // Queues a texture that is already made (AddImage's second step), under its name.
  void AddTexture(const str& name, const std::shared_ptr<TTexture>& texture);
  // Starts the build once; later calls do nothing. With now, the images are loaded first and
  // the build runs before the call returns.
  void Build(bool now);
  // Share of the build done, 0 to 1.
  float GetProgress() const;

  // The page textures, in creation order, and the proxies drawing their regions.
  std::vector<std::shared_ptr<TTexture>> GetPages() const;
  std::vector<std::shared_ptr<TProxyTexture>> GetProxies() const;

 private:
  std::unique_ptr<TTextureAtlasData> mData;
};

}  // namespace QM50
