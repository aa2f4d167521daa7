#pragma once

#include "effects/fx_pos.h"

// A decelerating move without a target whose current point the owner reads.
class stat_mover : public fx_pos_acc {
 public:
  float x() const { return mPointX; }
  float y() const { return mPointY; }
  // Placed at (x, y), completed and not playing.
  void place(float x, float y);
  // From where it is now toward (x, y), restarted.
  void move_to(float x, float y);
};
