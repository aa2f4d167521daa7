/*
 * Turns the triangle and line primitives of the document's geometries into meshes with 16-bit
 * indices, one mesh for each accepted primitive. ReadLibrary walks the geometries, ReadMesh reads
 * a mesh's sources before its primitives, ReadPrimitive checks the inputs and the index list, and
 * BuildPrimitiveMesh welds equal index groups into vertices and fills the buffers. A finished mesh
 * is recorded in its geometry's entries, in the map from vertices back to document positions and
 * in the shared document. The look-ups answer from those tables, so they have nothing to find
 * until the library is read. A refused primitive makes the result false, but reading goes on until
 * the import stops.
 */
#include "core/models/colladageometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string_view>
#include <tuple>

#include "core/models/mesh.h"
#include "core/render/vertexarray.h"

namespace QM50 {

using namespace collada;

namespace {

// 16-bit indices: vertices 0 to 65535.
constexpr size_t kMaxVertices = 65536;
// Stands in a weld key for a normal, colour or texture coordinate the primitive has no source for.
// Accepted indices are zero or more, so it equals none of them, and since all keys of that
// primitive carry it, it never splits a vertex.
constexpr int32_t kMissing = INT32_MIN;

// The bytes charged for one mesh before it is allocated. The int32_t per vertex is its document
// position, kept in mVertexMaps; an index takes two bytes, so 4 vertices and 6 indices cost 4 *
// (vertexSize + 4) + 12 plus the fixed part.
size_t MeshCost(size_t vertices, size_t indices, size_t vertexSize) {
  return sizeof(TMeshImpl) + vertices * (vertexSize + sizeof(int32_t)) + indices * sizeof(uint16_t) +
         sizeof(TColladaMeshEntry) + 2 * TColladaBudget::kNodeCost + TColladaBudget::kNameCost;
}

// Welding look-up: (position, normal or colour, texture coordinate) index triple -> the vertex
// made for it. Open addressing over the vertices' own key list, at most half full; the hash is
// seeded per process so that a document cannot be written to make its look-ups collide.
class TWeldTable {
 public:
  using TKey = std::tuple<int32_t, int32_t, int32_t>;
  // Room for `vertices` vertices.
  explicit TWeldTable(size_t vertices) : mSeed(Seed()) {
    // The smallest power of two, from 16 up, that holds twice the vertices: room for 100 makes 256
    // slots. The power of two lets a mask wrap the probe, and the free half guarantees that a
    // search for an absent key reaches an empty slot and ends.
    size_t size = 16;
    while (size < 2 * vertices) size *= 2;
    mSlots.assign(size, -1);
    mMask = size - 1;
  }
  // The slot of the key: the vertex index, or -1 (to be set by the caller) when absent.
  int32_t& Find(const TKey& key, const std::vector<TKey>& keys) {
    // A slot holds only a vertex index; the key itself is compared in the caller's list. When the
    // slot comes back as -1 the caller must set it to the index at which it appends the key, or
    // later probes compare with the wrong key. The slots are not resized after construction, so
    // the reference stays good.
    size_t at = Hash(key) & mMask;
    while (mSlots[at] >= 0 && keys[size_t(mSlots[at])] != key) at = (at + 1) & mMask;
    return mSlots[at];
  }

 private:
  // Drawn once, on first use, and shared by every table of the process.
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
  // The casts through uint32_t keep a negative part such as kMissing from spreading its sign over
  // the bits of the other index. The third index enters after a multiplication, so that it does
  // not simply cancel against the first two, and the last shift brings high bits down to where the
  // mask keeps them.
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

}  // namespace

// Numbers follow the order of first use: the texts "a", "b", "a" give 0, 1, 0. The same number is
// also the text's place in mSymbols.
int32_t TColladaGeometry::InternSymbol(std::string_view text) {
  const auto [it, fresh] = mSymbolNumbers.try_emplace(text, int32_t(mSymbols.size()));
  if (fresh) mSymbols.push_back(text);
  return it->second;
}

// Unlike InternSymbol this adds nothing: a text that was not interned gives -1.
int32_t TColladaGeometry::FindSymbol(std::string_view text) const {
  const auto found = mSymbolNumbers.find(text);
  return found == mSymbolNumbers.end() ? -1 : found->second;
}

// Item i of the list is the document position index of mesh vertex i. Welding keeps vertices apart
// that differ only in normal or texture coordinate, so keys (5, 0, 0) and (5, 1, 0) make two
// vertices that both map to 5. Null for a mesh not built here.
const std::vector<int32_t>* TColladaGeometry::FindVertexPositions(const TMesh* mesh) const {
  const auto found = mVertexMaps.find(mesh);
  return found == mVertexMaps.end() ? nullptr : &found->second;
}

// False when any mesh failed; `ok &=` still calls ReadMesh for the ones after it.
bool TColladaGeometry::ReadLibrary() {
  const pugi::xml_node library = mDocument.root.child("library_geometries");
  bool ok = true;
  for (pugi::xml_node geometry = library.child("geometry"); geometry && !Stopped();
       geometry = geometry.next_sibling("geometry")) {
    const str id = Attr(geometry, "id");
    // Geometries with the same id add to one list.
    std::vector<TColladaMeshEntry>& entries = mEntries[id];
    for (pugi::xml_node mesh = geometry.child("mesh"); mesh && !Stopped(); mesh = mesh.next_sibling("mesh"))
      ok &= ReadMesh(id, entries, mesh);
  }
  return ok;
}

// The last POSITION input decides, even when its source is not found and the result is therefore
// null.
const TColladaAccessor* TColladaGeometry::FindPositionAccessor(const pugi::xml_node& mesh) {
  const TColladaAccessor* positions = nullptr;
  for (pugi::xml_node vertices = mesh.child("vertices"); vertices; vertices = vertices.next_sibling("vertices"))
    for (pugi::xml_node input = vertices.child("input"); input; input = input.next_sibling("input"))
      if (Is(input, "semantic", "POSITION")) positions = mDocument.FindInputAccessor(input);
  return positions;
}

bool TColladaGeometry::ReadMesh(const str& geometryId, std::vector<TColladaMeshEntry>& entries,
                                const pugi::xml_node& mesh) {
  bool ok = true;
  // Must come before the look-ups below, which find accessors among the sources read so far. A
  // source that fails makes the result false, yet the primitives are still tried.
  for (pugi::xml_node source = mesh.child("source"); source; source = source.next_sibling("source"))
    ok &= mDocument.ReadSource(source);
  const TColladaAccessor* positions = FindPositionAccessor(mesh);
  // The type number selects the index count formula in ReadPrimitive and goes unchanged to
  // TMeshImpl. Meshes are made in the order of this table, not in the document's order of
  // elements.
  static const struct {
    const char* name;
    int32_t type;
  } kKinds[] = {{"triangles", 4}, {"trifans", 6}, {"tristrips", 5}, {"lines", 2}, {"linestrip", 3}};
  for (const auto& kind : kKinds)
    for (pugi::xml_node element = mesh.child(kind.name); element && !Stopped();
         element = element.next_sibling(kind.name))
      ok &= ReadPrimitive(geometryId, entries, positions, element, kind.type);
  // Polygon primitives are not read (not a failure); one line per geometry says what was left.
  int polylists = 0, polygons = 0;
  for (pugi::xml_node element = mesh.child("polylist"); element; element = element.next_sibling("polylist"))
    ++polylists;
  for (pugi::xml_node element = mesh.child("polygons"); element; element = element.next_sibling("polygons"))
    ++polygons;
  if (polylists + polygons > 0)
    Note([&] {
      return str::Format(
          "TColladaImporter : %s: geometry %s: %d polylist and %d polygons elements skipped (only "
          "triangles, trifans, tristrips, lines and linestrip are read)",
          mDocument.baseName, geometryId, polylists, polygons);
    });
  return ok;
}

// Establishes what BuildPrimitiveMesh relies on: a position accessor, offsets from 0 to inputs -
// 1, and exactly as many index values as the count asks for. Whether the indices lie inside their
// sources is checked there.
bool TColladaGeometry::ReadPrimitive(const str& geometryId, std::vector<TColladaMeshEntry>& entries,
                                     const TColladaAccessor* positions, const pugi::xml_node& element,
                                     int32_t primitiveType) {
  auto refuse = [&](const str& reason) {
    Note([&] {
      return str::Format("TColladaImporter : %s: a %s of geometry %s refused: %s", mDocument.baseName,
                         str(element.name()), geometryId, reason);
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
    // A missing offset means 0; an unreadable one becomes -1, so that one test refuses it together
    // with the negative ones.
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
      // The accessor is null when the source is not found; such an input is later treated as
      // absent rather than refused.
      const TInput value{mDocument.FindInputAccessor(input), offset};
      if (semantic == "TEXCOORD")
        uvSets[set] = value;
      else if (set == 0)
        (semantic == "NORMAL" ? normals : colors) = value;
    }
  }
  if (inputs == 0) return refuse("it has no inputs");
  if (vertexOffset < 0) return refuse("it has no VERTEX input");
  if (!positions) return refuse("its mesh has no POSITION source");
  // The index walk steps by `inputs` values and reads group[offset], so with 3 inputs an offset of
  // 3 would take a value of the next group, or run past the end in the last one.
  if (widestOffset >= inputs) return refuse(str::Format("an input offset of %d with %d inputs", widestOffset, inputs));

  int32_t count = 0;
  if (element.attribute("count") && !ReadIntAttribute(element, "count", count)) count = -1;
  if (count < 0) return refuse("its count is negative or unreadable");
  // With 2 inputs a count of 4 takes 24 values as triangles, 16 as lines, 12 as a strip or fan and
  // 10 as a line strip. The products are made in 64 bits so that a count near INT32_MAX meets the
  // limit below instead of wrapping.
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
  // Works both ways: values beyond the count are dropped, and a short list that PaddingFits let
  // through is filled with index 0.
  indices.resize(size_t(values), 0);

  // The lowest set whose source was found is used: with sets 1 and 3 present, set 1.
  TInput uv;
  for (const auto& [set, input] : uvSets)
    if (input.accessor) {
      uv = input;
      break;
    }
  // A vertex has room for a normal or a colour, not both. Normals win, and the colours must be
  // cleared because their accessor alone selects the coloured layout.
  if (normals.accessor && colors.accessor) colors = TInput();
  return BuildPrimitiveMesh(geometryId, entries, str(materialText), InternSymbol(materialText), positions, vertexOffset,
                            normals, colors, uv, inputs, indices, primitiveType);
}

// Welds the whole index list first, then checks the positions and charges the budget, and only
// then allocates. Nothing is recorded before the mesh is complete, so a refusal leaves no entry
// behind.
bool TColladaGeometry::BuildPrimitiveMesh(const str& geometryId, std::vector<TColladaMeshEntry>& entries,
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
  // Each group adds at most one vertex, and the vertex limit caps the table as well: a million
  // groups still need only 262144 slots.
  TWeldTable made(std::min(groups, kMaxVertices + 1));
  auto inside = [](const TColladaAccessor* accessor, int32_t i) { return i >= 0 && i < accessor->count; };
  for (size_t g = 0; g < groups; ++g) {
    const int32_t* group = values.data() + g * size_t(inputs);
    const int32_t p = group[vertexOffset];
    const int32_t n = second.accessor ? group[second.offset] : kMissing;
    const int32_t t = uv.accessor ? group[uv.offset] : kMissing;
    // The later passes read the accessors by these indices without checking again.
    if (!inside(positions, p) || (second.accessor && !inside(second.accessor, n)) ||
        (uv.accessor && !inside(uv.accessor, t))) {
      Note([&] {
        return str::Format(
            "TColladaImporter : %s: a primitive of geometry %s refused: index group %d names an item "
            "outside its source",
            mDocument.baseName, geometryId, int(g));
      });
      return false;
    }
    const TKey key(p, n, t);
    // Groups with keys A, B, A give indices 0, 1, 0 and two vertices. The limit is tested before
    // the slot is written, and the slot gets the size of the key list before the push, which is
    // the new key's index.
    int32_t& slot = made.Find(key, keys);
    if (slot < 0) {
      if (keys.size() >= kMaxVertices) {
        Note([&] {
          return str::Format("TColladaImporter : %s: a primitive of geometry %s refused: more than %d vertices",
                             mDocument.baseName, geometryId, int(kMaxVertices));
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
      return str::Format("TColladaImporter : %s: a primitive of geometry %s has no vertices; skipped",
                         mDocument.baseName, geometryId);
    });
    return true;
  }

  auto position = [&](int32_t p) {
    return TVec3(positions->GetFloat(p, 0), positions->GetFloat(p, 1), positions->GetFloat(p, 2)) * mDocument.unitScale;
  };
  // A finite position times a finite unit scale can still overflow a float: 1e30 * 1e10 is beyond
  // its range.
  for (const TKey& key : keys) {
    const TVec3 scaled = position(std::get<0>(key));
    if (!std::isfinite(scaled.x) || !std::isfinite(scaled.y) || !std::isfinite(scaled.z)) {
      Note([&] {
        return str::Format(
            "TColladaImporter : %s: a primitive of geometry %s refused: position %d times the unit "
            "scale is not a finite number",
            mDocument.baseName, geometryId, std::get<0>(key));
      });
      return false;
    }
  }
  // The second coordinate is flipped, 0.25 becoming 0.75. A source with one parameter gives v = 0,
  // not 1, and without a source t is kMissing and is not read.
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
  // Stands before the raw vertex arrays are made, so this return leaves none to free.
  if (TMeshImpl::FindBadIndex(indices, vertexCount) >= 0) return false;  // cannot happen: indices come from keys
  if (coloured) {
    auto* vertices = new TVertex[keys.size()];
    for (size_t i = 0; i < keys.size(); ++i) {
      const auto [p, c, t] = keys[i];
      TVertex& vertex = vertices[i];
      vertex.position = position(p);
      // Alpha is opaque unless the colour source carries a fourth value.
      const float alpha = colors.accessor->GetParameterCount() > 3 ? colors.accessor->GetFloat(c, 3) : 1.0f;
      // Parts outside 0 to 1 are cut to the range before packing: 1.5 becomes 1.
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
      // Without a normal source n is kMissing and must not reach the accessor; the vertex gets a
      // zero normal.
      vertex.normal = normals.accessor ? TVec3(normals.accessor->GetFloat(n, 0), normals.accessor->GetFloat(n, 1),
                                               normals.accessor->GetFloat(n, 2))
                                       : TVec3(0, 0, 0);
      texcoord(t, vertex.uv.x, vertex.uv.y);
    }
    mesh = std::make_shared<TMeshImpl>(geometryId, vertices, vertexCount, indices, primitiveType);
  }
  // Filled in key order, which is also the vertex order. The map key is the mesh's address, so an
  // entry is meaningful only while that mesh lives.
  std::vector<int32_t>& vertexPositions = mVertexMaps[mesh.get()];
  vertexPositions.reserve(keys.size());
  for (const TKey& key : keys) vertexPositions.push_back(std::get<0>(key));
  mDocument.QueueName(geometryId, mesh);
  entries.push_back(TColladaMeshEntry{mesh, material, str(), str(), symbol});
  mDocument.meshes.PushBack(mesh);
  return true;
}

// Null means no geometry with this id was read; an empty list means one was, but it gave no mesh.
const std::vector<TColladaMeshEntry>* TColladaGeometry::FindEntries(const str& geometryId) const {
  const auto found = mEntries.find(geometryId);
  return found == mEntries.end() ? nullptr : &found->second;
}

}  // namespace QM50
