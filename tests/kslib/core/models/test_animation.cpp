#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/models/animationtrack.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skeleton.h"
#include "model_test_support.h"
#include "support/file_tree.h"

using namespace QM50;
using mtest::Near3;
using mtest::Near4;

namespace {

// A channel of n keys: rotation k a turn of 30k degrees about z, translation (k, 0, 0), scale
// (1 + k, 1, 1).
TAnimationChannel Channel(const char* node, int n) {
  TAnimationChannel c;
  c.nodeId = node;
  for (int k = 0; k < n; ++k) {
    c.rotations.push_back(mtest::RotationZ(30.0f * float(k)));
    c.translations.push_back(TVec3(float(k), 0, 0));
    c.scales.push_back(TVec3(1.0f + float(k), 1, 1));
  }
  return c;
}

TEST(SkeletalAnimation, SamplesInterpolateBetweenEvenlySpacedKeys) {
  // 4 keys over 2 s: 2 keys a second, key k at k/2 s, the last held from 1.5 s to 2 s.
  const TSkeletalAnimation animation("walk", {Channel("one", 1), Channel("bone", 4), Channel("bone", 2)}, 2.0f);
  EXPECT_EQ(animation.GetKeyCount(), 4);
  EXPECT_FLOAT_EQ(animation.GetKeyRate(), 2.0f);
  struct Case {
    float time;
    float degrees, tx, sx;
  } cases[] = {
      {-1.0f, 0, 0, 1},   {0.0f, 0, 0, 1},      {0.25f, 15, 0.5f, 1.5f}, {0.5f, 30, 1, 2},
      {1.25f, 75, 2.5f, 3.5f}, {1.5f, 90, 3, 4}, {1.9f, 90, 3, 4},        {2.0f, 90, 3, 4},
      {7.0f, 90, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    TVec4 r;
    TVec3 t, s;
    ASSERT_TRUE(animation.Sample("bone", c.time, r, t, s));
    EXPECT_TRUE(Near4(r, mtest::RotationZ(c.degrees)));
    EXPECT_TRUE(Near3(t, TVec3(c.tx, 0, 0)));
    EXPECT_TRUE(Near3(s, TVec3(c.sx, 1, 1)));
  }
  // A single key answers for every time; an unknown node leaves the outputs alone.
  TVec4 r(9, 9, 9, 9);
  TVec3 t(9, 9, 9), s(9, 9, 9);
  ASSERT_TRUE(animation.Sample("one", 1.3f, r, t, s));
  EXPECT_TRUE(Near4(r, TVec4(0, 0, 0, 1)));
  r = TVec4(9, 9, 9, 9);
  EXPECT_FALSE(animation.Sample("Bone", 0.5f, r, t, s));
  EXPECT_TRUE(Near4(r, TVec4(9, 9, 9, 9), 0));
}

TEST(SkeletalAnimation, SlerpTakesTheShorterArc) {
  const TVec4 a = mtest::RotationZ(0), b = mtest::RotationZ(90);
  EXPECT_TRUE(Near4(QuatSlerp(a, b, 0.5f), mtest::RotationZ(45)));
  // Off the middle the turn still goes evenly with t.
  EXPECT_TRUE(Near4(QuatSlerp(a, b, 0.25f), mtest::RotationZ(22.5f)));
  // -b is the same rotation as b; the blend still turns by 45 degrees, not the long way.
  EXPECT_TRUE(Near4(QuatSlerp(a, -b, 0.5f), mtest::RotationZ(45)));
  // Near-parallel: linear and normalised.
  EXPECT_TRUE(Near4(QuatSlerp(TVec4(0, 0, 0, 2), TVec4(0, 0, 0, 2), 0.3f), TVec4(0, 0, 0, 1)));
}

class AnimationLogTest : public FileTreeTest {
 protected:
  TAssetManager manager;
};

TEST_F(AnimationLogTest, BuilderRefusesChannelsTheKeyRateCannotPlace) {
  struct Case {
    const char* name;
    float duration;  // NaN: field absent
    int rotations, translations, scales;
    const char* log;  // null: accepted
  } cases[] = {
      {"two keys, no duration", NAN, 2, 2, 2, "TSkeletalAnimation : animation two keys, no duration refused: channel 0 (n) has 2 keys, but the duration is 0"},
      {"two keys, negative duration", -1.0f, 2, 2, 2, "but the duration is -1"},
      {"short translations", 1.0f, 3, 2, 3, "refused: channel 0 (n) has 3 rotation, 2 translation and 3 scale keys"},
      {"short scales", 1.0f, 3, 3, 0, "refused: channel 0 (n) has 3 rotation, 3 translation and 0 scale keys"},
      {"one key without duration", NAN, 1, 1, 1, nullptr},
      {"no keys at all", NAN, 0, 0, 0, nullptr},
      {"longer translations", 1.0f, 2, 3, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QmProtoBuf::SkeletalAnimation message;
    message.set_name(c.name);
    if (!std::isnan(c.duration)) message.set_duration(c.duration);
    QmProtoBuf::SkeletalAnimation_AnimationChannel* channel = message.add_channels();
    channel->set_node_id("n");
    for (int i = 0; i < c.rotations; ++i) Vec4ToMessage(TVec4(0, 0, 0, 1), channel->add_rotations()->mutable_xyzw());
    for (int i = 0; i < c.translations; ++i) Vec3ToMessage(TVec3(float(i), 0, 0), channel->add_translations());
    for (int i = 0; i < c.scales; ++i) Vec3ToMessage(TVec3(1, 1, 1), channel->add_scales());
    const auto animation = TSkeletalAnimation::CreateFromMessage("f", message);
    if (c.log) {
      EXPECT_EQ(animation, nullptr);
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    } else {
      ASSERT_NE(animation, nullptr);
      EXPECT_EQ(manager.Find(str("f<") + c.name + ">"), animation);
      TVec4 r;
      TVec3 t, s;
      EXPECT_EQ(animation->Sample("n", 0.5f, r, t, s), c.rotations > 0);
    }
  }
}

// A skeleton of two roots "a" and "b" at (0, 0, 5) and a child "c" of "a".
std::shared_ptr<TSkeleton> Skeleton() {
  return std::make_shared<TSkeleton>(
      "s", std::vector<TBone>{TBone("a", "a", -1, mtest::Translation(0, 0, 5)), TBone("b", "b", -1, TMat4()),
                              TBone("c", "c", 0, TMat4())});
}

// An animation holding one key per node: rotation q, translation t, scale s.
std::shared_ptr<TSkeletalAnimation> Still(const TVec4& q, const TVec3& t, const TVec3& s, const char* node = "a") {
  TAnimationChannel c;
  c.nodeId = node;
  c.rotations = {q};
  c.translations = {t};
  c.scales = {s};
  return std::make_shared<TSkeletalAnimation>("still", std::vector<TAnimationChannel>{c}, 1.0f);
}

TEST(AnimationBlending, WeightedTracksAgainstHandComputedPoses) {
  const TVec4 q0 = mtest::RotationZ(0), q90 = mtest::RotationZ(90);
  struct Track {
    TVec4 q;
    TVec3 t, s;
    float weight;
  };
  struct Case {
    const char* name;
    std::vector<Track> tracks;
    TVec4 wantQ;
    TVec3 wantT, wantS;
  } cases[] = {
      {"one track of weight 0.5 alone", {{q90, TVec3(2, 4, 6), TVec3(2, 2, 2), 0.5f}}, q90, TVec3(2, 4, 6), TVec3(2, 2, 2)},
      {"weights 1 and 3",
       {{q0, TVec3(4, 0, 0), TVec3(1, 1, 1), 1}, {q0, TVec3(0, 4, 0), TVec3(5, 1, 1), 3}},
       q0, TVec3(1, 3, 0), TVec3(4, 1, 1)},
      {"equal halves of two rotations", {{q0, TVec3(), TVec3(1, 1, 1), 1}, {q90, TVec3(), TVec3(1, 1, 1), 1}},
       mtest::RotationZ(45), TVec3(), TVec3(1, 1, 1)},
      // q and -q are one rotation: summed without alignment they would cancel.
      {"opposite signs of one rotation", {{q90, TVec3(), TVec3(1, 1, 1), 1}, {-q90, TVec3(), TVec3(1, 1, 1), 1}}, q90,
       TVec3(), TVec3(1, 1, 1)},
      {"negated second of two rotations",
       {{q0, TVec3(), TVec3(1, 1, 1), 1}, {-q90, TVec3(), TVec3(1, 1, 1), 1}}, mtest::RotationZ(45), TVec3(),
       TVec3(1, 1, 1)},
      {"a track of weight 0 is skipped",
       {{q90, TVec3(1, 1, 1), TVec3(1, 1, 1), 1}, {q0, TVec3(9, 9, 9), TVec3(9, 9, 9), 0}}, q90, TVec3(1, 1, 1),
       TVec3(1, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto skeleton = Skeleton();
    TAnimationTrackList tracks;
    for (const Track& t : c.tracks)
      tracks.push_back(std::make_shared<TAnimationTrack>(Still(t.q, t.t, t.s), t.weight));
    skeleton->ApplyAnimations(tracks);
    const TBone& a = skeleton->GetBones()[0];
    ASSERT_TRUE(a.HasPose());
    EXPECT_TRUE(Near4(a.GetPoseRotation(), c.wantQ) || Near4(a.GetPoseRotation(), -c.wantQ));
    EXPECT_TRUE(Near3(a.GetPoseTranslation(), c.wantT));
    EXPECT_TRUE(Near3(a.GetPoseScale(), c.wantS));
    // Bones no track animates lose their pose and keep the bind pose.
    EXPECT_FALSE(skeleton->GetBones()[1].HasPose());
    EXPECT_FALSE(skeleton->GetBones()[2].HasPose());
  }
}

// An animation of no 3D kind, standing for another asset.
class TStandIn : public TAnimation {
 public:
  TStandIn(std::shared_ptr<TAsset> source) : TAnimation("standin"), mSource(std::move(source)) {}
  std::shared_ptr<TAsset> GetSourceAsset() const override { return mSource; }
  float GetDuration() const override { return 1.0f; }

 private:
  std::shared_ptr<TAsset> mSource;
};

TEST(AnimationBlending, TracksFindTheirThreeDimensionalAnimationDownTheSourceChain) {
  const auto skeleton = Skeleton();
  const auto real = Still(TVec4(0, 0, 0, 1), TVec3(7, 0, 0), TVec3(1, 1, 1));
  TAnimationTrackList tracks{std::make_shared<TAnimationTrack>(std::make_shared<TStandIn>(real), 1.0f),
                             std::make_shared<TAnimationTrack>(std::make_shared<TStandIn>(nullptr), 1.0f)};
  skeleton->ApplyAnimations(tracks);
  EXPECT_TRUE(Near3(skeleton->GetBones()[0].GetPoseTranslation(), TVec3(7, 0, 0)));

  // Without any active track every pose is cleared: the skeleton falls back to its bind pose.
  skeleton->ApplyAnimations({std::make_shared<TAnimationTrack>(std::make_shared<TStandIn>(nullptr), 1.0f)});
  EXPECT_FALSE(skeleton->GetBones()[0].HasPose());
  skeleton->UpdateBones();
  EXPECT_TRUE(Near3(TransformPointColumns(skeleton->GetBones()[2].GetWorldMatrix(), TVec3()), TVec3(0, 0, 5)));
}

TEST(AnimationTrack, TimeAdvancesAtUpdateAndWrapsOrStops) {
  const auto animation = Still(TVec4(0, 0, 0, 1), TVec3(), TVec3(1, 1, 1));  // 1 s long
  struct Case {
    const char* name;
    bool loop;
    float speed;
    std::vector<float> advances;  // each followed by an Update
    float want;
  } cases[] = {
      {"loops within the duration", true, 1, {0.25f, 0.5f}, 0.75f},
      {"wraps past the end", true, 1, {0.75f, 0.5f}, 0.25f},
      {"wraps several lengths", true, 1, {3.5f}, 0.5f},
      {"backwards wraps from the start", true, -1, {0.25f}, 0.75f},
      {"double speed", true, 2, {0.3f}, 0.6f},
      {"once stops at the end", false, 1, {0.75f, 0.5f}, 1.0f},
      {"once stops at the start", false, -1, {0.5f}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TAnimationTrack track(animation, 1.0f, c.loop);
    track.SetSpeed(c.speed);
    for (float a : c.advances) {
      track.Advance(a);
      track.Update();
    }
    EXPECT_NEAR(track.GetTime(), c.want, 1e-5f);
  }

  // Time advanced between blends is taken in once, by the first blend after it: two models
  // drawn with the same track in one frame sample it at the same time.
  auto shared = std::make_shared<TAnimationTrack>(animation);
  shared->Advance(0.4f);
  const auto first = Skeleton(), second = Skeleton();
  first->ApplyAnimations({shared});
  second->ApplyAnimations({shared});
  EXPECT_NEAR(shared->GetTime(), 0.4f, 1e-6f);
  // An inactive track is not updated.
  auto idle = std::make_shared<TAnimationTrack>(animation, 0.0f);
  idle->Advance(0.5f);
  first->ApplyAnimations({idle});
  EXPECT_EQ(idle->GetTime(), 0.0f);
  EXPECT_FALSE(idle->IsActive());
}

TEST(AnimationMessages, ChannelsWriteEqualKeyListsAndReadBack) {
  const TSkeletalAnimation animation("walk", {Channel("x", 3), Channel("y", 1)}, 1.5f);
  QmProtoBuf::SkeletalAnimation message;
  animation.SaveToMessage(&message);
  EXPECT_TRUE(message.IsInitialized());
  EXPECT_EQ(message.name(), "walk");
  EXPECT_EQ(message.duration(), 1.5f);
  ASSERT_EQ(message.channels_size(), 2);
  EXPECT_EQ(message.channels(0).rotations_size(), 3);
  EXPECT_EQ(message.channels(0).translations_size(), 3);
  EXPECT_EQ(message.channels(0).scales_size(), 3);
  TAnimationChannel back;
  TAnimationChannel::FromMessage(back, message.channels(0));
  EXPECT_EQ(back.nodeId, str("x"));
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(Near4(back.rotations[k], animation.GetChannels()[0].rotations[k], 0));
    EXPECT_TRUE(Near3(back.scales[k], animation.GetChannels()[0].scales[k], 0));
  }
  EXPECT_STREQ(animation.GetClassName(), "TSkeletalAnimation");
  EXPECT_TRUE(animation.IsA(T3dAnimation::TypeTag()));
  EXPECT_TRUE(animation.IsKindOf(TAnimation::TypeTag()));
  EXPECT_TRUE(animation.IsKindOf(TAsset::TypeTag()));
}

}  // namespace
