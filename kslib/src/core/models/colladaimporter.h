#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/base/kslist.h"
#include "core/base/str.h"
#include "core/models/colladasources.h"
#include "core/models/model.h"
#include "core/models/skinmesh.h"

namespace QM50 {

class TAnimation;
class TAsset;
class TCamera;
class TEffect;
class TMesh;
class TMeshImpl;
class TModel;
class TSkeleton;
class TTexture;

// A mesh of the document with the material it is drawn with, the skeleton root it is bound to
// (empty for static geometry) and the scene node that instances it. symbol numbers the
// material symbol within the import (-1: none).
struct TColladaMeshEntry {
  std::shared_ptr<TMesh> mesh;
  str material;
  str skeletonRoot;
  str nodeId;
  int32_t symbol = -1;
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
// the animation pass. Meshes and skin meshes are registered with the asset manager, in the
// order they were built, once the import has built everything. Every part of the document that
// would read outside its data is refused with one log line; a refused geometry or animation
// part clears the success flag, a refused controller or material only leaves its part out.
//
// One budget bounds the import: its cost, the bytes of everything it keeps (meshes, skin
// meshes, inverse binds and bone names, bones, converted keys, channels, instances, entries,
// models, effects, names) plus kStepCost for each element a look-up walks, may not pass
// CostLimit of the document's size. Each element asks before it builds; one that would pass
// the limit stops the import, which then keeps and registers nothing, with one log line saying
// which element asked for what. Within the budget, what one thing names many times is shared:
// one set of inverse binds and bone names per joint source (read by every skin mesh and
// controller that names it), one key cache per output source (channels of fewer keys read a
// prefix), one index of the scene nodes by id, and a skeleton handed to many models is one
// array until a model poses it (each model is charged the copy it will own once posed).
class TColladaImporter {
 public:
  // The most an import may cost: a fixed multiple of the document's bytes plus a floor. What a
  // document describes costs a few bytes per byte of its text (a vertex of 32 bytes from an
  // index group of some ten characters, a key of 40 bytes from a matrix of some hundred, an
  // entry of about a hundred bytes from an instance of some thirty); instancing multiplies it
  // (each instance makes an entry per primitive), which the multiple leaves room for, and the
  // floor lets a small document instance freely (three models of the most entries a model
  // takes). The real exports of the benchmarks cost about their own size or less; a document
  // of a few megabytes can no longer ask for gigabytes.
  static constexpr struct {
    size_t perDocumentByte;
    size_t floorBytes;
  } kCostLimit{64, size_t(16) << 20};
  // The cost of one element walked by a look-up.
  static constexpr size_t kStepCost = 8;
  static size_t CostLimit(size_t documentBytes);

  using TCameraList = TKsLinkList<std::shared_ptr<TCamera>>;
  using TMeshList = TKsLinkList<std::shared_ptr<TMesh>>;
  using TModelList = TKsLinkList<std::shared_ptr<TModel>>;
  using TAnimationList = TKsLinkList<std::shared_ptr<TAnimation>>;

  // Runs the whole import of the document's root element, the document being documentBytes
  // long. An empty texture folder becomes the base name's folder followed by "textures".
  TColladaImporter(const str& baseName, const pugi::xml_node& root, const str& textureFolder, size_t documentBytes);
  TColladaImporter(const TColladaImporter&) = delete;
  TColladaImporter& operator=(const TColladaImporter&) = delete;
  ~TColladaImporter();

  TCameraList& GetCameras() { return mCameras; }
  TMeshList& GetMeshes() { return mMeshes; }
  TModelList& GetModels() { return mModels; }
  TAnimationList& GetAnimations() { return mAnimations; }
  bool GetOk() const { return mOk; }
  // What the import cost (see the class comment), the most it could, and whether it stopped
  // there.
  size_t GetCost() const { return mCost; }
  size_t GetCostLimit() const { return mCostLimit; }
  bool Stopped() const { return mStopped; }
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
    enum : uint8_t { kNoInfluence, kRecord, kBadSum };
    std::shared_ptr<const std::vector<TMat4>> inverseBind;
    std::shared_ptr<const std::vector<str>> boneNames;
    std::vector<TSkinWeights> records;
    std::vector<uint8_t> states;
    std::vector<float> sums;  // of a position whose weights do not sum to a positive number
  };
  // The inverse binds of one inverse-bind source under one bind shape matrix, or why they are
  // refused.
  struct TBindSet {
    std::shared_ptr<const std::vector<TMat4>> matrices;
    str fault;
  };
  // An instance of a scene: the entries of the geometry or controller it names (kept by the
  // tables below, never copied per instance), the node, the skeleton root it binds a
  // controller to (a number of mRoots, -1 for none), and its material bindings.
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
  // A material symbol of the primitives and the effect it names when no binding renames it.
  struct TSymbol {
    std::string_view text;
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
  // The keys made of one OUTPUT source's first matrices, kept for every channel that samples
  // it; a channel of n keys reads the first n.
  struct TKeyCache {
    std::shared_ptr<std::vector<TVec4>> rotations;
    std::shared_ptr<std::vector<TVec3>> translations;
    std::shared_ptr<std::vector<TVec3>> scales;
    int32_t converted = 0;
    int32_t firstBad = INT32_MAX;  // the first key whose translation times the unit scale is not finite
  };

  // Adds to the cost. When the cost would pass the limit, stops the import with one line made
  // of what describe() says the element would make, and answers false.
  template <typename TDescribe>
  bool Charge(size_t bytes, TDescribe&& describe);
  // Writes a line about the document, made by text(), within the cap of TColladaNotes (the
  // sources' lines count too).
  template <typename TText>
  void Note(TText&& text) {
    mNotes.Note(std::forward<TText>(text));
  }
  // The meshes and skin meshes built, by the base of their registry names, in build order.
  void QueueName(const str& base, std::shared_ptr<TAsset> asset);
  int32_t InternSymbol(std::string_view text);

  // Geometry.
  bool ReadGeometryLibrary();
  bool ReadMesh(const str& geometryId, std::vector<TColladaMeshEntry>& entries, const pugi::xml_node& mesh);
  const TColladaAccessor* FindPositionAccessor(const pugi::xml_node& mesh);
  bool ReadPrimitive(const str& geometryId, std::vector<TColladaMeshEntry>& entries, const TColladaAccessor* positions,
                     const pugi::xml_node& element, int32_t primitiveType);
  bool BuildPrimitiveMesh(const str& geometryId, std::vector<TColladaMeshEntry>& entries, const str& material,
                          int32_t symbol, const TColladaAccessor* positions, int32_t vertexOffset,
                          const TInput& normals, const TInput& colors, const TInput& uv, int32_t inputs,
                          const std::vector<int32_t>& values, int32_t primitiveType);
  const std::vector<TColladaMeshEntry>* FindGeometryEntries(const str& geometryId) const;

  // Scenes, controllers and skeletons.
  bool BuildModels();
  void ReadVisualScene(const pugi::xml_node& scene);
  // The skeleton root of a scene's controllers: the common ancestor of its skeleton references.
  str FindSkeletonRoot(const pugi::xml_node& scene);
  void ReadSceneNode(const pugi::xml_node& node, TScene& scene, int32_t root);
  void ReadInstance(TScene& scene, const str& nodeId, int32_t nodeNumber, const pugi::xml_node& instance, int32_t root);
  // The model entries of a scene; false when the import stopped.
  bool PlanModel(const str& sceneId, TScene& scene);
  std::shared_ptr<TEffect> EntryEffect(int32_t symbol, std::vector<TBinding>& bindings);
  const std::vector<TColladaMeshEntry>* GetControllerEntries(const str& id);
  bool ReadController(const pugi::xml_node& controller, std::vector<TColladaMeshEntry>& out);
  bool ReadSkinData(const str& id, const pugi::xml_node& skin, TSkinData& data);
  const TBindSet* GetBindSet(const str& id, const TColladaAccessor& accessor, const TMat4& bindShape);
  std::shared_ptr<const std::vector<str>> GetBoneNames(const str& id, const TColladaAccessor* accessor);
  void BuildSkin(const str& id, const TSkinData& data, const TColladaMeshEntry& entry,
                 std::vector<TColladaMeshEntry>& out);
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
  TColladaNotes mNotes;
  TColladaSources mSources{mNotes};
  str mBaseName;
  str mTextureFolder;
  float mUnitScale = 1.0f;
  pugi::xml_node mRoot;
  size_t mDocumentBytes = 0;
  size_t mCostLimit = 0;
  size_t mCost = 0;
  bool mStopped = false;
  std::map<str, std::shared_ptr<TTexture>> mImages;
  std::map<str, std::shared_ptr<TEffect>> mEffects;
  std::map<str, std::shared_ptr<TSkeleton>> mSkeletons;
  // Per built mesh: the document position index each mesh vertex was made from (the vertices
  // made from one position are those that name it).
  std::map<const TMesh*, std::vector<int32_t>> mVertexMaps;
  std::map<str, TScene> mScenes;
  // The skeleton roots of the visual scenes, numbered, and the scene nodes' ids, numbered.
  std::map<str, int32_t> mRootNumbers;
  std::vector<str> mRoots;
  std::map<std::string_view, int32_t> mNodeNumbers;
  std::map<str, std::vector<TColladaMeshEntry>> mGeometryEntries;
  std::map<str, std::vector<TColladaMeshEntry>> mControllerEntries;
  // The controllers of the document by id, made on the first controller look-up.
  std::map<std::string_view, pugi::xml_node> mControllers;
  bool mControllersIndexed = false;
  // The scene nodes of every visual scene by id (the first in document order), made on the
  // first skeleton look-up.
  std::map<std::string_view, pugi::xml_node> mNodesById;
  bool mNodesIndexed = false;
  // Shared inverse binds by source and bind shape matrix, bone names by joint source.
  std::map<std::pair<const TColladaAccessor*, std::array<uint32_t, 16>>, TBindSet> mBindSets;
  std::map<const TColladaAccessor*, std::shared_ptr<const std::vector<str>>> mBoneNameSets;
  std::map<const TColladaAccessor*, TKeyCache> mKeyCaches;
  std::map<std::string_view, int32_t> mSymbolNumbers;
  std::vector<TSymbol> mSymbols;
  std::map<str, TColladaSampler> mSamplers;
  std::vector<std::pair<str, std::vector<std::shared_ptr<TAsset>>>> mPendingNames;
  bool mMaterialsRead = false;
};

// The texture filter of a `magfilter` text and the address mode of a `wrap_s`/`wrap_t` text.
int32_t SamplerFilterFromName(const str& text);
int32_t SamplerWrapFromName(const str& text);

}  // namespace QM50
