// Scene groups, items and materials from their Lua data files in a content tree.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/game_script.h"
#include "board/scene_groups.h"
#include "core/file/fileindex.h"
#include "core/script/script.h"
#include "objects/obj_item.h"
#include "objects/object_board.h"
#include "objects/object_registry.h"
#include "properties/dt_table.h"
#include "support/file_tree.h"

namespace {

class board_with_registry : public object_board {
 public:
  object_registry* registry() override { return &mRegistry; }
  object_registry mRegistry;
};

class SceneData : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    Put("assets/scenes/groups.lua",
        "levels = {airship = {'airship1', 'airship2', 'ce_telescope'}, village = {'square', 'shop', '', 'lost'},\n"
        "          both = {'airship2'}}\n");
    Put("assets/scenes/mats.lua", "mats = {wood = 'wood.ogg', brass = 'brass', [3] = 'x.ogg'}\n");
    Put("assets/scenes/items/scene.lua",
        "level = {{name = 'crank', tooltip = 'crank_tip'}, {name = 'key'}, {name = 'crank', tooltip = 'second'}}\n");
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), QM50::str());
    // The data files run in the game's script.
    script = std::make_unique<QM50::TScript>();
    set_game_script(script.get());
  }
  void TearDown() override {
    set_game_script(nullptr);
    script.reset();
    FileTreeTest::TearDown();
  }
  std::vector<std::string> names(const std::vector<QM50::str>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.c_str());
    return out;
  }
  std::unique_ptr<QM50::TScript> script;
};

TEST_F(SceneData, GroupsAndMembers) {
  scene_group_map groups;
  ASSERT_TRUE(groups.load("scenes/groups.lua"));
  const struct {
    const char* scene;
    const char* group;
  } cases[] = {
      {"airship1", "airship"}, {"ce_telescope", "airship"}, {"square", "village"},
      {"lost", "lost"},        // after an empty element: not in the group
      {"nowhere", "nowhere"},  // in no group: its own name
  };
  for (const auto& c : cases) EXPECT_STREQ(groups.group_of(c.scene).c_str(), c.group) << c.scene;
  // A scene in two groups keeps one of them (the last met in the table's order).
  const std::string twice = groups.group_of("airship2").c_str();
  EXPECT_TRUE(twice == "airship" || twice == "both");

  groups.list_members("airship");
  EXPECT_EQ(names(groups.members()), (std::vector<std::string>{"airship1", "airship2", "ce_telescope"}));
  groups.list_members("village");
  EXPECT_EQ(names(groups.members()), (std::vector<std::string>{"square", "shop"}));
  groups.list_members("square shop station");
  EXPECT_EQ(names(groups.members()), (std::vector<std::string>{"square", "shop", "station"}));
  groups.list_members("single");
  EXPECT_EQ(names(groups.members()), std::vector<std::string>{"single"});
}

// A group member that is no scene of the content (no scene file, or a path) is logged with the
// file and the entry.
TEST_F(SceneData, GroupMembersThatAreNoScenesAreLogged) {
  Put("assets/scenes/deck/scene.lua", "level = {}\n");
  Put("assets/scenes/bad_groups.lua", "levels = {ship = {'deck', 'gone', '../../etc', 'a/b'}}\n");
  QM50::FileIndexBuild();
  QM50::FileIndexMountFolder(Path("assets"), QM50::str());
  scene_group_map groups;
  ASSERT_TRUE(groups.load("scenes/bad_groups.lua"));
  const std::string log = Log();
  const struct {
    const char* entry;
    bool logged;
  } cases[] = {
      {"levels.ship[1] \"deck\"", false},
      {"levels.ship[2] \"gone\" is no scene", true},
      {"levels.ship[3] \"../../etc\" is no scene", true},
      {"levels.ship[4] \"a/b\" is no scene", true},
  };
  for (const auto& c : cases) EXPECT_EQ(log.find(c.entry) != std::string::npos, c.logged) << c.entry << "\n" << log;
  EXPECT_NE(log.find("scene data: scenes/bad_groups.lua: levels.ship[2]"), std::string::npos);
}

TEST_F(SceneData, MaterialsNameSoundsUnderTheMaterialsFolder) {
  material_map mats;
  ASSERT_TRUE(mats.load());
  EXPECT_EQ(mats.size(), 2u);
  EXPECT_STREQ(mats.lookup("wood").c_str(), "sounds/mats/wood.ogg");
  EXPECT_STREQ(mats.lookup("brass").c_str(), "sounds/mats/brass");
  EXPECT_TRUE(mats.lookup("glass").IsEmpty());
  material_map missing;
  EXPECT_FALSE(missing.load("scenes/none.lua"));
  EXPECT_EQ(missing.size(), 0u);
}

TEST_F(SceneData, ItemsAreMadeOnceAndFoundByNameFromEveryScene) {
  board_with_registry board;
  item_map items;
  ASSERT_TRUE(items.load(&board));
  // The repeated "crank" is made and registered but not listed.
  ASSERT_EQ(items.items().size(), 2u);
  EXPECT_STREQ(items.items()[0]->get_name().c_str(), "crank");
  EXPECT_STREQ(items.items()[1]->get_name().c_str(), "key");
  EXPECT_EQ(items.find("key"), items.items()[1]);
  EXPECT_EQ(items.find("nothing"), nullptr);
  // Items have no realm: every scene finds them.
  entity somewhere;
  board.mRegistry.set_lookup_realm(&somewhere);
  EXPECT_EQ(board.mRegistry.find_in_lookup_realm("key"), items.items()[1]);
  // Each item keeps the element of the items table it was bound into.
  ASSERT_NE(items.item_table(3), nullptr);
  EXPECT_EQ(items.item_table(4), nullptr);
  EXPECT_EQ(items.items_table()->array_children().size(), 3u);
  EXPECT_STREQ(items.items_table()->mName.c_str(), "items");
}

}  // namespace
