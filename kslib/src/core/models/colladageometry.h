#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/base/str.h"
#include "core/models/colladadocument.h"

namespace QM50 {

class TMesh;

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

// The geometry library: one welded mesh per primitive of each geometry's meshes, queued for
// registration under the geometry id, with the document position each vertex was made from
// (which skins read) and the material symbols of the primitives, numbered.
class TColladaGeometry : TColladaReader {
 public:
  explicit TColladaGeometry(TColladaDocument& document) : TColladaReader(document) {}

  // Reads every geometry of the library; false when a part was refused.
  bool ReadLibrary();
  // The entries of a geometry id; null when no geometry has it.
  const std::vector<TColladaMeshEntry>* FindEntries(const str& geometryId) const;
  // The document position index each vertex of a mesh built here was made from; null for
  // another mesh.
  const std::vector<int32_t>* FindVertexPositions(const TMesh* mesh) const;
  // The number of a material symbol of the primitives (-1: none has it), and its text.
  int32_t FindSymbol(std::string_view text) const;
  std::string_view GetSymbolText(int32_t symbol) const { return mSymbols[size_t(symbol)]; }
  size_t GetSymbolCount() const { return mSymbols.size(); }

 private:
  struct TInput {
    const TColladaAccessor* accessor = nullptr;
    int32_t offset = 0;
  };
  bool ReadMesh(const str& geometryId, std::vector<TColladaMeshEntry>& entries, const pugi::xml_node& mesh);
  const TColladaAccessor* FindPositionAccessor(const pugi::xml_node& mesh);
  bool ReadPrimitive(const str& geometryId, std::vector<TColladaMeshEntry>& entries, const TColladaAccessor* positions,
                     const pugi::xml_node& element, int32_t primitiveType);
  bool BuildPrimitiveMesh(const str& geometryId, std::vector<TColladaMeshEntry>& entries, const str& material,
                          int32_t symbol, const TColladaAccessor* positions, int32_t vertexOffset,
                          const TInput& normals, const TInput& colors, const TInput& uv, int32_t inputs,
                          const std::vector<int32_t>& values, int32_t primitiveType);
  int32_t InternSymbol(std::string_view text);

  std::map<str, std::vector<TColladaMeshEntry>> mEntries;
  // Per built mesh: the document position index each mesh vertex was made from (the vertices
  // made from one position are those that name it).
  std::map<const TMesh*, std::vector<int32_t>> mVertexMaps;
  std::map<std::string_view, int32_t> mSymbolNumbers;
  std::vector<std::string_view> mSymbols;
};

}  // namespace QM50
