#include "objects/object_registry.h"

#include "objects/object.h"

using QM50::str;

object_registry::~object_registry() {
  // Objects that outlive the registry must not reach back into it.
  for (auto& e : mEntries)
    if (e.second && e.second->get_registry() == this) e.second->set_registry(nullptr);
  for (auto& r : mRefused)
    if (std::shared_ptr<object*> alive = r.second.lock(); alive && *alive && (*alive)->get_registry() == this)
      (*alive)->set_registry(nullptr);
}

std::weak_ptr<object*> object_registry::handle_of(const object* obj) const { return obj->handle(); }

object* object_registry::find(const entity* realm, const str& name) const {
  auto range = mEntries.equal_range(name);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second && it->second->matches(realm, name)) return it->second;
  return nullptr;
}

void object_registry::add(entity* realm, object* obj) {
  if (!obj) return;
  const str& name = obj->get_name();
  object* found = find(realm, name);
  if (!(found && found->matches(realm, name)))
    mEntries.emplace(name, obj);
  else if (found != obj)
    mRefused[obj] = obj->handle();  // not entered, but it leaves through this registry all the same
  obj->set_registry(this);
}

void object_registry::remove(const entity* realm, const str& name) {
  auto range = mEntries.equal_range(name);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second && it->second->matches(realm, name)) {
      mEntries.erase(it);
      return;
    }
}

void object_registry::remove_object(object* obj) {
  if (!obj) return;
  mRefused.erase(obj);
  // The entry of this very object: a duplicate that was never entered must not take out the
  // entry of the object found under its name, and a renamed object must still leave.
  auto range = mEntries.equal_range(obj->get_name());
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == obj) {
      mEntries.erase(it);
      return;
    }
  for (auto it = mEntries.begin(); it != mEntries.end(); ++it)
    if (it->second == obj) {
      mEntries.erase(it);
      return;
    }
}
