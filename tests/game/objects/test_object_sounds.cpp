// Sounds named by object properties, over real Ogg files and the sound manager: a material name
// gives the material's file, other names go through the search folders, an empty name shares
// the board's default (never deleted by the object), and deactivating stops a looping
// appearing sound and plays the disappearing one.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/game_script.h"
#include "base/path_helper.h"
#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundmanager.h"
#include "host/dsound/mixer.h"
#include "objects/object.h"
#include "objects/object_board.h"
#include "properties/var_bind_callback_table.h"
#include "base/game_sound.h"
#include "support/file_tree.h"
#include "support/sound_fixture.h"

namespace {

class sound_board : public object_board {
 public:
  game_sound* default_appearing_sound() override { return &appear; }
  game_sound* default_click_sound() override { return &click; }
  QM50::str material_sound(const QM50::str& name) override { return name == "wood" ? "sounds/mats/wood.ogg" : ""; }
  void list_sound(const entity* realm, game_sound* s) override { listed.push_back({realm, s}); }
  entity* current_scene() override { return &scene; }

  game_sound appear, click;
  entity scene;
  std::vector<std::pair<const entity*, game_sound*>> listed;
};

class ObjectSounds : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    QM50::TOggDataSourceBuilder::Register();
    const std::vector<uint8_t> tone = sound_fixture::EncodeOgg(1, 22050, 22050);
    const std::string bytes(tone.begin(), tone.end());
    for (const char* f : {"assets/sounds/hum.ogg", "assets/sounds/mats/wood.ogg", "assets/sounds/click.ogg"})
      Put(f, bytes);
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), QM50::str());
    assets = std::make_unique<QM50::TAssetManager>();
    manager = std::make_unique<QM50::TSoundManager>();
    get_path_helper() = path_helper();
    get_path_helper().init();
    set_game_script(&script);
    board = std::make_unique<sound_board>();
    ASSERT_TRUE(board->appear.load("sounds/click.ogg", false, 0));
  }
  void TearDown() override {
    set_game_script(nullptr);
    board.reset();
    get_path_helper() = path_helper();
    manager.reset();
    assets.reset();
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
    FileTreeTest::TearDown();
  }

  // An object of the board bound from the Lua table text.
  std::unique_ptr<object> Bound(const char* table) {
    script.DoLuaString((std::string("t = ") + table).c_str());
    std::unique_ptr<QM50::TLuaTable> t(script.GetGlobalTable("t"));
    auto o = std::make_unique<object>();
    o->set_board(board.get());
    o->set_realm(&board->scene);
    var_bind_callback_table cb;
    cb.set_primary(t.get());
    o->bind_vars(cb);
    o->init();
    return o;
  }

  QM50::TScript script;
  std::unique_ptr<QM50::TAssetManager> assets;
  std::unique_ptr<QM50::TSoundManager> manager;
  std::unique_ptr<sound_board> board;
};

TEST_F(ObjectSounds, NamedSoundsLoadAndDeactivationStopsTheAppearingLoop) {
  auto o = Bound(R"({ name = "fan", activating_snd = "sounds/hum.ogg loop", deactivating_snd = "wood",
                      click_sound = "sounds/click.ogg" })");
  game_sound* appear = o->appearing_sound().get();
  game_sound* disappear = o->disappearing_sound().get();
  ASSERT_NE(appear, nullptr);
  ASSERT_NE(disappear, nullptr);
  EXPECT_NE(appear, &board->appear);
  EXPECT_TRUE(appear->is_loop());
  EXPECT_EQ(appear->variant_count(), 1u);
  EXPECT_EQ(disappear->variant_count(), 1u);  // the material's file
  ASSERT_NE(o->click_sound().get(), nullptr);
  EXPECT_NE(o->click_sound().get(), &board->click);
  // Each own sound is listed with the board under the scene.
  ASSERT_EQ(board->listed.size(), 3u);
  for (auto& l : board->listed) EXPECT_EQ(l.first, &board->scene);

  o->set_active(true);
  EXPECT_TRUE(appear->is_playing());
  const auto first = appear->instance();
  ASSERT_TRUE(first);
  // Already active: the appearing sound is not started again.
  o->set_active(true);
  EXPECT_EQ(appear->instance(), first);

  o->set_active(false);
  EXPECT_FALSE(appear->is_playing());
  EXPECT_TRUE(disappear->instance());
}

TEST_F(ObjectSounds, EmptyNamesShareTheBoardsDefaults) {
  auto o = Bound(R"({ name = "plain" })");
  EXPECT_EQ(o->appearing_sound().get(), &board->appear);
  EXPECT_EQ(o->click_sound().get(), &board->click);
  EXPECT_EQ(o->disappearing_sound().get(), nullptr);  // the board has no default for it
  o->set_active(true);
  EXPECT_TRUE(board->appear.instance());
  // The object goes; the shared defaults stay the board's (ASan reports a double delete).
  o.reset();
  EXPECT_EQ(board->appear.variant_count(), 1u);
}

}  // namespace
