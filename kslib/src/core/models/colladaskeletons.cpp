#include "core/models/colladaskeletons.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/models/skeleton.h"

namespace QM50 {

using namespace collada;

str TColladaSkeletons::FindRoot(const pugi::xml_node& scene) {
  // The nodes in document order, and the first node of each id.
  std::vector<pugi::xml_node> nodes;
  std::map<std::string_view, pugi::xml_node> byId;
  std::vector<pugi::xml_node> stack;
  for (pugi::xml_node node = scene.last_child(); node; node = node.previous_sibling())
    if (std::strcmp(node.name(), "node") == 0) stack.push_back(node);
  while (!stack.empty()) {
    const pugi::xml_node node = stack.back();
    stack.pop_back();
    nodes.push_back(node);
    byId.emplace(node.attribute("id").value(), node);
    for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling())
      if (std::strcmp(child.name(), "node") == 0) stack.push_back(child);
  }

  // The root is the first reference, then the common ancestor of it and each further
  // reference (when that has an id). The ancestors of the first reference's node form a chain;
  // each node walked up from a reference remembers where its ancestors meet the chain (-1:
  // nowhere, another tree of the scene), so every node is walked at most once and the root
  // moves only up the chain.
  str rootId;
  std::vector<pugi::xml_node> chain;
  std::unordered_map<const void*, int32_t> meets;
  size_t at = 0;  // the root's place in the chain
  std::vector<pugi::xml_node> path;
  for (const pugi::xml_node& node : nodes)
    for (pugi::xml_node instance = node.child("instance_controller"); instance;
         instance = instance.next_sibling("instance_controller"))
      for (pugi::xml_node skeleton = instance.child("skeleton"); skeleton;
           skeleton = skeleton.next_sibling("skeleton")) {
        const char* text = skeleton.child_value();
        const std::string_view reference(*text ? text + 1 : text);
        if (reference.empty()) {
          Note([&] {
            return str::Format("TColladaImporter : %s: a skeleton reference names no node; ignored",
                               mDocument.baseName);
          });
          continue;
        }
        const auto found = byId.find(reference);
        if (rootId.IsEmpty()) {
          rootId = str(reference.data(), int(reference.size()));
          if (found == byId.end()) continue;
          for (pugi::xml_node up = found->second; up != scene; up = up.parent()) {
            meets.emplace(up.internal_object(), int32_t(chain.size()));
            chain.push_back(up);
          }
          continue;
        }
        if (found == byId.end() || chain.empty()) continue;
        path.clear();
        pugi::xml_node up = found->second;
        auto meet = meets.end();
        while (up != scene && (meet = meets.find(up.internal_object())) == meets.end()) {
          path.push_back(up);
          up = up.parent();
        }
        const int32_t place = up == scene ? -1 : meet->second;
        for (const pugi::xml_node& walked : path) meets.emplace(walked.internal_object(), place);
        if (place < 0 || size_t(place) <= at) continue;  // another tree, or below the root
        const char* ancestorId = chain[size_t(place)].attribute("id").value();
        if (!*ancestorId) {
          Note([&] {
            return str::Format("TColladaImporter : %s: the common skeleton root of %s and %s has no id; %s is kept",
                               mDocument.baseName, str(reference.data(), int(reference.size())), rootId, rootId);
          });
          continue;
        }
        rootId = str(ancestorId);
        at = size_t(place);
      }
  return rootId;
}

namespace {

// Null, or why a node's matrix is refused.
const char* ReadBoneNode(const pugi::xml_node& node, int32_t parent, float unitScale, std::vector<TBone>& bones) {
  const char* id = node.attribute("id").value();
  if (!*id) return nullptr;
  TMat4 local;
  if (const pugi::xml_node matrix = node.child("matrix")) {
    if (!ParseMatrixText(matrix.child_value(), unitScale, local)) return "a node matrix does not hold sixteen numbers";
    if (!IsFinite(local)) return "a node matrix times the unit scale is not finite";
  }
  const char* sid = node.attribute("sid").value();
  const int32_t index = int32_t(bones.size());
  bones.emplace_back(str(*sid ? sid : "NOT_A_BONE"), str(id), parent, local);
  for (pugi::xml_node child = node.child("node"); child; child = child.next_sibling("node"))
    if (const char* fault = ReadBoneNode(child, index, unitScale, bones)) return fault;
  return nullptr;
}

}  // namespace

std::shared_ptr<TSkeleton> TColladaSkeletons::Get(const str& rootId) {
  if (const auto found = mSkeletons.find(rootId); found != mSkeletons.end()) return found->second;
  if (!mNodesIndexed) {
    // Every node of every visual scene, depth first in document order, by id: the first node
    // of an id is the one a depth-first search of the scenes in order meets first.
    mNodesIndexed = true;
    std::vector<pugi::xml_node> stack;
    size_t walked = 0;
    for (pugi::xml_node library = mDocument.root.child("library_visual_scenes"); library;
         library = library.next_sibling("library_visual_scenes"))
      for (pugi::xml_node scene = library.child("visual_scene"); scene; scene = scene.next_sibling("visual_scene")) {
        for (pugi::xml_node node = scene.last_child(); node; node = node.previous_sibling())
          if (std::strcmp(node.name(), "node") == 0) stack.push_back(node);
        while (!stack.empty()) {
          const pugi::xml_node node = stack.back();
          stack.pop_back();
          ++walked;
          if (const char* id = node.attribute("id").value(); *id) mNodesById.emplace(std::string_view(id), node);
          for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling())
            if (std::strcmp(child.name(), "node") == 0) stack.push_back(child);
        }
      }
    if (!Charge(mNodesById.size() * TColladaBudget::kNodeCost + walked * TColladaBudget::kStepCost,
                [&] { return str::Format("skeleton root %s would make an index of %d nodes", rootId, walked); }))
      return nullptr;
  }
  const auto indexed = mNodesById.find(rootId.View());
  const pugi::xml_node root = indexed == mNodesById.end() ? pugi::xml_node() : indexed->second;
  std::shared_ptr<TSkeleton> skeleton;
  if (!root) {
    Note([&] {
      return str::Format("TColladaImporter : %s: no node has the skeleton root id %s; the model has no skeleton",
                         mDocument.baseName, rootId);
    });
  } else {
    std::vector<TBone> bones;
    str reason;
    if (const char* fault = ReadBoneNode(root, -1, mDocument.unitScale, bones)) {
      Note([&] {
        return str::Format("TColladaImporter : %s: skeleton %s refused: %s", mDocument.baseName, rootId, str(fault));
      });
    } else if (bones.empty() || !TSkeleton::Validate(bones, &reason)) {
      Note([&] {
        return str::Format("TColladaImporter : %s: skeleton %s refused: %s", mDocument.baseName, rootId, reason);
      });
    } else if (Charge(sizeof(TSkeleton) + bones.size() * (sizeof(TBone) + 2 * TColladaBudget::kNodeCost), [&] {
                 return str::Format("skeleton root %s would make a skeleton of %d bones", rootId, bones.size());
               })) {
      const str name = bones.front().GetName();
      skeleton = std::make_shared<TSkeleton>(name, std::move(bones));
    }
  }
  if (Stopped()) return nullptr;
  mSkeletons[rootId] = skeleton;
  return skeleton;
}

}  // namespace QM50
