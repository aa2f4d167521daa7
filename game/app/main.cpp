// The program entry: everything else of the game runs in the callbacks of app/game_main.

#include "app/game_main.h"

int main(int argc, char** argv) { return game_main(argc, argv); }
