#pragma once

// A get object: a text object on the scene that hands an item to the inventory when clicked.
// Unless regetable it works once (already_get is saved); a get of a non-unique item hides itself
// once the item is handed over.

#include "objects/msg_targets.h"
#include "objects/obj_text.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaFunction;
}

class obj_get : public obj_text, public msg_get_target {
 public:
  obj_get();
  ~obj_get() override;

  void bind_vars(var_bind_callback& cb) override;
  void click(float dx, float dy) override;
  // Once the item was taken, only deactivation passes.
  void set_active(bool active) override;
  // An arrow to the item.
  void draw_debug_links() override;

  // Back on the scene after a misuse: a random sprite when return_random, then active again
  // whatever already_get says.
  void hard_return();
  void msg_hard_return() override { hard_return(); }

  bool is_regetable() const { return mRegetable; }
  bool is_already_get() const { return mAlreadyGet; }
  bool get_hard_return() const { return mHardReturn; }
  bool get_return_random() const { return mReturnRandom; }
  object_link& item() { return mItem; }

 protected:
  bool mRegetable = true;
  bool mAlreadyGet = false;
  bool mHardReturn = false;
  bool mReturnRandom = false;
  QM50::TLuaFunction* mOnGet = nullptr;
  object_link mItem;
};

class obj_get_2d : public obj_get {
 public:
  // The factory function of kind "get".
  static object* create() { return new obj_get_2d(); }
};
