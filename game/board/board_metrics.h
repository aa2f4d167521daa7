#pragma once

// The board's side of the play metrics: the collectable pieces of the current scene.

class board;

// Sets "SceneTirelPiecesAvailable" to the number of active "obj_mana" objects of the board's
// current scene; nothing without a current scene.
void metrics_scene_pieces_available(const board& b);
