/*
 * Draws a set of objects it does not own as one unit. Init resolves the named objects and stores
 * each both in the drawing group and in a member list that pairs its pointer with a weak handle.
 * Drawing, moving, counting and searching first purge members whose handle has expired, so a dead
 * pointer is not followed.
 */
#include "objects/obj_group.h"

#include <algorithm>

#include "core/base/debuglog.h"
#include "properties/var_bind_callback.h"

obj_group::obj_group() {
  mKind = kKindSprite;
  mClassName = "obj_sprite";
}

void obj_group::bind_vars(var_bind_callback& cb) {
  obj_sprite::bind_vars(cb);
  cb.bind(var_bind_info(&mSubobjects, VT_OBJLIST, "List of object names.", "", mRegistry), "subobjects");
}

void obj_group::init() {
  if (mRegistry) mSubobjects.set_registry(mRegistry);
  mMembers.clear();
  for (object* o : mSubobjects.objects()) {
    if (!o || o == this) continue;
    // Whichever group is initialised later loses the link: if the first group already holds the
    // second, the second leaves the first out when its own init runs.
    if (auto* g = dynamic_cast<obj_group*>(o); g && g->holds(this)) {
      QM50::DebugLog(QM50::str::Format("scene %s: group %s lists group %s, which holds it already; %s is left out of %s",
                                       mRealm ? mRealm->get_name().c_str() : "", mName.c_str(),
                                       g->get_name().c_str(), g->get_name().c_str(), mName.c_str()));
      continue;
    }
    mGroup.add(o);
    mMembers.emplace_back(o, o->handle());
  }
}

bool obj_group::holds(const object* o) {
  if (o == this) return true;
  // Must come before the walk, because the dynamic_cast below reads the member itself.
  drop_destroyed();
  // The members as they are now: no circle can have formed, so the walk ends.
  for (const auto& [member, alive] : mMembers) {
    if (member == o) return true;
    if (auto* g = dynamic_cast<obj_group*>(member); g && g->holds(o)) return true;
  }
  return false;
}

void obj_group::drop_destroyed() {
  std::vector<ent_group::child_record>& children = mGroup.children();
  for (const auto& [member, alive] : mMembers) {
    if (!alive.expired()) continue;
    // The dead pointer is only compared, not followed. The drawing group is cleaned before
    // mMembers, whose expired handles are the only record of which children are gone.
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [m = member](const ent_group::child_record& r) { return r.child == m; }),
                   children.end());
  }
  mMembers.erase(std::remove_if(mMembers.begin(), mMembers.end(), [](const auto& m) { return m.second.expired(); }),
                 mMembers.end());
}

size_t obj_group::member_count() {
  drop_destroyed();
  return mMembers.size();
}

void obj_group::print() {
  if (!mActive) return;
  drop_destroyed();
  mGroup.print();
}

// Unlike print, this does not look at the active flag.
void obj_group::print_at(float x, float y) {
  drop_destroyed();
  mGroup.print_at(x, y);
}

void obj_group::set_pos(float x, float y) {
  drop_destroyed();
  mGroup.set_pos(x, y);
}
