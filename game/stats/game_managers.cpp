// The game board's managers of this folder, registered with the board when the program starts:
// the stats first, then the skip button, then the progress tasks (their save modules follow the
// board's own in that order).

#include <memory>

#include "board/game_manager.h"
#include "stats/progress_manager.h"
#include "stats/skip_button_manager.h"
#include "stats/stat_tirel5.h"

namespace {

template <typename T>
std::unique_ptr<game_manager> make() {
  return std::make_unique<T>();
}

const bool gRegistered = [] {
  register_game_manager_maker(10, &make<stat_tirel5>);
  register_game_manager_maker(20, &make<skip_button_manager>);
  register_game_manager_maker(30, &make<progress_manager>);
  return true;
}();

}  // namespace
