#include "core/models/colladaimporter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skeleton.h"
#include "core/models/skinmesh.h"
#include "core/render/effect3d.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"

namespace QM50 {

namespace {

constexpr int64_t kMaxIndexValues = int64_t(1) << 26;
// 16-bit indices: vertices 0 to 65535.
constexpr size_t kMaxVertices = 65536;
constexpr int32_t kMissing = INT32_MIN;
// Mesh entries of one model: a small document instancing many primitives from many nodes
// would otherwise make entries by the product of the two.
constexpr int32_t kMaxModelEntries = 1 << 16;

// What the import counts for what it keeps: the objects themselves and, for the containers
// holding them, a list or map node of some four pointers.
constexpr size_t kNodeCost = 4 * sizeof(void*);
// A registry name: the series slot and the pending entry.
constexpr size_t kNameCost = sizeof(std::weak_ptr<TAsset>) + sizeof(std::shared_ptr<TAsset>);
constexpr size_t kKeyCost = sizeof(TVec4) + 2 * sizeof(TVec3);
constexpr size_t kEntryCost = sizeof(TModel::TModelMeshData) + kNodeCost;

size_t MeshCost(size_t vertices, size_t indices, size_t vertexSize) {
  return sizeof(TMeshImpl) + vertices * (vertexSize + sizeof(int32_t)) + indices * sizeof(uint16_t) +
         sizeof(TColladaMeshEntry) + 2 * kNodeCost + kNameCost;
}

size_t SkinMeshCost(size_t vertices) {
  return sizeof(TSkinMesh) +
         vertices * (sizeof(TSkinWeights) + sizeof(TSkinInfluences) + 4 * sizeof(uint32_t) + 4 * sizeof(float)) +
         sizeof(TColladaMeshEntry) + kNodeCost + kNameCost;
}

// A reference (`url`, `source`, `target`, `skeleton` text) without its first character, the
// "#" of a fragment.
str Ref(const char* text) { return str(*text ? text + 1 : ""); }
std::string RefString(const char* text) { return std::string(*text ? text + 1 : ""); }

str Attr(const pugi::xml_node& node, const char* name) { return str(node.attribute(name).value()); }

bool Is(const pugi::xml_node& node, const char* attribute, const char* value) {
  return std::strcmp(node.attribute(attribute).value(), value) == 0;
}

float& Element(TMat4& m, int k) {
  TVec4& row = m.Row(k / 4);
  switch (k % 4) {
    case 0: return row.x;
    case 1: return row.y;
    case 2: return row.z;
    default: return row.w;
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Up to `limit` leading numbers of a text; reading stops at the first token that is not a
// finite number.
int ReadLeadingFloats(std::string_view text, float* out, int limit) {
  int n = 0;
  size_t pos = 0;
  while (n < limit) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !IsSpace(text[pos])) ++pos;
    if (start == pos) break;
    const char* first = text.data() + start;
    if (*first == '+') ++first;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(first, text.data() + pos, value);
    if (error != std::errc() || end != text.data() + pos || !std::isfinite(value)) break;
    out[n++] = value;
  }
  return n;
}

TVec4 ReadColorChild(const pugi::xml_node& element) {
  float values[4] = {0, 0, 0, 0};
  if (element) ReadLeadingFloats(element.child("color").child_value(), values, 4);
  return TVec4(values[0], values[1], values[2], values[3]);
}

float ReadFloatChild(const pugi::xml_node& element) {
  float value = 0.0f;
  if (element) ReadLeadingFloats(element.child("float").child_value(), &value, 1);
  return value;
}

// Welding look-up: (position, normal or colour, texture coordinate) index triple -> the vertex
// made for it. Open addressing over the vertices' own key list, at most half full; the hash is
// seeded per process so that a document cannot be written to make its look-ups collide.
class TWeldTable {
 public:
  using TKey = std::tuple<int32_t, int32_t, int32_t>;
  // Room for `vertices` vertices.
  explicit TWeldTable(size_t vertices) : mSeed(Seed()) {
    size_t size = 16;
    while (size < 2 * vertices) size *= 2;
    mSlots.assign(size, -1);
    mMask = size - 1;
  }
  // The slot of the key: the vertex index, or -1 (to be set by the caller) when absent.
  int32_t& Find(const TKey& key, const std::vector<TKey>& keys) {
    size_t at = Hash(key) & mMask;
    while (mSlots[at] >= 0 && keys[size_t(mSlots[at])] != key) at = (at + 1) & mMask;
    return mSlots[at];
  }

 private:
  static uint64_t Seed() {
    static const uint64_t seed = [] {
      try {
        std::random_device device;
        return device() | uint64_t(device()) << 32;
      } catch (...) {  // no random source: the clock still keeps the seed unknown to a document
        return uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
      }
    }();
    return seed;
  }
  uint64_t Hash(const TKey& key) const {
    uint64_t h = mSeed ^ (uint64_t(uint32_t(std::get<0>(key))) | uint64_t(uint32_t(std::get<1>(key))) << 32);
    h = (h ^ (h >> 31)) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(uint32_t(std::get<2>(key))) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ (h >> 29)) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
  }
  uint64_t mSeed;
  std::vector<int32_t> mSlots;
  size_t mMask = 0;
};

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Whether every element is a finite number: a finite unit scale may still be large enough to
// turn finite translations into infinities.
bool IsFinite(const TMat4& m) {
  for (int r = 0; r < 4; ++r) {
    const TVec4& row = m.Row(r);
    if (!std::isfinite(row.x) || !std::isfinite(row.y) || !std::isfinite(row.z) || !std::isfinite(row.w))
      return false;
  }
  return true;
}

}  // namespace

int32_t SamplerFilterFromName(const str& text) {
  if (text == "NONE" || text == "NEAREST" || text == "NEAREST_MIPMAP_NEAREST") return TBasicEffect::kFilterPoint;
  return TBasicEffect::kFilterLinear;
}

int32_t SamplerWrapFromName(const str& text) {
  if (text == "MIRROR") return TBasicEffect::kAddressMirror;
  if (text == "CLAMP" || text == "BORDER" || text == "NONE") return TBasicEffect::kAddressClamp;
  return TBasicEffect::kAddressWrap;
}

size_t TColladaImporter::CostLimit(size_t documentBytes) {
  const size_t most = SIZE_MAX / 2 / kCostLimit.perDocumentByte;
  return std::min(documentBytes, most) * kCostLimit.perDocumentByte + kCostLimit.floorBytes;
}

template <typename TDescribe>
bool TColladaImporter::Charge(size_t bytes, TDescribe&& describe) {
  if (mStopped) return false;
  if (bytes <= mCostLimit - mCost) {
    mCost += bytes;
    return true;
  }
  mStopped = true;
  DebugLog(
      str::Format("TColladaImporter : %s: %s (%d bytes); this document of %d bytes may build at most %d bytes "
                  "and has built %d, so the import stops and keeps nothing",
                  mBaseName, describe(), bytes, mDocumentBytes, mCostLimit, mCost));
  return false;
}

void TColladaImporter::QueueName(const str& base, std::shared_ptr<TAsset> asset) {
  // One batch per run of one base (the same text record: the primitives of a geometry, the
  // skins of a controller), so the asset manager looks the base up once per run.
  if (mPendingNames.empty() || mPendingNames.back().first.c_str() != base.c_str())
    mPendingNames.emplace_back(base, std::vector<std::shared_ptr<TAsset>>());
  mPendingNames.back().second.push_back(std::move(asset));
}

int32_t TColladaImporter::InternSymbol(std::string_view text) {
  const auto [it, fresh] = mSymbolNumbers.try_emplace(text, int32_t(mSymbols.size()));
  if (fresh) mSymbols.push_back(TSymbol{text, false, nullptr});
  return it->second;
}

TColladaImporter::TColladaImporter(const str& baseName, const pugi::xml_node& root, const str& textureFolder,
                                   size_t documentBytes)
    : mBaseName(baseName), mRoot(root), mDocumentBytes(documentBytes), mCostLimit(CostLimit(documentBytes)) {
  std::string folder = textureFolder.c_str();
  if (folder.empty()) {
    const std::string base = baseName.c_str();
    const size_t slash = base.rfind('/');
    folder = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + "textures";
  }
  if (!folder.empty() && folder.back() == '/') folder.pop_back();
  mTextureFolder = str(folder.c_str());

  if (const pugi::xml_attribute meter = root.child("asset").child("unit").attribute("meter")) {
    float value = 0.0f;
    if (ReadLeadingFloats(meter.value(), &value, 1) == 1 && value > 0.0f)
      mUnitScale = value;
    else
      Note([&] {
        return str::Format("TColladaImporter : %s: unit meter \"%s\" is not a positive number; 1 is used", mBaseName,
                           str(meter.value()));
      });
  }

  mOk &= ReadGeometryLibrary();
  if (!mStopped) mOk &= BuildModels();
  if (!mStopped) mOk &= ReadAnimationLibraries();
  if (const size_t leftOut = mNotes.GetLeftOut())
    DebugLog(str::Format("TColladaImporter : %s: %d more lines about this document were left out", mBaseName,
                         leftOut));
  if (mStopped) {
    // Nothing was registered yet: what was built goes with the lists and tables.
    mOk = false;
    mCameras.Clear();
    mMeshes.Clear();
    mModels.Clear();
    mAnimations.Clear();
    mPendingNames.clear();
    mScenes.clear();
    mGeometryEntries.clear();
    mControllerEntries.clear();
    mSkeletons.clear();
    mBindSets.clear();
    mBoneNameSets.clear();
    mKeyCaches.clear();
    mVertexMaps.clear();
    return;
  }
  if (TAssetManager* manager = TAssetManager::Get())
    for (const auto& [base, assets] : mPendingNames) manager->RegisterNumbered(base, assets);
  mPendingNames.clear();
}

TColladaImporter::~TColladaImporter() = default;

const TColladaAccessor* TColladaImporter::FindInputAccessor(const pugi::xml_node& input) const {
  return mSources.FindFloatAccessor(RefString(input.attribute("source").value()));
}

const TColladaAccessor* TColladaImporter::FindInputNameAccessor(const pugi::xml_node& input) const {
  return mSources.FindNameAccessor(RefString(input.attribute("source").value()));
}

// ---------------------------------------------------------------------------------------------
// Geometry

bool TColladaImporter::ReadGeometryLibrary() {
  const pugi::xml_node library = mRoot.child("library_geometries");
  bool ok = true;
  for (pugi::xml_node geometry = library.child("geometry"); geometry && !mStopped;
       geometry = geometry.next_sibling("geometry")) {
    const str id = Attr(geometry, "id");
    std::vector<TColladaMeshEntry>& entries = mGeometryEntries[id];
    for (pugi::xml_node mesh = geometry.child("mesh"); mesh && !mStopped; mesh = mesh.next_sibling("mesh"))
      ok &= ReadMesh(id, entries, mesh);
  }
  return ok;
}

const TColladaAccessor* TColladaImporter::FindPositionAccessor(const pugi::xml_node& mesh) {
  const TColladaAccessor* positions = nullptr;
  for (pugi::xml_node vertices = mesh.child("vertices"); vertices; vertices = vertices.next_sibling("vertices"))
    for (pugi::xml_node input = vertices.child("input"); input; input = input.next_sibling("input"))
      if (Is(input, "semantic", "POSITION")) positions = FindInputAccessor(input);
  return positions;
}

bool TColladaImporter::ReadMesh(const str& geometryId, std::vector<TColladaMeshEntry>& entries,
                                const pugi::xml_node& mesh) {
  bool ok = true;
  for (pugi::xml_node source = mesh.child("source"); source; source = source.next_sibling("source"))
    ok &= ReadSource(source);
  const TColladaAccessor* positions = FindPositionAccessor(mesh);
  static const struct {
    const char* name;
    int32_t type;
  } kKinds[] = {{"triangles", 4}, {"trifans", 6}, {"tristrips", 5}, {"lines", 2}, {"linestrip", 3}};
  for (const auto& kind : kKinds)
    for (pugi::xml_node element = mesh.child(kind.name); element && !mStopped;
         element = element.next_sibling(kind.name))
      ok &= ReadPrimitive(geometryId, entries, positions, element, kind.type);
  // Polygon primitives are not read (not a failure); one line per geometry says what was left.
  int polylists = 0, polygons = 0;
  for (pugi::xml_node element = mesh.child("polylist"); element; element = element.next_sibling("polylist")) ++polylists;
  for (pugi::xml_node element = mesh.child("polygons"); element; element = element.next_sibling("polygons")) ++polygons;
  if (polylists + polygons > 0)
    Note([&] {
      return str::Format(
          "TColladaImporter : %s: geometry %s: %d polylist and %d polygons elements skipped (only "
          "triangles, trifans, tristrips, lines and linestrip are read)",
          mBaseName, geometryId, polylists, polygons);
    });
  return ok;
}

bool TColladaImporter::ReadPrimitive(const str& geometryId, std::vector<TColladaMeshEntry>& entries,
                                     const TColladaAccessor* positions, const pugi::xml_node& element,
                                     int32_t primitiveType) {
  auto refuse = [&](const str& reason) {
    Note([&] {
      return str::Format("TColladaImporter : %s: a %s of geometry %s refused: %s", mBaseName, str(element.name()),
                         geometryId, reason);
    });
    return false;
  };
  const char* materialText = element.attribute("material").value();
  int32_t inputs = 0;
  int32_t vertexOffset = -1;
  int32_t widestOffset = 0;
  TInput normals, colors;
  std::map<int32_t, TInput> uvSets;
  for (pugi::xml_node input = element.child("input"); input; input = input.next_sibling("input")) {
    ++inputs;
    int32_t offset = 0;
    if (input.attribute("offset") && !ReadIntAttribute(input, "offset", offset)) offset = -1;
    if (offset < 0) return refuse("an input has a bad offset");
    widestOffset = std::max(widestOffset, offset);
    int32_t set = 0;
    if (input.attribute("set") && !ReadIntAttribute(input, "set", set)) set = -1;
    const std::string_view semantic = input.attribute("semantic").value();
    if (semantic == "VERTEX") {
      vertexOffset = offset;
    } else if (semantic == "TEXCOORD" || semantic == "NORMAL" || semantic == "COLOR") {
      if (set < 0) return refuse("an input has a negative or unreadable set");
      const TInput value{FindInputAccessor(input), offset};
      if (semantic == "TEXCOORD")
        uvSets[set] = value;
      else if (set == 0)
        (semantic == "NORMAL" ? normals : colors) = value;
    }
  }
  if (inputs == 0) return refuse("it has no inputs");
  if (vertexOffset < 0) return refuse("it has no VERTEX input");
  if (!positions) return refuse("its mesh has no POSITION source");
  if (widestOffset >= inputs) return refuse(str::Format("an input offset of %d with %d inputs", widestOffset, inputs));

  int32_t count = 0;
  if (element.attribute("count") && !ReadIntAttribute(element, "count", count)) count = -1;
  if (count < 0) return refuse("its count is negative or unreadable");
  int64_t values = 0;
  switch (primitiveType) {
    case 4: values = int64_t(inputs) * count * 3; break;
    case 2: values = int64_t(inputs) * count * 2; break;
    case 5:
    case 6: values = int64_t(inputs) * (int64_t(count) + 2); break;
    default: values = int64_t(inputs) * (int64_t(count) + 1); break;
  }
  if (values > kMaxIndexValues) return refuse("its count is too large");
  const std::string_view indexText = element.child("p").child_value();
  std::vector<int32_t> indices;
  indices.reserve(ListCapacity(indexText, values));
  if (!ParseIntList(indexText, indices)) return refuse("its p holds a value that is not an integer");
  if (int64_t(indices.size()) < values && !PaddingFits(values, indices.size()))
    return refuse(str::Format("its count of %d asks for %d index values, its p holds %d", count, int(values),
                              int(indices.size())));
  indices.resize(size_t(values), 0);

  TInput uv;
  for (const auto& [set, input] : uvSets)
    if (input.accessor) {
      uv = input;
      break;
    }
  if (normals.accessor && colors.accessor) colors = TInput();
  return BuildPrimitiveMesh(geometryId, entries, str(materialText), InternSymbol(materialText), positions, vertexOffset,
                            normals, colors, uv, inputs, indices, primitiveType);
}

bool TColladaImporter::BuildPrimitiveMesh(const str& geometryId, std::vector<TColladaMeshEntry>& entries,
                                          const str& material, int32_t symbol, const TColladaAccessor* positions,
                                          int32_t vertexOffset, const TInput& normals, const TInput& colors,
                                          const TInput& uv, int32_t inputs, const std::vector<int32_t>& values,
                                          int32_t primitiveType) {
  const bool coloured = colors.accessor != nullptr;
  const TInput& second = coloured ? colors : normals;
  using TKey = std::tuple<int32_t, int32_t, int32_t>;
  std::vector<uint16_t> indices;
  std::vector<TKey> keys;  // of the vertices, in creation order
  const size_t groups = values.size() / size_t(inputs);
  indices.reserve(groups);
  TWeldTable made(std::min(groups, kMaxVertices + 1));
  auto inside = [](const TColladaAccessor* accessor, int32_t i) { return i >= 0 && i < accessor->count; };
  for (size_t g = 0; g < groups; ++g) {
    const int32_t* group = values.data() + g * size_t(inputs);
    const int32_t p = group[vertexOffset];
    const int32_t n = second.accessor ? group[second.offset] : kMissing;
    const int32_t t = uv.accessor ? group[uv.offset] : kMissing;
    if (!inside(positions, p) || (second.accessor && !inside(second.accessor, n)) ||
        (uv.accessor && !inside(uv.accessor, t))) {
      Note([&] {
        return str::Format(
            "TColladaImporter : %s: a primitive of geometry %s refused: index group %d names an item "
            "outside its source",
            mBaseName, geometryId, int(g));
      });
      return false;
    }
    const TKey key(p, n, t);
    int32_t& slot = made.Find(key, keys);
    if (slot < 0) {
      if (keys.size() >= kMaxVertices) {
        Note([&] {
          return str::Format("TColladaImporter : %s: a primitive of geometry %s refused: more than %d vertices",
                             mBaseName, geometryId, int(kMaxVertices));
        });
        return false;
      }
      slot = int32_t(keys.size());
      keys.push_back(key);
    }
    indices.push_back(uint16_t(slot));
  }
  if (keys.empty()) {
    Note([&] {
      return str::Format("TColladaImporter : %s: a primitive of geometry %s has no vertices; skipped", mBaseName,
                         geometryId);
    });
    return true;
  }

  auto position = [&](int32_t p) {
    return TVec3(positions->GetFloat(p, 0), positions->GetFloat(p, 1), positions->GetFloat(p, 2)) * mUnitScale;
  };
  for (const TKey& key : keys) {
    const TVec3 scaled = position(std::get<0>(key));
    if (!std::isfinite(scaled.x) || !std::isfinite(scaled.y) || !std::isfinite(scaled.z)) {
      Note([&] {
        return str::Format(
            "TColladaImporter : %s: a primitive of geometry %s refused: position %d times the unit "
            "scale is not a finite number",
            mBaseName, geometryId, std::get<0>(key));
      });
      return false;
    }
  }
  auto texcoord = [&](int32_t t, float& u, float& v) {
    u = uv.accessor ? uv.accessor->GetFloat(t, 0) : 0.0f;
    v = uv.accessor && uv.accessor->GetParameterCount() > 1 ? 1.0f - uv.accessor->GetFloat(t, 1) : 0.0f;
  };
  const int32_t vertexCount = int32_t(keys.size());
  if (!Charge(MeshCost(keys.size(), indices.size(), coloured ? sizeof(TVertex) : sizeof(TVertexPNT)), [&] {
        return str::Format("a primitive of geometry %s would make a mesh of %d vertices and %d indices", geometryId,
                           vertexCount, indices.size());
      }))
    return false;
  std::shared_ptr<TMeshImpl> mesh;
  if (TMeshImpl::FindBadIndex(indices, vertexCount) >= 0) return false;  // cannot happen: indices come from keys
  if (coloured) {
    auto* vertices = new TVertex[keys.size()];
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto [p, c, t] = keys[i];
      TVertex& vertex = vertices[i];
      vertex.position = position(p);
      // Alpha is opaque unless the colour source carries a fourth value.
      const float alpha = colors.accessor->GetParameterCount() > 3 ? colors.accessor->GetFloat(c, 3) : 1.0f;
      vertex.color = TColor(TVec4(Clamp01(colors.accessor->GetFloat(c, 0)), Clamp01(colors.accessor->GetFloat(c, 1)),
                                  Clamp01(colors.accessor->GetFloat(c, 2)), Clamp01(alpha)));
      texcoord(t, vertex.uv.x, vertex.uv.y);
    }
    mesh = std::make_shared<TMeshImpl>(geometryId, vertices, vertexCount, indices, primitiveType);
  } else {
    auto* vertices = new TVertexPNT[keys.size()];
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto [p, n, t] = keys[i];
      TVertexPNT& vertex = vertices[i];
      vertex.position = position(p);
      vertex.normal = normals.accessor ? TVec3(normals.accessor->GetFloat(n, 0), normals.accessor->GetFloat(n, 1),
                                               normals.accessor->GetFloat(n, 2))
                                       : TVec3(0, 0, 0);
      texcoord(t, vertex.uv.x, vertex.uv.y);
    }
    mesh = std::make_shared<TMeshImpl>(geometryId, vertices, vertexCount, indices, primitiveType);
  }
  std::vector<int32_t>& vertexPositions = mVertexMaps[mesh.get()];
  vertexPositions.reserve(keys.size());
  for (const TKey& key : keys) vertexPositions.push_back(std::get<0>(key));
  QueueName(geometryId, mesh);
  entries.push_back(TColladaMeshEntry{mesh, material, str(), str(), symbol});
  mMeshes.PushBack(mesh);
  return true;
}

const std::vector<TColladaMeshEntry>* TColladaImporter::FindGeometryEntries(const str& geometryId) const {
  const auto found = mGeometryEntries.find(geometryId);
  return found == mGeometryEntries.end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------------------------------------
// Scenes, controllers and skeletons

bool TColladaImporter::BuildModels() {
  for (pugi::xml_node library = mRoot.child("library_visual_scenes"); library && !mStopped;
       library = library.next_sibling("library_visual_scenes"))
    for (pugi::xml_node scene = library.child("visual_scene"); scene && !mStopped;
         scene = scene.next_sibling("visual_scene"))
      ReadVisualScene(scene);

  int32_t number = 0;
  for (pugi::xml_node scene = mRoot.child("scene"); scene && !mStopped; scene = scene.next_sibling("scene")) {
    ++number;
    const pugi::xml_node instance = scene.child("instance_visual_scene");
    if (!instance) continue;
    const str id = Ref(instance.attribute("url").value());
    const auto found = mScenes.find(id);
    if (found == mScenes.end()) continue;
    TScene& planned = found->second;
    if (!planned.planned && !PlanModel(id, planned)) break;
    if (!planned.any) continue;
    if (planned.truncated)
      Note([&] {
        return str::Format("TColladaImporter : %s: model %s: more than %d mesh entries; the rest are left out",
                           mBaseName, id, kMaxModelEntries);
      });
    // Each model shares the skeleton's bones until it is first posed, and then owns a copy.
    const size_t count = size_t(planned.entries.Size());
    const size_t bones = planned.skeleton ? std::as_const(*planned.skeleton).GetBones().size() : 0;
    if (!Charge(sizeof(TSkinnedModel) + sizeof(TSkeleton) + kNodeCost + count * kEntryCost + bones * sizeof(TBone),
                [&] {
                  const str entries = str::Format("scene element %d would make %d more entries", number, count);
                  return bones == 0 ? entries : entries + str::Format(" and a posed copy of %d bones", bones);
                }))
      break;
    mModels.PushBack(std::make_shared<TSkinnedModel>(id, planned.skeleton, planned.entries, TMat4()));
  }
  return true;
}

bool TColladaImporter::PlanModel(const str& sceneId, TScene& scene) {
  // The entries each instance gives, in order: an instance bound to another skeleton root
  // than the first skinned one gives none, so it is passed over whole.
  auto taken = [](int32_t skeleton, const TSceneInstance& instance) {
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
      if (!entry.mesh) continue;
      if (instance.root >= 0) skeleton = instance.root;
      if (count >= size_t(kMaxModelEntries)) {
        truncated = true;
        break;
      }
      ++count;
    }
    if (truncated) break;
  }
  if (!Charge(count * kEntryCost + walked * kStepCost,
              [&] { return str::Format("visual scene %s would make %d entries", sceneId, count); }))
    return false;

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
      const auto symbol = mSymbolNumbers.find(std::string_view(material.attribute("symbol").value()));
      if (symbol != mSymbolNumbers.end())
        bindings.push_back(TBinding{symbol->second, Ref(material.attribute("target").value()), false, nullptr});
    }
    if (read > 0 && !Charge(read * kStepCost + bindings.size() * sizeof(TBinding), [&] {
          return str::Format("an instance of node %s would make %d material bindings", instance.nodeId, read);
        }))
      return false;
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
  scene.skeleton = skeleton >= 0 ? GetSkeleton(mRoots[size_t(skeleton)]) : nullptr;
  scene.planned = true;
  return !mStopped;
}

std::shared_ptr<TEffect> TColladaImporter::EntryEffect(int32_t symbol, std::vector<TBinding>& bindings) {
  if (symbol < 0 || size_t(symbol) >= mSymbols.size()) return FindMaterialEffect(str());
  const auto bound = std::lower_bound(bindings.begin(), bindings.end(), symbol,
                                      [](const TBinding& binding, int32_t s) { return binding.symbol < s; });
  if (bound != bindings.end() && bound->symbol == symbol) {
    if (!bound->resolved) {
      bound->effect = FindMaterialEffect(bound->target);
      bound->resolved = true;
    }
    return bound->effect;
  }
  TSymbol& own = mSymbols[size_t(symbol)];
  if (!own.resolved) {
    own.effect = FindMaterialEffect(str(own.text.data(), int(own.text.size())));
    own.resolved = true;
  }
  return own.effect;
}

void TColladaImporter::ReadVisualScene(const pugi::xml_node& scene) {
  const str rootId = FindSkeletonRoot(scene);
  int32_t root = -1;
  if (rootId.NotEmpty()) {
    const auto [it, fresh] = mRootNumbers.try_emplace(rootId, int32_t(mRoots.size()));
    if (fresh) mRoots.push_back(rootId);
    root = it->second;
  }
  TScene& data = mScenes[Attr(scene, "id")];
  for (pugi::xml_node node = scene.child("node"); node && !mStopped; node = node.next_sibling("node"))
    ReadSceneNode(node, data, root);
}

str TColladaImporter::FindSkeletonRoot(const pugi::xml_node& scene) {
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
            return str::Format("TColladaImporter : %s: a skeleton reference names no node; ignored", mBaseName);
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
                               mBaseName, str(reference.data(), int(reference.size())), rootId, rootId);
          });
          continue;
        }
        rootId = str(ancestorId);
        at = size_t(place);
      }
  return rootId;
}

void TColladaImporter::ReadSceneNode(const pugi::xml_node& node, TScene& scene, int32_t root) {
  const char* idText = node.attribute("id").value();
  const str nodeId(idText);
  // The node's id by number, so that the keys of its instances do not copy it.
  const auto [numbered, fresh] = mNodeNumbers.try_emplace(std::string_view(idText), int32_t(mNodeNumbers.size()));
  if (fresh && !Charge(kNodeCost, [&] { return str::Format("node %s would make a number", nodeId); })) return;
  const int32_t nodeNumber = numbered->second;
  for (pugi::xml_node instance = node.child("instance_controller"); instance && !mStopped;
       instance = instance.next_sibling("instance_controller"))
    ReadInstance(scene, nodeId, nodeNumber, instance, root);
  for (pugi::xml_node instance = node.child("instance_geometry"); instance && !mStopped;
       instance = instance.next_sibling("instance_geometry"))
    ReadInstance(scene, nodeId, nodeNumber, instance, -1);
  for (pugi::xml_node child = node.child("node"); child && !mStopped; child = child.next_sibling("node"))
    ReadSceneNode(child, scene, root);
}

void TColladaImporter::ReadInstance(TScene& scene, const str& nodeId, int32_t nodeNumber,
                                    const pugi::xml_node& instance, int32_t root) {
  const char* url = instance.attribute("url").value();
  const str target = Ref(url);
  const std::vector<TColladaMeshEntry>* entries =
      root >= 0 ? GetControllerEntries(target) : FindGeometryEntries(target);
  if (mStopped || !entries || entries->empty()) return;
  const pugi::xml_node binding = instance.child("bind_material").child("technique_common");
  // An instance repeating one of its node (same target, same bindings) would draw the same
  // meshes again in the same place: it is kept once. The key holds the numbers of the node id
  // and skeleton root, and the instance's own text.
  std::string key(reinterpret_cast<const char*>(&nodeNumber), sizeof nodeNumber);
  key.append(reinterpret_cast<const char*>(&root), sizeof root).append(*url ? url + 1 : url);
  for (pugi::xml_node material = binding.child("instance_material"); material;
       material = material.next_sibling("instance_material"))
    key.append("\n").append(material.attribute("symbol").value()).append("\n").append(
        material.attribute("target").value());
  if (scene.keys.count(key)) return;
  if (!Charge(sizeof(TSceneInstance) + sizeof(std::string) + key.size() + kNodeCost,
              [&] { return str::Format("an instance of %s in node %s would make an instance", target, nodeId); }))
    return;
  scene.keys.insert(std::move(key));
  scene.instances.push_back(TSceneInstance{entries, nodeId, root, binding});
}

const std::vector<TColladaMeshEntry>* TColladaImporter::GetControllerEntries(const str& id) {
  if (const auto found = mControllerEntries.find(id); found != mControllerEntries.end()) return &found->second;
  if (!mControllersIndexed) {
    mControllersIndexed = true;
    for (pugi::xml_node library = mRoot.child("library_controllers"); library;
         library = library.next_sibling("library_controllers"))
      for (pugi::xml_node controller = library.child("controller"); controller;
           controller = controller.next_sibling("controller"))
        mControllers.emplace(controller.attribute("id").value(), controller);  // the first of an id
  }
  // Read once, whatever it builds; an id no controller has is kept with no entries too.
  if (!Charge(sizeof(std::vector<TColladaMeshEntry>) + kNodeCost,
              [&] { return str::Format("an instance of controller %s would make its entries", id); }))
    return nullptr;
  std::vector<TColladaMeshEntry>& entries = mControllerEntries[id];
  if (const auto match = mControllers.find(id.c_str()); match != mControllers.end())
    ReadController(match->second, entries);
  return &entries;
}

bool TColladaImporter::ReadController(const pugi::xml_node& controller, std::vector<TColladaMeshEntry>& out) {
  const pugi::xml_node skin = controller.child("skin");
  if (!skin) return false;
  const std::vector<TColladaMeshEntry>* entries = FindGeometryEntries(Ref(skin.attribute("source").value()));
  if (!entries || entries->empty()) return true;
  const str id = Attr(controller, "id");
  // The skin's lists are read once and serve every mesh of the geometry.
  TSkinData data;
  if (!ReadSkinData(id, skin, data)) return true;
  for (const TColladaMeshEntry& entry : *entries) {
    if (mStopped) break;
    BuildSkin(id, data, entry, out);
  }
  return true;
}

bool TColladaImporter::ReadSkinData(const str& id, const pugi::xml_node& skin, TSkinData& data) {
  auto refuse = [&](const str& reason) {
    Note(
        [&] { return str::Format("TColladaImporter : %s: skin of controller %s refused: %s", mBaseName, id, reason); });
    return false;
  };
  for (pugi::xml_node source = skin.child("source"); source; source = source.next_sibling("source")) ReadSource(source);

  TMat4 bindShape;
  if (const pugi::xml_node matrix = skin.child("bind_shape_matrix")) {
    if (!ParseMatrixText(matrix.child_value(), mUnitScale, bindShape))
      return refuse("its bind_shape_matrix does not hold sixteen numbers");
    if (!IsFinite(bindShape)) return refuse("its bind_shape_matrix times the unit scale is not finite");
  }

  const pugi::xml_node weights = skin.child("vertex_weights");
  int32_t inputs = 0, jointPosition = -1, weightPosition = -1;
  const TColladaAccessor* weightAccessor = nullptr;
  for (pugi::xml_node input = weights.child("input"); input; input = input.next_sibling("input"), ++inputs) {
    if (Is(input, "semantic", "JOINT")) jointPosition = inputs;
    if (Is(input, "semantic", "WEIGHT")) {
      weightPosition = inputs;
      weightAccessor = FindInputAccessor(input);
    }
  }
  const pugi::xml_node vcountElement = weights.child("vcount");
  const pugi::xml_node vElement = weights.child("v");
  if (!vcountElement || !vElement) return refuse("its vertex_weights lacks vcount or v");
  if (inputs == 0) return refuse("its vertex_weights has no inputs");
  if (jointPosition < 0 || weightPosition < 0) return refuse("its vertex_weights lacks a JOINT or WEIGHT input");
  std::vector<int32_t> v, vcount;
  if (!ParseIntList(vElement.child_value(), v) || !ParseIntList(vcountElement.child_value(), vcount))
    return refuse("its vcount or v holds a value that is not an integer");
  int32_t weightCount = 0;
  if (!ReadIntAttribute(weights, "count", weightCount) || weightCount < 0 || weightCount > kMaxIndexValues)
    return refuse("its vertex_weights count is missing or out of range");
  if (int64_t(vcount.size()) < weightCount && !PaddingFits(weightCount, vcount.size()))
    return refuse(str::Format("its vertex_weights count of %d asks for more than its vcount holds (%d)", weightCount,
                              int(vcount.size())));
  vcount.resize(size_t(weightCount), 0);

  const TColladaAccessor* jointNames = nullptr;
  const TColladaAccessor* inverseBindAccessor = nullptr;
  const pugi::xml_node joints = skin.child("joints");
  for (pugi::xml_node input = joints.child("input"); input; input = input.next_sibling("input")) {
    if (Is(input, "semantic", "JOINT")) jointNames = FindInputNameAccessor(input);
    if (Is(input, "semantic", "INV_BIND_MATRIX")) inverseBindAccessor = FindInputAccessor(input);
  }
  if (!inverseBindAccessor || !weightAccessor) return refuse("it has no inverse bind matrices or no weights");
  if (weightAccessor->GetParameterCount() < 1) return refuse("its weight accessor has no parameter");

  const TBindSet* binds = GetBindSet(id, *inverseBindAccessor, bindShape);
  if (!binds) return false;
  if (binds->fault.NotEmpty()) return refuse(binds->fault);
  std::shared_ptr<const std::vector<str>> boneNames = GetBoneNames(id, jointNames);
  if (!boneNames) return false;
  if (boneNames->size() < binds->matrices->size())
    return refuse(str::Format("%d joint names for %d inverse bind matrices", int(boneNames->size()),
                              int(binds->matrices->size())));

  data.inverseBind = binds->matrices;
  data.boneNames = std::move(boneNames);

  // The record of each document position, in order; a structural fault refuses the skin whole.
  data.records.resize(vcount.size());
  data.states.assign(vcount.size(), TSkinData::kNoInfluence);
  data.sums.assign(vcount.size(), 0.0f);
  int64_t s = 0;
  std::vector<std::pair<float, uint16_t>> influences;
  for (size_t j = 0; j < vcount.size(); ++j) {
    const int32_t n = vcount[j];
    if (n < 0) return refuse(str::Format("vertex %d has a negative influence count", int(j)));
    if (s + int64_t(n) * inputs > int64_t(v.size()))
      return refuse(str::Format("v is too short for the influences of vertex %d", int(j)));
    influences.clear();
    for (int32_t k = 0; k < n; ++k) {
      const int32_t* influence = v.data() + s + int64_t(k) * inputs;
      const int32_t weightIndex = influence[weightPosition];
      const int32_t bone = influence[jointPosition];
      if (weightIndex < 0 || weightIndex >= weightAccessor->count)
        return refuse(str::Format("vertex %d names weight %d outside its source", int(j), weightIndex));
      if (bone != -1 && (bone < 0 || bone >= int32_t(data.inverseBind->size())))
        return refuse(str::Format("vertex %d names bone %d past the inverse bind matrices", int(j), bone));
      influences.emplace_back(weightAccessor->GetFloat(weightIndex, 0),
                              bone == -1 ? TSkinWeights::kNoBone : uint16_t(bone));
    }
    s += int64_t(n) * inputs;
    if (n == 0) continue;
    std::sort(influences.begin(), influences.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    TSkinWeights record;
    const size_t kept = std::min<size_t>(influences.size(), 4);
    float sum = 0.0f;
    for (size_t i = 0; i < kept; ++i) {
      record.bones[i] = influences[i].second;
      record.weights[i] = influences[i].first;
      sum += influences[i].first;
    }
    if (!(sum > 0.0f) || !std::isfinite(sum)) {
      data.states[j] = TSkinData::kBadSum;
      data.sums[j] = sum;
      continue;
    }
    for (size_t i = 0; i < kept; ++i) record.weights[i] /= sum;
    data.records[j] = record;
    data.states[j] = TSkinData::kRecord;
  }
  return true;
}

const TColladaImporter::TBindSet* TColladaImporter::GetBindSet(const str& id, const TColladaAccessor& accessor,
                                                               const TMat4& bindShape) {
  // The bind shape by its bits: matrices that differ only in the sign of a zero differ here.
  std::array<uint32_t, 16> shape;
  TMat4 copy = bindShape;
  for (int k = 0; k < 16; ++k) std::memcpy(&shape[size_t(k)], &Element(copy, k), sizeof(float));
  const auto key = std::make_pair(&accessor, shape);
  if (const auto found = mBindSets.find(key); found != mBindSets.end()) return &found->second;
  if (!Charge(size_t(std::max(accessor.count, 0)) * sizeof(TMat4) + sizeof(TBindSet) + kNodeCost,
              [&] { return str::Format("controller %s would make %d inverse bind matrices", id, accessor.count); }))
    return nullptr;
  TBindSet& set = mBindSets[key];
  auto fault = [&](const char* reason) {
    set.fault = reason;
    return &set;
  };
  std::vector<TMat4> inverseBind;
  if (!ReadMatrixArray(accessor, 1.0f, inverseBind))
    return fault("its inverse bind matrix accessor has fewer than sixteen parameters");
  if (inverseBind.size() >= TSkinWeights::kNoBone) return fault("it has too many bones");
  for (TMat4& matrix : inverseBind) {
    if (mUnitScale != 1.0f) {
      TMat4 bindPose;
      if (!matrix.Inverse(bindPose)) return fault("an inverse bind matrix cannot be inverted");
      Element(bindPose, 3) *= mUnitScale;
      Element(bindPose, 7) *= mUnitScale;
      Element(bindPose, 11) *= mUnitScale;
      if (!bindPose.Inverse(matrix)) return fault("an inverse bind matrix cannot be inverted");
    }
    TMat4 combined;
    TMat4::Multiply(combined, matrix, bindShape);
    matrix = combined;
    if (!IsFinite(matrix))
      return fault("an inverse bind matrix, scaled and combined with the bind shape, is not finite");
  }
  set.matrices = std::make_shared<const std::vector<TMat4>>(std::move(inverseBind));
  return &set;
}

std::shared_ptr<const std::vector<str>> TColladaImporter::GetBoneNames(const str& id,
                                                                       const TColladaAccessor* accessor) {
  if (const auto found = mBoneNameSets.find(accessor); found != mBoneNameSets.end()) return found->second;
  const int32_t count = accessor ? accessor->count : 0;
  if (!Charge(size_t(std::max(count, 0)) * sizeof(str) + kNodeCost,
              [&] { return str::Format("controller %s would make %d bone names", id, count); }))
    return nullptr;
  auto names = std::make_shared<std::vector<str>>();
  names->reserve(size_t(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) names->push_back(accessor->GetName(i, 0));
  return mBoneNameSets[accessor] = std::move(names);
}

void TColladaImporter::BuildSkin(const str& id, const TSkinData& data, const TColladaMeshEntry& entry,
                                 std::vector<TColladaMeshEntry>& out) {
  const std::shared_ptr<TMeshImpl> base = std::static_pointer_cast<TMeshImpl>(entry.mesh);
  // The skin mesh is charged before its positions are walked, whether it is built or refused:
  // a controller refused for every mesh of a geometry costs what building them would.
  const size_t vertices = size_t(std::max(base->GetVertexCount(), 0));
  if (!Charge(SkinMeshCost(vertices),
              [&] { return str::Format("controller %s would make a skin mesh of %d vertices", id, vertices); }))
    return;
  // The positions the mesh has vertices made from; the first among them whose weights do not
  // sum to a positive number refuses the mesh.
  static const std::vector<int32_t> kNone;
  const auto mapped = mVertexMaps.find(base.get());
  const std::vector<int32_t>& vertexPositions = mapped == mVertexMaps.end() ? kNone : mapped->second;
  const size_t positions = data.states.size();
  size_t badSum = positions;
  for (int32_t p : vertexPositions)
    if (p >= 0 && size_t(p) < positions && data.states[size_t(p)] == TSkinData::kBadSum)
      badSum = std::min(badSum, size_t(p));
  if (badSum < positions) {
    Note([&] {
      return str::Format("TColladaImporter : %s: skin of controller %s refused: the influence weights of vertex %d "
                         "sum to %f",
                         mBaseName, id, int(badSum), double(data.sums[badSum]));
    });
    return;
  }
  std::vector<TSkinWeights> records(vertices);
  for (size_t vertex = 0; vertex < records.size() && vertex < vertexPositions.size(); ++vertex) {
    const int32_t p = vertexPositions[vertex];
    if (p >= 0 && size_t(p) < data.states.size() && data.states[size_t(p)] == TSkinData::kRecord)
      records[vertex] = data.records[size_t(p)];
  }

  auto skinMesh = std::make_shared<TSkinMesh>(id, base, std::move(records), data.inverseBind, data.boneNames);
  QueueName(id, skinMesh);
  out.push_back(TColladaMeshEntry{skinMesh, entry.material, str(), str(), entry.symbol});
  mMeshes.PushBack(skinMesh);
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

std::shared_ptr<TSkeleton> TColladaImporter::GetSkeleton(const str& rootId) {
  if (const auto found = mSkeletons.find(rootId); found != mSkeletons.end()) return found->second;
  if (!mNodesIndexed) {
    // Every node of every visual scene, depth first in document order, by id: the first node
    // of an id is the one a depth-first search of the scenes in order meets first.
    mNodesIndexed = true;
    std::vector<pugi::xml_node> stack;
    size_t walked = 0;
    for (pugi::xml_node library = mRoot.child("library_visual_scenes"); library;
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
    if (!Charge(mNodesById.size() * kNodeCost + walked * kStepCost,
                [&] { return str::Format("skeleton root %s would make an index of %d nodes", rootId, walked); }))
      return nullptr;
  }
  const auto indexed = mNodesById.find(rootId.View());
  const pugi::xml_node root = indexed == mNodesById.end() ? pugi::xml_node() : indexed->second;
  std::shared_ptr<TSkeleton> skeleton;
  if (!root) {
    Note([&] {
      return str::Format("TColladaImporter : %s: no node has the skeleton root id %s; the model has no skeleton",
                         mBaseName, rootId);
    });
  } else {
    std::vector<TBone> bones;
    str reason;
    if (const char* fault = ReadBoneNode(root, -1, mUnitScale, bones)) {
      Note(
          [&] { return str::Format("TColladaImporter : %s: skeleton %s refused: %s", mBaseName, rootId, str(fault)); });
    } else if (bones.empty() || !TSkeleton::Validate(bones, &reason)) {
      Note([&] { return str::Format("TColladaImporter : %s: skeleton %s refused: %s", mBaseName, rootId, reason); });
    } else if (Charge(sizeof(TSkeleton) + bones.size() * (sizeof(TBone) + 2 * kNodeCost), [&] {
                 return str::Format("skeleton root %s would make a skeleton of %d bones", rootId, bones.size());
               })) {
      const str name = bones.front().GetName();
      skeleton = std::make_shared<TSkeleton>(name, std::move(bones));
    }
  }
  if (mStopped) return nullptr;
  mSkeletons[rootId] = skeleton;
  return skeleton;
}

// ---------------------------------------------------------------------------------------------
// Animations

bool TColladaImporter::ReadAnimationLibraries() {
  bool ok = true;
  for (pugi::xml_node library = mRoot.child("library_animations"); library && !mStopped;
       library = library.next_sibling("library_animations"))
    ok &= ReadAnimationLibrary(library);
  // The key lists grew as channels asked for more; they are final now.
  for (auto& [source, keys] : mKeyCaches) {
    if (!keys.rotations) continue;
    keys.rotations->shrink_to_fit();
    keys.translations->shrink_to_fit();
    keys.scales->shrink_to_fit();
  }
  return ok;
}

namespace {

// Splits a key matrix (points as columns) into rotation, translation and per-axis scale.
void SplitKey(TMat4 m, TVec4& rotation, TVec3& translation, TVec3& scale) {
  translation = TVec3(Element(m, 3), Element(m, 7), Element(m, 11));
  Element(m, 3) = Element(m, 7) = Element(m, 11) = 0.0f;
  float lengths[3];
  for (int j = 0; j < 3; ++j) {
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

bool TColladaImporter::ReadAnimationLibrary(const pugi::xml_node& library) {
  std::vector<TAnimationChannel> channels;
  float duration = 0.0f;
  bool ok = true;
  for (pugi::xml_node animation = library.child("animation"); animation && !mStopped;
       animation = animation.next_sibling("animation")) {
    for (pugi::xml_node source = animation.child("source"); source; source = source.next_sibling("source"))
      ok &= ReadSource(source);
    // The first sampler of each id; its inputs are read once, by the first channel naming it.
    struct TSamplerInputs {
      pugi::xml_node node;
      bool read = false;
      const TColladaAccessor* times = nullptr;
      const TColladaAccessor* outputs = nullptr;
    };
    std::map<std::string_view, TSamplerInputs> samplers;
    for (pugi::xml_node s = animation.child("sampler"); s; s = s.next_sibling("sampler"))
      samplers.emplace(s.attribute("id").value(), TSamplerInputs{s});
    for (pugi::xml_node channel = animation.child("channel"); channel && !mStopped;
         channel = channel.next_sibling("channel")) {
      const char* samplerRef = channel.attribute("source").value();
      const std::string_view samplerId(*samplerRef ? samplerRef + 1 : samplerRef);
      const std::string target = channel.attribute("target").value();
      size_t end = target.find("/transform");
      if (end == std::string::npos) end = target.find("/matrix");
      if (end == std::string::npos || target.find('(') != std::string::npos) continue;
      const auto foundSampler = samplers.find(samplerId);
      if (foundSampler == samplers.end()) continue;
      TSamplerInputs& sampler = foundSampler->second;
      if (!sampler.read) {
        sampler.read = true;
        size_t walked = 0;
        for (pugi::xml_node input = sampler.node.child("input"); input; input = input.next_sibling("input")) {
          ++walked;
          if (Is(input, "semantic", "INPUT")) sampler.times = FindInputAccessor(input);
          if (Is(input, "semantic", "OUTPUT")) sampler.outputs = FindInputAccessor(input);
        }
        if (!Charge(walked * kStepCost, [&] {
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
          return str::Format("TColladaImporter : %s: animation channel of %s refused: %s", mBaseName, nodeId,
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
      const int32_t fresh = keys.firstBad == INT32_MAX ? std::max(n - keys.converted, 0) : 0;
      if (!Charge(sizeof(TAnimationChannel) * 2 + kNodeCost + size_t(fresh) * kKeyCost, [&] {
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
          Element(m, 3) *= mUnitScale;
          Element(m, 7) *= mUnitScale;
          Element(m, 11) *= mUnitScale;
          if (!IsFinite(m)) {
            keys.firstBad = i;
            break;
          }
          TVec4 rotation;
          TVec3 translation, scale;
          SplitKey(m, rotation, translation, scale);
          keys.rotations->push_back(rotation);
          keys.translations->push_back(translation);
          keys.scales->push_back(scale);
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
      built.rotations = TSharedKeys<TVec4>(keys.rotations, size_t(n));
      built.translations = TSharedKeys<TVec3>(keys.translations, size_t(n));
      built.scales = TSharedKeys<TVec3>(keys.scales, size_t(n));
      channels.push_back(std::move(built));
    }
  }
  if (!channels.empty()) {
    str reason;
    if (!TSkeletalAnimation::Validate(channels, duration, &reason)) {
      Note([&] { return str::Format("TColladaImporter : %s: animation refused: %s", mBaseName, reason); });
      return false;
    }
    mAnimations.PushBack(std::make_shared<TSkeletalAnimation>(str("animation"), channels, duration));
  }
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Images, effects and materials

std::shared_ptr<TEffect> TColladaImporter::FindMaterialEffect(const str& id) {
  if (!mMaterialsRead) {
    mMaterialsRead = true;
    for (pugi::xml_node library = mRoot.child("library_images"); library;
         library = library.next_sibling("library_images"))
      ReadImages(library);
    for (pugi::xml_node library = mRoot.child("library_effects"); library;
         library = library.next_sibling("library_effects"))
      for (pugi::xml_node effect = library.child("effect"); effect; effect = effect.next_sibling("effect"))
        ReadEffect(effect);
    for (pugi::xml_node library = mRoot.child("library_materials"); library;
         library = library.next_sibling("library_materials"))
      for (pugi::xml_node material = library.child("material"); material;
           material = material.next_sibling("material")) {
        const str materialId = Attr(material, "id");
        const pugi::xml_node instance = material.child("instance_effect");
        if (!instance) {
          Note([&] {
            return str::Format("TColladaImporter : %s: material %s has no instance_effect; it has no effect", mBaseName,
                               materialId);
          });
          continue;
        }
        const auto effect = mEffects.find(Ref(instance.attribute("url").value()));
        if (effect != mEffects.end()) mEffects[materialId] = effect->second;
      }
  }
  const auto found = mEffects.find(id);
  return found == mEffects.end() ? nullptr : found->second;
}

void TColladaImporter::ReadImages(const pugi::xml_node& parent) {
  for (pugi::xml_node image = parent.child("image"); image; image = image.next_sibling("image")) ReadImage(image);
}

void TColladaImporter::ReadImage(const pugi::xml_node& image) {
  const pugi::xml_node init = image.child("init_from");
  if (!init) return;
  if (!Charge(sizeof(std::shared_ptr<TTexture>) + kNodeCost,
              [&] { return str::Format("image %s would make a texture", Attr(image, "id")); }))
    return;
  std::string path = init.child_value();
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const str name = mTextureFolder + "/" + str(file.c_str());
  std::shared_ptr<TTexture> texture = TTexture::Get(name);
  if (!texture)
    Note([&] {
      return str::Format("TColladaImporter : %s: image %s: no texture %s", mBaseName, Attr(image, "id"), name);
    });
  // A texture registered earlier but not loaded (released, or never asked for) is queued, so
  // the model does not draw with an empty one.
  else if (texture->GetLoadState() != TAsset::kLoaded)
    texture->RequestLoad(false);
  mImages[Attr(image, "id")] = texture;
}

void TColladaImporter::ReadEffect(const pugi::xml_node& effect) {
  ReadImages(effect);
  const pugi::xml_node profile = effect.child("profile_COMMON");
  if (!profile) return;
  ReadImages(profile);
  auto image = [this](const char* id) {
    const auto found = mImages.find(str(id));
    return found == mImages.end() ? nullptr : found->second;
  };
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

void TColladaImporter::ReadTechnique(const pugi::xml_node& profile, const str& id) {
  const pugi::xml_node technique = profile.child("technique");
  pugi::xml_node shading;
  int32_t mode = T3dEffect::kShadeGouraud;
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
          mBaseName, id);
    });
    return;
  }
  if (!Charge(sizeof(T3dEffect) + kNodeCost, [&] { return str::Format("effect %s would make an effect", id); })) return;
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
    const TColladaSampler& sampler = mSamplers[Attr(texture, "texture")];
    effect->SetTexture(sampler.texture);
    effect->SetTextureFilter(sampler.textureFilter);
    effect->SetTextureAddressMode(sampler.addressU, sampler.addressV);
  } else {
    material.diffuse = ReadColorChild(diffuse);
  }
  if (material != effect->GetMaterial()) effect->SetMaterial(material);
  effect->SetCullMode(TEffect::kCullNone);
  mEffects[id] = effect;
}

}  // namespace QM50
