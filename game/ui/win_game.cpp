#include "ui/win_game.h"

#include <lua.hpp>

#include <cmath>

#include "base/game_flags.h"
#include "base/game_script.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/base/clock.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/render/renderer.h"
#include "core/script/luaowner.h"
#include "core/script/script.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/window/windowmanager.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "persist/t5_profiles.h"
#include "puzzles/puzzle_kinds.h"

using QM50::str;

namespace {

constexpr int32_t kActivationMessage = 1000;

// The game window whose pause screen waits for a splash to end.
win_game* gPauseWaiter = nullptr;

// Whether a splash (a cut-scene) holds its modal layer: the window library pushes it under this
// name and, when the splash ends, pops it with every layer pushed above it.
bool splash_shown() {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  for (QM50::TWindow* w = windows ? windows->GetTopModal() : nullptr; w; w = w->GetParent())
    if (w->GetName() == "DisplaySplash") return true;
  return false;
}

win_game* bound_window(lua_State* L) { return QM50::LuaOwnedSelfAs<win_game>(L); }

int lua_on_close_game(lua_State* L) {
  if (win_game* w = bound_window(L)) w->on_close_game();
  return 0;
}

int lua_on_back_to_menu(lua_State* L) {
  if (win_game* w = bound_window(L)) w->on_back_to_menu();
  return 0;
}

// A Lua global number truncated to an integer; 0 when missing or not a number.
int32_t global_int(const char* name) {
  QM50::TScript* script = game_script();
  if (!script) return 0;
  const double v = script->GetGlobalNumber(name);
  return std::isfinite(v) && std::fabs(v) < 2e9 ? int32_t(v) : 0;
}

}  // namespace

win_game::win_game() {
  if (QM50::TWindowManager* windows = QM50::TWindowManager::Instance())
    if (QM50::TModalWindow* top = windows->GetTopModalWindow()) top->SetFocusChild(this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "on_close_game", lua_on_close_game, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "on_back_to_menu", lua_on_back_to_menu, this);
}

win_game::~win_game() {
  if (gPauseWaiter == this) gPauseWaiter = nullptr;
  if (auto* store = dynamic_cast<t5_profiles*>(game_profiles())) {
    store->add_session_time();
    // Kept, unless a save is still running: its writes go in whole or not at all.
    if (!mBoard || !mBoard->persistence().is_saving()) store->save();
  }
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "on_close_game", this, QM50::TLuaReleased::kNil);
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "on_back_to_menu", this, QM50::TLuaReleased::kNil);
  mBoard.reset();
}

void win_game::after_children_init() {
  if (score_system* scores = game_scores()) {
    scores->game_clock()->Reset();
    scores->game_clock()->Start();
  }
  const str save_name = "game";
  const str level_suffix = "lv";
  mBoard = std::make_unique<t5_board>();
  mBoard->set_puzzle_kinds(puzzle_kinds());
  mBoard->set_metrics(true);
  mBoard->set_entity_handler(entities());
  mBoard->init(save_name, level_suffix);

  profiles* store = game_profiles();
  const int32_t restart = global_int("restart_gameplay");
  if (restart != 0) {
    mBoard->restart_gameplay();
    if (store) store->set_user_int("difficulty_chosen", 1);
  }
  if (store && store->get_user_int("finished", 0) == 1) mBoard->set_random_sprites(true);

  QM50::TScript* script = game_script();
  const str wanted = is_cheat_mode() && script ? script->GetGlobalString("scene_to_load") : str();
  // The developer's scene is remembered as the player's last scene.
  if (wanted.NotEmpty() && store) {
    store->set_user_str("last_scene", wanted);
    store->save();
  }
  const start_choice start = choose_start(is_cheat_mode(), restart, wanted);
  mBoard->start_game(start.scene, start.fresh, true, false);

  QM50::TPlatform::SetSetting("ks_context", store ? store->get_user_str("ks_context", str()) : str());
  mBoard->set_member_flag(true);
}

win_game::start_choice win_game::choose_start(bool cheat_mode, int32_t restart, const str& scene_to_load) {
  start_choice choice{kStartScene, false};
  if (cheat_mode && scene_to_load.NotEmpty()) choice = {scene_to_load, true};
  if (restart != 0) choice = {kStartScene, true};
  return choice;
}

void win_game::Draw() {
  // The board reads only the presses given to the game window (see win_base_fx::Draw).
  mouse_state::reader_scope reading(this);
  win_base_fx::Draw();
  mDrawnSinceCheck = true;
  update_board_for_frame();
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer || !mBoard) return;
  QM50::T2dScope scope;
  scope.active = renderer->Begin2d();
  if (scope.active && !is_flash_playing()) mBoard->draw_scene();
}

void win_game::PostDraw() {
  mouse_state::reader_scope reading(this);
  win_base_fx::PostDraw();
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer || !mBoard) return;
  {
    QM50::T2dScope scope;
    scope.active = renderer->Begin2d();
    if (scope.active && !is_flash_playing()) mBoard->draw_hud();
  }
#ifdef KS_DEVELOPER_BUILD
  if (is_cheat_mode()) draw_debug_layers();
#endif
}

void win_game::update_board_for_frame() {
  // While a save started by leaving runs, the board goes on even under a pausing window, so
  // the save completes and its task can close the game.
  if (mBoard && (!is_inactive() || mQuitting) && !is_flash_playing()) mBoard->update();
}

void win_game::update_unseen() {
  const bool drawn = mDrawnSinceCheck;
  mDrawnSinceCheck = false;
  // Unseen, the board runs what it must finish, and nothing else: the game being left, a save
  // or a load (under a cut-scene's picture play waits as it always did).
  if (drawn || !mBoard) return;
  if (!mQuitting && !mBoard->persistence().is_saving() && !mBoard->persistence().is_loading()) return;
  mouse_state::reader_scope reading(this);
  update_board_for_frame();
}

void update_unseen_game() {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  QM50::TWindow* root = windows ? windows->GetRootWindow() : nullptr;
  QM50::TWindow* found = root ? root->FindChildWindow("game_window", -1) : nullptr;
  if (found && found->IsKindOf(win_game::ClassId())) static_cast<win_game*>(found)->update_unseen();
}

bool win_game::OnMessage(QM50::TMessage* message) {
  if (message && message->type == kActivationMessage && !is_flash_playing() && is_pausable() && !mQuitting) {
    if (splash_shown()) {
      gPauseWaiter = this;
    } else {
      open_wanted_pause();
    }
    return true;
  }
  return win_base_fx::OnMessage(message);
}

void win_game::open_wanted_pause() {
  if (mQuitting || !is_pausable()) return;
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  QM50::TWindow* root = windows ? windows->GetRootWindow() : nullptr;
  if (root && !root->FindChildWindow("pause", -1)) open_pause_window();
}

void open_pause_after_splash() {
  win_game* waiting = gPauseWaiter;
  if (!waiting || splash_shown() || is_flash_playing()) return;
  gPauseWaiter = nullptr;
  waiting->open_wanted_pause();
}

void win_game::open_pause_window() {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  if (!windows) return;
  // Without the script a layer would be pushed with nothing in it, covering the game for good.
  if (!QM50::FileExists(kPauseScript)) {
    QM50::DebugLog(str::Format("win_game: no pause window, %s is missing", kPauseScript));
    return;
  }
  auto* layer = new QM50::TModalWindow();
  windows->PushModal(layer);
  windows->DoScriptFile(layer, kPauseScript);
}

bool win_game::OnMouseDown(const QM50::TPoint& point) {
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("++SceneTotalClicks", 0);
  win_base_fx::OnMouseDown(point);
  return true;
}

bool win_game::is_pausable_state(int32_t state_id) {
  return state_id == kStateGame || state_id == kStateBreak || state_id == kStateDragging;
}

bool win_game::is_pausable() const { return mBoard && is_pausable_state(mBoard->states().root_id()); }

void win_game::on_close_game() {
  // The player's own choice ("Save and quit", "Try again"): a close request that comes while
  // its save runs is a first one again.
  mCloseRequestWaits = false;
  close_game();
}

void win_game::close_game() {
  mQuitting = true;
  if (ent_handler* handler = entities()) handler->set_disabled(true);
  set_inactive(false);
  if (mBoard) mBoard->request_close();
}

bool win_game::on_close_request() {
  if (!mBoard) return true;
  const bool job = mBoard->persistence().is_saving() || mBoard->persistence().is_loading();
  // Asked again while the first request waits for a save: the player insists.
  if (mCloseRequestWaits && job) return true;
  // The save to quit has ended: it stored the game (the program is ending), or it failed and
  // the requester, up since, said so (this request is its "Quit anyway").
  if (mBoard->close_requested() && !job) return true;
  mCloseRequestWaits = true;
  close_game();
  return false;
}

void win_game::on_back_to_menu() {
  mQuitting = true;
  if (mBoard) mBoard->leave_to_menu();
}
