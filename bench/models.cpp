// 3D model work on the main thread: CPU skinning of a 10,000-vertex mesh over 50 bones with
// four influences per vertex (goal: at most 0.6x the time of the plain loop a game programmer
// writes, measured beside it), blending three 50-bone animation tracks into a skeleton
// (goal: at most 20 us), and the first draw of the test fixture model from a cold start:
// reading and building the scene file on the loader thread, then one frame on the device
// (SDL's offscreen driver unless DISPLAY is set).
// Also the parent check of a skeleton read from a scene file: a 40,000-bone chain (each bone
// the child of the one before) against 40,000 roots (goal: the chain within twice the roots'
// time).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/models/animationtrack.h"
#include "core/models/camera.h"
#include "core/models/model.h"
#include "core/models/p3dfile.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skeleton.h"
#include "core/models/skinmesh.h"
#include "core/p3d/p3dparse.h"
#include "core/p3d/p3dfile.pb.h"
#include "core/render/basiceffect.h"
#include "core/render/renderer.h"
#include "host/dxut/dxut.h"
#include "platform/rendererimpl.h"
#include "support/skin_reference.h"

using namespace QM50;

namespace {

struct Headless {
  Headless() {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || *display == 0) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
} gHeadless;

constexpr int kBones = 50;

TVec4 RotationZ(float radians) { return TVec4(0, 0, std::sin(radians / 2), std::cos(radians / 2)); }

// A chain of bones, each 0.1 up from its parent and turned a little.
std::shared_ptr<TSkeleton> Chain() {
  std::vector<TBone> bones;
  for (int b = 0; b < kBones; ++b) {
    TMat4 local = QuatToMatrix(RotationZ(0.02f * float(b)));
    local.Row(1).w = b == 0 ? 0.0f : 0.1f;
    bones.emplace_back(str::Printf("bone%d", b), str::Printf("node%d", b), b - 1, local);
  }
  return std::make_shared<TSkeleton>("chain", bones);
}

// The skinning benchmarks' mesh: 10,000 lit vertices with unit normals leaning every way, each
// with four influences of 0.25 on neighbouring bones of the chain.
struct SkinScene {
  static constexpr int kVertices = 10000;
  std::shared_ptr<TSkeleton> skeleton = Chain();
  std::vector<TSkinWeights> weights = std::vector<TSkinWeights>(kVertices);
  std::vector<TMat4> inverseBind = std::vector<TMat4>(kBones);
  std::unique_ptr<TSkinMesh> skin;
  std::vector<TMat4> plainSkin = std::vector<TMat4>(kBones);  // the plain loop's own bone matrices
  float angle = 0.0f;

  SkinScene() {
    auto* vertices = new TVertexPNT[kVertices];
    for (int v = 0; v < kVertices; ++v) {
      vertices[v].position = TVec3(float(v % 100) * 0.01f, float(v / 100) * 0.05f, 0.0f);
      vertices[v].normal = TVec3(0.5f * std::cos(float(v)), 0.5f * std::sin(float(v)), 1.0f);
      vertices[v].normal.Normalize();
      const int b = (v / 200) % kBones;
      for (int i = 0; i < 4; ++i) {
        weights[size_t(v)].bones[i] = uint16_t((b + i) % kBones);
        weights[size_t(v)].weights[i] = 0.25f;
      }
    }
    std::vector<uint16_t> indices;
    for (int v = 0; v + 2 < kVertices; v += 3)
      indices.insert(indices.end(), {uint16_t(v), uint16_t(v + 1), uint16_t(v + 2)});
    auto base = std::make_shared<TMeshImpl>("base", vertices, kVertices, indices, 4);
    std::vector<str> names;
    for (int b = 0; b < kBones; ++b) {
      skeleton->GetBones()[size_t(b)].GetWorldMatrix().Inverse(inverseBind[size_t(b)]);
      names.push_back(str::Printf("bone%d", b));
    }
    skin = std::make_unique<TSkinMesh>("skin", base, weights, inverseBind, names);
  }

  // A new pose, as an animation would give each frame.
  void NextPose() {
    angle += 0.01f;
    skeleton->GetBones()[0].SetPose(RotationZ(angle), TVec3(0, 0, 0), TVec3(1, 1, 1));
    skeleton->UpdateBones();
  }

  // The work of one frame, counted from the mesh itself: every row prints it beside its time.
  std::string Work() const {
    size_t influences = 0;
    for (const TSkinWeights& w : weights)
      for (int i = 0; i < 4 && w.weights[i] != 0.0f; ++i) ++influences;
    return str::Printf("%d vertices, %d bones, %d influences", kVertices, int(skin->GetBones().size()),
                       int(influences))
        .c_str();
  }
};

// blocks:1 as the game skins (a block of vertices at a time where the processor allows it),
// blocks:0 one vertex at a time (the loop of processors without 8-wide fused multiply-adds).
void BM_SkinTenThousandVertices(benchmark::State& state) {
  SkinScene scene;
  const bool blocks = TSkinMesh::SetBlockSkinningForTest(state.range(0) != 0);
  for (auto _ : state) {
    scene.NextPose();
    scene.skin->UpdateSkin(*scene.skeleton);
    benchmark::DoNotOptimize(scene.skin->GetVerticesPNT()[SkinScene::kVertices - 1].position.x);
  }
  TSkinMesh::SetBlockSkinningForTest(true);
  state.SetLabel(scene.Work() + (blocks ? ", blocks of vertices" : ", one vertex at a time"));
}
BENCHMARK(BM_SkinTenThousandVertices)->ArgName("blocks")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The plain loop a game programmer writes: the vertex's four 3 x 4 bone matrices blended by
// their weights, the position moved and the normal turned once by the blend, the normal made
// unit length once. On bones that keep lengths (turns and moves only, as this chain's) it gives
// the skin's vertices within float rounding. The skin's own loop should take at most 0.6x its
// time. skin: each bone's skin matrix (points as columns, translation in column 3).
void SkinPlainLoop(const TVertexPNT* base, const TSkinWeights* weights, int count, const std::vector<TMat4>& skin,
                   TVertexPNT* out) {
  for (int v = 0; v < count; ++v) {
    float m[12] = {};
    for (int i = 0; i < 4; ++i) {
      const float w = weights[v].weights[i];
      if (w == 0.0f) break;
      const TMat4& s = skin[weights[v].bones[i]];
      for (int r = 0; r < 3; ++r) {
        const TVec4& row = s.Row(r);
        m[4 * r + 0] += w * row.x;
        m[4 * r + 1] += w * row.y;
        m[4 * r + 2] += w * row.z;
        m[4 * r + 3] += w * row.w;
      }
    }
    const TVec3& p = base[v].position;
    const TVec3& n = base[v].normal;
    out[v].position = TVec3(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
    TVec3 normal(m[0] * n.x + m[1] * n.y + m[2] * n.z, m[4] * n.x + m[5] * n.y + m[6] * n.z,
                 m[8] * n.x + m[9] * n.y + m[10] * n.z);
    normal.Normalize();
    out[v].normal = normal;
  }
}

// A frame of the plain loop: the bone matrices it needs (each the skeleton bone's world matrix
// times its inverse bind matrix), then the loop.
void PlainLoopFrame(SkinScene& scene, TVertexPNT* out) {
  const std::vector<TBone>& bones = scene.skeleton->GetBones();
  for (size_t b = 0; b < scene.plainSkin.size(); ++b)
    TMat4::Multiply(scene.plainSkin[b], bones[b].GetWorldMatrix(), scene.inverseBind[b]);
  SkinPlainLoop(scene.skin->GetBaseMesh()->GetVerticesPNT(), scene.weights.data(), SkinScene::kVertices,
                scene.plainSkin, out);
}

// A frame of the loop doing the skin's own arithmetic written plainly (each influence's normal
// turned by its normal matrix and made unit length, the weighted sum made unit length), on the
// bone and normal matrices the skin makes.
void SameArithmeticFrame(SkinScene& scene, TVertexPNT* out) {
  scene.skin->UpdateBoneMatrices(*scene.skeleton);
  skin_reference::SkinPNT(scene.skin->GetBaseMesh()->GetVerticesPNT(), scene.weights.data(), SkinScene::kVertices,
                          scene.skin->GetBones(), out);
}

// The same frames skinned by plain scalar loops: the plain loop (the reference) and the skin's
// arithmetic written plainly. Each frame poses the skeleton and makes what bone matrices its
// loop needs, as the skin's frame above does.
//
// Before timing, one pose is skinned by the loop and by the skin, and the row stops with an
// error unless they agree within float rounding (the largest differences are printed).
template <auto kFrame>
void BM_SkinTenThousandVerticesScalar(benchmark::State& state) {
  SkinScene scene;
  std::vector<TVertexPNT> out(SkinScene::kVertices);
  scene.NextPose();
  scene.skin->UpdateSkin(*scene.skeleton);
  kFrame(scene, out.data());
  float positionDiff = 0.0f, normalDiff = 0.0f;
  for (int v = 0; v < SkinScene::kVertices; ++v) {
    const TVertexPNT& skinned = scene.skin->GetVerticesPNT()[v];
    positionDiff = std::max(positionDiff, (skinned.position - out[size_t(v)].position).Length());
    normalDiff = std::max(normalDiff, (skinned.normal - out[size_t(v)].normal).Length());
  }
  const std::string agreement = str::Printf("; differs from the skin by at most %.2g (positions), %.2g (normals)",
                                            double(positionDiff), double(normalDiff))
                                    .c_str();
  if (!(positionDiff <= 1e-5f && normalDiff <= 1e-5f)) {
    state.SkipWithError(("the loop and the skin disagree" + agreement).c_str());
    return;
  }
  for (auto _ : state) {
    scene.NextPose();
    kFrame(scene, out.data());
    benchmark::DoNotOptimize(out.back().position.x);
  }
  state.SetLabel(scene.Work() + agreement);
}
BENCHMARK_TEMPLATE(BM_SkinTenThousandVerticesScalar, PlainLoopFrame)
    ->Name("BM_SkinTenThousandVerticesPlainLoop")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_SkinTenThousandVerticesScalar, SameArithmeticFrame)
    ->Name("BM_SkinTenThousandVerticesScalarSameArithmetic")
    ->Unit(benchmark::kMillisecond);

void BM_BlendThreeTracks(benchmark::State& state) {
  const auto skeleton = Chain();
  TAnimationTrackList tracks;
  for (int t = 0; t < 3; ++t) {
    std::vector<TAnimationChannel> channels(kBones);
    for (int b = 0; b < kBones; ++b) {
      TAnimationChannel& c = channels[size_t(b)];
      c.nodeId = str::Printf("node%d", b);
      for (int k = 0; k < 30; ++k) {
        c.rotations.push_back(RotationZ(0.05f * float(k + t + b)));
        c.translations.push_back(TVec3(0, 0.1f, 0.01f * float(k)));
        c.scales.push_back(TVec3(1, 1, 1));
      }
    }
    auto animation = std::make_shared<TSkeletalAnimation>(str::Printf("anim%d", t), channels, 1.0f);
    tracks.push_back(std::make_shared<TAnimationTrack>(animation, 1.0f + float(t)));
  }
  for (auto _ : state) {
    for (auto& track : tracks) track->Advance(1.0f / 60.0f);
    skeleton->ApplyAnimations(tracks);
    benchmark::DoNotOptimize(skeleton->GetBones()[kBones - 1].GetPoseRotation().x);
  }
  state.SetLabel("3 tracks x 50 bones, 30 keys a channel");
}
BENCHMARK(BM_BlendThreeTracks)->Unit(benchmark::kMicrosecond);

host::HRESULT OnReset(host::IDirect3DDevice9*, const host::D3DSURFACE_DESC*, void*) {
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetBegins);
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
  return host::S_OK;
}

// From nothing loaded to the first frame of the fixture model on the screen: each iteration
// loads the file under a new name (so nothing is shared with the previous one), builds it on
// the loader thread, then draws one frame and waits for the device to finish it. The counter
// first_ms is the process's first iteration, which also pays for the device's first 3D draw.
void BM_FirstDrawOfTheFixtureModel(benchmark::State& state) {
  host::DXUTSetWindowClassName("models-bench");
  host::DXUTSetCallbackD3D9DeviceReset(OnReset);
  host::DXUTCreateWindow("bench", nullptr, nullptr, nullptr, 0, 0);
  if (host::DXUTCreateDevice(true, 320, 240) != host::S_OK) {
    state.SkipWithError("no device");
    return;
  }
  TRendererImpl::Instance()->SetDisplaySize(320, 240);
  TRenderer* r = TRenderer::Instance();
  r->SetOption("initcache", "1");
  TAssetManager manager;
  manager.UpdateLoader();
  const std::string file = std::string(KS_SOURCE_DIR) + "/tests/fixtures/p3d/model_walker.p3d";
  int run = 0;
  static double first = -1.0;  // the process's very first load and draw, in milliseconds
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // "?n" keeps the file name and gives the contents a new base name each time.
    const auto container = TContainerFile::Get(str::Printf("::%s?%d", file.c_str(), run++), false);
    const auto model = container->FindModel("walker");  // waits for the loader thread
    const auto camera = container->FindCamera("main");
    const auto track = std::make_shared<TAnimationTrack>(container->FindAnimation("swing"));
    track->SetTime(1.5f);
    for (auto& entry : model->GetMeshes()) entry.effect = std::make_shared<TBasicEffect>();
    r->BeginDraw();
    r->Begin3d();
    TMat4 projection;
    projection.SetOrthoOffCenter(-3, 3, -2, 2, 0, 10);
    r->SetProjectionMatrix(projection);
    r->SetViewMatrix(camera->GetMatrix());
    model->Draw(model->GetMeshes(), {track}, TMat4());
    r->End3d();
    r->EndDraw(1);
    glFinish();
    if (first < 0) first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["first_ms"] = first;
  state.SetLabel(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "none");
}
BENCHMARK(BM_FirstDrawOfTheFixtureModel)->Unit(benchmark::kMillisecond)->Iterations(20);

// The bytes of a scene file holding one skeleton of 40,000 bones: a chain or all roots.
std::string SkeletonFile(bool chain) {
  QmProtoBuf::P3dFile file;
  QmProtoBuf::Skeleton* skeleton = file.add_models()->mutable_skeleton();
  skeleton->set_name("deep");
  for (int b = 0; b < 40000; ++b) {
    QmProtoBuf::Skeleton_Bone* bone = skeleton->add_bones();
    bone->set_name(str::Printf("b%d", b).c_str());
    bone->set_node_id(str::Printf("n%d", b).c_str());
    bone->set_parent_index(chain ? b - 1 : -1);
  }
  return file.SerializeAsString();
}

// Reading the file and building its skeleton, parent check included.
void BM_SkeletonOf40000Bones(benchmark::State& state) {
  const std::string bytes = SkeletonFile(state.range(0) == 1);
  for (auto _ : state) {
    QmProtoBuf::P3dFile file;
    if (!ParseP3dMessage(file, bytes.data(), bytes.size())) state.SkipWithError("the file does not parse");
    const auto skeleton = TSkeleton::CreateFromMessage(file.models(0).skeleton());
    if (!skeleton) state.SkipWithError("the skeleton was refused");
    benchmark::DoNotOptimize(skeleton);
  }
  state.SetLabel(state.range(0) == 1 ? "chain" : "roots");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SkeletonOf40000Bones)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
