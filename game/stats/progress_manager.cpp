/*
 * Keeps the game's objectives: reads them from the Lua table progress.tasks, lets scripts step and
 * enable them through three globals, and lists the open ones in a panel that slides in and out.
 * attach runs init, which needs the tasks in place before the save module and the globals that act
 * on them. Steps add to a completed count and weight, from which the percentage is worked out;
 * after a load, recount builds both anew from the tasks. draw handles the button and its
 * particles, draw_overlay the panel's slide and its timed closing.
 */
#include "stats/progress_manager.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/checked_number.h"
#include "base/debug_output.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "base/path_helper.h"
#include "board/board_services.h"
#include "core/base/debuglog.h"
#include "core/script/luaowner.h"
#include "core/script/luatable.h"
#include "core/text/textgraphic.h"
#include "entities/ent_handler.h"
#include "entities/ent_text.h"
#include "persist/profiles.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// Null once the manager has gone, so the globals below test it before each call.
progress_manager* self(lua_State* L) { return QM50::LuaOwnedSelfAs<progress_manager>(L); }

// lua_isstring accepts numbers too, so a numeric argument becomes its text; anything else gives an
// empty string.
str text_arg(lua_State* L, int n) {
  const char* s = lua_isstring(L, n) ? lua_tostring(L, n) : nullptr;
  return s ? str(s) : str();
}

int lua_task_step(lua_State* L) {
  if (progress_manager* m = self(L)) m->step_task(text_arg(L, 1));
  return 0;
}

int lua_task_step_free(lua_State* L) {
  if (progress_manager* m = self(L)) m->step_task_free(text_arg(L, 1), text_arg(L, 2));
  return 0;
}

int lua_task_enable(lua_State* L) {
  if (progress_manager* m = self(L)) m->enable_task(text_arg(L, 1));
  return 0;
}

// The order matters: init binds its functions to these names by index.
const char* const kGlobals[] = {"task_step", "task_step_free", "task_enable"};

// A weight from content: a number of 0 or more (1 when missing).
float weight_of(lua_State* L, int index) {
  lua_getfield(L, index, "w");
  // Only a real number counts: a numeric string such as "2" is treated as missing and gives 1.
  double w = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 1.0;
  lua_pop(L, 1);
  if (!std::isfinite(w) || w < 0.0) {
    QM50::DebugLog(str("progress_manager: a task weight that is no number of 0 or more counts 0"));
    w = 0.0;
  }
  // The cap of 1000000 keeps one huge entry from making the float total infinite.
  return float(std::min(w, 1e6));
}

}  // namespace

void progress_button::on_click(float, float) { mManager->toggle_panel(); }

void progress_close_group::on_click(float, float) { mManager->close_panel(); }

progress_manager::progress_manager() {
  mAutoClose.set(kAutoCloseTime, 0.0f);
  mBurst.set(kBurstTime, 0.0f);
  mMover.set_duration(1.0f);
}

// Globals since bound to another owner are left alone. The body runs before the members are
// destroyed, so the layer leaves the handler while mLayout still exists.
progress_manager::~progress_manager() {
  lua_State* L = game_lua_state();
  for (const char* name : kGlobals) QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kDoesNothing);
  if (mHandler && mLayer >= 0) mHandler->remove_layer(mLayer);
}

void progress_manager::attach(board* b) {
  game_manager::attach(b);
  if (b) init(services());
}

void progress_manager::init(board_services* b) {
  add_tasks();
  build_panel();
  b->add_save_module(&mPersMod);
  lua_State* L = game_lua_state();
  QM50::LuaSetOwnedGlobal(L, kGlobals[0], &lua_task_step, this);
  QM50::LuaSetOwnedGlobal(L, kGlobals[1], &lua_task_step_free, this);
  QM50::LuaSetOwnedGlobal(L, kGlobals[2], &lua_task_enable, this);
}

void progress_manager::add_tasks() {
  lua_State* L = game_lua_state();
  if (!L) return;
  const int top = lua_gettop(L);
  lua_getglobal(L, "progress");
  // If progress is no table, its own value stays on top of the stack, so the one test below covers
  // both a missing progress and missing tasks.
  if (lua_istable(L, -1)) lua_getfield(L, -1, "tasks");
  if (!lua_istable(L, -1)) {
    QM50::DebugLog(str("progress_manager: the Lua table progress.tasks is missing; there are no tasks"));
    lua_settop(L, top);
    return;
  }
  // Set even when the table holds no tasks. From here on find_task treats an unknown id as fatal
  // instead of ignoring it.
  mConfigured = true;
  const int groups = lua_gettop(L);
  lua_pushnil(L);
  // lua_next needs the key of the last round on the stack, so each round pops only the value. It
  // visits the groups in no fixed order.
  while (lua_next(L, groups) != 0) {
    if (lua_istable(L, -1)) {
      const int group = lua_gettop(L);
      // Entries are read from 1 up to the first one that is no table: with 1, 2 and 4 present, 4
      // is not read.
      for (int n = 1;; ++n) {
        lua_rawgeti(L, group, n);
        if (!lua_istable(L, -1)) {
          lua_pop(L, 1);
          break;
        }
        const int entry = lua_gettop(L);
        lua_getfield(L, entry, "t");
        const str id = lua_type(L, -1) == LUA_TSTRING ? str(lua_tostring(L, -1)) : str();
        lua_pop(L, 1);
        const float weight = weight_of(L, entry);
        lua_getfield(L, entry, "auto");
        // A task without "auto" starts enabled. Lua counts 0 as true, so only false turns it off.
        const bool automatic = lua_isnil(L, -1) ? true : lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        lua_getfield(L, entry, "steps");
        const double steps_value = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
        lua_pop(L, 1);
        const int32_t steps = checked_int(steps_value, 0, 1000000, "progress: steps");
        // The entry is popped before the test for a second task, so that the continue below leaves
        // the stack as the next round expects it.
        lua_pop(L, 1);
        if (mTasks.count(id)) {
          // The first task of an id is the one kept; the second adds nothing, not even weight.
          QM50::DebugLog(str::Format("progress_manager: a second task \"%s\" is left out", id.c_str()));
          continue;
        }
        std::unique_ptr<p_task> t;
        // A count of 1 still makes a multistep task, shown with its "0 / 1"; only 0 or a missing
        // count makes a basic one.
        if (steps > 0)
          t = std::make_unique<p_task_multistep>(id, weight, automatic, steps);
        else
          t = std::make_unique<p_task_basic>(id, weight, automatic);
        mTasks[id] = std::move(t);
        // Tasks not yet enabled count as well, so the percentage is measured against all the tasks
        // kept.
        mTotalWeight += weight;
      }
    }
    lua_pop(L, 1);
  }
  lua_settop(L, top);
}

void progress_manager::build_panel() {
  board_services* b = services();
  mHandler = b ? b->entity_handler() : nullptr;
  if (mHandler) {
    // The layer must exist before the layout loads, as the layout is given the handler and the
    // layer to use.
    mLayer = mHandler->add_layer(nullptr);
    mLayout.mHandler = mHandler;
    mLayout.mLayer = mLayer;
  }
  // A failed load does not end the function: the entities come back null and the code that uses
  // them tests for that.
  if (!mLayout.load(kLayoutFile)) {
    QM50::DebugLog(str::Format("progress_manager: %s could not be loaded; the objectives panel is not shown", kLayoutFile));
  }
  // A kind of -1 accepts any entity. One of another kind counts as missing, which the casts to
  // ent_text below rely on.
  auto find = [this](const char* name, int32_t kind) -> ent_2d* {
    ent_2d* e = mLayout.find(name);
    if (e && kind >= 0 && e->get_kind() != kind) e = nullptr;
    if (!e) QM50::DebugLog(str::Format("progress_manager: %s has no entity \"%s\" of the kind asked for", kLayoutFile, name));
    return e;
  };
  ent_2d* hidden = find("hidden_pos", -1);
  mGroup = find("progress_grp", -1);
  // Looked up only so that a missing background is logged; the result is not kept.
  find("back", entity::kKindTexture);
  mTitle = static_cast<ent_text*>(find("title", entity::kKindText));
  mContent = static_cast<ent_text*>(find("contento", entity::kKindText));
  mOpenClose = find("open_close", -1);
  if (hidden) hidden->get_pos(nullptr, &mHiddenY);
  // The layout places the group where it is shown. That position has to be read before the mover
  // starts to move the group.
  if (mGroup) mGroup->get_pos(&mPanelX, &mShownY);
  if (mOpenClose) mOpenClose->set_on_click(&mButtonCb);
  if (mGroup) mGroup->set_on_click(&mCloseCb);
  if (mTitle) mTitle->set_text("<B>" + game_text("objetives") + "</B>");
  mMover.set_target(mGroup);
  // Start and end are both the hidden position, so the panel does not slide at the start.
  mMover.set_org(mPanelX, mHiddenY);
  mMover.set_dest(mPanelX, mHiddenY);
  mMover.restart();
  if (mParticles.load_system(kButtonParticles) && mOpenClose) {
    float x = 0.0f, y = 0.0f;
    mOpenClose->get_pos(&x, &y);
    mParticles.set_pos(x, y);
  }
  mButtonSound.load(kButtonSound, false, 0);
}

p_task* progress_manager::task(const str& id) const {
  auto it = mTasks.find(id);
  return it == mTasks.end() ? nullptr : it->second.get();
}

// Looks up a task for the scripts' calls. Null comes back only when no tasks are configured; an
// unknown id otherwise goes to debug_fatal_exit, which must not return, as no value follows it.
p_task* progress_manager::find_task(const str& id) {
  p_task* t = task(id);
  if (t) return t;
  // Without any task configuration the scripts' task calls have nothing to act on.
  if (!mConfigured) {
    QM50::DebugLog(str::Format("progress_manager: no tasks are configured; task \"%s\" is left alone",
                               shortened_for_log(id).c_str()));
    return nullptr;
  }
  debug_fatal_exit("progress", "Task %s doesn't exist!", id.c_str());
}

void progress_manager::step_task(const str& id) {
  p_task* t = find_task(id);
  if (!t) return;
  // Testing is_done first counts a task once. With three steps and a weight of 2, the first two
  // calls add nothing, the third adds 2 and a fourth changes no total.
  if (!t->is_done() && t->advance()) {
    ++mCompletedCount;
    mCompletedWeight += t->weight();
  }
  rebuild_text();
}

void progress_manager::step_task_free(const str& id, const str& text) {
  p_task* t = find_task(id);
  if (!t) return;
  t->set_free_text(text);
  step_task(id);
}

void progress_manager::enable_task(const str& id) {
  p_task* t = find_task(id);
  if (!t) return;
  t->set_enabled(true);
  // Marks the task unread, so its line is bold until the panel has been opened again, even if it
  // was enabled before.
  t->set_read(false);
  rebuild_text();
  mBurst.restart();
  mParticles.set_active(true);
}

int32_t progress_manager::completion_percent() const {
  // Written as a negated test so that a NaN total gives 0 as well.
  if (!(mTotalWeight > 0.0f)) return 0;
  const double percent = double(mCompletedWeight) * 100.0 / double(mTotalWeight);
  // Cut off, not rounded: one of three equal weights gives 33, and 99.9 stays 99.
  return int32_t(std::clamp(std::trunc(percent), 0.0, 100.0));
}

// Needed after a load, which changes the tasks without going through step_task.
void progress_manager::recount() {
  mCompletedCount = 0;
  mCompletedWeight = 0.0f;
  for (const auto& [id, t] : mTasks) {
    if (!t->is_done()) continue;
    ++mCompletedCount;
    mCompletedWeight += t->weight();
  }
}

void progress_manager::open_panel() {
  mMover.fix_org();
  mMover.set_dest(mPanelX, mShownY);
  mMover.restart();
  // This timer is also the mark of an open panel: toggle_panel asks whether it runs.
  mAutoClose.restart();
  // Open, the panel takes the next click: one outside it closes it and does nothing else.
  if (mHandler && mLayer >= 0) mHandler->open_popup(mLayer, [this] { close_panel(); });
  // The text is built before the tasks are marked read, so new ones stay bold during this opening
  // and turn plain at the next rebuild.
  rebuild_text();
  for (auto& [id, t] : mTasks)
    if (t->enabled() && !t->completed()) t->set_read(true);
  if (profiles* store = game_profiles()) store->set_user_int("help_requested", 1);
}

void progress_manager::close_panel() {
  mMover.fix_org();
  mMover.set_dest(mPanelX, mHiddenY);
  mMover.restart();
  // Without the reset toggle_panel would take the closed panel for an open one.
  mAutoClose.reset();
  if (mHandler && mLayer >= 0) mHandler->close_popup(mLayer);
}

void progress_manager::toggle_panel() {
  if (mAutoClose.is_running())
    close_panel();
  else
    open_panel();
  if (mButtonSound.variant_count() > 0) mButtonSound.play();
}

QM50::str progress_manager::panel_text() const { return mText; }

namespace {

// The width of a text laid on one line in the font of the graphic, in pixels.
int32_t one_line_width(const QM50::TTextGraphic& g, const str& text) {
  // The width of 1 << 20 with no wrapping leaves room for a line of any usual length; the font and
  // its size come from the graphic so that the measure matches the panel.
  const auto probe = QM50::TTextGraphic::Create(text, 1 << 20, g.GetHeight(), QM50::TTextGraphic::kNoWrap, g.GetFontName(),
                                                g.GetFontSize(), QM50::TVec4());
  QM50::TRect extent;
  if (probe) probe->GetTextExtent(extent, 1.0f);
  return extent.right - extent.left;
}

// An objective's text in the lines that fit the column beside the dash, broken between words
// (a word longer than the column keeps a line of its own), each in the markup around it.
std::vector<std::string> column_lines(const QM50::TTextGraphic& g, const std::string& text, int32_t column,
                                      const char* open, const char* close) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    const size_t space = text.find(' ', at);
    const std::string word = text.substr(at, space == std::string::npos ? std::string::npos : space - at);
    at = space == std::string::npos ? text.size() : space + 1;
    // Several spaces in a row give empty words, which are dropped, so words are joined by a single
    // space.
    if (word.empty()) continue;
    const std::string longer = line.empty() ? word : line + " " + word;
    // Measured with the markup, since bold text can be wider. In a column of 100, "find the" at 60
    // fits; if "find the key" takes 110, "find the" is stored and "key" begins the next line.
    if (!line.empty() && one_line_width(g, str(open) + longer.c_str() + close) > column) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  // An empty text still gives one empty line, so the dash written by rebuild_text gets its line
  // break.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// Builds the whole list anew from the tasks' present state, so it has to run after a change that
// should show.
void progress_manager::rebuild_text() {
  str text;
  // Each objective is a dash and its text; a text that wraps goes on under its own first word,
  // at a tab stop as far in as the dash and the space after it.
  const QM50::TTextGraphic* graphic = mContent ? mContent->get_graphic() : nullptr;
  const int32_t indent = graphic ? one_line_width(*graphic, "- ") : 0;
  const str tab = str::Format("<tab pos=\"%d\">", indent);
  for (const auto& [id, t] : mTasks) {
    // A task of several steps that is done leaves the list too (it never sets its completed
    // flag).
    if (!t->enabled() || t->completed() || t->is_done()) continue;
    const char* open = t->read() ? "" : "<B>";
    const char* close = t->read() ? "" : "</B>";
    // With no graphic to measure by, each objective is a plain line without tab stops.
    if (!graphic || indent <= 0) {
      text += str("- ") + open + t->describe() + close + "\n";
      continue;
    }
    // One dash per objective, then each line starts at the tab. With an indent of 12 in a graphic
    // 300 wide, the text has 288 to fit in.
    text += "-";
    for (const std::string& line : column_lines(*graphic, t->describe().c_str(), graphic->GetWidth() - indent, open, close))
      text += tab + open + line.c_str() + close + "\n";
  }
  // Kept apart from the entity, so panel_text works without a "contento" entity too.
  mText = text;
  if (mContent) mContent->set_text(text);
}

float progress_manager::panel_y() const {
  float y = 0.0f;
  if (mGroup) mGroup->get_pos(nullptr, &y);
  return y;
}

void progress_manager::draw() {
  if (mOpenClose) mOpenClose->print();
  if (mBurst.update()) mParticles.set_active(false);
  mParticles.update();
  mParticles.print();
}

void progress_manager::draw_overlay() {
  mMover.advance();
  // The timer is checked after the mover has advanced, so a timed closing begins to slide in the
  // next frame.
  if (mAutoClose.update()) close_panel();
  if (mGroup) mGroup->print();
}

// Applies the saved entries to tasks that exist already, and stops at the first missing index.
// Tasks the save does not name keep their state. The panel text is not rebuilt here; open_panel
// does that.
void progress_pers_mod::read(TLuaTable* table) {
  if (!table || !mManager) return;
  for (int n = 1;; ++n) {
    std::unique_ptr<TLuaTable> entry(table->GetTableAt(n));
    if (!entry) break;
    const str id = entry->GetString("id", str());
    // Uses task and not find_task, which would end in debug_fatal_exit for an unknown id.
    p_task* t = mManager->task(id);
    if (!t) {
      // An old save may name a task the content no longer has: the rest of it still resumes.
      QM50::DebugLog(str::Format("Warning: progress_pers_mod: the saved game names the task \"%s\", which does not "
                                 "exist; it is skipped",
                                 shortened_for_log(id).c_str()));
      continue;
    }
    // An entry means enabled, because write leaves out the tasks that are not.
    t->set_enabled(true);
    t->set_completed(entry->GetBool("complete", false));
    t->set_read(entry->GetBool("read", false));
    std::unique_ptr<TLuaTable> state(entry->GetTable("mod_free"));
    // For a multistep task the count read here decides whether it is done; its "complete" flag
    // stays false.
    if (state) t->read_state(*state);
  }
  // The totals follow from the tasks known now, so the percentage stays within 100.
  mManager->recount();
}

void progress_pers_mod::write(TLuaTable* table) {
  if (!table || !mManager) return;
  // read does not use these two totals; it recounts them.
  table->SetNumber("tasks_completed", mManager->completed_count());
  table->SetNumber("tasks_weight_completed", finite_or_zero(mManager->completed_weight(), "progress: weight"));
  int n = 1;
  for (const auto& [id, t] : mManager->tasks()) {
    if (!t->enabled()) continue;
    std::unique_ptr<TLuaTable> entry(QM50::new_lua_table(table->GetState()));
    entry->SetString("id", id);
    entry->SetBool("complete", t->completed());
    entry->SetBool("read", t->read());
    std::unique_ptr<TLuaTable> state(QM50::new_lua_table(table->GetState()));
    t->write_state(*state);
    entry->SetTable("mod_free", state.get());
    // The index rises only for entries written, so there are no gaps at which read would stop
    // early.
    table->SetTableAt(n++, entry.get());
  }
}
