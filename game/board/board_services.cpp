/*
 * Answers the window lookup by asking the board class itself.
 */
#include "board/board_services.h"

#include "board/board.h"

board_services* board_services::for_window(const QM50::TWindow* w) { return board::for_window(w); }
