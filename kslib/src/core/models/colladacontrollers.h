#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/base/matrix.h"
#include "core/base/str.h"
#include "core/models/colladadocument.h"
#include "core/models/colladageometry.h"
#include "core/models/skinmesh.h"

namespace QM50 {

// The controller library: each skin controller, read on its first instance, makes a skin mesh
// over every mesh of its geometry. One set of inverse binds and bone names per joint source is
// read by every skin mesh and controller that names it.
class TColladaControllers : TColladaReader {
 public:
  TColladaControllers(TColladaDocument& document, const TColladaGeometry& geometry)
      : TColladaReader(document), mGeometry(geometry) {}

  // The skin mesh entries of a controller id (none for an id no controller has, or a refused
  // skin); null when the import stopped.
  const std::vector<TColladaMeshEntry>* GetEntries(const str& id);

 private:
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

  bool ReadController(const pugi::xml_node& controller, std::vector<TColladaMeshEntry>& out);
  bool ReadSkinData(const str& id, const pugi::xml_node& skin, TSkinData& data);
  const TBindSet* GetBindSet(const str& id, const TColladaAccessor& accessor, const TMat4& bindShape);
  std::shared_ptr<const std::vector<str>> GetBoneNames(const str& id, const TColladaAccessor* accessor);
  void BuildSkin(const str& id, const TSkinData& data, const TColladaMeshEntry& entry,
                 std::vector<TColladaMeshEntry>& out);

  const TColladaGeometry& mGeometry;
  std::map<str, std::vector<TColladaMeshEntry>> mEntries;
  // The controllers of the document by id, made on the first look-up.
  std::map<std::string_view, pugi::xml_node> mControllers;
  bool mIndexed = false;
  // Shared inverse binds by source and bind shape matrix, bone names by joint source.
  std::map<std::pair<const TColladaAccessor*, std::array<uint32_t, 16>>, TBindSet> mBindSets;
  std::map<const TColladaAccessor*, std::shared_ptr<const std::vector<str>>> mBoneNameSets;
};

}  // namespace QM50
