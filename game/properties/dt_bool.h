#pragma once

#include "properties/datatype.h"

// A one-byte truth value, written as true or false.
class dt_bool : public datatype {
 public:
  // True for exactly "true", "True" or "TRUE".
  void set_text(const QM50::str& text) override;
  QM50::str get_text() override { return *mTarget ? "true" : "false"; }
  void set_float(float x) override { *mTarget = x != 0.0f; }
  float get_float() override { return *mTarget ? 1.0f : 0.0f; }
  bool write_lua(fh_wrapper* sink, int depth, bool diff) override;
  void bind(void* member) override;
  void rebind(void* member) override;
  void read_lua(QM50::TLuaTable* table, const char* key) override;
  QM50::str type_name() override { return "dt_bool"; }

 private:
  bool mOwn = false;
  bool* mTarget = &mOwn;
};
