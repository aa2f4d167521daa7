// Anchor of the game library; the game's classes live in the folders beside this file.
namespace game_anchor {
int Anchor() { return 0; }
}
