#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/base/kslist.h"
#include "core/base/str.h"
#include "core/models/colladadocument.h"
#include "core/models/colladageometry.h"
#include "core/models/model.h"

namespace QM50 {

class TColladaControllers;
class TColladaMaterials;
class TColladaSkeletons;
class TEffect;
class TSkeleton;

// The visual scenes and the models the scene elements make of them: each instance of a
// geometry or controller in a scene's node tree gives its meshes with the effects of their
// bound materials, and each scene element naming a visual scene makes a model of them, posed
// by the skeleton of the scene's controllers. The entries of one scene are planned once, for
// the first scene element that names it, and copied into the model of each.
class TColladaScenes : TColladaReader {
 public:
  using TModelList = TKsLinkList<std::shared_ptr<TModel>>;

  TColladaScenes(TColladaDocument& document, const TColladaGeometry& geometry, TColladaControllers& controllers,
                 TColladaSkeletons& skeletons, TColladaMaterials& materials)
      : TColladaReader(document),
        mGeometry(geometry),
        mControllers(controllers),
        mSkeletons(skeletons),
        mMaterials(materials) {}

  // Reads the visual scenes, then makes the model of each scene element.
  void BuildModels();
  TModelList& GetModels() { return mModels; }

 private:
  // An instance of a scene: the entries of the geometry or controller it names (kept by the
  // geometry and controller readers, never copied per instance), the node, the skeleton root
  // it binds a controller to (a number of mRoots, -1 for none), and its material bindings.
  struct TSceneInstance {
    const std::vector<TColladaMeshEntry>* entries = nullptr;
    str nodeId;
    int32_t root = -1;
    pugi::xml_node binding;
  };
  // The instances of the visual scenes of one id, and the model entries they make, planned for
  // the first scene element that names them and copied into the model of each.
  struct TScene {
    std::vector<TSceneInstance> instances;
    std::set<std::string> keys;  // of the instances kept: node, root, url and bindings
    bool planned = false;
    bool any = false;        // an instance names meshes
    bool truncated = false;  // entries were left out past the cap
    TModel::TMeshList entries;
    std::shared_ptr<TSkeleton> skeleton;
  };
  // The effect a material symbol of the primitives names when no binding renames it.
  struct TSymbolEffect {
    bool resolved = false;
    std::shared_ptr<TEffect> effect;
  };
  // A binding of an instance: a symbol, the material it binds, and that material's effect.
  struct TBinding {
    int32_t symbol = -1;
    str target;
    bool resolved = false;
    std::shared_ptr<TEffect> effect;
  };

  void ReadVisualScene(const pugi::xml_node& scene);
  void ReadSceneNode(const pugi::xml_node& node, TScene& scene, int32_t root);
  void ReadInstance(TScene& scene, const str& nodeId, int32_t nodeNumber, const pugi::xml_node& instance, int32_t root);
  // The model entries of a scene; false when the import stopped.
  bool PlanModel(const str& sceneId, TScene& scene);
  std::shared_ptr<TEffect> EntryEffect(int32_t symbol, std::vector<TBinding>& bindings);

  const TColladaGeometry& mGeometry;
  TColladaControllers& mControllers;
  TColladaSkeletons& mSkeletons;
  TColladaMaterials& mMaterials;
  TModelList mModels;
  std::map<str, TScene> mScenes;
  // The skeleton roots of the visual scenes, numbered, and the scene nodes' ids, numbered.
  std::map<str, int32_t> mRootNumbers;
  std::vector<str> mRoots;
  std::map<std::string_view, int32_t> mNodeNumbers;
  std::vector<TSymbolEffect> mSymbolEffects;
};

}  // namespace QM50
