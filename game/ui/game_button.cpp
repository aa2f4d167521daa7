/*
 * Runs the base button's handling first, then stores the converted point in mouse_state.
 */
#include "ui/game_button.h"

#include "entities/mouse_state.h"

bool game_button::OnMouseMove(const QM50::TPoint& point) {
  QM50::TButton::OnMouseMove(point);
  const QM50::TPoint screen = ClientToGlobal(point);
  mouse_state::instance().move(float(screen.x), float(screen.y));
  return true;
}
