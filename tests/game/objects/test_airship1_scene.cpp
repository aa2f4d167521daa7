// The demo's first scene, the airship's cabin, built from its scene.lua (and the items' file)
// through the object factory and drawn on the offscreen device at the game's 1024 x 768: the
// painted cabin, the crank on the table and the deck door. The frame is saved beside the build
// (airship1.png) to look at. Then the player's clicks: the crank goes to the inventory and
// leaves the table, the door asks for the deck.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/path_helper.h"
#include "objects/obj_door.h"
#include "objects/obj_get.h"
#include "objects/obj_item.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"
#include "support/renderer_fixture.h"

namespace {

using namespace QM50;

constexpr int kW = 1024;
constexpr int kH = 768;

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int red(uint32_t c) { return int((c >> 16) & 0xFF); }
int blue(uint32_t c) { return int(c & 0xFF); }

class Airship1Scene : public rtest::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDevice("airship1-test", "airship1", kW, kH));
    // Content names resolve in the game's assets folder.
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), str("::") + KS_ASSETS_DIR + "/");
  }
  void TearDown() override {
    scene.reset();
    get_path_helper() = path_helper();
    rtest::DeviceTest::TearDown();
  }

  // The objects of the cabin drawn in scene order, read back.
  std::vector<uint32_t> draw(const char* png) {
    Begin(0xFF000000u);
    EXPECT_TRUE(r->Begin2d());
    for (object* o : scene->objects(&cabin)) o->print();
    r->End2d();
    r->EndDraw(1);
    return ReadOpaque(kW, kH, png);
  }
  static uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * kW + size_t(x)]; }

  std::unique_ptr<play_test::play_scene> scene = std::make_unique<play_test::play_scene>();
  entity items, cabin;
};

TEST_F(Airship1Scene, CabinIsBuiltFromItsSceneFileDrawnAndPlayed) {
  const std::string assets = KS_ASSETS_DIR;
  // The cabin holds collectables and a note, kinds of the puzzles.
  scene->add_kinds(puzzle_kinds());
  scene->load(read_file(assets + "/scenes/items/scene.lua"), &items);
  scene->load(read_file(assets + "/scenes/airship1/scene.lua"), &cabin);
  const std::vector<object*> objects = scene->objects(&cabin);
  // The background, the wall chart, the portholes' rain (two), the lantern and its glow, the crank,
  // the door, the captain's letter, the name plate, the lantern's power and jewel piece, and the
  // captain's note.
  ASSERT_EQ(objects.size(), 13u);
  EXPECT_STREQ(objects[0]->get_class_name().c_str(), "obj_sprite");
  const auto named = [&](const char* name) -> object* {
    for (object* o : objects)
      if (o->get_name() == name) return o;
    return nullptr;
  };
  auto* get = dynamic_cast<obj_get*>(named("crank_get"));
  auto* door = dynamic_cast<obj_door*>(named("door_deck"));
  auto* crank = scene->get<obj_item>("crank");
  ASSERT_TRUE(get && door && crank);
  EXPECT_EQ(get->item().get(), crank);
  EXPECT_STREQ(door->get_scene().c_str(), "airship2");
  // All shown but the lantern's power and jewel, which its first touch shakes out.
  for (object* o : objects)
    EXPECT_EQ(o->is_active(), o->get_name() != "lantern_power" && o->get_name() != "lantern_jewel") << o->get_name().c_str();
  EXPECT_FALSE(crank->is_active()) << "the item waits for the get";

  // The background fills the screen; the door and the crank stand where the picture leaves room.
  int32_t w = 0, h = 0;
  objects[0]->get_size(&w, &h);
  EXPECT_EQ(w, kW);
  EXPECT_EQ(h, kH);
  const std::vector<uint32_t> frame = draw("airship1.png");
  // The door's little window: storm blue inside a brass ring.
  const uint32_t window = at(frame, 858, 356);
  EXPECT_GT(blue(window), red(window) + 20) << std::hex << window;
  // The crank's brass arm on the table: warm and bright against the dark wood.
  const uint32_t arm = at(frame, 392 - 75 + 70, 498 - 48 + 46);
  EXPECT_GT(red(arm), 150) << std::hex << arm;
  EXPECT_GT(red(arm), blue(arm) + 60) << std::hex << arm;

  // The crank is hit on its arm, not on its shadow on the table.
  EXPECT_TRUE(get->hit_test(392 - 75 + 70, 498 - 48 + 46));
  EXPECT_FALSE(get->hit_test(392 - 75 + 8, 498 - 48 + 90));
  EXPECT_TRUE(door->hit_test(858, 420));

  // Taking the crank: it goes to the inventory, the table is empty, a second click does nothing.
  auto& board = scene->board();
  get->click(0, 0);
  ASSERT_EQ(board.mGets.size(), 1u);
  EXPECT_EQ(board.mGets[0].item, "crank");
  EXPECT_EQ(board.mInventory, std::vector<object*>{crank});
  EXPECT_TRUE(crank->is_active());
  EXPECT_FALSE(get->is_active());
  EXPECT_EQ(board.mDescriptions, std::vector<std::string>{"airship1_crank_get"});
  get->click(0, 0);
  EXPECT_EQ(board.mGets.size(), 1u);
  // Once the fade is over, the crank is gone from the picture.
  for (int i = 0; i < 3; ++i) draw(nullptr);
  const std::vector<uint32_t> after = draw("airship1-taken.png");
  EXPECT_LT(red(at(after, 392 - 75 + 70, 498 - 48 + 46)), 150);

  // The door asks for the deck.
  door->click(0, 0);
  ASSERT_EQ(board.mScenes.size(), 1u);
  EXPECT_EQ(board.mScenes[0].scene, "airship2");
}

}  // namespace
