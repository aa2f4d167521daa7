// Search folders and game sounds over real Ogg files: variant discovery, the " loop" suffix,
// random variant choice and the search-folder order.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/game_random.h"
#include "base/game_sound.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/sound/sound.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "host/dsound/mixer.h"
#include "support/file_tree.h"
#include "support/sound_fixture.h"

namespace {

// Puts one short tone under several names in a temporary tree, mounts it as the game's content and
// loads sounds from it by name. A name first goes through the global path helper, whose slots are
// search folders, and the file found then leads to its numbered variants. The fixture replaces
// that helper for each test, so slots added by one test do not reach the next. Files must be in
// place before the mount, and the managers must exist before a sound is loaded.
class GameSound : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    // Set before the sound manager is made; TearDown returns to Device only once the manager is
    // gone.
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    QM50::TOggDataSourceBuilder::Register();
    // 2205 samples at 22050 per second make 0.1 s, the length the last_duration check expects.
    const std::vector<uint8_t> tone = sound_fixture::EncodeOgg(1, 22050, 2205);
    const std::string bytes(tone.begin(), tone.end());
    // There is no a3.ogg, so a4.ogg lies behind a gap, while the door files run on without one.
    // both.ogg is in two folders, so the name alone does not settle which file is meant.
    for (const char* f : {"assets/sounds/a.ogg", "assets/sounds/a2.ogg", "assets/sounds/a4.ogg",
                          "assets/sounds/door.ogg", "assets/sounds/door2.ogg", "assets/sounds/door3.ogg",
                          "assets/scenes/common/both.ogg", "assets/scenes/s1/both.ogg",
                          "assets/scenes/common/only_common.ogg"})
      Put(f, bytes);
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), QM50::str());
    assets = std::make_unique<QM50::TAssetManager>();
    manager = std::make_unique<QM50::TSoundManager>();
    helper = path_helper();
    helper.init();
    get_path_helper() = path_helper();
    get_path_helper().init();
    // With a fixed seed the variant draws are the same in each run, so the test of random choice
    // cannot fail by chance now and then.
    seed_game_random_fixed(7);
  }
  void TearDown() override {
    get_path_helper() = path_helper();
    // Reverse order of SetUp: the sound manager goes while the asset manager still exists.
    manager.reset();
    assets.reset();
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
    FileTreeTest::TearDown();
  }

  path_helper helper;
  std::unique_ptr<QM50::TAssetManager> assets;
  std::unique_ptr<QM50::TSoundManager> manager;
};

TEST_F(GameSound, VariantsAreNumberedFilesUpToTheFirstGap) {
  const struct {
    const char* name;
    bool loop;
    size_t variants;
    bool loops;
  } cases[] = {
      {"sounds/a.ogg", false, 2, false},
      {"sounds/door.ogg", false, 3, false},
      {"sounds/door.ogg loop", false, 3, true},
      {"sounds/a.ogg", true, 2, true},
      {"sounds/missing.ogg", false, 0, false},
  };
  // For sounds/a.ogg the search takes a.ogg and a2.ogg, misses a3.ogg and stops, which gives 2
  // variants and leaves a4.ogg out. Looping comes from either the name's suffix or the argument. A
  // load that finds no file returns false but still keeps the name.
  for (const auto& c : cases) {
    game_sound sound;
    EXPECT_EQ(sound.load(c.name, c.loop, 0), c.variants > 0) << c.name;
    EXPECT_EQ(sound.variant_count(), c.variants) << c.name;
    EXPECT_EQ(sound.is_loop(), c.loops) << c.name;
    EXPECT_STREQ(sound.get_name().c_str(), c.name) << "the name is kept as passed";
  }
  game_sound door;
  door.load("sounds/door.ogg", false, 2);
  EXPECT_STREQ(door.variants()[1]->GetName().c_str(), "sounds/door2.ogg");
  // The group is load's third argument, and it reaches the later variants as well as the first.
  EXPECT_EQ(door.variants()[2]->GetGroup(), 2);
  EXPECT_TRUE(door.variants()[0]->IsInMemory());
  EXPECT_NE(Log().find("path_helper: File not found: sounds/missing.ogg"), std::string::npos) << Log();
}

TEST_F(GameSound, PlayPicksVariantsAtRandomAndStopEndsTheLoop) {
  game_sound door;
  ASSERT_TRUE(door.load("sounds/door.ogg loop", false, 0));
  std::set<QM50::TSound*> picked;
  // Were the three variants equally likely, 30 plays would miss one of them about once in 60,000
  // seeds.
  for (int i = 0; i < 30; ++i) {
    door.play();
    ASSERT_NE(door.instance(), nullptr);
    EXPECT_TRUE(door.is_playing());
    picked.insert(door.instance() ? QM50::sound_ref_from_instance(*door.instance()).get() : nullptr);
  }
  EXPECT_EQ(picked.size(), 3u) << "every variant is chosen sometimes";
  EXPECT_NEAR(door.last_duration(), 0.1f, 0.01f);
  door.stop();
  EXPECT_FALSE(door.is_playing());
  // The instance stays reachable after stop, so its state can still be asked for.
  EXPECT_TRUE(door.instance()->IsStopped());
  door.stop_all_instances();

  // A sound whose load found nothing has no variants: play, stop and pause must pass without an
  // instance, and the duration stays 0.
  game_sound none;
  none.load("sounds/missing.ogg", false, 0);
  none.play();
  none.stop();
  none.pause(true);
  EXPECT_EQ(none.instance(), nullptr);
  EXPECT_EQ(none.last_duration(), 0.0f);
}

TEST_F(GameSound, SearchFoldersResolveInSlotOrder) {
  path_helper& paths = get_path_helper();
  // The order of these two calls decides the search order: the scene's folder is added first, so
  // it wins for both.ogg, and the common folder serves the names the scene lacks.
  const int scene = paths.add_slot();
  const int common = paths.add_slot();
  paths.set_slot(scene, "scenes/s1/");
  paths.set_slot(common, "scenes/common/");
  const struct {
    const char* name;
    const char* resolved;
  } cases[] = {
      {"both.ogg", "scenes/s1/both.ogg"},
      {"only_common.ogg", "scenes/common/only_common.ogg"},
      {"sounds/a.ogg", "sounds/a.ogg"},  // the root slot takes complete names as they are
      {"nowhere.ogg", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(paths.resolve(c.name).c_str(), c.resolved) << c.name;

  paths.free_slot(scene);
  EXPECT_STREQ(paths.resolve("both.ogg").c_str(), "scenes/common/both.ogg") << "a freed slot is skipped";
  EXPECT_EQ(paths.add_slot(), scene) << "a freed slot is reused";
  EXPECT_STREQ(paths.resolve("both.ogg").c_str(), "scenes/common/both.ogg") << "a reused slot starts empty";
  // A slot number that was not handed out is ignored and adds no slot: the count stays at the root
  // slot plus the two added here.
  paths.set_slot(99, "ignored/");
  EXPECT_EQ(paths.slot_count(), 3);

  game_sound fromScene;
  // The reused slot gets its folder back, so a sound loaded by its short name must take the
  // scene's file again and carry the full resolved name.
  paths.set_slot(scene, "scenes/s1/");
  EXPECT_TRUE(fromScene.load("both.ogg", false, 0));
  EXPECT_STREQ(fromScene.variants()[0]->GetName().c_str(), "scenes/s1/both.ogg");
}

}  // namespace
