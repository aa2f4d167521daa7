#pragma once

#include <map>
#include <vector>

#include "properties/datatype.h"

// A node of the mirror tree: named children (written in ascending name order) and array
// children (in insertion order). Owns its children: its destructor deletes them.
class dt_table : public datatype {
 public:
  dt_table() { mAlwaysSave = true; }
  ~dt_table() override;

  bool write_lua(fh_wrapper* sink, int depth, bool diff) override;
  bool is_changed() override { return true; }
  // Empties the tree below without deleting the children (their owners delete them).
  void clear_children() override;
  QM50::str type_name() override { return "dt_table"; }

  // A named child is stored under its name (one stored there before is dropped from the table,
  // not deleted) and 0 returned; an unnamed child is appended and its 1-based index returned.
  int32_t add(datatype* child);
  datatype* find(const QM50::str& key) const;
  // The n-th array child (1-based), or null.
  datatype* get_index(int n) const;
  // Empties both containers without deleting the children.
  void clear();
  // Removes the named child from the table and hands it to the caller; null when none.
  datatype* take(const QM50::str& key);

  const std::map<QM50::str, datatype*>& named_children() const { return mNamed; }
  const std::vector<datatype*>& array_children() const { return mArray; }

 private:
  std::map<QM50::str, datatype*> mNamed;
  std::vector<datatype*> mArray;
};
