/*
 * Keeps the stored point matching a placed move and restarts redirected ones.
 */
#include "stats/stat_mover.h"

void stat_mover::place(float x, float y) {
  set_org(x, y);
  set_dest(x, y);
  finish();
  mPointX = x;
  mPointY = y;
}

void stat_mover::move_to(float x, float y) {
  fix_org();
  set_dest(x, y);
  restart();
}
