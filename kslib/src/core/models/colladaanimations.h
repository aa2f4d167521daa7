#pragma once

#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <pugixml.hpp>

#include "core/base/kslist.h"
#include "core/base/vec.h"
#include "core/models/colladadocument.h"

namespace QM50 {

class TAnimation;

// The animation libraries: one skeletal animation per library, of the channels that move a
// node's transform matrix. The keys of one OUTPUT source are converted once for every channel
// that samples it.
class TColladaAnimations : TColladaReader {
 public:
  using TAnimationList = TKsLinkList<std::shared_ptr<TAnimation>>;

  explicit TColladaAnimations(TColladaDocument& document) : TColladaReader(document) {}

  // Reads every library; false when a channel or an animation was refused.
  bool ReadLibraries();
  TAnimationList& GetAnimations() { return mAnimations; }

 private:
  // The keys made of one OUTPUT source's first matrices, kept for every channel that samples
  // it; a channel of n keys reads the first n.
  struct TKeyCache {
    std::shared_ptr<std::vector<TVec4>> rotations;
    std::shared_ptr<std::vector<TVec3>> translations;
    std::shared_ptr<std::vector<TVec3>> scales;
    int32_t converted = 0;
    int32_t firstBad = INT32_MAX;  // the first key whose translation times the unit scale is not finite
  };

  bool ReadLibrary(const pugi::xml_node& library);

  TAnimationList mAnimations;
  std::map<const TColladaAccessor*, TKeyCache> mKeyCaches;
};

}  // namespace QM50
