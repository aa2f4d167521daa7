#pragma once

// The index of every loaded game object by name. The same name may exist in several realms
// (scenes), so each lookup names a realm and asks every candidate whether it matches; object
// references (object_link, object_list) resolve in the lookup realm, the scene the board last
// made current or whose objects are being bound. Objects leave through their destructor; a
// registry destroyed first lets go of every object it holds.

#include <map>
#include <memory>

#include "core/base/str.h"
#include "properties/object_lookup.h"

class entity;
class object;

class object_registry : public object_lookup {
 public:
  object_registry() = default;
  object_registry(const object_registry&) = delete;
  object_registry& operator=(const object_registry&) = delete;
  virtual ~object_registry();

  // The first entry of that name whose object matches (realm, name); null when none does.
  object* find(const entity* realm, const QM50::str& name) const;
  // Enters the object under its name unless one already matches (realm, name); the object's
  // registry becomes this one in both cases.
  void add(entity* realm, object* obj);
  // Removes the first entry of that name whose object matches (realm, name).
  void remove(const entity* realm, const QM50::str& name);
  // Removes the entry of exactly this object (by its realm and name, and never another one).
  void remove_object(object* obj);

  void set_lookup_realm(entity* realm) { mLookupRealm = realm; }
  entity* lookup_realm() const { return mLookupRealm; }
  // The object of that name in the lookup realm, or null.
  object* find_in_lookup_realm(const QM50::str& name) override { return find(mLookupRealm, name); }
  std::weak_ptr<object*> handle_of(const object* obj) const override;

  size_t size() const { return mEntries.size(); }

 private:
  std::multimap<QM50::str, object*> mEntries;
  // Objects refused as duplicates: they hold this registry too and are let go with it.
  std::map<object*, std::weak_ptr<object*>> mRefused;
  entity* mLookupRealm = nullptr;
};
