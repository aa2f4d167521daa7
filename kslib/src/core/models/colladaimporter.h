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
#include "core/models/colladasources.h"
#include "core/models/skinmesh.h"

namespace QM50 {

class TAnimation;
class TCamera;
class TEffect;
class TMesh;
class TMeshImpl;
class TModel;
class TSkeleton;
class TTexture;

// A mesh of the document with the material it is drawn with, the skeleton root it is bound to
// (empty for static geometry) and the scene node that instances it.
struct TColladaMeshEntry {
  std::shared_ptr<TMesh> mesh;
  str material;
  str skeletonRoot;
  str nodeId;
};

// A `sampler2D` of an effect: its texture and how it is filtered and addressed.
struct TColladaSampler {
  std::shared_ptr<TTexture> texture;
  int32_t textureFilter = 0;
  int32_t addressU = 0;
  int32_t addressV = 0;
};

// Turns a COLLADA 1.4 document into meshes, skin meshes, models and skeletal animations: the
// geometry pass, the model pass (controllers, skeletons and materials read on demand), then
// the animation pass. Meshes and skin meshes are registered with the asset manager as they
// are built. Every part of the document that would read outside its data is refused with one
// log line; a refused geometry or animation part clears the success flag, a refused controller
// or material only leaves its part out.
class TColladaImporter {
 public:
  using TCameraList = TKsLinkList<std::shared_ptr<TCamera>>;
  using TMeshList = TKsLinkList<std::shared_ptr<TMesh>>;
  using TModelList = TKsLinkList<std::shared_ptr<TModel>>;
  using TAnimationList = TKsLinkList<std::shared_ptr<TAnimation>>;

  // Runs the whole import of the document's root element. An empty texture folder becomes the
  // base name's folder followed by "textures".
  TColladaImporter(const str& baseName, const pugi::xml_node& root, const str& textureFolder);
  TColladaImporter(const TColladaImporter&) = delete;
  TColladaImporter& operator=(const TColladaImporter&) = delete;
  ~TColladaImporter();

  TCameraList& GetCameras() { return mCameras; }
  TMeshList& GetMeshes() { return mMeshes; }
  TModelList& GetModels() { return mModels; }
  TAnimationList& GetAnimations() { return mAnimations; }
  bool GetOk() const { return mOk; }
  float GetUnitScale() const { return mUnitScale; }
  const str& GetTextureFolder() const { return mTextureFolder; }

  // The effect of a material id (the libraries are read on the first call); null when none.
  std::shared_ptr<TEffect> FindMaterialEffect(const str& id);

 private:
  struct TInput {
    const TColladaAccessor* accessor = nullptr;
    int32_t offset = 0;
  };
  // What a skin controller gives every mesh of its geometry: its bones and the influence
  // record of each document position.
  struct TSkinData {
    static constexpr size_t kNoFault = SIZE_MAX;
    enum : uint8_t { kNoInfluence, kRecord, kBadSum };
    std::vector<TMat4> inverseBind;
    std::vector<str> boneNames;
    std::vector<TSkinWeights> records;
    std::vector<uint8_t> states;
    std::vector<float> sums;  // of a position whose weights do not sum to a positive number
    size_t faultAt = kNoFault;  // the first position whose influences cannot be read
    str fault;
  };
  // An instance of a scene: the entries of the geometry or controller it names (kept by the
  // tables below, never copied per instance), the node, the skeleton root it binds a
  // controller to, and its material bindings.
  struct TSceneInstance {
    const std::vector<TColladaMeshEntry>* entries = nullptr;
    str nodeId;
    str rootId;
    pugi::xml_node binding;
  };

  // Geometry.
  bool ReadGeometryLibrary();
  bool ReadMesh(const str& geometryId, const pugi::xml_node& mesh);
  const TColladaAccessor* FindPositionAccessor(const pugi::xml_node& mesh);
  bool ReadPrimitive(const str& geometryId, const TColladaAccessor* positions, const pugi::xml_node& element,
                     int32_t primitiveType);
  bool BuildPrimitiveMesh(const str& geometryId, const str& material, const TColladaAccessor* positions,
                          int32_t vertexOffset, const TInput& normals, const TInput& colors, const TInput& uv,
                          int32_t inputs, const std::vector<int32_t>& values, int32_t primitiveType);
  const std::vector<TColladaMeshEntry>* FindGeometryEntries(const str& geometryId) const;
  void RegisterFree(const str& key, const std::shared_ptr<TMesh>& mesh);

  // Scenes, controllers and skeletons.
  bool BuildModels();
  void ReadVisualScene(const pugi::xml_node& scene);
  // The skeleton root of a scene's controllers: the common ancestor of its skeleton references.
  str FindSkeletonRoot(const pugi::xml_node& scene);
  void ReadSceneNode(const pugi::xml_node& node, const str& sceneId, const str& rootId);
  void ReadInstance(const str& sceneId, const str& nodeId, const pugi::xml_node& instance, const str& rootId);
  static str BoundMaterial(const str& symbol, const pugi::xml_node& binding);
  const std::vector<TColladaMeshEntry>* GetControllerEntries(const str& id);
  bool ReadController(const pugi::xml_node& controller);
  bool ReadSkinData(const str& id, const pugi::xml_node& skin, TSkinData& data);
  void BuildSkin(const str& id, const TSkinData& data, const TColladaMeshEntry& entry);
  std::shared_ptr<TSkeleton> GetSkeleton(const str& rootId);

  // Animations.
  bool ReadAnimationLibraries();
  bool ReadAnimationLibrary(const pugi::xml_node& library);

  // Images, effects and materials.
  void ReadImages(const pugi::xml_node& parent);
  void ReadImage(const pugi::xml_node& image);
  void ReadEffect(const pugi::xml_node& effect);
  void ReadTechnique(const pugi::xml_node& profile, const str& id);

  bool ReadSource(const pugi::xml_node& source) { return mSources.ReadSource(source, mBaseName); }
  const TColladaAccessor* FindInputAccessor(const pugi::xml_node& input) const;
  const TColladaAccessor* FindInputNameAccessor(const pugi::xml_node& input) const;

  TCameraList mCameras;
  TMeshList mMeshes;
  TAnimationList mAnimations;
  TModelList mModels;
  bool mOk = true;
  TColladaSources mSources;
  str mBaseName;
  str mTextureFolder;
  float mUnitScale = 1.0f;
  pugi::xml_node mRoot;
  std::map<str, std::shared_ptr<TTexture>> mImages;
  std::map<str, std::shared_ptr<TEffect>> mEffects;
  std::map<str, std::shared_ptr<TSkeleton>> mSkeletons;
  // Per built mesh: the document position index each mesh vertex was made from (the vertices
  // made from one position are those that name it).
  std::map<const TMesh*, std::vector<int32_t>> mVertexMaps;
  std::map<str, std::vector<TSceneInstance>> mSceneInstances;
  std::map<str, std::set<std::string>> mSceneInstanceKeys;
  std::map<str, std::vector<TColladaMeshEntry>> mGeometryEntries;
  std::map<str, std::vector<TColladaMeshEntry>> mControllerEntries;
  // The controllers of the document by id, made on the first controller look-up.
  std::map<std::string_view, pugi::xml_node> mControllers;
  bool mControllersIndexed = false;
  std::map<str, TColladaSampler> mSamplers;
  // Per registry key: how many names of it were tried (see RegisterFree).
  std::map<str, uint32_t> mNamesTried;
  bool mMaterialsRead = false;
};

// The texture filter of a `magfilter` text and the address mode of a `wrap_s`/`wrap_t` text.
int32_t SamplerFilterFromName(const str& text);
int32_t SamplerWrapFromName(const str& text);

}  // namespace QM50
