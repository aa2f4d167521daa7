// Ambient groups, one-shots and music patches over real Ogg files and the file index; a song of
// the music programme heard through the real mixer pulled by hand.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/script/script.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "host/dsound/mixer.h"
#include "sound/ambient_sounds.h"
#include "sound/fx_snd_fade.h"
#include "base/game_sound.h"
#include "support/file_tree.h"
#include "support/sound_fixture.h"

namespace {

class AmbientSounds : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    QM50::TOggDataSourceBuilder::Register();
    const std::vector<uint8_t> tone = sound_fixture::EncodeOgg(2, 44100, 44100);
    const std::string bytes(tone.begin(), tone.end());
    for (const char* f : {"assets/sounds/ambient/forest/loop.ogg", "assets/sounds/ambient/forest/day/bird.ogg",
                          "assets/sounds/ambient/forest/day/owl.ogg", "assets/sounds/ambient/forest/day/deeper/no.ogg",
                          "assets/sounds/ambient/sea/loop.ogg", "assets/sounds/music/musicish/calm.ogg",
                          "assets/sounds/music/musicish/airship.ogg", "assets/sounds/music/song.ogg"})
      Put(f, bytes);
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), QM50::str());
    assets = std::make_unique<QM50::TAssetManager>();
    manager = std::make_unique<QM50::TSoundManager>();
    get_path_helper() = path_helper();
    get_path_helper().init();
    seed_game_random_fixed(3);
    // The maps are read from the game's Lua state.
    script = std::make_unique<QM50::TScript>();
    set_game_script(script.get());
    L = script->GetState();
    ASSERT_EQ(luaL_dostring(L, R"(
      ambient_map = {cabin = {group = 'forest', loc = 'day'}, deck = {group = 'forest', loc = 'day'},
                     shore = {group = 'sea', loc = 'night'}, hold = {group = 'cave', loc = 'x'}}
      patch_map = {cabin = 'calm', deck = 'calm'})"),
              0);
  }
  void TearDown() override {
    set_game_script(nullptr);
    script.reset();
    set_game_frame_time(0.0f);
    get_path_helper() = path_helper();
    manager.reset();
    assets.reset();
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
    FileTreeTest::TearDown();
  }
  static bool any_one_shot_started(const ambient_sounds::group_record& r) {
    return std::any_of(r.one_shots.begin(), r.one_shots.end(), [](const auto& s) { return s->instance() != nullptr; });
  }

  std::unique_ptr<QM50::TScript> script;
  lua_State* L = nullptr;
  std::unique_ptr<QM50::TAssetManager> assets;
  std::unique_ptr<QM50::TSoundManager> manager;
};

TEST_F(AmbientSounds, GroupsLoadOnceAndLoopsFollowTheScenes) {
  ambient_sounds ambient;
  ambient.load_map("cabin");
  ambient.load_map("deck");  // same group and loc: nothing more
  ambient.load_map("nowhere");
  ASSERT_EQ(ambient.groups().size(), 1u);
  const auto& forest = ambient.groups().at("forest_day");
  EXPECT_EQ(forest.loop->variant_count(), 1u);
  EXPECT_TRUE(forest.loop->is_loop());
  ASSERT_EQ(forest.one_shots.size(), 2u);  // the location's own files, not deeper folders
  EXPECT_FALSE(forest.one_shots[0]->is_loop());

  EXPECT_FALSE(ambient.timer().is_running());  // no one-shot before the first scene entry
  ambient.on_scene("cabin");
  EXPECT_EQ(ambient.current(), &forest);
  EXPECT_TRUE(forest.loop->is_playing());
  EXPECT_TRUE(ambient.timer().is_running());

  // A scene without an entry stops the loop; the group stays current and its timer runs on.
  ambient.on_scene("galley");
  EXPECT_FALSE(forest.loop->is_playing());
  EXPECT_EQ(ambient.current(), &forest);
  EXPECT_TRUE(ambient.timer().is_running());
  // Moving back restarts the loop.
  ambient.on_scene("deck");
  EXPECT_TRUE(forest.loop->is_playing());
  // An entry whose group was never loaded: the loop stops, the current group stays.
  ambient.on_scene("hold");
  EXPECT_FALSE(forest.loop->is_playing());
  EXPECT_EQ(ambient.current(), &forest);
}

TEST_F(AmbientSounds, OneShotsComeEvery11AndAHalfTo14AndAHalfSeconds) {
  for (int round = 0; round < 5; ++round) {
    ambient_sounds ambient;
    ambient.load_map("cabin");
    ambient.on_scene("cabin");
    const auto& forest = ambient.groups().at("forest_day");
    // Paused (frame time 0): nothing moves.
    set_game_frame_time(0.0f);
    for (int i = 0; i < 100; ++i) ambient.update();
    EXPECT_FALSE(any_one_shot_started(forest));
    set_game_frame_time(0.1f);
    double t = 0.0;
    while (!any_one_shot_started(forest) && t < 20.0) {
      ambient.update();
      t += 0.1;
    }
    EXPECT_GE(t, 11.5 - 0.1);
    EXPECT_LT(t, 14.5 + 0.1);
    EXPECT_TRUE(ambient.timer().is_running()) << "restarted for the next one";
  }
  // A group without one-shots: its loop plays alone and the timer is not restarted.
  ambient_sounds sea;
  sea.load_map("shore");
  sea.on_scene("shore");
  set_game_frame_time(1.0f);
  for (int i = 0; i < 20; ++i) sea.update();
  EXPECT_FALSE(sea.timer().is_running());
  EXPECT_TRUE(sea.groups().at("sea_night").loop->is_playing());
}

TEST_F(AmbientSounds, PatchesFollowTheMapOrTheGroupAndDoNotRestart) {
  patch_map patches([](const QM50::str& scene) { return scene == "airship2" ? QM50::str("airship") : scene; });
  patches.on_scene("cabin");
  EXPECT_STREQ(patches.get_patch_name().c_str(), "calm");
  const game_sound* calm = patches.get_patch();
  ASSERT_TRUE(calm && calm->is_playing());
  patches.on_scene("deck");  // the same patch plays on
  EXPECT_EQ(patches.get_patch(), calm);
  patches.on_scene("airship2");  // no entry: the scene's group names the patch
  EXPECT_STREQ(patches.get_patch_name().c_str(), "airship");
  EXPECT_TRUE(patches.get_patch()->is_playing());
  patches.on_scene("lost");  // no file: a silent patch, after a log line
  EXPECT_EQ(patches.get_patch()->variant_count(), 0u);
  EXPECT_NE(Log().find("File not found: sounds/music/musicish/lost.ogg"), std::string::npos);
}

TEST_F(AmbientSounds, ALoopingGameSoundStopsWhenDestroyedAOneShotPlaysOn) {
  std::shared_ptr<QM50::TSoundInstance> loop, shot;
  {
    game_sound a, b;
    a.load("sounds/ambient/forest/loop.ogg", true, 0);
    b.load("sounds/ambient/forest/day/bird.ogg", false, 0);
    a.play();
    b.play();
    loop = a.instance();
    shot = b.instance();
  }
  ASSERT_TRUE(loop && shot);
  EXPECT_TRUE(loop->IsStopped());
  EXPECT_FALSE(shot->IsStopped());
}

TEST_F(AmbientSounds, ASongIsHeardThroughTheMixerAndSilentOnceStopped) {
  fx_snd_fade song;
  song.load("sounds/music/song.ogg", 0.0f, 0.5f, 1);
  ASSERT_TRUE(song.has_sound());
  EXPECT_NEAR(song.get_play_duration(), 1.0f, 0.01f);
  song.start(true);
  ASSERT_TRUE(song.has_instance());
  auto peak_of_pass = [this] {
    manager->Update();
    std::vector<int16_t> out(1323 * 2);
    EXPECT_TRUE(host::PullSoundMixer(out.data(), 1323));
    assets->UpdateLoader();
    int peak = 0;
    for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
    return peak;
  };
  int heard = 0;
  for (int i = 0; i < 10; ++i) heard = std::max(heard, peak_of_pass());
  EXPECT_GT(heard, 1000);
  song.stop(true);
  EXPECT_TRUE(song.is_stopped());
  peak_of_pass();
  EXPECT_EQ(peak_of_pass(), 0);
}

}  // namespace
