#pragma once

#include <map>
#include <memory>
#include <string_view>

#include <pugixml.hpp>

#include "core/base/str.h"
#include "core/models/colladadocument.h"

namespace QM50 {

class TSkeleton;

// The skeletons of the visual scenes: the root a scene's controllers are bound to, and one
// skeleton per root node, built from the node tree under it (every bone before its children)
// and handed to each model that names it.
class TColladaSkeletons : TColladaReader {
 public:
  explicit TColladaSkeletons(TColladaDocument& document) : TColladaReader(document) {}

  // The skeleton root of a scene's controllers: the common ancestor of its skeleton
  // references.
  str FindRoot(const pugi::xml_node& scene);
  // The skeleton of a root node id; null when refused, when no node has the id, or when the
  // import stopped.
  std::shared_ptr<TSkeleton> Get(const str& rootId);

 private:
  std::map<str, std::shared_ptr<TSkeleton>> mSkeletons;
  // The scene nodes of every visual scene by id (the first in document order), made on the
  // first skeleton look-up.
  std::map<std::string_view, pugi::xml_node> mNodesById;
  bool mNodesIndexed = false;
};

}  // namespace QM50
