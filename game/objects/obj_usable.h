#pragma once

// A usable: a text object on the scene that accepts items. A use of a listed item (any item
// with uses left when the list is empty) runs on_use, in which the script may forbid the use,
// keep the usable active or suppress the rejection; a use that goes through spends one use of
// the item, may deactivate the usable, activates the object named by "activates" and plays the
// use sound.

#include "core/base/str.h"
#include "objects/msg_targets.h"
#include "objects/obj_text.h"
#include "objects/object.h"
#include "properties/object_link.h"
#include "properties/object_list.h"

namespace QM50 {
class TLuaFunction;
}

class obj_usable : public obj_text, public msg_usable_target {
 public:
  obj_usable();
  ~obj_usable() override;

  void bind_vars(var_bind_callback& cb) override;
  // The item used at the absolute point (x, y); true when the use went through or was consumed
  // silently by the script.
  bool use_item(object* item, float x, float y) override;
  // Arrows to the object it activates and from each item it accepts.
  void draw_debug_links() override;

  // The message side (meant for on_use).
  void msg_set_use_allowed(bool allow) override { mUseAllowed = allow; }
  void msg_set_reject_allowed(bool reject) override { mRejectAllowed = reject; }
  void msg_set_deactivate_after_use(bool d) override { mDeactivateAfterUse = d; }
  // The name of the item of the last use (empty before any).
  QM50::str msg_used_by_name() override { return mUsedItemName; }

  bool is_use_allowed() const { return mUseAllowed; }
  bool is_reject_allowed() const { return mRejectAllowed; }
  bool deactivates_after_use() const { return mDeactivateAfterUse; }
  // The item of the current or last use while it exists.
  object* used_item() const;
  object_list& used_by() { return mUsedBy; }
  object_link& activates() { return mActivates; }
  const object_sound& use_sound() const { return mUseSound; }

 protected:
  QM50::TLuaFunction* mOnUse = nullptr;
  object_list mUsedBy;
  object_sound mUseSound;
  object_link mActivates;
  bool mUseAllowed = true;
  bool mDeactivateAfterUse = true;
  bool mRejectAllowed = true;
  // The used item by handle and name: the item may be deleted before the next question.
  std::weak_ptr<object*> mUsedItem;
  QM50::str mUsedItemName;
};

class obj_usable_2d : public obj_usable {
 public:
  // The factory function of kind "usable".
  static object* create() { return new obj_usable_2d(); }
};
