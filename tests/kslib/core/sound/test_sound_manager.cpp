// Sounds, instances and the sound manager over real Ogg files, the hand-pulled mixer and a fake
// clock. The sound thread runs as well; the tests run passes of their own between pulls of the
// mixer, so what they see does not depend on when the thread wakes.
#include "core/base/debuglog.h"
#include "core/asset/assetmanager.h"
#include "core/base/clock.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/sound/sound.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "host/dsound/mixer.h"
#include "host/win32/kernel.h"
#include "platform/soundinstancedata.h"
#include "platform/soundmanagerdata.h"
#include "support/file_tree.h"
#include "support/setup_skip.h"
#include "support/sound_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

using namespace QM50;

namespace {

std::atomic<uint32_t> g_now{0};
uint32_t FakeNow() { return g_now; }

class SoundTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    TClock::SetTimeSource(&FakeNow);
    g_now = 1000;
    TOggDataSourceBuilder::Register();
    const std::vector<uint8_t> short_tone = sound_fixture::EncodeOgg(2, 44100, 4410);  // 0.1 s
    Put("assets/click.ogg", std::string(short_tone.begin(), short_tone.end()));
    Put("assets/sfx/beep.ogg", std::string(short_tone.begin(), short_tone.end()));
    const std::vector<uint8_t> long_tone = sound_fixture::EncodeOgg(2, 44100, 44100 * 3);
    Put("assets/music.ogg", std::string(long_tone.begin(), long_tone.end()));
    Put("assets/broken.ogg", std::string(3000, 'x'));
    FileIndexBuild();
    assets_ = std::make_unique<TAssetManager>();
    assets_->UpdateLoader();
    manager_ = std::make_unique<TSoundManager>();
  }

  void TearDown() override {
    manager_.reset();
    assets_.reset();
    TSettings::Set("warnondeadsound", "");
    TClock::SetTimeSource(nullptr);
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
    FileTreeTest::TearDown();
  }

  // 30 ms of output, then a pass.
  void Pass() {
    std::vector<int16_t> out(1323 * 2);
    ASSERT_TRUE(host::PullSoundMixer(out.data(), 1323));
    output_.insert(output_.end(), out.begin(), out.end());
    g_now += 30;
    manager_->Update();
    assets_->UpdateLoader();  // the main thread lets go of finished loads
  }

  static LONG Attenuation(const std::shared_ptr<TSoundInstance>& instance) {
    LONG v = 1;
    instance->GetVoice()->GetBuffer()->GetVolume(&v);
    return v;
  }

  size_t Count(const std::string& text) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<TAssetManager> assets_;
  std::unique_ptr<TSoundManager> manager_;
  std::vector<int16_t> output_;
};

// --- sound names ---

TEST_F(SoundTest, SoundNamesAndOptions) {
  struct Case {
    const char* name;
    const char* file;  // null: no sound
    int32_t group;
    bool in_memory;
  };
  const Case cases[] = {
      {"click?group=3", "click.ogg", 3, false},
      {"click", "click.ogg", 0, false},
      {"click.ogg?group=2,inmemory", "click.ogg", 2, true},
      {"music.ogg?inmemory", "music.ogg", 0, true},
      {"music.ogg?INMEMORY", "music.ogg", 0, false},
      {"click?group=", "click.ogg", 0, false},
      {"click?", "click.ogg", 0, false},
      {"sfx/beep?group=1", "sfx/beep.ogg", 1, false},
      {"missing?group=1", nullptr, 0, false},
      {"", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    std::shared_ptr<TSound> sound = TSound::Get(c.name, false);
    if (!c.file) {
      EXPECT_EQ(sound, nullptr) << c.name;
      EXPECT_EQ(assets_->Find(c.name), nullptr) << "nothing registered for " << c.name;
      continue;
    }
    ASSERT_NE(sound, nullptr) << c.name;
    EXPECT_EQ(sound->GetName(), str(c.file)) << c.name;
    EXPECT_EQ(sound->GetGroup(), c.group) << c.name;
    EXPECT_EQ(sound->IsInMemory(), c.in_memory) << c.name;
  }
}

TEST_F(SoundTest, OneSoundPerRequestedName) {
  auto a = TSound::Get("click?group=3", false);
  auto again = TSound::Get("click?group=3", false);
  auto other = TSound::Get("click", false);
  EXPECT_EQ(a, again);
  EXPECT_NE(a, other);
  EXPECT_EQ(other->GetGroup(), 0);
  // The asset manager hands sound files to the sounds.
  EXPECT_EQ(assets_->LoadAsset("click?group=3", false), a);
  auto music = AssetCast<TSound>(assets_->LoadAsset("music?group=1", true));
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(music->GetName(), str("music.ogg"));
  EXPECT_EQ(music->GetLoadState(), TAsset::kLoaded);
}

TEST_F(SoundTest, AnotherKindOfAssetUnderTheNameIsNotASound) {
  auto foreign = std::make_shared<TAsset>();
  assets_->Register("click.ogg", foreign, false);
  EXPECT_EQ(TSound::Get("click.ogg", false), nullptr);
  EXPECT_NE(Log().find("click.ogg is registered as a TAsset, not a sound"), std::string::npos);
}

TEST_F(SoundTest, MissingSoundIsReportedOnce) {
  EXPECT_EQ(TSound::Get("typing7.ogg", false), nullptr);
  EXPECT_EQ(TSound::Get("typing7.ogg", false), nullptr);
  EXPECT_EQ(Count("no sound file found for typing7.ogg"), 1u);
}

TEST_F(SoundTest, FailedSoundIsReportedOnceAndPlaysNothing) {
  auto sound = TSound::Get("broken.ogg", true);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->Play(false, 0.0f), nullptr);
  EXPECT_EQ(sound->Play(false, 0.0f), nullptr);
  EXPECT_FLOAT_EQ(sound->GetDuration(), 0.0f);
  EXPECT_EQ(Count("TSound Loader: No valid sound file found: broken.ogg"), 1u);
  EXPECT_EQ(Count("OGG file could not be opened"), 1u);
  EXPECT_EQ(manager_->GetInstanceCount(), 0u);
}

// --- playing, volumes, pauses ---

TEST_F(SoundTest, ForgottenOneShotPlaysToItsEndAndIsRetired) {
  auto sound = TSound::Get("click", true);
  EXPECT_NEAR(sound->GetDuration(), 0.1, 1e-6);
  sound->Play(false, 0.0f);  // the caller keeps nothing
  EXPECT_EQ(manager_->GetInstanceCount(), 1u);
  manager_->Update();  // the first pass writes the first half and starts the voice
  int passes = 0;
  while (manager_->GetInstanceCount() > 0 && passes < 100) {
    Pass();
    ++passes;
  }
  EXPECT_EQ(manager_->GetInstanceCount(), 0u);
  // Done once the play cursor has passed the middle (1.49 s, the 50th pass), retired by that
  // pass or the next (the sound thread may have noticed first).
  EXPECT_GE(passes, 50);
  EXPECT_LE(passes, 51);
  // It was heard: the tone's 0.1 s are not silent, the rest is.
  int16_t peak = 0;
  for (size_t i = 0; i < 8820; ++i) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(output_[i])));
  EXPECT_GT(peak, 4000);
  for (size_t i = 9000; i < output_.size(); ++i) ASSERT_EQ(output_[i], 0) << i;
}

TEST_F(SoundTest, VolumesFollowMasterAndGroup) {
  manager_->SetGroupVolume(-1, 0.25f);
  EXPECT_FLOAT_EQ(manager_->GetVolume(-1), 1.0f) << "-1 is the master volume";
  EXPECT_FLOAT_EQ(manager_->GetVolume(5), 1.0f);
  manager_->SetMasterVolume(0.8f);
  auto music = TSound::Get("music.ogg?group=1", true)->Play(true, 0.0f);
  auto effect = TSound::Get("click", true)->Play(true, 0.0f);
  manager_->Update();  // the sound thread's pass makes their device buffers
  EXPECT_EQ(Attenuation(music), -1000);
  manager_->SetGroupVolume(1, 0.5f);  // applied at once, before any pass
  EXPECT_FLOAT_EQ(manager_->GetVolume(1), 0.4f);
  EXPECT_EQ(Attenuation(music), -3000);
  EXPECT_EQ(Attenuation(effect), -1000);
  manager_->SetMasterVolume(0.0f);
  EXPECT_EQ(Attenuation(music), -10000);
  EXPECT_EQ(Attenuation(effect), -10000);
}

TEST_F(SoundTest, MixedLevelFollowsTheVolume) {
  auto sound = TSound::Get("music.ogg?inmemory", true);
  auto reference = CreateSoundDataSource("music.ogg", true);
  std::vector<int16_t> pcm(44100 * 2);
  reference->Read(reinterpret_cast<uint8_t*>(pcm.data()), 0, static_cast<uint32_t>(pcm.size() * 2));
  manager_->SetMasterVolume(0.5f);  // -2500: gain 10^(-1.25)
  sound->Play(false, 0.0f);
  manager_->Update();
  for (int i = 0; i < 20; ++i) Pass();
  const double gain = std::pow(10.0, -1.25);
  size_t off = 0;
  for (size_t i = 0; i < 20 * 1323 * 2; ++i) off += std::abs(output_[i] - pcm[i] * gain) > 0.51;
  EXPECT_EQ(off, 0u);
}

TEST_F(SoundTest, GroupPausesAndStops) {
  auto effect = TSound::Get("click?group=0", true)->Play(true, 0.0f);
  auto music_sound = TSound::Get("music.ogg?group=1", true);
  auto music = music_sound->Play(true, 0.0f);
  auto voice = TSound::Get("sfx/beep?group=2", true)->Play(true, 0.0f);
  manager_->Update();
  manager_->PauseGroup(true, 0);
  EXPECT_TRUE(effect->IsUserPaused());
  EXPECT_FALSE(music->IsUserPaused());
  EXPECT_FALSE(voice->IsUserPaused());
  EXPECT_FALSE(effect->GetVoice()->IsPlaying());
  EXPECT_TRUE(music->GetVoice()->IsPlaying());
  manager_->PauseGroup(true, -1);
  EXPECT_TRUE(music->IsUserPaused() && voice->IsUserPaused());
  manager_->PauseGroup(false, -1);
  EXPECT_TRUE(effect->GetVoice()->IsPlaying() && music->GetVoice()->IsPlaying());

  manager_->StopGroup(2);
  EXPECT_TRUE(voice->IsStopped());
  EXPECT_FALSE(music->IsStopped());
  EXPECT_EQ(manager_->GetInstanceCount(), 2u);
  music_sound->StopAll();
  EXPECT_TRUE(music->IsStopped());
  EXPECT_EQ(manager_->GetInstanceCount(), 1u);
}

TEST_F(SoundTest, SystemPauseAndUserPauseAreIndependent) {
  auto music = TSound::Get("music.ogg?group=1", true)->Play(true, 0.0f);
  manager_->SetPaused(true);
  EXPECT_TRUE(manager_->IsPaused());
  EXPECT_FALSE(music->GetVoice()->IsPlaying());
  // A user resume during the system pause does not end it.
  music->Pause(true, 0.0f);
  music->Pause(false, 0.0f);
  EXPECT_FALSE(music->GetVoice()->IsPlaying());
  // A user pause during the system pause is remembered.
  music->Pause(true, 0.0f);
  manager_->SetPaused(false);
  EXPECT_FALSE(music->GetVoice()->IsPlaying());
  music->Pause(false, 0.0f);
  EXPECT_TRUE(music->GetVoice()->IsPlaying());
  // A system pause and resume leave a user-paused instance paused.
  music->Pause(true, 0.0f);
  manager_->SetPaused(true);
  manager_->SetPaused(false);
  EXPECT_FALSE(music->GetVoice()->IsPlaying());
  // Started during a system pause: starts paused, plays when the pause ends.
  manager_->SetPaused(true);
  auto late = TSound::Get("click", true)->Play(true, 0.0f);
  EXPECT_TRUE(late->IsSystemPaused());
  EXPECT_FALSE(late->GetVoice()->IsPlaying());
  manager_->SetPaused(false);
  EXPECT_TRUE(late->GetVoice()->IsPlaying());
  // A stopped instance: pausing stops it again, resuming does nothing.
  music->Stop(0.0f);
  music->Pause(false, 0.0f);
  EXPECT_FALSE(music->GetVoice()->IsPlaying());
  EXPECT_TRUE(music->IsDonePlaying());
}

TEST_F(SoundTest, MusicFadesOutThenRetires) {
  auto music = TSound::Get("music.ogg?group=1", true)->Play(true, 0.0f);
  manager_->Update();
  music->Stop(1.0f);
  music.reset();
  Pass();
  EXPECT_EQ(manager_->GetInstanceCount(), 1u) << "still fading";
  for (int i = 0; i < 40; ++i) Pass();  // 1.2 s
  EXPECT_EQ(manager_->GetInstanceCount(), 0u);
}

TEST_F(SoundTest, DeadSoundWarning) {
  struct Case {
    const char* setting;
    const char* name;
    bool warns;
  };
  const Case cases[] = {
      {"1", "click?group=1", true},
      {"1", "click?group=0", false},
      {"", "click?group=1", false},
  };
  for (const Case& c : cases) {
    TSettings::Set("warnondeadsound", c.setting);
    const size_t before = Count("notices no owner - calls Kill.");
    std::shared_ptr<TSoundInstance> instance = TSound::Get(c.name, true)->Play(false, 0.0f);
    // The voice holds the sound until it has read the data; then, with the setting on, only
    // the instance's weak reference is left.
    EXPECT_NE(sound_ref_from_instance(*instance), nullptr);
    for (int i = 0; i < 100 && manager_->GetInstanceCount() > 0; ++i) Pass();
    EXPECT_EQ(sound_ref_from_instance(*instance) == nullptr, *c.setting != 0) << c.name;
    EXPECT_EQ(manager_->GetInstanceCount(), 0u) << c.name;
    EXPECT_EQ(Count("notices no owner - calls Kill.") - before, c.warns ? 1u : 0u) << c.setting << " " << c.name;
  }
}

TEST_F(SoundTest, DeletingTheManagerStopsEverything) {
  auto music = TSound::Get("music.ogg?group=1", true)->Play(true, 0.0f);
  TSound::Get("click", true)->Play(true, 0.0f);
  manager_->Update();
  manager_.reset();
  EXPECT_EQ(TSoundManager::Instance(), nullptr);
  EXPECT_EQ(TSoundManagerData::GetDirectSound(), nullptr);
  EXPECT_TRUE(music->IsStopped());
  EXPECT_TRUE(music->IsDonePlaying());
}

TEST_F(SoundTest, WithoutADeviceSoundsPlaySilentlyAndEnd) {
  manager_.reset();
  host::SetSoundOutputMode(host::SoundOutputMode::None);
  manager_ = std::make_unique<TSoundManager>();
  EXPECT_EQ(TSoundManagerData::GetDirectSound(), nullptr);
  // Said once, in plain words: no error code, and nothing again for each sound played.
  EXPECT_EQ(Count("Sound: no sound output was found; the game plays without sound"), 1u);
  EXPECT_EQ(Count("DSERR_NODRIVER"), 0u);
  EXPECT_EQ(Count("DirectSound"), 0u);
  auto click = TSound::Get("click", true);
  click->Play(false, 0.0f);
  DebugLog("-- music");  // a line in between: identical lines in a row are only counted
  auto music = TSound::Get("music.ogg", true)->Play(true, 0.0f);
  EXPECT_EQ(Count("Sound: "), 1u);
  EXPECT_EQ(Count("DirectSound"), 0u);
  g_now += 100;
  manager_->Update();
  EXPECT_EQ(manager_->GetInstanceCount(), 2u);
  g_now += 1;
  manager_->Update();  // the one-shot's 0.1 s have passed
  manager_->Update();
  EXPECT_EQ(manager_->GetInstanceCount(), 1u);
  g_now += 60000;
  manager_->Update();
  EXPECT_EQ(manager_->GetInstanceCount(), 1u) << "a loop lives until it is stopped";
  music->Stop(1.0f);
  manager_->Update();
  EXPECT_EQ(manager_->GetInstanceCount(), 0u);
}

TEST_F(SoundTest, RealTimeOneShotRetiresOnItsOwn) {
  // The sound thread and SDL's dummy audio driver run the whole chain in real time.
  manager_.reset();
  TClock::SetTimeSource(nullptr);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
  manager_ = std::make_unique<TSoundManager>();
  if (!TSoundManagerData::GetDirectSound()) SKIP_OR_FAIL_UNDER_CI("no SDL audio driver");
  TSound::Get("click", true)->Play(false, 0.0f);
  for (int i = 0; i < 500 && manager_->GetInstanceCount() > 0; ++i) host::Sleep(10);
  EXPECT_EQ(manager_->GetInstanceCount(), 0u);
}

// --- sounds read at their first play ---

// Reads the whole PCM of a sound file, as the reference for what the mixer must put out.
std::vector<int16_t> WholePcm(const char* file) {
  auto source = CreateSoundDataSource(file, true);
  if (!source) return {};
  std::vector<int16_t> pcm(static_cast<size_t>(source->GetLength() / 2));
  pcm.resize(source->Read(reinterpret_cast<uint8_t*>(pcm.data()), 0, static_cast<uint32_t>(pcm.size() * 2)) / 2);
  return pcm;
}

TEST_F(SoundTest, ASoundIsDecodedAtItsFirstPlayAndPlaysWholeAndLooping) {
  struct Case {
    const char* name;
    const char* file;
    double seconds;
  };
  const Case cases[] = {
      {"click?inmemory", "click.ogg", 0.1},      // short: decoded whole into memory
      {"music.ogg?inmemory", "music.ogg", 3.0},  // longer: decoded from a copy of the file
      {"music.ogg", "music.ogg", 3.0},           // streamed from the open file
  };
  for (const Case& c : cases) {
    const std::vector<int16_t> pcm = WholePcm(c.file);
    ASSERT_FALSE(pcm.empty()) << c.name;
    std::shared_ptr<TSound> sound = TSound::Get(c.name, true);
    ASSERT_NE(sound, nullptr) << c.name;
    auto deferred = std::dynamic_pointer_cast<TDeferredDataSource>(sound->GetDataSource());
    ASSERT_NE(deferred, nullptr) << c.name;
    // Loaded, its length known, and nothing decoded yet.
    EXPECT_NEAR(sound->GetDuration(), c.seconds, 1e-6) << c.name;
    EXPECT_FALSE(deferred->IsBuilt()) << c.name;

    output_.clear();
    std::shared_ptr<TSoundInstance> instance = sound->Play(true, 0.0f);
    ASSERT_NE(instance, nullptr) << c.name;
    manager_->Update();
    // A little more than the sound's length: it plays whole and starts again at once.
    const int passes = static_cast<int>(c.seconds / 0.03) + 10;
    for (int i = 0; i < passes; ++i) Pass();
    EXPECT_TRUE(deferred->IsBuilt()) << c.name;
    size_t off = 0;
    for (size_t i = 0; i < output_.size(); ++i) off += std::abs(output_[i] - pcm[i % pcm.size()]) > 1;
    EXPECT_EQ(off, 0u) << c.name << ": " << output_.size() << " samples heard, " << pcm.size() << " in the sound";
    EXPECT_GT(output_.size(), pcm.size() + 10 * 1323) << c.name;
    instance->Stop(0.0f);
    manager_->Update();
  }
}

// Played once and let go, the sound is built again from its file at its next play: whole,
// looping, the samples kept while any voice may still read them.
TEST_F(SoundTest, APlayedSoundLetsItsSamplesGoOnceNoVoiceHoldsItAndPlaysWholeAgain) {
  struct Case {
    const char* name;
    const char* file;
    double seconds;
  };
  const Case cases[] = {
      {"click?inmemory", "click.ogg", 0.1},      // short: decoded whole into memory
      {"music.ogg?inmemory", "music.ogg", 3.0},  // longer: decoded from a copy of the file
      {"music.ogg", "music.ogg", 3.0},           // streamed from the open file
  };
  for (const Case& c : cases) {
    const std::vector<int16_t> pcm = WholePcm(c.file);
    ASSERT_FALSE(pcm.empty()) << c.name;
    std::shared_ptr<TSound> sound = TSound::Get(c.name, true);
    ASSERT_NE(sound, nullptr) << c.name;
    auto deferred = std::dynamic_pointer_cast<TDeferredDataSource>(sound->GetDataSource());
    ASSERT_NE(deferred, nullptr) << c.name;
    // A one-shot and two looping voices; the instances stay held here throughout.
    std::shared_ptr<TSoundInstance> once = sound->Play(false, 0.0f);
    std::shared_ptr<TSoundInstance> looping = sound->Play(true, 0.0f);
    std::shared_ptr<TSoundInstance> stopped = sound->Play(true, 0.0f);
    ASSERT_NE(once, nullptr) << c.name;
    ASSERT_NE(looping, nullptr) << c.name;
    ASSERT_NE(stopped, nullptr) << c.name;
    manager_->Update();
    for (int i = 0; i < 400 && !once->IsDonePlaying(); ++i) Pass();
    ASSERT_TRUE(once->IsDonePlaying()) << c.name;
    EXPECT_TRUE(deferred->IsBuilt()) << c.name << ": the looping voices still read it";
    stopped->Stop(0.0f);
    EXPECT_TRUE(deferred->IsBuilt()) << c.name << ": a looping voice still reads it";
    looping->Stop(0.0f);
    EXPECT_FALSE(deferred->IsBuilt()) << c.name << ": no voice holds it any more";

    output_.clear();
    std::shared_ptr<TSoundInstance> again = sound->Play(true, 0.0f);
    ASSERT_NE(again, nullptr) << c.name;
    manager_->Update();
    const int passes = static_cast<int>(c.seconds / 0.03) + 10;
    for (int i = 0; i < passes; ++i) Pass();
    EXPECT_TRUE(deferred->IsBuilt()) << c.name;
    size_t off = 0;
    for (size_t i = 0; i < output_.size(); ++i) off += std::abs(output_[i] - pcm[i % pcm.size()]) > 1;
    EXPECT_EQ(off, 0u) << c.name << ": " << output_.size() << " samples heard, " << pcm.size() << " in the sound";
    EXPECT_GT(output_.size(), pcm.size() + 10 * 1323) << c.name;
    again->Stop(0.0f);
    EXPECT_FALSE(deferred->IsBuilt()) << c.name;
    manager_->Update();
  }
}

TEST_F(SoundTest, ASoundWhoseFileWentOrChangedBeforeItPlaysIsSilentAndLogged) {
  const std::vector<uint8_t> tone = sound_fixture::EncodeOgg(2, 44100, 4410);
  const std::vector<uint8_t> longer = sound_fixture::EncodeOgg(2, 44100, 8820);
  struct Case {
    const char* file;
    bool loop;
    bool played_before;  // played whole once (and let go) before the file changed
    const char* log;
  };
  const Case cases[] = {
      {"gone.ogg", false, false, "Sound gone.ogg could not be opened to play; it stays silent"},
      {"gone_loop.ogg", true, false, "Sound gone_loop.ogg could not be opened to play; it stays silent"},
      {"noise.ogg", false, false, "Sound noise.ogg could not be opened to play; it stays silent"},
      {"longer.ogg", true, false, "Sound longer.ogg changed since it was loaded; it stays silent"},
      {"gone_later.ogg", true, true, "Sound gone_later.ogg could not be opened to play; it stays silent"},
      {"longer_later.ogg", false, true, "Sound longer_later.ogg changed since it was loaded; it stays silent"},
  };
  for (const Case& c : cases) Put(std::string("assets/") + c.file, std::string(tone.begin(), tone.end()));
  FileIndexBuild();
  for (const Case& c : cases) {
    std::shared_ptr<TSound> sound = TSound::Get(std::string(c.file).append("?inmemory").c_str(), true);
    ASSERT_NE(sound, nullptr) << c.file;
    if (c.played_before) {
      output_.clear();
      std::shared_ptr<TSoundInstance> first = sound->Play(false, 0.0f);
      ASSERT_NE(first, nullptr) << c.file;
      manager_->Update();
      for (int i = 0; i < 100 && manager_->GetInstanceCount() > 0; ++i) Pass();
      EXPECT_NE(std::count(output_.begin(), output_.end(), int16_t{0}), static_cast<ptrdiff_t>(output_.size()))
          << c.file << ": heard before its file changed";
    }
    const std::string path = std::string("assets/") + c.file;
    if (std::string(c.file).rfind("gone", 0) == 0) {
      fs::remove(root / path);
    } else if (std::string(c.file) == "noise.ogg") {
      Put(path, std::string(tone.size(), 'x'));
    } else {
      Put(path, std::string(longer.begin(), longer.end()));
    }
    output_.clear();
    std::shared_ptr<TSoundInstance> instance = sound->Play(c.loop, 0.0f);
    ASSERT_NE(instance, nullptr) << c.file;
    manager_->Update();
    for (int i = 0; i < 100 && manager_->GetInstanceCount() > 0; ++i) Pass();
    EXPECT_EQ(manager_->GetInstanceCount(), 0u) << c.file << ": it ends, looping or not";
    EXPECT_EQ(std::count(output_.begin(), output_.end(), int16_t{0}), static_cast<ptrdiff_t>(output_.size()))
        << c.file;
    EXPECT_EQ(Count(c.log), 1u) << c.file << "\n" << Log();
    // Another play stays silent without another line.
    sound->Play(false, 0.0f);
    manager_->Update();
    for (int i = 0; i < 100 && manager_->GetInstanceCount() > 0; ++i) Pass();
    EXPECT_EQ(Count(c.log), 1u) << c.file;
  }
}

TEST_F(SoundTest, AFinishedVoiceLetsItsDeviceBufferGoWhileItsInstanceIsKept) {
  std::shared_ptr<TSound> click = TSound::Get("click", true);
  std::shared_ptr<TSound> music = TSound::Get("music.ogg", true);
  std::shared_ptr<TSoundInstance> ended = click->Play(false, 0.0f);
  std::shared_ptr<TSoundInstance> stopped = music->Play(true, 0.0f);
  std::shared_ptr<TSoundInstance> faded = music->Play(true, 0.0f);
  manager_->Update();
  for (const auto& instance : {ended, stopped, faded}) ASSERT_NE(instance->GetVoice()->GetBuffer(), nullptr);
  stopped->Stop(0.0f);
  EXPECT_EQ(stopped->GetVoice()->GetBuffer(), nullptr) << "stopped";
  faded->Stop(0.3f);
  Pass();
  EXPECT_NE(faded->GetVoice()->GetBuffer(), nullptr) << "still fading out";
  for (int i = 0; i < 100 && manager_->GetInstanceCount() > 0; ++i) Pass();
  EXPECT_EQ(manager_->GetInstanceCount(), 0u);
  EXPECT_EQ(ended->GetVoice()->GetBuffer(), nullptr) << "played to its end";
  EXPECT_EQ(faded->GetVoice()->GetBuffer(), nullptr) << "faded out";
  // What a done voice is asked afterwards changes nothing and is safe.
  for (const auto& instance : {ended, stopped, faded}) {
    instance->Pause(true, 0.0f);
    instance->Pause(false, 0.0f);
    instance->SetVolumeScale(0.5f);
    instance->Stop(0.0f);
    EXPECT_TRUE(instance->IsDonePlaying());
    EXPECT_FALSE(instance->GetVoice()->IsPlaying());
  }
}

}  // namespace
