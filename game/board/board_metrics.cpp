/*
 * Counts the active "obj_mana" objects of the current scene into the game state; without a scene
 * or a game state nothing is set.
 */
#include "board/board_metrics.h"

#include "board/board.h"
#include "board/scene.h"
#include "core/app/gamestate.h"
#include "objects/object.h"

void metrics_scene_pieces_available(const board& b) {
  scene* s = b.get_current_scene();
  QM50::TGameState* bus = QM50::TGameState::Instance();
  if (!s || !bus) return;
  int count = 0;
  for (const object* o : s->objects())
    if (o && o->is_active() && o->get_class_name() == "obj_mana") ++count;
  bus->SetStateInt("SceneTirelPiecesAvailable", count);
}
