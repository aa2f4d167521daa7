#pragma once

#include "properties/datatype.h"

// A localised text member with the text id it was made from; the id is what is written back
// (under name + "_str_id"), always.
class dt_game_string : public datatype {
 public:
  dt_game_string() { mAlwaysSave = true; }
  void set_text(const QM50::str& text) override { *mTarget = text; }
  QM50::str get_text() override { return QM50::str(); }
  bool write_lua(fh_wrapper* sink, int depth, bool diff) override;
  bool is_changed() override { return true; }
  void bind(void* member) override;
  void rebind(void* member) override { bind(member); }
  QM50::str type_name() override { return "dt_game_string"; }

  QM50::str mTextId;

 private:
  QM50::str mOwn;
  QM50::str* mTarget = &mOwn;
};
