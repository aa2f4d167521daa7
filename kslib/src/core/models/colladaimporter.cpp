#include "core/models/colladaimporter.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string_view>
#include <tuple>
#include <unordered_map>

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

TColladaImporter::TColladaImporter(const str& baseName, const pugi::xml_node& root, const str& textureFolder)
    : mBaseName(baseName), mRoot(root) {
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
      DebugLog(str::Format("TColladaImporter : %s: unit meter \"%s\" is not a positive number; 1 is used", mBaseName,
                           str(meter.value())));
  }

  mOk &= ReadGeometryLibrary();
  mOk &= BuildModels();
  mOk &= ReadAnimationLibraries();
}

TColladaImporter::~TColladaImporter() = default;

const TColladaAccessor* TColladaImporter::FindInputAccessor(const pugi::xml_node& input) const {
  return mSources.FindFloatAccessor(RefString(input.attribute("source").value()));
}

const TColladaAccessor* TColladaImporter::FindInputNameAccessor(const pugi::xml_node& input) const {
  return mSources.FindNameAccessor(RefString(input.attribute("source").value()));
}

void TColladaImporter::RegisterFree(const str& key, const std::shared_ptr<TMesh>& mesh) {
  TAssetManager* manager = TAssetManager::Get();
  if (!manager) return;
  // The key, then key_, key_2, key_3 and so on: the count of names tried is kept per key, so
  // each mesh costs one look-up unless other files took the name, and names stay short.
  uint32_t& tried = mNamesTried[key];
  str name;
  do {
    name = tried == 0 ? key : tried == 1 ? key + "_" : key + "_" + str::FromInt(int(tried));
    ++tried;
  } while (manager->Find(name));
  manager->Register(name, mesh, false);
}

// ---------------------------------------------------------------------------------------------
// Geometry

bool TColladaImporter::ReadGeometryLibrary() {
  const pugi::xml_node library = mRoot.child("library_geometries");
  bool ok = true;
  for (pugi::xml_node geometry = library.child("geometry"); geometry; geometry = geometry.next_sibling("geometry")) {
    const str id = Attr(geometry, "id");
    for (pugi::xml_node mesh = geometry.child("mesh"); mesh; mesh = mesh.next_sibling("mesh")) ok &= ReadMesh(id, mesh);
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

bool TColladaImporter::ReadMesh(const str& geometryId, const pugi::xml_node& mesh) {
  bool ok = true;
  for (pugi::xml_node source = mesh.child("source"); source; source = source.next_sibling("source"))
    ok &= ReadSource(source);
  const TColladaAccessor* positions = FindPositionAccessor(mesh);
  static const struct {
    const char* name;
    int32_t type;
  } kKinds[] = {{"triangles", 4}, {"trifans", 6}, {"tristrips", 5}, {"lines", 2}, {"linestrip", 3}};
  for (const auto& kind : kKinds)
    for (pugi::xml_node element = mesh.child(kind.name); element; element = element.next_sibling(kind.name))
      ok &= ReadPrimitive(geometryId, positions, element, kind.type);
  // Polygon primitives are not read (not a failure); one line per geometry says what was left.
  int polylists = 0, polygons = 0;
  for (pugi::xml_node element = mesh.child("polylist"); element; element = element.next_sibling("polylist")) ++polylists;
  for (pugi::xml_node element = mesh.child("polygons"); element; element = element.next_sibling("polygons")) ++polygons;
  if (polylists + polygons > 0)
    DebugLog(str::Format("TColladaImporter : %s: geometry %s: %d polylist and %d polygons elements skipped (only "
                         "triangles, trifans, tristrips, lines and linestrip are read)",
                         mBaseName, geometryId, polylists, polygons));
  return ok;
}

bool TColladaImporter::ReadPrimitive(const str& geometryId, const TColladaAccessor* positions,
                                     const pugi::xml_node& element, int32_t primitiveType) {
  auto refuse = [&](const str& reason) {
    DebugLog(str::Format("TColladaImporter : %s: a %s of geometry %s refused: %s", mBaseName, str(element.name()),
                         geometryId, reason));
    return false;
  };
  const str material = Attr(element, "material");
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
  return BuildPrimitiveMesh(geometryId, material, positions, vertexOffset, normals, colors, uv, inputs, indices,
                            primitiveType);
}

bool TColladaImporter::BuildPrimitiveMesh(const str& geometryId, const str& material, const TColladaAccessor* positions,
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
      DebugLog(str::Format("TColladaImporter : %s: a primitive of geometry %s refused: index group %d names an item "
                           "outside its source",
                           mBaseName, geometryId, int(g)));
      return false;
    }
    const TKey key(p, n, t);
    int32_t& slot = made.Find(key, keys);
    if (slot < 0) {
      if (keys.size() >= kMaxVertices) {
        DebugLog(str::Format("TColladaImporter : %s: a primitive of geometry %s refused: more than %d vertices",
                             mBaseName, geometryId, int(kMaxVertices)));
        return false;
      }
      slot = int32_t(keys.size());
      keys.push_back(key);
    }
    indices.push_back(uint16_t(slot));
  }
  if (keys.empty()) {
    DebugLog(str::Format("TColladaImporter : %s: a primitive of geometry %s has no vertices; skipped", mBaseName,
                         geometryId));
    return true;
  }

  auto position = [&](int32_t p) {
    return TVec3(positions->GetFloat(p, 0), positions->GetFloat(p, 1), positions->GetFloat(p, 2)) * mUnitScale;
  };
  for (const TKey& key : keys) {
    const TVec3 scaled = position(std::get<0>(key));
    if (!std::isfinite(scaled.x) || !std::isfinite(scaled.y) || !std::isfinite(scaled.z)) {
      DebugLog(str::Format("TColladaImporter : %s: a primitive of geometry %s refused: position %d times the unit "
                           "scale is not a finite number",
                           mBaseName, geometryId, std::get<0>(key)));
      return false;
    }
  }
  auto texcoord = [&](int32_t t, float& u, float& v) {
    u = uv.accessor ? uv.accessor->GetFloat(t, 0) : 0.0f;
    v = uv.accessor && uv.accessor->GetParameterCount() > 1 ? 1.0f - uv.accessor->GetFloat(t, 1) : 0.0f;
  };
  const int32_t vertexCount = int32_t(keys.size());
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
  RegisterFree(geometryId, mesh);
  mGeometryEntries[geometryId].push_back(TColladaMeshEntry{mesh, material, str(), str()});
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
  for (pugi::xml_node library = mRoot.child("library_visual_scenes"); library;
       library = library.next_sibling("library_visual_scenes"))
    for (pugi::xml_node scene = library.child("visual_scene"); scene; scene = scene.next_sibling("visual_scene"))
      ReadVisualScene(scene);

  for (pugi::xml_node scene = mRoot.child("scene"); scene; scene = scene.next_sibling("scene")) {
    const pugi::xml_node instance = scene.child("instance_visual_scene");
    if (!instance) continue;
    const str id = Ref(instance.attribute("url").value());
    const auto found = mSceneInstances.find(id);
    if (found == mSceneInstances.end()) continue;
    str skeletonId;
    TModel::TMeshList entries;
    bool any = false;
    for (const TSceneInstance& sceneInstance : found->second) {
      for (const TColladaMeshEntry& entry : *sceneInstance.entries) {
        any = true;
        if (!entry.mesh) continue;
        const str& root = sceneInstance.rootId;
        if (!(skeletonId.IsEmpty() || root.IsEmpty() || skeletonId == root)) continue;
        if (root.NotEmpty()) skeletonId = root;
        if (entries.Size() >= kMaxModelEntries) {
          DebugLog(str::Format("TColladaImporter : %s: model %s: more than %d mesh entries; the rest are left out",
                               mBaseName, id, kMaxModelEntries));
          break;
        }
        TModel::TModelMeshData data(entry.mesh);
        data.effect = FindMaterialEffect(BoundMaterial(entry.material, sceneInstance.binding));
        data.attachNode = sceneInstance.nodeId;
        entries.PushBack(data);
      }
      if (entries.Size() >= kMaxModelEntries) break;
    }
    if (!any) continue;
    const std::shared_ptr<TSkeleton> skeleton = skeletonId.NotEmpty() ? GetSkeleton(skeletonId) : nullptr;
    mModels.PushBack(std::make_shared<TSkinnedModel>(id, skeleton, entries, TMat4()));
  }
  return true;
}

void TColladaImporter::ReadVisualScene(const pugi::xml_node& scene) {
  const str rootId = FindSkeletonRoot(scene);
  const str sceneId = Attr(scene, "id");
  for (pugi::xml_node node = scene.child("node"); node; node = node.next_sibling("node"))
    ReadSceneNode(node, sceneId, rootId);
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
          DebugLog(str::Format("TColladaImporter : %s: a skeleton reference names no node; ignored", mBaseName));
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
          DebugLog(str::Format("TColladaImporter : %s: the common skeleton root of %s and %s has no id; %s is kept",
                               mBaseName, str(reference.data(), int(reference.size())), rootId, rootId));
          continue;
        }
        rootId = str(ancestorId);
        at = size_t(place);
      }
  return rootId;
}

void TColladaImporter::ReadSceneNode(const pugi::xml_node& node, const str& sceneId, const str& rootId) {
  const str nodeId = Attr(node, "id");
  for (pugi::xml_node instance = node.child("instance_controller"); instance;
       instance = instance.next_sibling("instance_controller"))
    ReadInstance(sceneId, nodeId, instance, rootId);
  for (pugi::xml_node instance = node.child("instance_geometry"); instance;
       instance = instance.next_sibling("instance_geometry"))
    ReadInstance(sceneId, nodeId, instance, str());
  for (pugi::xml_node child = node.child("node"); child; child = child.next_sibling("node"))
    ReadSceneNode(child, sceneId, rootId);
}

void TColladaImporter::ReadInstance(const str& sceneId, const str& nodeId, const pugi::xml_node& instance,
                                    const str& rootId) {
  const str target = Ref(instance.attribute("url").value());
  const std::vector<TColladaMeshEntry>* entries =
      rootId.NotEmpty() ? GetControllerEntries(target) : FindGeometryEntries(target);
  if (!entries || entries->empty()) return;
  const pugi::xml_node binding = instance.child("bind_material").child("technique_common");
  // An instance repeating one of its node (same target, same bindings) would draw the same
  // meshes again in the same place: it is kept once.
  std::string key = std::string(nodeId.c_str()) + '\n' + rootId.c_str() + '\n' + target.c_str();
  for (pugi::xml_node material = binding.child("instance_material"); material;
       material = material.next_sibling("instance_material"))
    key.append("\n").append(material.attribute("symbol").value()).append("\n").append(
        material.attribute("target").value());
  if (!mSceneInstanceKeys[sceneId].insert(std::move(key)).second) return;
  mSceneInstances[sceneId].push_back(TSceneInstance{entries, nodeId, rootId, binding});
}

str TColladaImporter::BoundMaterial(const str& symbol, const pugi::xml_node& binding) {
  for (pugi::xml_node material = binding.child("instance_material"); material;
       material = material.next_sibling("instance_material"))
    if (symbol == str(material.attribute("symbol").value())) return Ref(material.attribute("target").value());
  return symbol;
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
  std::vector<TColladaMeshEntry>& entries = mControllerEntries[id];
  if (const auto match = mControllers.find(id.c_str()); match != mControllers.end()) ReadController(match->second);
  return &entries;
}

bool TColladaImporter::ReadController(const pugi::xml_node& controller) {
  const pugi::xml_node skin = controller.child("skin");
  if (!skin) return false;
  const std::vector<TColladaMeshEntry>* entries = FindGeometryEntries(Ref(skin.attribute("source").value()));
  if (!entries || entries->empty()) return true;
  const str id = Attr(controller, "id");
  // The skin's lists are read once and serve every mesh of the geometry.
  TSkinData data;
  if (!ReadSkinData(id, skin, data)) return true;
  for (const TColladaMeshEntry& entry : *entries) BuildSkin(id, data, entry);
  return true;
}

bool TColladaImporter::ReadSkinData(const str& id, const pugi::xml_node& skin, TSkinData& data) {
  auto refuse = [&](const str& reason) {
    DebugLog(str::Format("TColladaImporter : %s: skin of controller %s refused: %s", mBaseName, id, reason));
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

  std::vector<TMat4> inverseBind;
  if (!ReadMatrixArray(*inverseBindAccessor, 1.0f, inverseBind))
    return refuse("its inverse bind matrix accessor has fewer than sixteen parameters");
  if (inverseBind.size() >= TSkinWeights::kNoBone) return refuse("it has too many bones");
  for (TMat4& matrix : inverseBind) {
    if (mUnitScale != 1.0f) {
      TMat4 bindPose;
      if (!matrix.Inverse(bindPose)) return refuse("an inverse bind matrix cannot be inverted");
      Element(bindPose, 3) *= mUnitScale;
      Element(bindPose, 7) *= mUnitScale;
      Element(bindPose, 11) *= mUnitScale;
      if (!bindPose.Inverse(matrix)) return refuse("an inverse bind matrix cannot be inverted");
    }
    TMat4 combined;
    TMat4::Multiply(combined, matrix, bindShape);
    matrix = combined;
    if (!IsFinite(matrix)) return refuse("an inverse bind matrix, scaled and combined with the bind shape, is not finite");
  }

  std::vector<str> boneNames;
  if (jointNames)
    for (int32_t i = 0; i < jointNames->count; ++i) boneNames.push_back(jointNames->GetName(i, 0));
  if (boneNames.size() < inverseBind.size())
    return refuse(str::Format("%d joint names for %d inverse bind matrices", int(boneNames.size()),
                              int(inverseBind.size())));

  data.inverseBind = std::move(inverseBind);
  data.boneNames = std::move(boneNames);

  // The record of each document position, in order, up to the first structural fault (which
  // refuses every mesh that has no fault at an earlier position it uses).
  data.records.resize(vcount.size());
  data.states.assign(vcount.size(), TSkinData::kNoInfluence);
  data.sums.assign(vcount.size(), 0.0f);
  int64_t s = 0;
  std::vector<std::pair<float, uint16_t>> influences;
  for (size_t j = 0; j < vcount.size(); ++j) {
    auto fault = [&](const str& reason) {
      data.faultAt = j;
      data.fault = reason;
    };
    const int32_t n = vcount[j];
    if (n < 0) {
      fault(str::Format("vertex %d has a negative influence count", int(j)));
      break;
    }
    if (s + int64_t(n) * inputs > int64_t(v.size())) {
      fault(str::Format("v is too short for the influences of vertex %d", int(j)));
      break;
    }
    influences.clear();
    bool bad = false;
    for (int32_t k = 0; k < n && !bad; ++k) {
      const int32_t* influence = v.data() + s + int64_t(k) * inputs;
      const int32_t weightIndex = influence[weightPosition];
      const int32_t bone = influence[jointPosition];
      if (weightIndex < 0 || weightIndex >= weightAccessor->count) {
        fault(str::Format("vertex %d names weight %d outside its source", int(j), weightIndex));
        bad = true;
      } else if (bone != -1 && (bone < 0 || bone >= int32_t(data.inverseBind.size()))) {
        fault(str::Format("vertex %d names bone %d past the inverse bind matrices", int(j), bone));
        bad = true;
      } else {
        influences.emplace_back(weightAccessor->GetFloat(weightIndex, 0),
                                bone == -1 ? TSkinWeights::kNoBone : uint16_t(bone));
      }
    }
    if (bad) break;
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

void TColladaImporter::BuildSkin(const str& id, const TSkinData& data, const TColladaMeshEntry& entry) {
  auto refuse = [&](const str& reason) {
    DebugLog(str::Format("TColladaImporter : %s: skin of controller %s refused: %s", mBaseName, id, reason));
  };
  const std::shared_ptr<TMeshImpl> base = std::static_pointer_cast<TMeshImpl>(entry.mesh);
  // The positions the mesh has vertices made from; the first fault among them, in position
  // order, refuses the mesh.
  const std::vector<int32_t>& vertexPositions = mVertexMaps[base.get()];
  const size_t positions = std::min(data.states.size(), data.faultAt);
  size_t badSum = positions;
  for (int32_t p : vertexPositions)
    if (p >= 0 && size_t(p) < positions && data.states[size_t(p)] == TSkinData::kBadSum)
      badSum = std::min(badSum, size_t(p));
  if (badSum < positions)
    return refuse(str::Format("the influence weights of vertex %d sum to %f", int(badSum), double(data.sums[badSum])));
  if (data.faultAt != TSkinData::kNoFault) return refuse(data.fault);

  std::vector<TSkinWeights> records(size_t(base->GetVertexCount()));
  for (size_t vertex = 0; vertex < records.size() && vertex < vertexPositions.size(); ++vertex) {
    const int32_t p = vertexPositions[vertex];
    if (p >= 0 && size_t(p) < data.states.size() && data.states[size_t(p)] == TSkinData::kRecord)
      records[vertex] = data.records[size_t(p)];
  }

  auto skinMesh = std::make_shared<TSkinMesh>(id, base, records, data.inverseBind, data.boneNames);
  RegisterFree(id, skinMesh);
  mControllerEntries[id].push_back(TColladaMeshEntry{skinMesh, entry.material, str(), str()});
  mMeshes.PushBack(skinMesh);
}

namespace {

pugi::xml_node FindSkeletonNode(const pugi::xml_node& node, const char* id) {
  if (std::strcmp(node.attribute("id").value(), id) == 0) return node;
  for (pugi::xml_node child = node.child("node"); child; child = child.next_sibling("node"))
    if (pugi::xml_node found = FindSkeletonNode(child, id)) return found;
  return pugi::xml_node();
}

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
  pugi::xml_node root;
  for (pugi::xml_node library = mRoot.child("library_visual_scenes"); library && !root;
       library = library.next_sibling("library_visual_scenes"))
    for (pugi::xml_node scene = library.child("visual_scene"); scene && !root; scene = scene.next_sibling("visual_scene"))
      for (pugi::xml_node node = scene.child("node"); node && !root; node = node.next_sibling("node"))
        root = FindSkeletonNode(node, rootId.c_str());
  std::shared_ptr<TSkeleton> skeleton;
  if (!root) {
    DebugLog(str::Format("TColladaImporter : %s: no node has the skeleton root id %s; the model has no skeleton",
                         mBaseName, rootId));
  } else {
    std::vector<TBone> bones;
    str reason;
    if (const char* fault = ReadBoneNode(root, -1, mUnitScale, bones)) {
      DebugLog(str::Format("TColladaImporter : %s: skeleton %s refused: %s", mBaseName, rootId, str(fault)));
    } else if (bones.empty() || !TSkeleton::Validate(bones, &reason)) {
      DebugLog(str::Format("TColladaImporter : %s: skeleton %s refused: %s", mBaseName, rootId, reason));
    } else {
      skeleton = std::make_shared<TSkeleton>(bones.front().GetName(), bones);
    }
  }
  mSkeletons[rootId] = skeleton;
  return skeleton;
}

// ---------------------------------------------------------------------------------------------
// Animations

bool TColladaImporter::ReadAnimationLibraries() {
  bool ok = true;
  for (pugi::xml_node library = mRoot.child("library_animations"); library;
       library = library.next_sibling("library_animations"))
    ok &= ReadAnimationLibrary(library);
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
  // The keys made of an OUTPUT source's first n matrices, by source and n: channels sampling
  // the same sources share one conversion and one copy of the keys.
  std::map<std::pair<const TColladaAccessor*, int32_t>, TAnimationChannel> converted;
  for (pugi::xml_node animation = library.child("animation"); animation;
       animation = animation.next_sibling("animation")) {
    for (pugi::xml_node source = animation.child("source"); source; source = source.next_sibling("source"))
      ok &= ReadSource(source);
    std::map<std::string_view, pugi::xml_node> samplers;  // the first sampler of each id
    for (pugi::xml_node s = animation.child("sampler"); s; s = s.next_sibling("sampler"))
      samplers.emplace(s.attribute("id").value(), s);
    for (pugi::xml_node channel = animation.child("channel"); channel; channel = channel.next_sibling("channel")) {
      const char* samplerRef = channel.attribute("source").value();
      const std::string_view samplerId(*samplerRef ? samplerRef + 1 : samplerRef);
      const std::string target = channel.attribute("target").value();
      size_t end = target.find("/transform");
      if (end == std::string::npos) end = target.find("/matrix");
      if (end == std::string::npos || target.find('(') != std::string::npos) continue;
      const auto foundSampler = samplers.find(samplerId);
      if (foundSampler == samplers.end()) continue;
      const pugi::xml_node sampler = foundSampler->second;
      const TColladaAccessor* times = nullptr;
      const TColladaAccessor* outputs = nullptr;
      for (pugi::xml_node input = sampler.child("input"); input; input = input.next_sibling("input")) {
        if (Is(input, "semantic", "INPUT")) times = FindInputAccessor(input);
        if (Is(input, "semantic", "OUTPUT")) outputs = FindInputAccessor(input);
      }
      if (!times || !outputs) continue;
      const str nodeId(target.c_str(), int(end));
      auto refuse = [&](const char* reason) {
        DebugLog(str::Format("TColladaImporter : %s: animation channel of %s refused: %s", mBaseName, nodeId,
                             str(reason)));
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
      auto [keys, fresh] = converted.try_emplace({outputs, n});
      if (fresh) {
        auto rotations = std::make_shared<std::vector<TVec4>>(size_t(n));
        auto translations = std::make_shared<std::vector<TVec3>>(size_t(n));
        auto scales = std::make_shared<std::vector<TVec3>>(size_t(n));
        bool finite = true;
        for (int32_t i = 0; i < n && finite; ++i) {
          TMat4 m;
          for (int k = 0; k < 16; ++k) Element(m, k) = outputs->GetFloat(i, k);
          Element(m, 3) *= mUnitScale;
          Element(m, 7) *= mUnitScale;
          Element(m, 11) *= mUnitScale;
          finite = IsFinite(m);
          SplitKey(m, (*rotations)[size_t(i)], (*translations)[size_t(i)], (*scales)[size_t(i)]);
        }
        // A source refused leaves empty keys here, so each channel sampling it is refused.
        if (finite) {
          keys->second.rotations = TSharedKeys<TVec4>(std::move(rotations));
          keys->second.translations = TSharedKeys<TVec3>(std::move(translations));
          keys->second.scales = TSharedKeys<TVec3>(std::move(scales));
        }
      }
      if (keys->second.rotations.empty()) {
        refuse("a key translation times the unit scale is not a finite number");
        continue;
      }
      duration = std::max(duration, times->GetFloat(n - 1, 0));
      TAnimationChannel built = keys->second;
      built.nodeId = nodeId;
      channels.push_back(std::move(built));
    }
  }
  if (!channels.empty()) {
    str reason;
    if (!TSkeletalAnimation::Validate(channels, duration, &reason)) {
      DebugLog(str::Format("TColladaImporter : %s: animation refused: %s", mBaseName, reason));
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
          DebugLog(str::Format("TColladaImporter : %s: material %s has no instance_effect; it has no effect",
                               mBaseName, materialId));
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
  std::string path = init.child_value();
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t slash = path.rfind('/');
  const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const str name = mTextureFolder + "/" + str(file.c_str());
  std::shared_ptr<TTexture> texture = TTexture::Get(name);
  if (!texture)
    DebugLog(str::Format("TColladaImporter : %s: image %s: no texture %s", mBaseName, Attr(image, "id"), name));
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
    DebugLog(str::Format("TColladaImporter : %s: effect %s refused: it has no technique with a lambert, constant, "
                         "phong or blinn child",
                         mBaseName, id));
    return;
  }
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
