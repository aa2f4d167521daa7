/*
 * Builds skin meshes from the controllers of a COLLADA document, on the first request for each
 * controller id. GetEntries finds the controller, ReadSkinData turns its weights, bind matrices
 * and bone names into one record per document position, and BuildSkin maps those records onto the
 * vertices of each mesh of the geometry. Bind matrices and bone names are cached and shared
 * between controllers. The budget is charged before the large parts are built; a refused charge
 * ends the work, while a faulty skin leaves its controller with no entries.
 */
#include "core/models/colladacontrollers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/models/mesh.h"
#include "core/models/skinmesh.h"

namespace QM50 {

using namespace collada;

namespace {

// A skin mesh of its vertices and bones, as it is once drawn: the skin's inverse binds are
// shared, but each skin mesh posed by a skeleton keeps, per bone, the bone's matrices, their
// columns and its place in the skeleton.
size_t SkinMeshCost(size_t vertices, size_t bones) {
  // The vertex and bone terms grow with the mesh; the entry, the list node and the registry name
  // are paid once per skin mesh.
  return sizeof(TSkinMesh) +
         vertices * (sizeof(TSkinWeights) + sizeof(TSkinInfluences) + 4 * sizeof(uint32_t) + 4 * sizeof(float)) +
         bones * (sizeof(TSkinBone) + sizeof(TSkinBoneColumns) + sizeof(int32_t)) + sizeof(TColladaMeshEntry) +
         TColladaBudget::kNodeCost + TColladaBudget::kNameCost;
}

}  // namespace

// Null means the budget refused the request. An unknown or refused controller gives an empty list
// instead, and that list is kept, so the controller is not read and reported again.
const std::vector<TColladaMeshEntry>* TColladaControllers::GetEntries(const str& id) {
  if (const auto found = mEntries.find(id); found != mEntries.end()) return &found->second;
  // The index over all controller libraries is built at the first id that is not cached, then
  // serves every later look-up.
  if (!mIndexed) {
    mIndexed = true;
    for (pugi::xml_node library = mDocument.root.child("library_controllers"); library;
         library = library.next_sibling("library_controllers"))
      for (pugi::xml_node controller = library.child("controller"); controller;
           controller = controller.next_sibling("controller"))
        mControllers.emplace(controller.attribute("id").value(), controller);  // the first of an id
  }
  // Read once, whatever it builds; an id no controller has is kept with no entries too.
  if (!Charge(sizeof(std::vector<TColladaMeshEntry>) + TColladaBudget::kNodeCost,
              [&] { return str::Format("an instance of controller %s would make its entries", id); }))
    return nullptr;
  std::vector<TColladaMeshEntry>& entries = mEntries[id];
  if (const auto match = mControllers.find(id.c_str()); match != mControllers.end())
    ReadController(match->second, entries);
  return &entries;
}

// False means the controller has no skin element. A skin that was refused, or whose geometry has
// no meshes, still gives true and leaves `out` as it was.
bool TColladaControllers::ReadController(const pugi::xml_node& controller, std::vector<TColladaMeshEntry>& out) {
  const pugi::xml_node skin = controller.child("skin");
  if (!skin) return false;
  const std::vector<TColladaMeshEntry>* entries = mGeometry.FindEntries(Ref(skin.attribute("source").value()));
  if (!entries || entries->empty()) return true;
  const str id = Attr(controller, "id");
  // The skin's lists are read once and serve every mesh of the geometry.
  TSkinData data;
  if (!ReadSkinData(id, skin, data)) return true;
  for (const TColladaMeshEntry& entry : *entries) {
    if (Stopped()) break;
    BuildSkin(id, data, entry, out);
  }
  return true;
}

// Checks the structure first, then fetches the bind matrices and bone names, and fills the records
// last. On false the contents of `data` must not be used, as it may be partly filled.
bool TColladaControllers::ReadSkinData(const str& id, const pugi::xml_node& skin, TSkinData& data) {
  auto refuse = [&](const str& reason) {
    Note([&] {
      return str::Format("TColladaImporter : %s: skin of controller %s refused: %s", mDocument.baseName, id, reason);
    });
    return false;
  };
  for (pugi::xml_node source = skin.child("source"); source; source = source.next_sibling("source"))
    mDocument.ReadSource(source);

  TMat4 bindShape;
  if (const pugi::xml_node matrix = skin.child("bind_shape_matrix")) {
    if (!ParseMatrixText(matrix.child_value(), mDocument.unitScale, bindShape))
      return refuse("its bind_shape_matrix does not hold sixteen numbers");
    if (!IsFinite(bindShape)) return refuse("its bind_shape_matrix times the unit scale is not finite");
  }

  const pugi::xml_node weights = skin.child("vertex_weights");
  int32_t inputs = 0, jointPosition = -1, weightPosition = -1;
  const TColladaAccessor* weightAccessor = nullptr;
  // An input's place among its siblings is taken as its position within one influence, and the
  // number of inputs as the stride through v. JOINT followed by WEIGHT gives positions 0 and 1 and
  // a stride of 2.
  for (pugi::xml_node input = weights.child("input"); input; input = input.next_sibling("input"), ++inputs) {
    if (Is(input, "semantic", "JOINT")) jointPosition = inputs;
    if (Is(input, "semantic", "WEIGHT")) {
      weightPosition = inputs;
      weightAccessor = mDocument.FindInputAccessor(input);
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
  // Cuts as well as pads. With a count of 3, the list 2 1 becomes 2 1 0, whose last vertex has no
  // influence, and 2 1 4 4 becomes 2 1 4.
  vcount.resize(size_t(weightCount), 0);

  const TColladaAccessor* jointNames = nullptr;
  const TColladaAccessor* inverseBindAccessor = nullptr;
  const pugi::xml_node joints = skin.child("joints");
  for (pugi::xml_node input = joints.child("input"); input; input = input.next_sibling("input")) {
    if (Is(input, "semantic", "JOINT")) jointNames = mDocument.FindInputNameAccessor(input);
    if (Is(input, "semantic", "INV_BIND_MATRIX")) inverseBindAccessor = mDocument.FindInputAccessor(input);
  }
  if (!inverseBindAccessor || !weightAccessor) return refuse("it has no inverse bind matrices or no weights");
  if (weightAccessor->GetParameterCount() < 1) return refuse("its weight accessor has no parameter");

  const TBindSet* binds = GetBindSet(id, *inverseBindAccessor, bindShape);
  // Null here, and from GetBoneNames below, means a refused charge, so no refusal line is added.
  if (!binds) return false;
  // The fault is stored with the cached set, so each controller that shares the set is refused for
  // the same reason without redoing the matrices.
  if (binds->fault.NotEmpty()) return refuse(binds->fault);
  std::shared_ptr<const std::vector<str>> boneNames = GetBoneNames(id, jointNames);
  if (!boneNames) return false;
  // Surplus names are accepted; with fewer names than matrices some bones would have none.
  if (boneNames->size() < binds->matrices->size())
    return refuse(str::Format("%d joint names for %d inverse bind matrices", int(boneNames->size()),
                              int(binds->matrices->size())));

  data.inverseBind = binds->matrices;
  data.boneNames = std::move(boneNames);

  // The record of each document position, in order; a structural fault refuses the skin whole.
  data.records.resize(vcount.size());
  data.states.assign(vcount.size(), TSkinData::kNoInfluence);
  data.sums.assign(vcount.size(), 0.0f);
  // Index in v of the first value of the current vertex.
  int64_t s = 0;
  std::vector<std::pair<float, uint16_t>> influences;
  for (size_t j = 0; j < vcount.size(); ++j) {
    const int32_t n = vcount[j];
    if (n < 0) return refuse(str::Format("vertex %d has a negative influence count", int(j)));
    // Checked in 64 bits before v is read. With s at 6, two influences and a stride of 2, v must
    // hold at least 10 values.
    if (s + int64_t(n) * inputs > int64_t(v.size()))
      return refuse(str::Format("v is too short for the influences of vertex %d", int(j)));
    influences.clear();
    for (int32_t k = 0; k < n; ++k) {
      const int32_t* influence = v.data() + s + int64_t(k) * inputs;
      const int32_t weightIndex = influence[weightPosition];
      const int32_t bone = influence[jointPosition];
      if (weightIndex < 0 || weightIndex >= weightAccessor->count)
        return refuse(str::Format("vertex %d names weight %d outside its source", int(j), weightIndex));
      // A bone of -1 is allowed: the influence is kept with kNoBone, and its weight counts in the
      // sum like the others.
      if (bone != -1 && (bone < 0 || bone >= int32_t(data.inverseBind->size())))
        return refuse(str::Format("vertex %d names bone %d past the inverse bind matrices", int(j), bone));
      // The cast loses nothing and cannot produce kNoBone by accident, because GetBindSet rejects
      // sets with that many bones or more.
      influences.emplace_back(weightAccessor->GetFloat(weightIndex, 0),
                              bone == -1 ? TSkinWeights::kNoBone : uint16_t(bone));
    }
    s += int64_t(n) * inputs;
    if (n == 0) continue;
    // Heaviest first, since just the first four are kept. Equal weights put the higher bone number
    // first, so the choice does not depend on the order in the document.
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
    // Written as a negation so that a NaN sum is caught too. The position is marked instead of
    // refusing the skin, because it matters just to meshes that have a vertex made from it;
    // BuildSkin decides that.
    if (!(sum > 0.0f) || !std::isfinite(sum)) {
      data.states[j] = TSkinData::kBadSum;
      data.sums[j] = sum;
      continue;
    }
    // Scales the kept weights to sum to 1, making up for any dropped. Weights 0.4, 0.2, 0.1, 0.1
    // and 0.05 keep the first four, which sum to 0.8 and become 0.5, 0.25, 0.125 and 0.125.
    for (size_t i = 0; i < kept; ++i) record.weights[i] /= sum;
    data.records[j] = record;
    data.states[j] = TSkinData::kRecord;
  }
  return true;
}

// Returns the inverse binds for one accessor and bind shape, made on first use. Null means a
// refused charge; otherwise the caller must look at `fault` before using `matrices`, which stays
// unset when there is a fault.
const TColladaControllers::TBindSet* TColladaControllers::GetBindSet(const str& id, const TColladaAccessor& accessor,
                                                               const TMat4& bindShape) {
  // The bind shape by its bits: matrices that differ only in the sign of a zero differ here.
  std::array<uint32_t, 16> shape;
  TMat4 copy = bindShape;
  for (int k = 0; k < 16; ++k) std::memcpy(&shape[size_t(k)], &Element(copy, k), sizeof(float));
  const auto key = std::make_pair(&accessor, shape);
  if (const auto found = mBindSets.find(key); found != mBindSets.end()) return &found->second;
  if (!Charge(size_t(std::max(accessor.count, 0)) * sizeof(TMat4) + sizeof(TBindSet) + TColladaBudget::kNodeCost,
              [&] { return str::Format("controller %s would make %d inverse bind matrices", id, accessor.count); }))
    return nullptr;
  // Entered into the cache before the matrices are read, so that a fault is remembered as well.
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
    // The unit scale is applied to the bind pose, whose translation is the bone's position, and
    // the result is inverted back. With a scale of 0.01 a bone at (100, 0, 0) moves to (1, 0, 0).
    // A scale of 1 skips both inversions.
    if (mDocument.unitScale != 1.0f) {
      TMat4 bindPose;
      if (!matrix.Inverse(bindPose)) return fault("an inverse bind matrix cannot be inverted");
      Element(bindPose, 3) *= mDocument.unitScale;
      Element(bindPose, 7) *= mDocument.unitScale;
      Element(bindPose, 11) *= mDocument.unitScale;
      if (!bindPose.Inverse(matrix)) return fault("an inverse bind matrix cannot be inverted");
    }
    TMat4 combined;
    // The bind shape is folded into every matrix here, which is why it is part of the cache key.
    TMat4::Multiply(combined, matrix, bindShape);
    matrix = combined;
    if (!IsFinite(matrix))
      return fault("an inverse bind matrix, scaled and combined with the bind shape, is not finite");
  }
  set.matrices = std::make_shared<const std::vector<TMat4>>(std::move(inverseBind));
  return &set;
}

std::shared_ptr<const std::vector<str>> TColladaControllers::GetBoneNames(const str& id,
                                                                       const TColladaAccessor* accessor) {
  // A null accessor is a key like any other and gives an empty list. ReadSkinData then refuses the
  // skin unless there are no inverse bind matrices either.
  if (const auto found = mBoneNameSets.find(accessor); found != mBoneNameSets.end()) return found->second;
  const int32_t count = accessor ? accessor->count : 0;
  if (!Charge(size_t(std::max(count, 0)) * sizeof(str) + TColladaBudget::kNodeCost,
              [&] { return str::Format("controller %s would make %d bone names", id, count); }))
    return nullptr;
  auto names = std::make_shared<std::vector<str>>();
  names->reserve(size_t(std::max(count, 0)));
  for (int32_t i = 0; i < count; ++i) names->push_back(accessor->GetName(i, 0));
  return mBoneNameSets[accessor] = std::move(names);
}

// Makes one skin mesh from a geometry entry and appends it to `out`; a refused charge or a bad
// weight sum appends nothing. The other meshes of the same geometry are judged separately.
void TColladaControllers::BuildSkin(const str& id, const TSkinData& data, const TColladaMeshEntry& entry,
                                 std::vector<TColladaMeshEntry>& out) {
  // The cast is unchecked: the mesh of every entry passed in must be a TMeshImpl.
  const std::shared_ptr<TMeshImpl> base = std::static_pointer_cast<TMeshImpl>(entry.mesh);
  // The skin mesh is charged before its positions are walked, whether it is built or refused:
  // a controller refused for every mesh of a geometry costs what building them would.
  const size_t vertices = size_t(std::max(base->GetVertexCount(), 0));
  const size_t bones = data.inverseBind->size();
  if (!Charge(SkinMeshCost(vertices, bones), [&] {
        return str::Format("controller %s would make a skin mesh of %d vertices posed by %d bones", id, vertices,
                           bones);
      }))
    return;
  // The positions the mesh has vertices made from; the first among them whose weights do not
  // sum to a positive number refuses the mesh.
  static const std::vector<int32_t> kNone;
  // Gives, for each mesh vertex, the document position it was made from. A mesh without such a
  // list is treated as having no known positions.
  const std::vector<int32_t>* mapped = mGeometry.FindVertexPositions(base.get());
  const std::vector<int32_t>& vertexPositions = mapped ? *mapped : kNone;
  const size_t positions = data.states.size();
  // One past the last index, standing for "none found". The search takes the smallest bad
  // position, so the line written does not depend on vertex order.
  size_t badSum = positions;
  for (int32_t p : vertexPositions)
    if (p >= 0 && size_t(p) < positions && data.states[size_t(p)] == TSkinData::kBadSum)
      badSum = std::min(badSum, size_t(p));
  if (badSum < positions) {
    Note([&] {
      return str::Format("TColladaImporter : %s: skin of controller %s refused: the influence weights of vertex %d "
                         "sum to %f",
                         mDocument.baseName, id, int(badSum), double(data.sums[badSum]));
    });
    return;
  }
  // Several vertices may share a position: with positions 0 1 1 2, vertices 1 and 2 both copy
  // record 1. Vertices without a position or influence keep a default record.
  std::vector<TSkinWeights> records(vertices);
  for (size_t vertex = 0; vertex < records.size() && vertex < vertexPositions.size(); ++vertex) {
    const int32_t p = vertexPositions[vertex];
    if (p >= 0 && size_t(p) < data.states.size() && data.states[size_t(p)] == TSkinData::kRecord)
      records[vertex] = data.records[size_t(p)];
  }

  // The weight records belong to this mesh alone and are moved in; the inverse binds and bone
  // names are shared.
  auto skinMesh = std::make_shared<TSkinMesh>(id, base, std::move(records), data.inverseBind, data.boneNames);
  mDocument.QueueName(id, skinMesh);
  // The new entry takes over the material and symbol of the geometry's entry, so the skin mesh is
  // drawn with the same binding.
  out.push_back(TColladaMeshEntry{skinMesh, entry.material, str(), str(), entry.symbol});
  mDocument.meshes.PushBack(skinMesh);
}

}  // namespace QM50
