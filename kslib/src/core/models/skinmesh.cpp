#include "core/models/skinmesh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KS_SKIN_BLOCKS 1
#endif

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeleton.h"

namespace QM50 {

namespace {
// The vertices the block loop skins at a time.
constexpr int32_t kSkinBlock = 32;
}  // namespace

const void* TSkinMesh::TypeTag() { return reinterpret_cast<const void*>(&TSkinMesh::TypeTag); }

TSkinMesh::TSkinMesh(const str& name, const std::shared_ptr<TMeshImpl>& baseMesh, std::vector<TSkinWeights> weights,
                     const std::vector<TMat4>& inverseBindMatrices, const std::vector<str>& boneNames)
    : TSkinMesh(name, baseMesh, std::move(weights), std::make_shared<const std::vector<TMat4>>(inverseBindMatrices),
                std::make_shared<const std::vector<str>>(boneNames)) {}

TSkinMesh::TSkinMesh(const str& name, const std::shared_ptr<TMeshImpl>& baseMesh, std::vector<TSkinWeights> weights,
                     std::shared_ptr<const std::vector<TMat4>> inverseBindMatrices,
                     std::shared_ptr<const std::vector<str>> boneNames)
    : TMesh(name),
      mBase(baseMesh),
      mWeights(std::move(weights)),
      mInverseBind(inverseBindMatrices ? std::move(inverseBindMatrices) : std::make_shared<const std::vector<TMat4>>()),
      mBoneNames(boneNames ? std::move(boneNames) : std::make_shared<const std::vector<str>>()) {
  // One record per base vertex: a missing record names no bone (the vertex keeps its bind
  // position), extra ones have no vertex.
  mWeights.resize(size_t(GetVertexCount()));
  const size_t boneCount = mInverseBind->size();
  // The walk over each vertex's influences, done once: the vertex loop then reads only the
  // influences that count.
  mInfluences.resize(mWeights.size());
  for (size_t v = 0; v < mWeights.size(); ++v) {
    TSkinInfluences& packed = mInfluences[v];
    for (int i = 0; i < 4; ++i) {
      const float weight = mWeights[v].weights[i];
      if (weight == 0.0f) break;
      const uint16_t bone = mWeights[v].bones[i];
      if (bone >= boneCount) continue;  // names no bone of the skin: contributes nothing
      packed.bones[packed.count] = bone;
      packed.weights[packed.count] = weight;
      ++packed.count;
    }
  }
  // Rounded up to whole blocks (see SkinBlockPNT), the padding weighing nothing.
  const size_t padded = (mInfluences.size() + kSkinBlock - 1) / kSkinBlock * kSkinBlock;
  mBlockBones.assign(padded * 4, 0);
  mBlockWeights.assign(padded * 4, 0.0f);
  for (size_t v = 0; v < mInfluences.size(); ++v) {
    const TSkinInfluences& packed = mInfluences[v];
    if (packed.count == 0) {
      mBlockBones[4 * v] = uint32_t(boneCount);  // the identity: the vertex keeps its bind pose
      mBlockWeights[4 * v] = 1.0f;
    }
    for (int k = 0; k < packed.count; ++k) {
      mBlockBones[4 * v + size_t(k)] = packed.bones[k];
      mBlockWeights[4 * v + size_t(k)] = packed.weights[k];
    }
  }
  SetLoadState(kLoaded);
}

TSkinMesh::~TSkinMesh() {
  delete[] mSkinnedPNT;
  delete[] mSkinned;
}

bool TSkinMesh::IsKindOf(const void* classId) const { return classId == TypeTag() || TMesh::IsKindOf(classId); }

const std::vector<TSkinBone>& TSkinMesh::GetBones() const {
  if (mBones.size() != mInverseBind->size()) {
    mBones.resize(mInverseBind->size());
    for (size_t i = 0; i < mBones.size(); ++i) mBones[i].inverseBind = (*mInverseBind)[i];
  }
  return mBones;
}

void TSkinMesh::EnsureSkinnedVertices() {
  if (mSkinnedPNT || mSkinned || !mBase) return;
  const int32_t count = mBase->GetVertexCount();
  if (count <= 0) return;
  if (const TVertexPNT* base = mBase->GetVerticesPNT()) {
    mSkinnedPNT = new TVertexPNT[size_t(count)];
    std::memcpy(static_cast<void*>(mSkinnedPNT), base, sizeof(TVertexPNT) * size_t(count));
  } else if (const TVertex* base = mBase->GetVertices()) {
    mSkinned = new TVertex[size_t(count)];
    std::memcpy(static_cast<void*>(mSkinned), base, sizeof(TVertex) * size_t(count));
  }
}

TVertexPNT* TSkinMesh::GetVerticesPNT() {
  EnsureSkinnedVertices();
  return mSkinnedPNT;
}

TVertex* TSkinMesh::GetVertices() {
  EnsureSkinnedVertices();
  return mSkinned;
}

namespace {

void FillColumns(const TMat4& skin, const TMat4& normal, TSkinBoneColumns& columns) {
  for (int row = 0; row < 3; ++row) {
    const TVec4& s = skin.Row(row);
    const TVec4& n = normal.Row(row);
    columns.skin[0][row] = s.x;
    columns.skin[1][row] = s.y;
    columns.skin[2][row] = s.z;
    columns.skin[3][row] = s.w;
    columns.normal[0][row] = n.x;
    columns.normal[1][row] = n.y;
    columns.normal[2][row] = n.z;
    columns.normal[3][row] = 0.0f;
  }
  for (int column = 0; column < 4; ++column) columns.skin[column][3] = columns.normal[column][3] = 0.0f;
}

}  // namespace

void TSkinMesh::UpdateBoneMatrices(const TSkeleton& skeleton) {
  GetBones();
  const std::vector<str>& names = *mBoneNames;
  auto it = mBoneMaps.find(skeleton.GetName());
  if (it == mBoneMaps.end()) {
    std::vector<int32_t> map(mBones.size(), -1);
    // One line a skin and skeleton, however many bones are missing: it names the first few.
    constexpr size_t kNamed = 3;
    std::string missing;
    size_t count = 0;
    for (size_t i = 0; i < mBones.size(); ++i) {
      if (i < names.size()) map[i] = skeleton.FindBoneByName(names[i]);
      if (map[i] >= 0) continue;
      if (++count <= kNamed) {
        if (count > 1) missing += ", ";
        missing += i < names.size() ? names[i].c_str() : "(unnamed)";
      }
    }
    if (count == 1)
      DebugLog(str::Format("TSkinMesh : skin %s: skeleton %s has no bone %s; it keeps its bind pose", GetName(),
                           skeleton.GetName(), missing.c_str()));
    else if (count > 1)
      DebugLog(str::Format("TSkinMesh : skin %s: skeleton %s has no bones %s%s; they keep their bind pose", GetName(),
                           skeleton.GetName(), missing.c_str(),
                           count > kNamed ? str::Format(" and %d more", int(count - kNamed)).c_str() : ""));
    it = mBoneMaps.emplace(skeleton.GetName(), std::move(map)).first;
  }
  const std::vector<TBone>& bones = skeleton.GetBones();
  const std::vector<int32_t>& map = it->second;
  // One entry a bone, then the identity (named by the vertices with no influence).
  mColumns.resize(mBones.size() + 1);
  for (size_t i = 0; i < mBones.size(); ++i) {
    TSkinBone& bone = mBones[i];
    const int32_t b = map[i];
    if (b < 0 || size_t(b) >= bones.size()) {
      bone.skin = TMat4();
      bone.normal = TMat4();
    } else {
      TMat4::Multiply(bone.skin, bones[size_t(b)].GetWorldMatrix(), bone.inverseBind);
      TMat4 inverse;
      bone.skin.Inverse(inverse);
      inverse.Transposed(bone.normal);
    }
    FillColumns(bone.skin, bone.normal, mColumns[i]);
  }
  FillColumns(TMat4(), TMat4(), mColumns.back());
}

namespace {

// The vector scaled to unit length (one division for the three components); zero stays zero.
inline TVec3 Unit(const TVec3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0.0f) return v;
  const float inverse = 1.0f / length;
  return TVec3(v.x * inverse, v.y * inverse, v.z * inverse);
}

#if defined(__SSE2__)
// The x, y, z lanes scaled to unit length (the w lane is 0 and stays so); zero stays zero.
inline __m128 UnitLanes(__m128 v) {
  __m128 square = _mm_mul_ps(v, v);
  // Sum of the lanes in every lane: (a+b, a+b, c+d, c+d), then the two halves added.
  square = _mm_add_ps(square, _mm_shuffle_ps(square, square, _MM_SHUFFLE(2, 3, 0, 1)));
  square = _mm_add_ps(square, _mm_shuffle_ps(square, square, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m128 length = _mm_sqrt_ps(square);
  const __m128 nonzero = _mm_cmpneq_ps(length, _mm_setzero_ps());
  return _mm_or_ps(_mm_and_ps(nonzero, _mm_div_ps(v, length)), _mm_andnot_ps(nonzero, v));
}

template <int kLane>
inline __m128 Lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(kLane, kLane, kLane, kLane));
}

// The skinning of one lit vertex with N influences, N known when compiled so that every
// influence stays in registers. Each influence adds w x (skin . position) and w x the unit
// vector of (normal matrix . normal); the sum of the normals is made unit length at the end.
// The four turned normals are made unit length together: turned side by side (x, y and z of
// every normal in one register each), one square root and one division give the weights of
// all four unit vectors; a zero normal, or an unused slot, weighs nothing.
template <int N>
inline void SkinPNT(const TVertexPNT& base, const TSkinInfluences& in, const TSkinBoneColumns* bones,
                    TVertexPNT& out) {
  const __m128 px = _mm_set1_ps(base.position.x), py = _mm_set1_ps(base.position.y),
               pz = _mm_set1_ps(base.position.z);
  const __m128 nx = _mm_set1_ps(base.normal.x), ny = _mm_set1_ps(base.normal.y), nz = _mm_set1_ps(base.normal.z);
  const __m128 weights = _mm_load_ps(in.weights);
  __m128 position = _mm_setzero_ps();
  __m128 turned[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (int k = 0; k < N; ++k) {
    const TSkinBoneColumns& bone = bones[in.bones[k]];
    __m128 p = _mm_add_ps(_mm_mul_ps(_mm_load_ps(bone.skin[0]), px), _mm_mul_ps(_mm_load_ps(bone.skin[1]), py));
    p = _mm_add_ps(p, _mm_add_ps(_mm_mul_ps(_mm_load_ps(bone.skin[2]), pz), _mm_load_ps(bone.skin[3])));
    position = _mm_add_ps(position, _mm_mul_ps(_mm_set1_ps(in.weights[k]), p));
    const __m128 n = _mm_add_ps(_mm_mul_ps(_mm_load_ps(bone.normal[0]), nx), _mm_mul_ps(_mm_load_ps(bone.normal[1]), ny));
    turned[k] = _mm_add_ps(n, _mm_mul_ps(_mm_load_ps(bone.normal[2]), nz));
  }
  __m128 x = turned[0], y = turned[1], z = turned[2], unused = turned[3];
  _MM_TRANSPOSE4_PS(x, y, z, unused);
  const __m128 length = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
  const __m128 scale = _mm_and_ps(_mm_cmpneq_ps(length, _mm_setzero_ps()), _mm_div_ps(weights, length));
  __m128 normal = _mm_mul_ps(turned[0], Lane<0>(scale));
  if (N > 1) normal = _mm_add_ps(normal, _mm_mul_ps(turned[1], Lane<1>(scale)));
  if (N > 2) normal = _mm_add_ps(normal, _mm_mul_ps(turned[2], Lane<2>(scale)));
  if (N > 3) normal = _mm_add_ps(normal, _mm_mul_ps(turned[3], Lane<3>(scale)));
  normal = UnitLanes(normal);
  // Position and normal are the vertex's first six floats: the position's 16-byte store puts
  // its zero lane in normal.x, which the normal's stores then write.
  static_assert(offsetof(TVertexPNT, position) == 0 && offsetof(TVertexPNT, normal) == 12);
  float* to = &out.position.x;
  _mm_storeu_ps(to, position);
  _mm_storel_pi(reinterpret_cast<__m64*>(to + 3), normal);
  _mm_store_ss(to + 5, Lane<2>(normal));
}
#else
template <int N>
inline void SkinPNT(const TVertexPNT& base, const TSkinInfluences& in, const TSkinBoneColumns* bones,
                    TVertexPNT& out) {
  TVec3 position, normal;
  const TVec3& q = base.position;
  const TVec3& m = base.normal;
  for (int k = 0; k < N; ++k) {
    const TSkinBoneColumns& bone = bones[in.bones[k]];
    const float w = in.weights[k];
    for (int r = 0; r < 3; ++r)
      (&position.x)[r] += w * (bone.skin[0][r] * q.x + bone.skin[1][r] * q.y + bone.skin[2][r] * q.z + bone.skin[3][r]);
    const TVec3 turned = Unit(TVec3(bone.normal[0][0] * m.x + bone.normal[1][0] * m.y + bone.normal[2][0] * m.z,
                                    bone.normal[0][1] * m.x + bone.normal[1][1] * m.y + bone.normal[2][1] * m.z,
                                    bone.normal[0][2] * m.x + bone.normal[1][2] * m.y + bone.normal[2][2] * m.z));
    normal += turned * w;
  }
  out.position = position;
  out.normal = Unit(normal);
}
#endif

// One lit vertex by its number of influences; with none that names a bone of the skin the
// vertex keeps its bind pose.
inline void SkinPNTAny(const TVertexPNT& base, const TSkinInfluences& in, const TSkinBoneColumns* bones,
                       TVertexPNT& out) {
  switch (in.count) {
    case 4: return SkinPNT<4>(base, in, bones, out);
    case 3: return SkinPNT<3>(base, in, bones, out);
    case 2: return SkinPNT<2>(base, in, bones, out);
    case 1: return SkinPNT<1>(base, in, bones, out);
    default:
      out.position = base.position;
      out.normal = Unit(base.normal);
  }
}

// p' = M p with the translation from column 3 for each influence, weighted; no influence: the
// bind position.
inline void SkinColoured(const TVertex& base, const TSkinInfluences& in, const TSkinBone* bones, TVertex& out) {
  if (in.count == 0) {
    out.position = base.position;
    return;
  }
  TVec3 position;
  const TVec3& p = base.position;
  for (int k = 0; k < in.count; ++k) {
    const TMat4& m = bones[in.bones[k]].skin;
    const float w = in.weights[k];
    const TVec4 &r0 = m.Row(0), &r1 = m.Row(1), &r2 = m.Row(2);
    position.x += w * (r0.x * p.x + r0.y * p.y + r0.z * p.z + r0.w);
    position.y += w * (r1.x * p.x + r1.y * p.y + r1.z * p.z + r1.w);
    position.z += w * (r2.x * p.x + r2.y * p.y + r2.z * p.z + r2.w);
  }
  out.position = position;
}

#if defined(KS_SKIN_BLOCKS)
// Lit vertices skinned a block at a time with 8-wide registers and fused multiply-adds, for
// processors that have them (chosen at run time). The arithmetic is the vertex loop's: each
// influence adds w x (skin . position) and w x the unit vector of (normal matrix . normal), and
// the sum of the normals is made unit length; the position's sum is taken as the weighted sum
// of the skin matrices applied once, which is the same sum. Per vertex the bone columns are
// blended and turned two at a time ([column 0 | column 1] in one register), and the turned
// normals kept; the square roots and divisions, which the processor cannot overlap much, are
// then taken eight at a time over the whole block.

__attribute__((target("avx2,fma"))) inline __m256 PairLengthsSquared(__m256 a, __m256 b, __m256 c, __m256 d) {
  // Four registers of two x, y, z, 0 vectors each, [a0 | a1] [b0 | b1] [c0 | c1] [d0 | d1]:
  // the eight squared lengths in the order a0 a1 b0 b1 c0 c1 d0 d1.
  const __m256 ab = _mm256_hadd_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b));
  const __m256 cd = _mm256_hadd_ps(_mm256_mul_ps(c, c), _mm256_mul_ps(d, d));
  // [a0 b0 c0 d0 | a1 b1 c1 d1] before the permutation, [a0 a1 b0 b1 c0 c1 d0 d1] after it.
  return _mm256_permutevar8x32_ps(_mm256_hadd_ps(ab, cd), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The scale that makes each length's vector weigh `weights` at unit length: weights / sqrt(l);
// a zero vector weighs nothing.
__attribute__((target("avx2,fma"))) inline __m256 UnitScales(__m256 lengthsSquared, __m256 weights) {
  const __m256 length = _mm256_sqrt_ps(lengthsSquared);
  return _mm256_and_ps(_mm256_cmp_ps(length, _mm256_setzero_ps(), _CMP_NEQ_OQ), _mm256_div_ps(weights, length));
}

// A bone's turn of the spread normal, in two halves to add: [N0 nx + N2 nz | N1 ny].
__attribute__((target("avx2,fma"))) inline __m256 Turn(const TSkinBoneColumns& c, __m256 nxy, __m256 nz0) {
  return _mm256_fmadd_ps(_mm256_load_ps(c.normal[0]), nxy, _mm256_mul_ps(_mm256_load_ps(c.normal[2]), nz0));
}

// Skins count (1..kSkinBlock) vertices. bones and weights: four a vertex, readable (zero
// weights) up to the whole block.
__attribute__((target("avx2,fma"))) void SkinBlockPNT(const TVertexPNT* base, const uint32_t* bones, const float* weights,
                                                     int32_t count, const TSkinBoneColumns* columns, TVertexPNT* out) {
  static_assert(offsetof(TVertexPNT, position) == 0 && offsetof(TVertexPNT, normal) == 12 && sizeof(TVertexPNT) == 32);
  alignas(32) float turned[kSkinBlock][16];  // per vertex [t0|t1] [t2|t3], each x, y, z, 0
  alignas(32) float scales[kSkinBlock * 4];  // per vertex the four influences' unit scales
  alignas(32) float normals[kSkinBlock][4];  // the summed normal
  alignas(32) float inverse[kSkinBlock];     // 1 / its length (0 for a zero normal)
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256i lanesXY = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), lanesZ = _mm256_set1_epi32(2);
  const __m256i lanesNXY = _mm256_setr_epi32(3, 3, 3, 3, 4, 4, 4, 4), lanesNZ = _mm256_set1_epi32(5);
  const __m256i lanes23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  for (int32_t j = 0; j < count; ++j) {
    // The vertex's position and normal spread: [x x x x | y y y y], [z z z z | 1 1 1 1], and the
    // normal's likewise with 0 for 1.
    const __m256 vertex = _mm256_loadu_ps(&base[j].position.x);
    const __m256 pxy = _mm256_permutevar8x32_ps(vertex, lanesXY);
    const __m256 pz1 = _mm256_blend_ps(_mm256_permutevar8x32_ps(vertex, lanesZ), one, 0xF0);
    const __m256 nxy = _mm256_permutevar8x32_ps(vertex, lanesNXY);
    const __m256 nz0 = _mm256_blend_ps(_mm256_permutevar8x32_ps(vertex, lanesNZ), zero, 0xF0);
    const uint32_t* b = bones + 4 * j;
    const float* w = weights + 4 * j;
    const TSkinBoneColumns &c0 = columns[b[0]], &c1 = columns[b[1]], &c2 = columns[b[2]], &c3 = columns[b[3]];
    const __m256 w0 = _mm256_broadcast_ss(w), w1 = _mm256_broadcast_ss(w + 1), w2 = _mm256_broadcast_ss(w + 2),
                 w3 = _mm256_broadcast_ss(w + 3);
    // The blended skin matrix, [column 0 | column 1] and [column 2 | translation], applied.
    const __m256 m01 = _mm256_add_ps(_mm256_fmadd_ps(w1, _mm256_load_ps(c1.skin[0]), _mm256_mul_ps(w0, _mm256_load_ps(c0.skin[0]))),
                                     _mm256_fmadd_ps(w3, _mm256_load_ps(c3.skin[0]), _mm256_mul_ps(w2, _mm256_load_ps(c2.skin[0]))));
    const __m256 m23 = _mm256_add_ps(_mm256_fmadd_ps(w1, _mm256_load_ps(c1.skin[2]), _mm256_mul_ps(w0, _mm256_load_ps(c0.skin[2]))),
                                     _mm256_fmadd_ps(w3, _mm256_load_ps(c3.skin[2]), _mm256_mul_ps(w2, _mm256_load_ps(c2.skin[2]))));
    const __m256 moved = _mm256_fmadd_ps(m01, pxy, _mm256_mul_ps(m23, pz1));
    // 16 bytes: the position and normal.x, which the last pass writes.
    _mm_storeu_ps(&out[j].position.x, _mm_add_ps(_mm256_castps256_ps128(moved), _mm256_extractf128_ps(moved, 1)));
    const __m256 u0 = Turn(c0, nxy, nz0), u1 = Turn(c1, nxy, nz0), u2 = Turn(c2, nxy, nz0), u3 = Turn(c3, nxy, nz0);
    _mm256_store_ps(turned[j], _mm256_add_ps(_mm256_permute2f128_ps(u0, u1, 0x20), _mm256_permute2f128_ps(u0, u1, 0x31)));
    _mm256_store_ps(turned[j] + 8, _mm256_add_ps(_mm256_permute2f128_ps(u2, u3, 0x20), _mm256_permute2f128_ps(u2, u3, 0x31)));
  }
  // The padding up to whole steps below weighs nothing.
  const int32_t pairs = (count + 1) & ~1, eights = (count + 7) & ~7;
  for (int32_t j = count; j < pairs; ++j) _mm256_store_ps(turned[j], zero), _mm256_store_ps(turned[j] + 8, zero);
  for (int32_t j = count; j < eights; ++j) _mm_store_ps(normals[j], _mm_setzero_ps());
  // The influences' unit scales, two vertices (eight influences) at a time.
  for (int32_t j = 0; j < pairs; j += 2) {
    const __m256 lengths = PairLengthsSquared(_mm256_load_ps(turned[j]), _mm256_load_ps(turned[j] + 8),
                                              _mm256_load_ps(turned[j + 1]), _mm256_load_ps(turned[j + 1] + 8));
    _mm256_store_ps(scales + 4 * j, UnitScales(lengths, _mm256_loadu_ps(weights + 4 * j)));
  }
  // The weighted sum of each vertex's unit normals.
  for (int32_t j = 0; j < count; ++j) {
    const __m256 s = _mm256_castps128_ps256(_mm_load_ps(scales + 4 * j));
    const __m256 sum = _mm256_fmadd_ps(_mm256_permutevar8x32_ps(s, lanesXY), _mm256_load_ps(turned[j]),
                                       _mm256_mul_ps(_mm256_permutevar8x32_ps(s, lanes23), _mm256_load_ps(turned[j] + 8)));
    _mm_store_ps(normals[j], _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1)));
  }
  // Their lengths, eight at a time, and the sums made unit length.
  for (int32_t j = 0; j < eights; j += 8) {
    const float* n = normals[j];
    const __m256 lengths = PairLengthsSquared(_mm256_load_ps(n), _mm256_load_ps(n + 8), _mm256_load_ps(n + 16),
                                              _mm256_load_ps(n + 24));
    _mm256_store_ps(inverse + j, UnitScales(lengths, one));
  }
  for (int32_t j = 0; j < count; ++j) {
    const __m128 normal = _mm_mul_ps(_mm_load_ps(normals[j]), _mm_broadcast_ss(inverse + j));
    float* to = &out[j].normal.x;
    _mm_storel_pi(reinterpret_cast<__m64*>(to), normal);
    _mm_store_ss(to + 2, _mm_movehl_ps(normal, normal));
  }
}

bool CanSkinBlocks() {
  static const bool can = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return can;
}
#endif

std::atomic<bool> gBlockSkinning{true};

}  // namespace

// One vertex of the skinned copy. Before the first UpdateSkin there is no copy (and no bone
// columns), and an index outside the mesh names no vertex: nothing is done then.
void TSkinMesh::SkinVertexPNT(int32_t index) {
  if (!mSkinnedPNT || !mBase || index < 0 || index >= GetVertexCount() || size_t(index) >= mInfluences.size() ||
      mColumns.size() != mBones.size() + 1)
    return;
  const TVertexPNT* base = mBase->GetVerticesPNT();
  if (!base) return;
  SkinPNTAny(base[index], mInfluences[size_t(index)], mColumns.data(), mSkinnedPNT[index]);
}

void TSkinMesh::SkinVertex(int32_t index) {
  if (!mSkinned || !mBase || index < 0 || index >= GetVertexCount() || size_t(index) >= mInfluences.size()) return;
  const TVertex* base = mBase->GetVertices();
  if (!base) return;
  SkinColoured(base[index], mInfluences[size_t(index)], GetBones().data(), mSkinned[index]);
}

bool TSkinMesh::SetBlockSkinningForTest(bool allowed) {
  gBlockSkinning.store(allowed);
#if defined(KS_SKIN_BLOCKS)
  return allowed && CanSkinBlocks();
#else
  return false;
#endif
}

void TSkinMesh::UpdateSkin(const std::shared_ptr<TSkeleton>& skeleton) {
  if (skeleton) UpdateSkin(*skeleton);
}

void TSkinMesh::UpdateSkin(const TSkeleton& skeleton) {
  EnsureSkinnedVertices();
  if (!mSkinnedPNT && !mSkinned) return;
  UpdateBoneMatrices(skeleton);
  const int32_t count = GetVertexCount();
  const TSkinInfluences* influences = mInfluences.data();
  if (mSkinnedPNT) {
    const TVertexPNT* base = mBase->GetVerticesPNT();
    const TSkinBoneColumns* columns = mColumns.data();
#if defined(KS_SKIN_BLOCKS)
    if (CanSkinBlocks() && gBlockSkinning.load(std::memory_order_relaxed)) {
      for (int32_t first = 0; first < count; first += kSkinBlock)
        SkinBlockPNT(base + first, mBlockBones.data() + 4 * first, mBlockWeights.data() + 4 * first,
                     std::min(kSkinBlock, count - first), columns, mSkinnedPNT + first);
      return;
    }
#endif
    for (int32_t v = 0; v < count; ++v) SkinPNTAny(base[v], influences[v], columns, mSkinnedPNT[v]);
  } else {
    const TVertex* base = mBase->GetVertices();
    const TSkinBone* bones = mBones.data();
    for (int32_t v = 0; v < count; ++v) SkinColoured(base[v], influences[v], bones, mSkinned[v]);
  }
}

void TSkinMesh::Draw() {
  if (!mBase) return;
  if (!mSkinnedPNT && !mSkinned) {
    mBase->Draw();
    return;
  }
  if (!mBase->IndicesValid()) return;
  const int32_t count = mBase->GetVertexCount();
  TVertexArray* array =
      mSkinnedPNT ? TVertexArray::CreateFormat0(mSkinnedPNT, count) : TVertexArray::CreateFormat1(mSkinned, count);
  DrawIndexedMesh(*array, mBase->GetIndexList(), mBase->GetPrimitiveType());
  array->Release();
}

// ---------------------------------------------------------------------------------------------
// Messages.

bool TSkinWeights::FromMessage(TSkinWeights& record, const QmProtoBuf::Skin_VertexSkinData& message) {
  const int count = message.bone_indices_size();
  if (count > 4 || message.weights_size() != count) return false;
  for (int i = 0; i < count; ++i) {
    record.bones[i] = uint16_t(message.bone_indices(i) & 0xFFFFu);
    record.weights[i] = message.weights(i);
  }
  return true;
}

void TSkinWeights::ToMessage(QmProtoBuf::Skin_VertexSkinData* message, const TSkinWeights& record) {
  for (int i = 0; i < 4; ++i) {
    if (record.weights[i] == 0.0f) break;
    message->add_bone_indices(uint32_t(record.bones[i]));
    message->add_weights(record.weights[i]);
  }
}

std::shared_ptr<TMesh> TSkinMesh::CreateFromMessage(const str& fileName, const QmProtoBuf::Skin& message) {
  const str name(message.name().data(), int(message.name().size()));
  std::vector<TSkinWeights> weights(size_t(message.vertex_weights_size()));
  for (int i = 0; i < message.vertex_weights_size(); ++i) {
    const auto& data = message.vertex_weights(i);
    if (!TSkinWeights::FromMessage(weights[size_t(i)], data)) {
      DebugLog(str::Format("TSkinMesh : skin %s refused: vertex %d has %d bone indices and %d weights (at most four "
                           "of each, as many of one as of the other)",
                           name, i, data.bone_indices_size(), data.weights_size()));
      return nullptr;
    }
  }
  const std::shared_ptr<TMesh> built = TMeshImpl::CreateFromMessage(fileName, message.mesh());
  if (!built) {
    DebugLog(str::Format("TSkinMesh : skin %s refused: its mesh could not be built", name));
    return nullptr;
  }
  const std::shared_ptr<TMeshImpl> base = std::static_pointer_cast<TMeshImpl>(built);
  if (int32_t(weights.size()) != base->GetVertexCount()) {
    DebugLog(str::Format("TSkinMesh : skin %s refused: %d weight records for %d vertices", name, int(weights.size()),
                         base->GetVertexCount()));
    return nullptr;
  }
  std::vector<str> boneNames;
  boneNames.reserve(size_t(message.bone_names_size()));
  for (const std::string& bone : message.bone_names()) boneNames.emplace_back(bone.data(), int(bone.size()));
  std::vector<TMat4> inverseBind(size_t(message.inverse_bind_matrices_size()));
  for (int i = 0; i < message.inverse_bind_matrices_size(); ++i)
    Mat4FromMessage(message.inverse_bind_matrices(i), inverseBind[size_t(i)]);
  if (boneNames.size() < inverseBind.size()) {
    DebugLog(str::Format("TSkinMesh : skin %s refused: %d bone names for %d inverse bind matrices", name,
                         int(boneNames.size()), int(inverseBind.size())));
    return nullptr;
  }
  auto skin = std::make_shared<TSkinMesh>(name, base, weights, inverseBind, boneNames);
  if (TAssetManager* manager = TAssetManager::Get()) manager->Register(fileName + "<" + name + ">", skin, false);
  return skin;
}

void TSkinMesh::SaveToMessage(QmProtoBuf::Skin* message) const {
  message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
  for (const TSkinWeights& record : mWeights) TSkinWeights::ToMessage(message->add_vertex_weights(), record);
  if (mBase) mBase->SaveToMessage(message->mutable_mesh());
  for (const str& bone : *mBoneNames) message->add_bone_names(bone.c_str(), size_t(bone.ByteLength()));
  for (const TMat4& matrix : *mInverseBind) Mat4ToMessage(matrix, message->add_inverse_bind_matrices());
}

}  // namespace QM50
