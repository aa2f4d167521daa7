/*
 * Links managers to a board and keeps the rank-ordered table of the functions that make them.
 */
#include "board/game_manager.h"

#include <map>

#include "board/board.h"

namespace {
std::map<int, game_manager_maker>& makers() {
  // Made on first use, so makers can register during program start whatever the initialization
  // order.
  static std::map<int, game_manager_maker> table;
  return table;
}
}  // namespace

game_manager::~game_manager() {
  if (mBoard) mBoard->detach_manager(this);
}

void game_manager::attach(board* b) {
  // The former board is left first, so attaching null simply detaches.
  if (mBoard) mBoard->detach_manager(this);
  mBoard = b;
  if (b) b->attach_manager(this);
}

board_services* game_manager::services() const { return mBoard; }

void register_game_manager_maker(int rank, game_manager_maker maker) {
  if (maker)
    makers()[rank] = maker;
  else
    makers().erase(rank);
}

std::vector<game_manager_maker> game_manager_makers() {
  std::vector<game_manager_maker> out;
  for (const auto& [rank, maker] : makers()) out.push_back(maker);
  return out;
}
