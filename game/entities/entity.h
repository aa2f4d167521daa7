#pragma once

// The root of everything a scene or game window shows or lets the player touch. Kinds are told
// apart by an integer kind id (set by each constructor after its base's, so the most derived
// kind wins) and the kind's class name.

#include <cstdint>

#include "core/base/str.h"

class var_bind_callback;

class entity {
 public:
  // Kind ids of the entity kinds.
  enum : int32_t {
    kKindEntity = 1,
    kKindEnt2d = 2,
    kKindCollection = 3,
    kKindAnimation = 4,
    kKindText = 5,
    kKindTextTeletype = 6,
    kKindTexture = 7,
    kKindButton = 8,
    kKindScene = 9,
    kKindObject = 10,
  };

  entity() = default;
  entity(const entity&) = default;
  entity& operator=(const entity&) = default;
  virtual ~entity() = default;

  // Declares the properties ("name").
  virtual void bind_vars(var_bind_callback& cb);
  // Called once after the properties were bound.
  virtual void init() {}
  virtual bool hit_test(float x, float y);
  // Per-frame logic and drawing.
  virtual void update() {}
  virtual void print() {}

  int32_t get_kind() const { return mKind; }
  const QM50::str& get_class_name() const { return mClassName; }
  const QM50::str& get_name() const { return mName; }
  void set_name(const QM50::str& name) { mName = name; }

 protected:
  int32_t mKind = kKindEntity;
  QM50::str mClassName = "entity";
  QM50::str mName;
  QM50::str mKindPrefix;
};
