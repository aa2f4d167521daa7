/*
 * Turns the animation libraries of a COLLADA document into skeletal animations. For each channel,
 * the sampler leads to a source of key times and a source of 4x4 matrices; the matrices are split
 * into rotation, translation and scale lists, which are cached per OUTPUT source and shared by the
 * channels. Work is charged to the import's budget before channels and keys are made, and a
 * refused charge ends the reading. A refused channel makes the result false but leaves the others
 * in place.
 */
#include "core/models/colladaanimations.h"

#include <algorithm>
#include <string>

#include "core/models/skeletalanimation.h"
#include "core/models/skeleton.h"

namespace QM50 {

using namespace collada;

bool TColladaAnimations::ReadLibraries() {
  bool ok = true;
  for (pugi::xml_node library = mDocument.root.child("library_animations"); library && !Stopped();
       library = library.next_sibling("library_animations"))
    ok &= ReadLibrary(library);
  // The key lists grew as channels asked for more; they are final now.
  for (auto& [source, keys] : mKeyCaches) {
    // The cache entry is made before the budget is asked, so a refused charge can leave one
    // without lists.
    if (!keys.rotations) continue;
    keys.rotations->shrink_to_fit();
    keys.translations->shrink_to_fit();
    keys.scales->shrink_to_fit();
  }
  return ok;
}

namespace {

// The cost of one converted key: 16 + 2 * 12 = 40 bytes with four-byte components.
constexpr size_t kKeyCost = sizeof(TVec4) + 2 * sizeof(TVec3);

// Splits a key matrix (points as columns) into rotation, translation and per-axis scale.
void SplitKey(TMat4 m, TVec4& rotation, TVec3& translation, TVec3& scale) {
  translation = TVec3(Element(m, 3), Element(m, 7), Element(m, 11));
  // The translation is taken out so that the matrix handed to QuatFromMatrix holds no offset.
  Element(m, 3) = Element(m, 7) = Element(m, 11) = 0.0f;
  float lengths[3];
  for (int j = 0; j < 3; ++j) {
    // The length of each column is the scale on that axis, and dividing it out leaves the unit
    // columns the quaternion is made from. Columns of length 2, 3 and 4 give the scale (2, 3, 4).
    TVec4 column(Element(m, j), Element(m, 4 + j), Element(m, 8 + j), Element(m, 12 + j));
    lengths[j] = column.Length();
    column.Normalize();
    Element(m, j) = column.x;
    Element(m, 4 + j) = column.y;
    Element(m, 8 + j) = column.z;
    Element(m, 12 + j) = column.w;
  }
  scale = TVec3(lengths[0], lengths[1], lengths[2]);
  rotation = QuatFromMatrix(m);
  rotation.Normalize();
}

}  // namespace

// Channels and duration gather over all animation elements of the library, so it yields at most
// one animation, lasting as long as its longest channel.
bool TColladaAnimations::ReadLibrary(const pugi::xml_node& library) {
  std::vector<TAnimationChannel> channels;
  float duration = 0.0f;
  bool ok = true;
  for (pugi::xml_node animation = library.child("animation"); animation && !Stopped();
       animation = animation.next_sibling("animation")) {
    for (pugi::xml_node source = animation.child("source"); source; source = source.next_sibling("source"))
      ok &= mDocument.ReadSource(source);
    // The first sampler of each id; its inputs are read once, by the first channel naming it.
    struct TSamplerInputs {
      pugi::xml_node node;
      bool read = false;
      const TColladaAccessor* times = nullptr;
      const TColladaAccessor* outputs = nullptr;
    };
    // The keys are views into the document's attribute text, so the document must outlive this
    // map.
    std::map<std::string_view, TSamplerInputs> samplers;
    for (pugi::xml_node s = animation.child("sampler"); s; s = s.next_sibling("sampler"))
      samplers.emplace(s.attribute("id").value(), TSamplerInputs{s});
    for (pugi::xml_node channel = animation.child("channel"); channel && !Stopped();
         channel = channel.next_sibling("channel")) {
      const char* samplerRef = channel.attribute("source").value();
      // Drops the first character, the '#' of a reference such as "#walk"; an empty attribute is
      // left alone so the pointer does not pass its end.
      const std::string_view samplerId(*samplerRef ? samplerRef + 1 : samplerRef);
      const std::string target = channel.attribute("target").value();
      size_t end = target.find("/transform");
      if (end == std::string::npos) end = target.find("/matrix");
      // The node id is what stands before the suffix: "Hips/transform" gives "Hips". Targets
      // without either suffix, or with an index in parentheses, are passed over and do not count
      // as failures.
      if (end == std::string::npos || target.find('(') != std::string::npos) continue;
      const auto foundSampler = samplers.find(samplerId);
      if (foundSampler == samplers.end()) continue;
      TSamplerInputs& sampler = foundSampler->second;
      if (!sampler.read) {
        sampler.read = true;
        size_t walked = 0;
        for (pugi::xml_node input = sampler.node.child("input"); input; input = input.next_sibling("input")) {
          ++walked;
          if (Is(input, "semantic", "INPUT")) sampler.times = mDocument.FindInputAccessor(input);
          if (Is(input, "semantic", "OUTPUT")) sampler.outputs = mDocument.FindInputAccessor(input);
        }
        if (!Charge(walked * TColladaBudget::kStepCost, [&] {
              return str::Format("sampler %s would walk %d inputs", str(foundSampler->first.data(),
                                 int(foundSampler->first.size())), walked);
            }))
          break;
      }
      const TColladaAccessor* times = sampler.times;
      const TColladaAccessor* outputs = sampler.outputs;
      if (!times || !outputs) continue;
      const str nodeId(target.c_str(), int(end));
      auto refuse = [&](const char* reason) {
        Note([&] {
          return str::Format("TColladaImporter : %s: animation channel of %s refused: %s", mDocument.baseName, nodeId,
                             str(reason));
        });
        ok = false;
      };
      const int32_t n = times->count;
      if (n < 1 || times->GetParameterCount() < 1) {
        refuse("its INPUT source has no key");
        continue;
      }
      if (!outputs->floats || outputs->GetParameterCount() < 16) {
        refuse("its OUTPUT source is not a 4x4 matrix source");
        continue;
      }
      if (outputs->count < n) {
        refuse("its OUTPUT source has fewer keys than its INPUT source");
        continue;
      }
      // The keys of the OUTPUT source, converted once for every channel that samples it, up to
      // the most any channel reads; a channel of n keys reads the first n.
      TKeyCache& keys = mKeyCaches[outputs];
      // Counts the keys still to convert. If the first channel reads 10 keys and a later one 25,
      // the later one pays for 15; one of 5 pays for none. Once a bad key is known, nothing more
      // is converted.
      const int32_t fresh = keys.firstBad == INT32_MAX ? std::max(n - keys.converted, 0) : 0;
      if (!Charge(sizeof(TAnimationChannel) * 2 + TColladaBudget::kNodeCost + size_t(fresh) * kKeyCost, [&] {
            return str::Format("animation channel of %s would make a channel and convert %d more keys", nodeId, fresh);
          }))
        break;
      if (fresh > 0) {
        if (!keys.rotations) {
          keys.rotations = std::make_shared<std::vector<TVec4>>();
          keys.translations = std::make_shared<std::vector<TVec3>>();
          keys.scales = std::make_shared<std::vector<TVec3>>();
        }
        for (int32_t i = keys.converted; i < n; ++i) {
          TMat4 m;
          for (int k = 0; k < 16; ++k) Element(m, k) = outputs->GetFloat(i, k);
          // Rotation and scale carry no length unit, so the unit scale applies to the translation
          // elements alone.
          Element(m, 3) *= mDocument.unitScale;
          Element(m, 7) *= mDocument.unitScale;
          Element(m, 11) *= mDocument.unitScale;
          if (!IsFinite(m)) {
            // The lists stop just before the bad key. If key 7 is bad, keys 0 to 6 stay usable, so
            // a channel of 7 keys still passes and one of 8 is refused.
            keys.firstBad = i;
            break;
          }
          TVec4 rotation;
          TVec3 translation, scale;
          SplitKey(m, rotation, translation, scale);
          keys.rotations->push_back(rotation);
          keys.translations->push_back(translation);
          keys.scales->push_back(scale);
          // Advanced with each key, so it matches the length of the three lists even when the loop
          // ends early.
          keys.converted = i + 1;
        }
      }
      // A source refused at key k refuses each channel that reads it that far.
      if (keys.firstBad < n) {
        refuse("a key translation times the unit scale is not a finite number");
        continue;
      }
      duration = std::max(duration, times->GetFloat(n - 1, 0));
      TAnimationChannel built;
      built.nodeId = nodeId;
      // Each channel gets the shared list with its own count n, as the list may be longer or grow
      // for a later channel.
      built.rotations = TSharedKeys<TVec4>(keys.rotations, size_t(n));
      built.translations = TSharedKeys<TVec3>(keys.translations, size_t(n));
      built.scales = TSharedKeys<TVec3>(keys.scales, size_t(n));
      channels.push_back(std::move(built));
    }
  }
  if (!channels.empty()) {
    str reason;
    // The channels are judged together: one failure here drops the animation of the whole library.
    if (!TSkeletalAnimation::Validate(channels, duration, &reason)) {
      Note([&] { return str::Format("TColladaImporter : %s: animation refused: %s", mDocument.baseName, reason); });
      return false;
    }
    mAnimations.PushBack(std::make_shared<TSkeletalAnimation>(str("animation"), channels, duration));
  }
  return ok;
}

}  // namespace QM50
