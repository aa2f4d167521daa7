#include "board/t5_board.h"

#include <lua.hpp>

#include <string>
#include <vector>

#include "base/game_flags.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "board/cursor_manager.h"
#include "board/diary_target.h"
#include "board/game_manager.h"
#include "board/game_states.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/base/clock.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/script/luafunction.h"
#include "core/script/luaowner.h"
#include "core/script/script.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "persist/diary_progress.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "persist/t5_profiles.h"

using QM50::str;

namespace {

t5_board* bound_board(lua_State* L) { return QM50::LuaOwnedSelfAs<t5_board>(L); }

int lua_diary_effect(lua_State* L) {
  if (t5_board* b = bound_board(L)) b->notify_diary();
  return 0;
}

int lua_enable_chapter(lua_State* L) {
  const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
  if (t5_board* b = bound_board(L)) b->enable_chapter(name ? str(name) : str());
  return 0;
}

int lua_is_hard(lua_State* L) {
  lua_pushboolean(L, is_hard() ? 1 : 0);
  return 1;
}

// The modal windows of the diary, closed when the game ends.
const char* const kDiaryWindows[] = {"diary_tirels", "diary_journal", "diary_map"};

// What the game shows once it is finished, run by the window script's waiting loop (the one
// that opened the game and opens the menu again when the game's layer has closed): each window
// in a modal layer of its own, the later above the earlier (the summary over the credits, which
// it hides while it is up); the loop goes on to the menu once every layer has closed. A window
// whose script fails is logged and its layer closed, so no empty layer covers the menu.
// (Pushed from here instead, the windows would lie under the menu the loop opens next.)
constexpr const char* kFinishedWindows = R"(
local opened = {}
local function open(file)
  local id = PushModal(file)
  local ok, err = pcall(ReadFile, file)
  if not ok then
    DebugOut("t5_board: " .. file .. " failed: " .. tostring(err))
    DoPopModal(id)
    return
  end
  DoFitToChildren()
  opened[#opened + 1] = id
end
local function wait_all()
  for i = #opened, 1, -1 do WaitForCloseMessage(opened[i]) end
end
)";

// Hands the windows to the window script; missing files are logged and left out.
void show_finished_windows(const std::vector<const char*>& files) {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  lua_State* L = game_lua_state();
  if (!windows || !L) {
    QM50::DebugLog(str("t5_board: no window script; the credits and summary are not shown"));
    return;
  }
  std::vector<const char*> present;
  for (const char* file : files) {
    if (QM50::FileExists(file))
      present.push_back(file);
    else
      QM50::DebugLog(str::Format("t5_board: %s is missing; its window is not shown", file));
  }
  if (present.empty()) return;
  // The names are the board's own constants (no quotes in them), one show call each.
  std::string code = kFinishedWindows;
  for (const char* file : present) code += std::string("open(\"") + file + "\")\n";
  code += "wait_all()\n";
  // The loop that ran this waits on: a message for it to look again (its layer may have closed
  // meanwhile).
  code += "table.insert(gMessageQueue, CreateNamedMessage(0, \"t5_board_finished\"))\n";
  if (luaL_loadbuffer(L, code.data(), code.size(), "=t5_board finished windows") != 0) {
    QM50::DebugLog(str::Format("t5_board: %s", lua_tostring(L, -1)));
    lua_pop(L, 1);
    return;
  }
  QM50::TLuaFunction command(L);  // pops the function
  windows->OnScriptMessage(nullptr, &command);
}

}  // namespace

t5_board::~t5_board() { publish_diary_globals(false); }

void t5_board::publish_diary_globals(bool on) {
  lua_State* L = game_lua_state();
  if (!L) return;
  const std::pair<const char*, lua_CFunction> globals[] = {{"diary_effect", &lua_diary_effect},
                                                           {"enable_chapter", &lua_enable_chapter}};
  for (const auto& [name, fn] : globals) {
    if (on)
      QM50::LuaSetOwnedGlobal(L, name, fn, this);
    else
      QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kNil);
  }
}

void t5_board::register_object_kinds() {
  board_2d::register_object_kinds();
  publish_diary_globals(true);
  mGameFinished = false;
  profiles* store = game_profiles();
  set_hard(store && store->get_user_int("diff_hard", 0) == 1);
  mFactory.register_table(mPuzzleKinds);
  if (lua_State* L = game_lua_state()) lua_register(L, "is_hard", &lua_is_hard);
  // The game's managers (stats, skip button, progress), in that order: their save modules
  // follow the board's own.
  for (game_manager_maker make : game_manager_makers()) adopt_manager(make());
  if (metrics_on())
    if (QM50::TGameState* bus = QM50::TGameState::Instance())
      bus->SetState("DifficultyMode", is_hard() ? "Challenge" : "Casual");
}

void t5_board::update() {
  board_2d::update();
  if (tirel_cursor* cursor = game_cursor()) {
    // In free play, and over a note, page or story open over the scene, the game's pointer
    // shows wherever nothing wants another one.
    const int32_t state = states().root_id();
    cursor->set_default_pointer(state == kStateGame || state == kStateBreak ? tirel_cursor::kGamePointer : 0);
    cursor->update();
  }
}

void t5_board::notify_diary() {
  ++mDiaryNotices;
  if (mDiaryTarget) mDiaryTarget->start_getting_effect();
}

void t5_board::enable_chapter(const str& name) {
  diary_progress* diary = diary_progress::instance();
  if (!diary) {
    QM50::DebugLog(str::Format("t5_board: no diary; the chapter '%s' is not enabled", name.c_str()));
    return;
  }
  if (name.IsEmpty()) return;
  if (!diary->has_chapter(name)) notify_diary();
  diary->enable_chapter(name, true);
}

bool t5_board::diary_button_pos(float* x, float* y) const {
  if (!mDiaryTarget) return false;
  mDiaryTarget->button_position(x, y);
  return true;
}

void t5_board::end_game() {
  publish_diary_globals(false);
  // The managers keep what the profile needs of them (the stats: its pieces and hints).
  for (game_manager* m : managers()) m->game_ending();
  profiles* store = game_profiles();
  if (store) store->set_user_str("ks_context", QM50::TPlatform::GetSetting("ks_context", str()));
  QM50::TPlatform::SetSetting("ks_context", str());
  if (QM50::TSoundManager* sounds = QM50::TSoundManager::Instance()) {
    if (mGameFinished) {
      sounds->StopGroup(0);
      sounds->StopGroup(2);
    } else {
      for (int group = 0; group < 3; ++group) sounds->StopGroup(group);
    }
  }
  if (QM50::TWindowManager* windows = QM50::TWindowManager::Instance())
    for (const char* name : kDiaryWindows) windows->DoPopModal(name);
}

void t5_board::new_game() {
  mGameFinished = true;
  if (auto* store = dynamic_cast<t5_profiles*>(game_profiles())) store->add_session_time();
  if (score_system* scores = game_scores()) scores->game_clock()->Reset();
  end_game();
  // The base's new_game without its stop of every sound group: the music plays on.
  discard_saved_game();
  if (QM50::TWindowManager* windows = QM50::TWindowManager::Instance()) windows->DoPopModal("game");
  show_finished_windows({kCreditsScript, kSummaryScript});
  // The closing movie needs a movie host that plays it; there is none, so it is left out.
  QM50::DebugLog(str("Game: the game ends without a closing movie"));
}

void t5_board::restart_gameplay() {
  if (auto* store = dynamic_cast<t5_profiles*>(game_profiles())) store->reset_user_progress();
  persistence().clear_saved_flag();
}
