#pragma once

// A container that draws its children relative to its print point. Children added with add
// are not owned; owned children are deleted with the group.

#include <vector>

#include "entities/ent_2d.h"

class ent_group : public ent_2d {
 public:
  struct child_record {
    float x_offset = 0.0f;
    float y_offset = 0.0f;
    bool visible = true;
    ent_2d* child = nullptr;
    bool owned = false;
  };

  ent_group() = default;
  ent_group(const ent_group& other);
  ent_group& operator=(const ent_group&) = delete;
  ~ent_group() override;

  // Appends the child (not owned); the group's size grows to cover the child's size.
  void add(ent_2d* child);
  // Each visible child at its own position offset by the print point.
  void print_at(float px, float py) override;

  std::vector<child_record>& children() { return mChildren; }

 private:
  std::vector<child_record> mChildren;
};
