/*
 * Turns visual scenes into skinned models in two stages. The first walks the node trees and
 * records which geometry or controller each node instances, without building entries. The second
 * takes the scene elements in order, plans the visual scene each one names into a list of meshes
 * with effects, and makes a model from that list. Recording must finish before planning, because
 * effects are cached in a table indexed by the geometry's symbol numbers. A failed charge ends
 * either stage early.
 */
#include "core/models/colladascenes.h"

#include <algorithm>
#include <utility>

#include "core/models/colladacontrollers.h"
#include "core/models/colladamaterials.h"
#include "core/models/colladaskeletons.h"
#include "core/models/skeleton.h"

namespace QM50 {

using namespace collada;

namespace {

// Mesh entries of one model: a small document instancing many primitives from many nodes
// would otherwise make entries by the product of the two.
constexpr int32_t kMaxModelEntries = 1 << 16;
// Charged for each entry when a scene is planned, and again for each model made from the plan.
constexpr size_t kEntryCost = sizeof(TModel::TModelMeshData) + TColladaBudget::kNodeCost;

}  // namespace

void TColladaScenes::BuildModels() {
  for (pugi::xml_node library = mDocument.root.child("library_visual_scenes"); library && !Stopped();
       library = library.next_sibling("library_visual_scenes"))
    for (pugi::xml_node scene = library.child("visual_scene"); scene && !Stopped();
         scene = scene.next_sibling("visual_scene"))
      ReadVisualScene(scene);

  int32_t number = 0;
  for (pugi::xml_node scene = mDocument.root.child("scene"); scene && !Stopped(); scene = scene.next_sibling("scene")) {
    // Counts skipped scene elements too, so the number in a message is the element's place in the
    // document, from 1.
    ++number;
    const pugi::xml_node instance = scene.child("instance_visual_scene");
    if (!instance) continue;
    const str id = Ref(instance.attribute("url").value());
    const auto found = mScenes.find(id);
    if (found == mScenes.end()) continue;
    TScene& planned = found->second;
    // Planning fails only when the import has stopped, so the loop ends instead of trying the next
    // element.
    if (!planned.planned && !PlanModel(id, planned)) break;
    if (!planned.any) continue;
    if (planned.truncated)
      Note([&] {
        return str::Format("TColladaImporter : %s: model %s: more than %d mesh entries; the rest are left out",
                           mDocument.baseName, id, kMaxModelEntries);
      });
    // Each model shares the skeleton's bones until it is first posed, and then owns a copy.
    const size_t count = size_t(planned.entries.Size());
    const size_t bones = planned.skeleton ? std::as_const(*planned.skeleton).GetBones().size() : 0;
    // The plan's own entries were charged in PlanModel and these come on top: two scene elements
    // naming a visual scene of 100 entries cost 300 entries in all.
    if (!Charge(sizeof(TSkinnedModel) + sizeof(TSkeleton) + TColladaBudget::kNodeCost + count * kEntryCost +
                    bones * sizeof(TBone),
                [&] {
                  const str entries = str::Format("scene element %d would make %d more entries", number, count);
                  return bones == 0 ? entries : entries + str::Format(" and a posed copy of %d bones", bones);
                }))
      break;
    mModels.PushBack(std::make_shared<TSkinnedModel>(id, planned.skeleton, planned.entries, TMat4()));
  }
}

// Works in two passes over the instances: the first counts the entries and charges for them, the
// second builds them. Both must pick entries by the same rules, or the charge would not match what
// is built.
bool TColladaScenes::PlanModel(const str& sceneId, TScene& scene) {
  // The entries each instance gives, in order: an instance bound to another skeleton root
  // than the first skinned one gives none, so it is passed over whole.
  auto taken = [](int32_t skeleton, const TSceneInstance& instance) {
    // A number of -1 means no skinned instance chosen yet on one side and a static instance on the
    // other. With roots 0, -1, 1, 0 the first sets the skeleton, the second is taken as static,
    // the third is passed over and the fourth is taken.
    return skeleton < 0 || instance.root < 0 || skeleton == instance.root;
  };
  size_t count = 0, walked = 0;
  int32_t skeleton = -1;
  bool truncated = false;
  for (const TSceneInstance& instance : scene.instances) {
    ++walked;
    scene.any |= !instance.entries->empty();
    if (!taken(skeleton, instance)) continue;
    for (const TColladaMeshEntry& entry : *instance.entries) {
      ++walked;
      // An entry without a mesh is neither counted nor allowed to choose the skeleton.
      if (!entry.mesh) continue;
      if (instance.root >= 0) skeleton = instance.root;
      // Exactly 65536 entries still fit; the next one with a mesh sets the flag.
      if (count >= size_t(kMaxModelEntries)) {
        truncated = true;
        break;
      }
      ++count;
    }
    if (truncated) break;
  }
  // walked also covers the instances passed over and the entries without a mesh, so looking
  // through them is paid for even when they give nothing.
  if (!Charge(count * kEntryCost + walked * TColladaBudget::kStepCost,
              [&] { return str::Format("visual scene %s would make %d entries", sceneId, count); }))
    return false;

  // The choice starts over, so that the second pass repeats the decisions of the first.
  skeleton = -1;
  std::vector<TBinding> bindings;
  for (const TSceneInstance& instance : scene.instances) {
    if (size_t(scene.entries.Size()) >= count) break;
    if (!taken(skeleton, instance)) continue;
    // The instance's bindings by symbol, the first of a symbol kept; a symbol no primitive
    // has binds nothing.
    bindings.clear();
    size_t read = 0;
    for (pugi::xml_node material = instance.binding.child("instance_material"); material;
         material = material.next_sibling("instance_material")) {
      ++read;
      const int32_t symbol = mGeometry.FindSymbol(material.attribute("symbol").value());
      if (symbol >= 0) bindings.push_back(TBinding{symbol, Ref(material.attribute("target").value()), false, nullptr});
    }
    if (read > 0 && !Charge(read * TColladaBudget::kStepCost + bindings.size() * sizeof(TBinding), [&] {
          return str::Format("an instance of node %s would make %d material bindings", instance.nodeId, read);
        }))
      return false;
    // The sort must be stable, since unique keeps the first of equal symbols and that has to be
    // the first in the document: (2, a), (1, b), (2, c) becomes (1, b), (2, a). EntryEffect's
    // binary search also needs this order.
    std::stable_sort(bindings.begin(), bindings.end(),
                     [](const TBinding& a, const TBinding& b) { return a.symbol < b.symbol; });
    bindings.erase(std::unique(bindings.begin(), bindings.end(),
                               [](const TBinding& a, const TBinding& b) { return a.symbol == b.symbol; }),
                   bindings.end());
    for (const TColladaMeshEntry& entry : *instance.entries) {
      if (!entry.mesh) continue;
      if (instance.root >= 0) skeleton = instance.root;
      if (size_t(scene.entries.Size()) >= count) break;
      TModel::TModelMeshData data(entry.mesh);
      data.effect = EntryEffect(entry.symbol, bindings);
      data.attachNode = instance.nodeId;
      scene.entries.PushBack(data);
    }
  }
  scene.truncated = truncated;
  // A root whose skeleton is refused or not found gives null, and the model is then made without
  // one.
  scene.skeleton = skeleton >= 0 ? mSkeletons.Get(mRoots[size_t(skeleton)]) : nullptr;
  scene.planned = true;
  // Finding effects and the skeleton charges the budget as well, and a null from them does not
  // tell a stop from a missing item, so the budget is asked.
  return !Stopped();
}

// A binding of the instance wins; without one, the symbol's own text is used as the material id. A
// bound effect is cached in its binding, for this instance only, because another instance may bind
// the symbol differently. An unbound one is cached by symbol number for all scenes.
std::shared_ptr<TEffect> TColladaScenes::EntryEffect(int32_t symbol, std::vector<TBinding>& bindings) {
  if (symbol < 0 || size_t(symbol) >= mGeometry.GetSymbolCount()) return mMaterials.FindEffect(str());
  const auto bound = std::lower_bound(bindings.begin(), bindings.end(), symbol,
                                      [](const TBinding& binding, int32_t s) { return binding.symbol < s; });
  if (bound != bindings.end() && bound->symbol == symbol) {
    // The flag is kept apart from the effect because null is a valid answer, which must not be
    // looked up again for each entry.
    if (!bound->resolved) {
      bound->effect = mMaterials.FindEffect(bound->target);
      bound->resolved = true;
    }
    return bound->effect;
  }
  // The geometry's symbols are final once the scenes are read.
  if (mSymbolEffects.size() < mGeometry.GetSymbolCount()) mSymbolEffects.resize(mGeometry.GetSymbolCount());
  TSymbolEffect& own = mSymbolEffects[size_t(symbol)];
  if (!own.resolved) {
    const std::string_view text = mGeometry.GetSymbolText(symbol);
    own.effect = mMaterials.FindEffect(str(text.data(), int(text.size())));
    own.resolved = true;
  }
  return own.effect;
}

void TColladaScenes::ReadVisualScene(const pugi::xml_node& scene) {
  const str rootId = mSkeletons.FindRoot(scene);
  int32_t root = -1;
  if (rootId.NotEmpty()) {
    // The number is the root's index in mRoots, so equal root ids in different scenes get equal
    // numbers, and PlanModel can compare numbers instead of text.
    const auto [it, fresh] = mRootNumbers.try_emplace(rootId, int32_t(mRoots.size()));
    if (fresh) mRoots.push_back(rootId);
    root = it->second;
  }
  // Visual scenes with the same id add to one record, which is how a record can hold controllers
  // bound to different roots.
  TScene& data = mScenes[Attr(scene, "id")];
  for (pugi::xml_node node = scene.child("node"); node && !Stopped(); node = node.next_sibling("node"))
    ReadSceneNode(node, data, root);
}

void TColladaScenes::ReadSceneNode(const pugi::xml_node& node, TScene& scene, int32_t root) {
  const char* idText = node.attribute("id").value();
  const str nodeId(idText);
  // The node's id by number, so that the keys of its instances do not copy it.
  const auto [numbered, fresh] = mNodeNumbers.try_emplace(std::string_view(idText), int32_t(mNodeNumbers.size()));
  if (fresh &&
      !Charge(TColladaBudget::kNodeCost, [&] { return str::Format("node %s would make a number", nodeId); }))
    return;
  const int32_t nodeNumber = numbered->second;
  // Controllers come before geometries, and both before child nodes; this order becomes the order
  // of the model's entries.
  for (pugi::xml_node instance = node.child("instance_controller"); instance && !Stopped();
       instance = instance.next_sibling("instance_controller"))
    ReadInstance(scene, nodeId, nodeNumber, instance, root);
  // Geometry instances pass -1 whatever the scene's root is, which marks them as static.
  for (pugi::xml_node instance = node.child("instance_geometry"); instance && !Stopped();
       instance = instance.next_sibling("instance_geometry"))
    ReadInstance(scene, nodeId, nodeNumber, instance, -1);
  for (pugi::xml_node child = node.child("node"); child && !Stopped(); child = child.next_sibling("node"))
    ReadSceneNode(child, scene, root);
}

void TColladaScenes::ReadInstance(TScene& scene, const str& nodeId, int32_t nodeNumber,
                                    const pugi::xml_node& instance, int32_t root) {
  const char* url = instance.attribute("url").value();
  const str target = Ref(url);
  // The root, not the element's name, chooses the reader that is asked.
  const std::vector<TColladaMeshEntry>* entries =
      root >= 0 ? mControllers.GetEntries(target) : mGeometry.FindEntries(target);
  if (Stopped() || !entries || entries->empty()) return;
  const pugi::xml_node binding = instance.child("bind_material").child("technique_common");
  // An instance repeating one of its node (same target, same bindings) would draw the same
  // meshes again in the same place: it is kept once. The key holds the numbers of the node id
  // and skeleton root, and the instance's own text.
  std::string key(reinterpret_cast<const char*>(&nodeNumber), sizeof nodeNumber);
  // The url loses its first character, if it has one. The numbers have a fixed width, so "#box"
  // with symbol "m" bound to "#red" gives eight bytes, then "box", "m" and "#red" on separate
  // lines.
  key.append(reinterpret_cast<const char*>(&root), sizeof root).append(*url ? url + 1 : url);
  // Bindings are added in document order, so the same pairs in another order count as a different
  // instance.
  for (pugi::xml_node material = binding.child("instance_material"); material;
       material = material.next_sibling("instance_material"))
    key.append("\n").append(material.attribute("symbol").value()).append("\n").append(
        material.attribute("target").value());
  if (scene.keys.count(key)) return;
  if (!Charge(sizeof(TSceneInstance) + sizeof(std::string) + key.size() + TColladaBudget::kNodeCost,
              [&] { return str::Format("an instance of %s in node %s would make an instance", target, nodeId); }))
    return;
  scene.keys.insert(std::move(key));
  // The binding is only a handle into the document, which PlanModel reads later.
  scene.instances.push_back(TSceneInstance{entries, nodeId, root, binding});
}

}  // namespace QM50
