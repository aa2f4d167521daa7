// The object registry by name and realm, and the references by name that resolve through it:
// lazily, in the lookup realm, and never to an object that was destroyed (ASan watches the
// cases where a stale pointer would be touched).

#include <gtest/gtest.h>

#include <memory>

#include "objects/object.h"
#include "objects/object_registry.h"
#include "properties/object_link.h"
#include "properties/object_list.h"

namespace {

// Matches by name in every realm, as items do.
class any_realm_object : public object {
 public:
  bool matches(const object_realm*, const QM50::str& name) const override { return name == mName; }
};

std::unique_ptr<object> make(object_registry& reg, entity* realm, const char* name) {
  auto o = std::make_unique<object>();
  o->set_name(name);
  o->set_realm(realm);
  reg.add(realm, o.get());
  return o;
}

TEST(ObjectRegistry, FindsByNameInTheRealmAskedFor) {
  object_registry reg;
  entity deck, cabin, hold;
  auto deck_door = make(reg, &deck, "door");
  auto cabin_door = make(reg, &cabin, "door");
  auto crank = std::make_unique<any_realm_object>();
  crank->set_name("crank");
  crank->set_realm(&deck);
  reg.add(&deck, crank.get());

  EXPECT_EQ(reg.find(&deck, "door"), deck_door.get());
  EXPECT_EQ(reg.find(&cabin, "door"), cabin_door.get());
  EXPECT_EQ(reg.find(&hold, "door"), nullptr);
  EXPECT_EQ(reg.find(&deck, "lamp"), nullptr);
  // An object that matches in any realm is found from every scene.
  for (entity* realm : {&deck, &cabin, &hold}) EXPECT_EQ(reg.find(realm, "crank"), crank.get());
  EXPECT_EQ(deck_door->get_registry(), &reg);

  reg.remove(&cabin, "door");
  EXPECT_EQ(reg.find(&cabin, "door"), nullptr);
  EXPECT_EQ(reg.find(&deck, "door"), deck_door.get());

  // The lookup realm decides what references find.
  reg.set_lookup_realm(&cabin);
  EXPECT_EQ(reg.find_in_lookup_realm("door"), nullptr);
  reg.set_lookup_realm(&deck);
  EXPECT_EQ(reg.find_in_lookup_realm("door"), deck_door.get());
}

TEST(ObjectRegistry, DuplicatesRenamesAndLifetimes) {
  entity deck;
  {
    object_registry reg;
    auto first = make(reg, &deck, "door");
    auto second = make(reg, &deck, "door");  // the name is taken in this realm: not entered
    EXPECT_EQ(second->get_registry(), &reg);
    EXPECT_EQ(reg.size(), 1u);
    EXPECT_EQ(reg.find(&deck, "door"), first.get());
    // Destroying the duplicate leaves the first one found.
    second.reset();
    EXPECT_EQ(reg.find(&deck, "door"), first.get());
    first.reset();
    EXPECT_EQ(reg.find(&deck, "door"), nullptr);
    EXPECT_EQ(reg.size(), 0u);
  }
  {
    // An object renamed after it was entered still leaves when destroyed: a later find under
    // the old name must not reach the freed object.
    object_registry reg;
    auto o = make(reg, &deck, "door");
    o->set_name("hatch");
    o.reset();
    EXPECT_EQ(reg.size(), 0u);
    EXPECT_EQ(reg.find(&deck, "door"), nullptr);
  }
  {
    // A registry destroyed before its objects lets go of them.
    auto reg = std::make_unique<object_registry>();
    auto o = make(*reg, &deck, "door");
    reg.reset();
    EXPECT_EQ(o->get_registry(), nullptr);
  }
}

TEST(ObjectLink, ResolvesLazilyAndForgetsADestroyedTarget) {
  object_registry reg;
  entity deck, cabin;
  reg.set_lookup_realm(&deck);
  object_link link;
  link.set_registry(&reg);

  // Named before the object exists: null, and found once it is there.
  link.set_name("lamp");
  EXPECT_EQ(link.get(), nullptr);
  auto lamp = make(reg, &deck, "lamp");
  EXPECT_EQ(link.get(), lamp.get());

  // The target goes: the link gives null, never the freed object.
  lamp.reset();
  EXPECT_EQ(link.peek(), nullptr);
  EXPECT_EQ(link.get(), nullptr);
  EXPECT_STREQ(link.get_name().c_str(), "lamp");

  // A new object of that name (the scene loaded again) is found by the same link.
  auto again = make(reg, &deck, "lamp");
  EXPECT_EQ(link.get(), again.get());

  // Resolution happens in the lookup realm at the time of the lookup.
  auto cabin_lamp = make(reg, &cabin, "lamp");
  reg.set_lookup_realm(&cabin);
  link.resolve();
  EXPECT_EQ(link.get(), cabin_lamp.get());

  link.clear();
  EXPECT_EQ(link.peek(), nullptr);
  EXPECT_TRUE(link.get_name().IsEmpty());

  // Without a registry nothing resolves.
  object_link lone;
  lone.set_name("lamp");
  EXPECT_EQ(lone.get(), nullptr);
}

TEST(ObjectList, NamesTextsMissingNamesAndDestroyedObjects) {
  object_registry reg;
  entity deck;
  reg.set_lookup_realm(&deck);
  auto door = make(reg, &deck, "door");
  auto lamp = make(reg, &deck, "lamp");

  object_list list;
  list.set_registry(&reg);
  // Two spaces in a row and a trailing space give no empty names.
  list.set_names("door  lamp ");
  EXPECT_TRUE(list.is_resolved());
  ASSERT_EQ(list.objects().size(), 2u);
  EXPECT_EQ(list.objects()[0], door.get());
  EXPECT_EQ(list.objects()[1], lamp.get());

  // A missing name leaves the list unresolved; the names found still answer.
  list.set_names("door ghost");
  EXPECT_FALSE(list.is_resolved());
  EXPECT_TRUE(list.contains(door.get()));
  EXPECT_FALSE(list.contains(lamp.get()));
  auto ghost = make(reg, &deck, "ghost");
  EXPECT_TRUE(list.contains(ghost.get()));
  EXPECT_TRUE(list.is_resolved());

  // A listed object is destroyed: it is dropped, the others stay, nothing stale is compared.
  object* gone = ghost.get();
  ghost.reset();
  EXPECT_FALSE(list.contains(gone));
  EXPECT_EQ(list.objects().size(), 1u);
  EXPECT_FALSE(list.is_resolved());
  EXPECT_TRUE(list.contains(door.get()));

  // The free functions of the names text.
  std::vector<object*> found;
  EXPECT_FALSE(lookup_object_in_realm(nullptr, "door", found));
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(lookup_object_in_realm(&reg, " lamp door", found));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], lamp.get());
}

}  // namespace
