// The kind hierarchy the game declares on a message manager: declaration order, which
// destination kinds the message manager lets each kind take, and the kinds the entity classes
// report.

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "base/kind_hierarchy.h"
#include "effects/ent_texture_tirel.h"
#include "entities/ent_2d.h"
#include "entities/ent_collection.h"
#include "entities/ent_text.h"
#include "messages/message_manager.h"

namespace {

// Records the declarations.
struct recording_manager {
  void set_kind_parent(int kind, int parent) {
    order.emplace_back(kind, parent);
    parents[kind] = parent;
  }
  std::vector<std::pair<int, int>> order;
  std::map<int, int> parents;
};

TEST(KindHierarchy, DeclaredInOrderEntitiesFirst) {
  recording_manager m;
  declare_base_kind_hierarchy(m);
  declare_object_kind_hierarchy(m);
  // Six entity kinds first, then nineteen object kinds; every kind declared once, after its parent.
  ASSERT_EQ(m.order.size(), 25u);
  for (size_t i = 0; i < m.order.size(); ++i) {
    EXPECT_EQ(m.order[i].first <= 7, i < 6) << i;
    EXPECT_EQ(m.parents.count(m.order[i].first), 1u);
    const int parent = m.order[i].second;
    bool declared_before = parent == 1;
    for (size_t j = 0; j < i; ++j) declared_before = declared_before || m.order[j].first == parent;
    EXPECT_TRUE(declared_before) << m.order[i].first;
  }
  EXPECT_EQ(m.parents.size(), 25u);

  message_mngr mngr;
  declare_base_kind_hierarchy(mngr);
  declare_object_kind_hierarchy(mngr);
  struct chain_case {
    int kind, ancestor;
    bool want;
  } cases[] = {
      {22, 21, true},  {22, 13, true},  {22, 10, true}, {22, 2, true}, {22, 1, true},  // get: text, sprite, object
      {15, 14, true},  {16, 13, true},  {17, 13, true}, {25, 21, true},                // story, speaker, draggable, button
      {9, 10, false},  {9, 2, true},                                                   // the scene is no object
      {6, 5, true},    {4, 3, true},    {7, 5, false},  {13, 7, false},                // objects are no textures
      {8, 2, false},   {30, 10, false},                                                // button and puzzles: not declared here
      {20, 21, false}, {21, 20, false},
  };
  for (const chain_case& c : cases) EXPECT_EQ(mngr.kind_accepts(c.kind, c.ancestor), c.want) << c.kind << " of " << c.ancestor;
}

TEST(KindHierarchy, EntityClassesReportTheirKinds) {
  ent_2d e2;
  ent_collection collection;
  ent_animation animation;
  ent_text text;
  ent_text_teletype teletype;
  ent_texture texture;
  ent_sprite sprite;
  recording_manager m;
  declare_base_kind_hierarchy(m);
  struct class_case {
    const char* what;
    const entity& e;
    int kind, parent;
  } cases[] = {{"ent_2d", e2, 2, 1},
               {"ent_collection", collection, 3, 2},
               {"ent_animation", animation, 4, 3},
               {"ent_text", text, 5, 2},
               {"ent_text_teletype", teletype, 6, 5},
               {"ent_texture", texture, 7, 2},
               {"ent_sprite", sprite, 7, 2}};
  for (const class_case& c : cases) {
    EXPECT_EQ(c.e.get_kind(), c.kind) << c.what;
    EXPECT_EQ(m.parents[c.kind], c.parent) << c.what;
  }
}

}  // namespace
