#pragma once

#include "properties/datatype.h"

// A float value, written with six decimals ("%f") under the key name + "_rational".
class dt_rational : public datatype {
 public:
  void set_text(const QM50::str& text) override;
  QM50::str get_text() override;
  void set_float(float x) override;
  float get_float() override;
  bool write_lua(fh_wrapper* sink, int depth, bool diff) override;
  void bind(void* member) override;
  void rebind(void* member) override;
  void read_lua(QM50::TLuaTable* table, const char* key) override;
  QM50::str type_name() override { return "dt_rational"; }

 private:
  float mOwn = 0.0f;
  float* mTarget = &mOwn;
};
