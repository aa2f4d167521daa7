#pragma once

#include "properties/datatype.h"

// A text value, written escaped between double quotes; an empty text is never written.
class dt_string : public datatype {
 public:
  void set_text(const QM50::str& text) override { *mTarget = text; }
  QM50::str get_text() override { return *mTarget; }
  bool write_lua(fh_wrapper* sink, int depth, bool diff) override;
  void bind(void* member) override;
  void rebind(void* member) override;
  void read_lua(QM50::TLuaTable* table, const char* key) override;
  QM50::str type_name() override { return "dt_string"; }

 private:
  QM50::str mOwn;
  QM50::str* mTarget = &mOwn;
};
