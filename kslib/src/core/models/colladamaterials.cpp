/*
 * Resolves material ids to shared effects. The first look-up reads the image libraries, then the
 * effects, then the materials, because each step finds the results of the one before it by id.
 * Within an effect the same holds on a smaller scale: images lead to surfaces, surfaces to
 * samplers, and the technique then takes its diffuse texture from a sampler. Later look-ups only
 * search the finished map.
 */
#include "core/models/colladamaterials.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/render/effect3d.h"
#include "core/render/texture.h"

namespace QM50 {

using namespace collada;

namespace {

TVec4 ReadColorChild(const pugi::xml_node& element) {
  // Starts at zero, so an absent element gives (0, 0, 0, 0).
  float values[4] = {0, 0, 0, 0};
  if (element) ReadLeadingFloats(element.child("color").child_value(), values, 4);
  return TVec4(values[0], values[1], values[2], values[3]);
}

float ReadFloatChild(const pugi::xml_node& element) {
  float value = 0.0f;
  if (element) ReadLeadingFloats(element.child("float").child_value(), &value, 1);
  return value;
}

}  // namespace

int32_t SamplerFilterFromName(const str& text) {
  // Every other text filters linearly, including the empty text of an absent magfilter.
  if (text == "NONE" || text == "NEAREST" || text == "NEAREST_MIPMAP_NEAREST") return TBasicEffect::kFilterPoint;
  return TBasicEffect::kFilterLinear;
}

int32_t SamplerWrapFromName(const str& text) {
  if (text == "MIRROR") return TBasicEffect::kAddressMirror;
  // BORDER and NONE share the clamp mode; an absent or unknown text wraps.
  if (text == "CLAMP" || text == "BORDER" || text == "NONE") return TBasicEffect::kAddressClamp;
  return TBasicEffect::kAddressWrap;
}

std::shared_ptr<TEffect> TColladaMaterials::FindEffect(const str& id) {
  if (!mRead) {
    // Set before the reading starts, so the libraries are walked once even when a failed charge
    // leaves parts of them out.
    mRead = true;
    for (pugi::xml_node library = mDocument.root.child("library_images"); library;
         library = library.next_sibling("library_images"))
      ReadImages(library);
    for (pugi::xml_node library = mDocument.root.child("library_effects"); library;
         library = library.next_sibling("library_effects"))
      for (pugi::xml_node effect = library.child("effect"); effect; effect = effect.next_sibling("effect"))
        ReadEffect(effect);
    for (pugi::xml_node library = mDocument.root.child("library_materials"); library;
         library = library.next_sibling("library_materials"))
      for (pugi::xml_node material = library.child("material"); material;
           material = material.next_sibling("material")) {
        const str materialId = Attr(material, "id");
        const pugi::xml_node instance = material.child("instance_effect");
        if (!instance) {
          Note([&] {
            return str::Format("TColladaImporter : %s: material %s has no instance_effect; it has no effect",
                               mDocument.baseName, materialId);
          });
          continue;
        }
        const auto effect = mEffects.find(Ref(instance.attribute("url").value()));
        // Effects and materials share one map: the effect is entered again under the material id,
        // so both ids give the same object. An instance naming an effect that is not in the map
        // adds no entry.
        if (effect != mEffects.end()) mEffects[materialId] = effect->second;
      }
  }
  const auto found = mEffects.find(id);
  return found == mEffects.end() ? nullptr : found->second;
}

void TColladaMaterials::ReadImages(const pugi::xml_node& parent) {
  for (pugi::xml_node image = parent.child("image"); image; image = image.next_sibling("image")) ReadImage(image);
}

void TColladaMaterials::ReadImage(const pugi::xml_node& image) {
  const pugi::xml_node init = image.child("init_from");
  if (!init) return;
  // An image whose charge fails is not entered, so what names it finds null.
  if (!Charge(sizeof(std::shared_ptr<TTexture>) + TColladaBudget::kNodeCost,
              [&] { return str::Format("image %s would make a texture", Attr(image, "id")); }))
    return;
  // Only the file name counts: either kind of slash separates folders, and the document's own
  // folders are replaced by the texture folder. With the texture folder "car/textures", both
  // "C:\art\wood.png" and "../wood.png" ask for "car/textures/wood.png".
  std::string path = init.child_value();
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const str name = mDocument.textureFolder + "/" + str(file.c_str());
  std::shared_ptr<TTexture> texture = TTexture::Get(name);
  if (!texture)
    Note([&] {
      return str::Format("TColladaImporter : %s: image %s: no texture %s", mDocument.baseName, Attr(image, "id"), name);
    });
  // A texture registered earlier but not loaded (released, or never asked for) is queued, so
  // the model does not draw with an empty one.
  else if (texture->GetLoadState() != TAsset::kLoaded)
    texture->RequestLoad(false);
  // A missing texture is entered as null, so it reads the same as an unknown id.
  mImages[Attr(image, "id")] = texture;
}

void TColladaMaterials::ReadEffect(const pugi::xml_node& effect) {
  // Images declared in the effect or its profile join those of the libraries, and must be read
  // before the parameters that name them.
  ReadImages(effect);
  const pugi::xml_node profile = effect.child("profile_COMMON");
  if (!profile) return;
  ReadImages(profile);
  // Searches without inserting, so an unknown id gives null and leaves the map as it was.
  auto image = [this](const char* id) {
    const auto found = mImages.find(str(id));
    return found == mImages.end() ? nullptr : found->second;
  };
  // All surfaces are resolved before the first sampler, as a sampler may stand before the surface
  // it names. A surface's sid is entered in the image map itself, so one look-up serves both
  // steps: image "a", surface "b" made from "a" and a sampler with source "b" all hold one
  // texture.
  for (pugi::xml_node param = profile.child("newparam"); param; param = param.next_sibling("newparam"))
    if (const pugi::xml_node surface = param.child("surface"))
      mImages[Attr(param, "sid")] = image(surface.child("init_from").child_value());
  for (pugi::xml_node param = profile.child("newparam"); param; param = param.next_sibling("newparam"))
    if (const pugi::xml_node sampler = param.child("sampler2D")) {
      TColladaSampler& entry = mSamplers[Attr(param, "sid")];
      entry.texture = image(sampler.child("source").child_value());
      entry.textureFilter = SamplerFilterFromName(str(sampler.child("magfilter").child_value()));
      entry.addressU = SamplerWrapFromName(str(sampler.child("wrap_s").child_value()));
      entry.addressV = SamplerWrapFromName(str(sampler.child("wrap_t").child_value()));
    }
  ReadTechnique(profile, Attr(effect, "id"));
}

void TColladaMaterials::ReadTechnique(const pugi::xml_node& profile, const str& id) {
  const pugi::xml_node technique = profile.child("technique");
  pugi::xml_node shading;
  int32_t mode = T3dEffect::kShadeGouraud;
  // The names are tried in this order, whatever the document's order, and the first child found is
  // used. Only constant shades flat.
  for (const char* name : {"lambert", "constant", "phong", "blinn"})
    if ((shading = technique.child(name))) {
      if (std::strcmp(name, "constant") == 0) mode = T3dEffect::kShadeFlat;
      break;
    }
  if (!shading) {
    Note([&] {
      return str::Format(
          "TColladaImporter : %s: effect %s refused: it has no technique with a lambert, constant, "
          "phong or blinn child",
          mDocument.baseName, id);
    });
    return;
  }
  if (!Charge(sizeof(T3dEffect) + TColladaBudget::kNodeCost,
              [&] { return str::Format("effect %s would make an effect", id); }))
    return;
  auto effect = std::make_shared<T3dEffect>();
  effect->SetShadeMode(mode);

  TMaterial material;
  material.emissive = ReadColorChild(shading.child("emission"));
  material.ambient = ReadColorChild(shading.child("ambient"));
  material.specular = ReadColorChild(shading.child("specular"));
  material.power = ReadFloatChild(shading.child("shininess"));
  const pugi::xml_node diffuse = shading.child("diffuse");
  if (const pugi::xml_node texture = diffuse.child("texture")) {
    material.diffuse = TVec4(1, 1, 1, 1);
    // A sid that no sampler has makes a default entry here: no texture, and zero for the filter
    // and both address modes.
    const TColladaSampler& sampler = mSamplers[Attr(texture, "texture")];
    effect->SetTexture(sampler.texture);
    effect->SetTextureFilter(sampler.textureFilter);
    effect->SetTextureAddressMode(sampler.addressU, sampler.addressV);
  } else {
    material.diffuse = ReadColorChild(diffuse);
  }
  if (material != effect->GetMaterial()) effect->SetMaterial(material);
  effect->SetCullMode(TEffect::kCullNone);
  // Entered only once it is complete, so an effect refused above adds no entry.
  mEffects[id] = effect;
}

}  // namespace QM50
