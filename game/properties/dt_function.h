#pragma once

#include "properties/datatype.h"

namespace QM50 {
class TLuaFunction;
}

// A Lua function member (an owned TLuaFunction pointer) with the source text it was made from.
// Written in full saves only, as the source text and a function built from it.
class dt_function : public datatype {
 public:
  void set_text(const QM50::str& text) override { mSourceText = text; }
  QM50::str get_text() override { return mSourceText; }
  // Drops the member's function reference without deleting the function.
  void set_float(float x) override;
  bool write_lua(fh_wrapper* sink, int depth, bool diff) override;
  void bind(void* member) override;
  void rebind(void* member) override;
  void read_lua(QM50::TLuaTable* table, const char* key) override;
  QM50::str type_name() override { return "dt_function"; }

  QM50::str mSourceText;

 private:
  QM50::TLuaFunction** mSlot = nullptr;
};
