#pragma once

// A group of other objects drawn as one ("group", the rigging): the objects named in
// subobjects are drawn by the group, relative to its print point, while it is active. The
// group does not own them: a member destroyed before the group (its scene unloaded) leaves the
// group before the next draw. A member that would close a circle of groups (a group listing
// the group, directly or through others) is left out with a log line: a circle is never drawn.

#include <memory>
#include <vector>

#include "entities/ent_group.h"
#include "objects/obj_sprite.h"
#include "properties/object_list.h"

class obj_group : public obj_sprite {
 public:
  obj_group();

  // The factory function of kind "group".
  static object* create() { return new obj_group(); }

  // The sprite object's properties, then "subobjects".
  void bind_vars(var_bind_callback& cb) override;
  // Adds every object of subobjects (found in the lookup realm) to the group; nothing else.
  void init() override;
  void print() override;
  void print_at(float x, float y) override;
  // Moves the group, not the object.
  void set_pos(float x, float y) override;

  ent_group& group() { return mGroup; }
  // The members still alive.
  size_t member_count();
  // Whether o is this group or one of its members, directly or through member groups.
  bool holds(const object* o);

 private:
  // Members destroyed since the last call leave the group.
  void drop_destroyed();

  object_list mSubobjects;
  ent_group mGroup;
  std::vector<std::pair<object*, std::weak_ptr<object*>>> mMembers;
};
