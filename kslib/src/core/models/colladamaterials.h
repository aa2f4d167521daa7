#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include <pugixml.hpp>

#include "core/base/str.h"
#include "core/models/colladadocument.h"

namespace QM50 {

class TEffect;
class TTexture;

// A `sampler2D` of an effect: its texture and how it is filtered and addressed.
struct TColladaSampler {
  std::shared_ptr<TTexture> texture;
  int32_t textureFilter = 0;
  int32_t addressU = 0;
  int32_t addressV = 0;
};

// The images, effects and materials of the document, read on the first look-up: each effect
// of the common profile becomes a lit 3D effect, shared by every material that instances it.
class TColladaMaterials : TColladaReader {
 public:
  explicit TColladaMaterials(TColladaDocument& document) : TColladaReader(document) {}

  // The effect of a material id (the libraries are read on the first call); null when none.
  std::shared_ptr<TEffect> FindEffect(const str& id);

 private:
  void ReadImages(const pugi::xml_node& parent);
  void ReadImage(const pugi::xml_node& image);
  void ReadEffect(const pugi::xml_node& effect);
  void ReadTechnique(const pugi::xml_node& profile, const str& id);

  std::map<str, std::shared_ptr<TTexture>> mImages;
  std::map<str, std::shared_ptr<TEffect>> mEffects;
  std::map<str, TColladaSampler> mSamplers;
  bool mRead = false;
};

// The texture filter of a `magfilter` text and the address mode of a `wrap_s`/`wrap_t` text.
int32_t SamplerFilterFromName(const str& text);
int32_t SamplerWrapFromName(const str& text);

}  // namespace QM50
