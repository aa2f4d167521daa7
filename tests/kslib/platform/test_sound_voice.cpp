// The streaming voice over the hand-pulled mixer, with a fake clock: which half is written
// when, what reaches the output, the end of one-shots, loops, fades and the volume law.
#include "core/base/clock.h"
#include "core/sound/sounddatasource.h"
#include "host/dsound/mixer.h"
#include "platform/soundinstancedata.h"
#include "platform/soundmanagerdata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

using namespace QM50;

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t FakeNow() { return g_now; }

// PCM whose every 16-bit sample is its own sample index (mod 32768), so any byte position can
// be checked; `length` bytes in all.
class RampSource : public TSoundDataSource {
 public:
  RampSource(int32_t channels, int32_t rate, uint32_t length) : channels_(channels), rate_(rate), length_(length) {}
  uint32_t Read(uint8_t* buffer, uint32_t position, uint32_t count) override {
    ++reads;
    if (position >= length_) return 0;
    count = std::min(count, length_ - position);
    for (uint32_t i = 0; i < count / 2; ++i) {
      const int16_t v = Sample(position / 2 + i);
      std::memcpy(buffer + 2 * i, &v, 2);
    }
    return count;
  }
  uint64_t GetLength() const override { return length_; }
  int32_t GetRate() const override { return rate_; }
  int32_t GetChannels() const override { return channels_; }
  double GetDuration() const override { return static_cast<double>(length_) / (rate_ * channels_ * 2); }
  static int16_t Sample(uint32_t index) { return static_cast<int16_t>(index % 32768); }
  int reads = 0;

 private:
  int32_t channels_, rate_;
  uint32_t length_;
};

class Voice : public ::testing::Test {
 protected:
  void SetUp() override {
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    TClock::SetTimeSource(&FakeNow);
    g_now = 1000;
    device_ = std::make_unique<TSoundManagerData>();
    clock_ = TClock::Create();
  }
  void TearDown() override {
    device_.reset();
    TClock::SetTimeSource(nullptr);
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
  }

  std::unique_ptr<TSoundInstanceData> MakeVoice(std::shared_ptr<TSoundDataSource> source, bool loop) {
    auto voice = std::make_unique<TSoundInstanceData>(clock_, source, nullptr, loop);
    clock_->Reset();
    clock_->Start();
    return voice;
  }

  // One sound-thread pass after 30 ms of output (1323 frames at 44100 Hz).
  void Pass(TSoundInstanceData& voice, float group_volume = 1.0f) {
    Pull(1323);
    g_now += 30;
    voice.SetGroupVolume(group_volume);
    voice.Update(false);
  }

  void Pull(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    ASSERT_TRUE(host::PullSoundMixer(out.data(), frames));
    output_.insert(output_.end(), out.begin(), out.end());
  }

  static std::pair<DWORD, DWORD> Cursors(TSoundInstanceData& voice) {
    DWORD play = 0, write = 0;
    voice.GetBuffer()->GetCurrentPosition(&play, &write);
    return {play, write};
  }

  static LONG Attenuation(TSoundInstanceData& voice) {
    LONG v = 1;
    voice.GetBuffer()->GetVolume(&v);
    return v;
  }

  std::unique_ptr<TSoundManagerData> device_;
  std::shared_ptr<TClock> clock_;
  std::vector<int16_t> output_;
};

TEST_F(Voice, FillsTheHalfTheCursorHasLeftAndStreamsWithoutGaps) {
  // 6 s of stereo, 4 s of it played: more than the 2.97 s ring, so each half is written twice.
  auto source = std::make_shared<RampSource>(2, 44100, 44100 * 4 * 6);
  auto voice = MakeVoice(source, false);
  voice->Play(true, 0.0f);
  EXPECT_FALSE(voice->GetBuffer() == nullptr);
  EXPECT_EQ(source->reads, 0) << "nothing is written before the first pass";

  // The first pass writes the first half and starts the buffer; then each half is written once
  // the write cursor (second half) or the play cursor (first half) has crossed into the other.
  std::vector<std::pair<DWORD, DWORD>> fills;  // the cursors at each pass that wrote a half
  voice->Update(false);
  fills.push_back(Cursors(*voice));
  while (output_.size() / 2 < 44100 * 4) {
    const int before = source->reads;
    Pass(*voice);
    if (source->reads != before) fills.push_back(Cursors(*voice));
  }
  ASSERT_GE(fills.size(), 4u);
  EXPECT_EQ(fills[0].first, 0u);
  EXPECT_EQ(fills[1].first, 1323u * 4) << "second half right after the start";
  EXPECT_GT(fills[2].first, TSoundInstanceData::kHalfSize) << "first half once play left it";
  EXPECT_LE(fills[2].first, TSoundInstanceData::kHalfSize + 1323u * 4);
  EXPECT_LT(fills[3].second, 1323u * 4) << "second half once write wrapped";
  EXPECT_GT(fills[3].first, TSoundInstanceData::kBufferSize - 1323u * 4);

  // What came out is the ramp, sample for sample, across every half boundary.
  const size_t n = 44100 * 4 * 2;
  ASSERT_GE(output_.size(), n);
  size_t mismatches = 0;
  for (size_t i = 0; i < n; ++i) mismatches += output_[i] != RampSource::Sample(static_cast<uint32_t>(i));
  EXPECT_EQ(mismatches, 0u);
}

TEST_F(Voice, ShortOneShotEndsWhenThePlayCursorPassesTheMiddle) {
  auto source = std::make_shared<RampSource>(2, 44100, 17640);  // 0.1 s
  auto voice = MakeVoice(source, false);
  voice->Play(true, 0.0f);
  voice->Update(false);
  int passes = 0;
  while (!voice->IsDone() && passes < 200) {
    Pass(*voice);
    ++passes;
  }
  ASSERT_TRUE(voice->IsDone());
  voice->SetPaused(false, 0.0f);  // a resume after the end (a system pause) starts nothing
  // 262144 bytes of stereo are 65536 frames: 1.486 s, reached during pass 50 (50 x 1323 frames).
  EXPECT_EQ(passes, 50);
  EXPECT_FALSE(voice->IsPlaying());
  EXPECT_EQ(voice->GetBuffer(), nullptr) << "the finished voice let its device buffer go";
  // The sound, then silence.
  EXPECT_EQ(output_[8819], RampSource::Sample(8819));
  for (size_t i = 8820; i < output_.size(); ++i) ASSERT_EQ(output_[i], 0) << i;
}

TEST_F(Voice, LoopingVoiceContinuesFromTheStartInTheSameFill) {
  const uint32_t length = 100000;  // not a multiple of anything the buffer uses
  auto source = std::make_shared<RampSource>(1, 44100, length);
  auto voice = MakeVoice(source, true);
  voice->Play(true, 0.0f);
  voice->Update(false);
  while (output_.size() / 2 < 200000) Pass(*voice);
  for (uint32_t i = 0; i < 200000; ++i) {
    const int16_t expect = RampSource::Sample(i % (length / 2));
    ASSERT_EQ(output_[2 * i], expect) << i;
    ASSERT_EQ(output_[2 * i + 1], expect) << i;
  }
  EXPECT_FALSE(voice->IsDone());
}

TEST_F(Voice, LoopingSourceWithoutDataDoesNotSpin) {
  auto empty = std::make_shared<RampSource>(2, 44100, 0);
  auto voice = MakeVoice(empty, true);
  voice->Play(true, 0.0f);
  voice->Update(false);  // returns: the empty loop ends like a one-shot
  for (int i = 0; i < 60 && !voice->IsDone(); ++i) Pass(*voice);
  EXPECT_TRUE(voice->IsDone());
}

TEST_F(Voice, VolumeLaw) {
  struct Case {
    float group, scale;
    LONG att;
  };
  const Case cases[] = {
      {1.0f, 1.0f, 0},      {0.5f, 1.0f, -2500},  {0.1f, 1.0f, -4500},  {0.5f, 0.5f, -3750},
      {0.0f, 1.0f, -10000}, {0.0001f, 1.0f, -4999}, {1.0f, 1.5f, 0},    {1.0f, -0.2f, -10000},
  };
  auto voice = MakeVoice(std::make_shared<RampSource>(2, 44100, 4000), false);
  for (const Case& c : cases) {
    voice->SetVolumeScale(c.scale);
    voice->SetGroupVolume(c.group);
    EXPECT_EQ(Attenuation(*voice), c.att) << c.group << " x " << c.scale;
  }
}

TEST_F(Voice, OutputLevelFollowsTheVolume) {
  auto source = std::make_shared<RampSource>(2, 44100, 524288 * 2);
  auto voice = MakeVoice(source, false);
  voice->SetGroupVolume(0.5f);  // -2500: gain 10^(-1.25)
  voice->Play(true, 0.0f);
  voice->Update(false);
  Pull(20000);
  const double gain = std::pow(10.0, -2500 / 2000.0);
  for (uint32_t i = 0; i < 40000; i += 997) {
    EXPECT_NEAR(output_[i], RampSource::Sample(i) * gain, 0.51) << i;
  }
}

TEST_F(Voice, StopWithFadeStepsDownThenStops) {
  auto voice = MakeVoice(std::make_shared<RampSource>(2, 44100, 44100 * 4 * 10), true);
  voice->Play(true, 0.0f);
  voice->Update(false);
  voice->Stop(1.0f);
  EXPECT_FALSE(voice->IsDone());
  // The factor falls linearly over the second, in the steps of the passes.
  struct Step {
    uint32_t at_ms;
    LONG att;
  };
  const Step steps[] = {{0, 0}, {300, -1500}, {600, -3000}, {990, -4950}, {1000, -10000}};
  const uint32_t start = g_now;
  for (const Step& s : steps) {
    g_now = start + s.at_ms;
    voice->SetGroupVolume(1.0f);
    EXPECT_EQ(Attenuation(*voice), s.att) << s.at_ms;
    EXPECT_FALSE(voice->IsDone()) << s.at_ms;
  }
  g_now = start + 1001;
  voice->SetGroupVolume(1.0f);
  EXPECT_TRUE(voice->IsDone());
  EXPECT_FALSE(voice->IsPlaying());
  g_now += 30;
  voice->SetGroupVolume(1.0f);  // the ended fade is gone: nothing runs twice
  EXPECT_TRUE(voice->IsDone());
}

TEST_F(Voice, StopDuringAFadeKeepsTheHalfUnderTheCursor) {
  auto source = std::make_shared<RampSource>(2, 44100, 44100 * 4 * 10);
  auto voice = MakeVoice(source, true);
  voice->Play(true, 0.0f);
  voice->Update(false);
  for (int i = 0; i < 10; ++i) Pass(*voice);  // playing early in the first half, second half written
  const int reads = source->reads;
  voice->Stop(1.0f);
  const size_t before = output_.size();
  for (int i = 0; i < 5; ++i) Pass(*voice);
  EXPECT_EQ(source->reads, reads) << "no half is due yet";
  // The output went on with the ramp (fading), not back to earlier data.
  const size_t frame = before / 2 + 100;
  EXPECT_GT(output_[2 * frame], 0);
  EXPECT_LE(output_[2 * frame], RampSource::Sample(static_cast<uint32_t>(2 * frame)));
}

TEST_F(Voice, PauseFadeThenResumeCancelsTheFade) {
  auto voice = MakeVoice(std::make_shared<RampSource>(2, 44100, 44100 * 4 * 10), true);
  voice->Play(true, 0.0f);
  voice->Update(false);
  voice->SetPaused(true, 1.0f);
  g_now += 500;
  voice->SetGroupVolume(1.0f);
  EXPECT_EQ(Attenuation(*voice), -2500);
  voice->SetPaused(false, 0.0f);
  g_now += 30;
  voice->SetGroupVolume(1.0f);
  EXPECT_EQ(Attenuation(*voice), 0);
  g_now += 2000;
  voice->SetGroupVolume(1.0f);
  EXPECT_TRUE(voice->IsPlaying()) << "the cancelled fade never pauses";

  voice->SetPaused(true, 0.0f);
  EXPECT_FALSE(voice->IsPlaying());
  const auto at = Cursors(*voice).first;
  Pull(5000);
  EXPECT_EQ(Cursors(*voice).first, at);
  voice->SetPaused(false, 0.0f);
  EXPECT_TRUE(voice->IsPlaying());
}

TEST_F(Voice, FadeInStartsSilent) {
  auto voice = MakeVoice(std::make_shared<RampSource>(2, 44100, 44100 * 4 * 10), true);
  voice->Play(true, 2.0f);
  EXPECT_EQ(Attenuation(*voice), -10000);
  g_now += 1000;
  voice->SetGroupVolume(1.0f);
  EXPECT_EQ(Attenuation(*voice), -2500);
  g_now += 1001;
  voice->SetGroupVolume(1.0f);
  EXPECT_EQ(Attenuation(*voice), 0);
  EXPECT_TRUE(voice->IsPlaying());
}

TEST_F(Voice, LostBufferIsRestoredWhenTheVolumeIsApplied) {
  auto voice = MakeVoice(std::make_shared<RampSource>(2, 44100, 44100 * 4 * 10), true);
  voice->Play(true, 0.0f);
  voice->Update(false);
  host::MarkSoundBufferLost(voice->GetBuffer());
  voice->SetGroupVolume(1.0f);
  DWORD status = 0;
  voice->GetBuffer()->GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_BUFFERLOST, 0u);
}

TEST(VoiceWithoutDevice, EndsWhenItsPlayTimeHasPassed) {
  host::SetSoundOutputMode(host::SoundOutputMode::None);
  TClock::SetTimeSource(&FakeNow);
  g_now = 5000;
  {
    TSoundManagerData device;  // logs the device failure
    EXPECT_EQ(TSoundManagerData::GetDirectSound(), nullptr);
    auto clock = TClock::Create();
    auto source = std::make_shared<RampSource>(2, 44100, 44100 * 4);  // 1 s
    TSoundInstanceData one_shot(clock, source, nullptr, false);
    TSoundInstanceData looping(clock, source, nullptr, true);
    EXPECT_EQ(one_shot.GetBuffer(), nullptr);
    clock->Reset();
    clock->Start();
    one_shot.Play(true, 0.0f);
    looping.Play(true, 0.0f);
    EXPECT_FALSE(one_shot.IsPlaying());
    g_now += 1000;
    EXPECT_TRUE(one_shot.Update(false));
    EXPECT_FALSE(one_shot.IsDone());
    g_now += 1;
    EXPECT_FALSE(one_shot.Update(false));
    EXPECT_TRUE(one_shot.IsDone());
    looping.Update(false);
    EXPECT_FALSE(looping.IsDone()) << "a loop lives until it is stopped";
    looping.Stop(0.0f);
    EXPECT_TRUE(looping.IsDone());
  }
  TClock::SetTimeSource(nullptr);
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
}

}  // namespace
