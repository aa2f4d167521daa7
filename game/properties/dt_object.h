/*
 * Declares the mirror of a single object link, where only the name carries the value and the float
 * accessors are inert.
 */
#pragma once

#include "properties/datatype.h"

class object_link;

// One object reference, written as the object's name under name + "_obj".
class dt_object : public datatype {
 public:
  void set_text(const QM50::str& text) override;
  QM50::str get_text() override;
  float get_float() override { return 0.0f; }
  void set_float(float) override {}
  bool write_lua(fh_wrapper* sink, int depth, bool diff) override;
  void bind(void* member) override;
  // Leaves mTarget on the link given to bind; the offered member is not touched.
  void rebind(void*) override {}
  void set_context(object_lookup* context) override;
  void read_lua(QM50::TLuaTable* table, const char* key) override;
  QM50::str type_name() override { return "dt_object"; }

 private:
  // Not owned, and null until bind.
  object_link* mTarget = nullptr;
  object_lookup* mContext = nullptr;
};
