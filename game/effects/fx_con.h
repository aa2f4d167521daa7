#pragma once

// Connectors write an effect's value into one property of a target entity through the
// entity's own setters, so kinds that override a setter react as to any other caller. Every
// connector does nothing while it has no target.

#include <cstdint>
#include <memory>

#include "core/base/str.h"

class ent_2d;

class fx_con {
 public:
  virtual ~fx_con() = default;
  virtual void set_color(int32_t) {}
  virtual void set_value(float) {}
  void set_target(ent_2d* target) { mTarget = target; }
  ent_2d* get_target() const { return mTarget; }

 protected:
  ent_2d* mTarget = nullptr;
};

class fx_con_x : public fx_con {
 public:
  void set_value(float v) override;
};

class fx_con_y : public fx_con {
 public:
  void set_value(float v) override;
};

class fx_con_rotation : public fx_con {
 public:
  void set_value(float v) override;
};

class fx_con_scale : public fx_con {
 public:
  void set_value(float v) override;
};

class fx_con_scale_x : public fx_con {
 public:
  void set_value(float v) override;
};

class fx_con_scale_y : public fx_con {
 public:
  void set_value(float v) override;
};

class fx_con_alpha : public fx_con {
 public:
  void set_value(float v) override;
};

class fx_con_color : public fx_con {
 public:
  void set_color(int32_t c) override;
};

// The connector named by a plain effect's "con" word, or null for an unknown word.
std::unique_ptr<fx_con> fx_create_connector(const QM50::str& word);
