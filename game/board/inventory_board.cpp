// The board's inventory operations: the bar and the scene layer entity as the drag
// controller's containers, items handed to the bar and flying into it, the rejection texts,
// the description box and the requester.

#include <lua.hpp>

#include "base/debug_output.h"
#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/board.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "core/window/modalwindow.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "objects/obj_item.h"
#include "persist/profiles.h"
#include "properties/datatype.h"
#include "base/game_sound.h"

using QM50::str;

namespace {

// Labels are counted up to here at most (a text lookup without a string table answers every
// label with the label itself, so no label is ever missing).
constexpr int32_t kMaxRejectTexts = 100;

// The screen rectangle of a window of the game window's layout, found under the top modal window.
bool layout_rect(const char* name, QM50::TRect* out) {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  QM50::TWindow* top = windows ? windows->GetTopModal() : nullptr;
  QM50::TWindow* w = top ? top->FindChildWindow(name, -1) : nullptr;
  if (!w) return false;
  *out = w->GetGlobalRect();
  return true;
}

str reject_label(int32_t n) { return str::Format("generic_reject%02i", n); }

}  // namespace

void board::init_inventory() {
  // The rejection texts present: "generic_reject00", "generic_reject01", ... up to the first missing.
  // The first missing one ends the count without a missing-label line in the log.
  mRejectCount = 0;
  QM50::TStringTable* strings = QM50::TPlatform::Instance() ? QM50::TPlatform::Instance()->GetStringTable() : nullptr;
  while (mRejectCount < kMaxRejectTexts) {
    const str label = reject_label(mRejectCount);
    if (strings && !strings->HasLabel(label)) break;
    const str text = dt_lookup_game_text(label);
    if (text == "#####" || text == label || text.IsEmpty()) break;
    ++mRejectCount;
  }
  mInventory.read_settings(this, mHandler, mClickValidator.get());
  mSceneEntity.set_board(this);
  QM50::TRect r;
  if (layout_rect("inventory", &r)) mInventory.set_rect(r.left, r.top, r.Width(), r.Height());
  if (layout_rect("gaming_area", &r)) mSceneEntity.set_rect(r.left, r.top, r.Width(), r.Height());
  if (mHandler) {
    // The bar is asked first, then the scene.
    mHandler->get_drag_controller().add_container(&mInventory);
    mHandler->get_drag_controller().add_container(&mSceneEntity);
  }
  // Without its layout window the box stays unmade and shows nothing.
  if (layout_rect("description_text", &r))
    mDescription.init(float(r.left) + float(r.Width()) / 2.0f, float(r.top) + float(r.Height()) / 2.0f, r.Width(),
                      r.Height(), mHandler);
}

void board::release_inventory() {
  if (!mHandler) return;
  // The handler may outlive the board: it keeps no pointer to the board's entities.
  mHandler->get_drag_controller().forget(&mInventory);
  mHandler->get_drag_controller().forget(&mSceneEntity);
  if (mInventory.layer() >= 0) mHandler->remove_layer(mInventory.layer());
}

void board::update_inventory() { mInventory.update(); }

void board::draw_inventory_hud() {
  mInventory.print();
  if (mPersStatus != pers_manager::kIdle) return;
  mDescription.update(game_frame_time());
  if (mHandler) mHandler->get_drag_controller().draw_dragged();
}

bool board::validate_scene_object(ent_2d* e) { return !mHandler || mHandler->validate(mSceneLayer, e); }

bool board::has_inventory_room(int32_t* slot) {
  const int32_t held = mInventory.count();
  if (slot) *slot = held;
  if (held < mInventory.max_slots()) return true;
  show_requester("inventory_full", "inventory_full_tit", 0.0f, 0.0f);
  return false;
}

bool board::drop_item(object* item, float x, float y) {
  if (!item) return false;
  inv_get_info request;
  request.item = item;
  request.start_x = x;
  request.start_y = y;
  const int32_t slot = mInventory.index_of(item);
  if (slot >= 0) {
    // Back to its own slot; it is counted already.
    request.slot = slot;
  } else {
    int32_t free_slot = 0;
    if (!has_inventory_room(&free_slot)) return false;
    request.slot = free_slot;
    request.counts_as_held = true;
  }
  const int32_t flight = mInventory.add_flight(request);
  if (auto* it = dynamic_cast<obj_item*>(item)) it->set_return_slot(flight);
  return true;
}

void board::fly_item_to_point(object* item, float from_x, float from_y, float to_x, float to_y) {
  inv_get_info request;
  request.item = item;
  request.start_x = from_x;
  request.start_y = from_y;
  request.to_point = true;
  request.dest_x = to_x;
  request.dest_y = to_y;
  mInventory.add_flight(request);
}

bool board::add_item_to_inventory(object* item, float x, float y) {
  if (!item) return false;
  auto* it = dynamic_cast<obj_item*>(item);
  const bool held = mInventory.index_of(item) >= 0;
  if (held && it && it->is_unique()) {
    show_description(dt_lookup_game_text("item_unique_enough"));
    return false;
  }
  if (held && it) it->set_current_uses(it->get_current_uses() + 1);
  item->set_active(true);
  const bool dropped = drop_item(item, x, y);
  if (dropped && !held && it) it->restore_uses();
  return dropped;
}

void board::inventory_add_item(object* item) { mInventory.add_item(item); }

void board::inventory_remove_item(object* item) { mInventory.remove_item(item); }

str board::random_reject_text() {
  // Drawn from the game's generator within the count (index 0 when there are none).
  return dt_lookup_game_text(reject_label(random_int(mRejectCount)));
}

void board::set_description_text(const str& text) {
  if (text.IsEmpty()) return;
  mLastDescription = text;
  mDescription.set_text(text);
}

void board::hide_description() { mDescription.reset(); }

void board::show_requester(const str& body, const str& title, float x, float y) {
  const bool tutorial = x != 0.0f || y != 0.0f;
  if (tutorial) {
    // A hint only for players who keep the tutorials on; it shows at its point.
    profiles* store = game_profiles();
    if (store && store->get_user_int("tutorial_on", 1) == 0) return;
    set_tutorial_hint(x, y);
  }
  open_requester(body, title, tutorial, false);
}

bool board::open_requester(const str& body, const str& title, bool tutorial, bool quit_choice) {
  const str file = tutorial ? "windows/game/game_req_tutorial.lua" : "windows/game/game_req.lua";
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  lua_State* L = game_lua_state();
  const str resolved = get_path_helper().resolve(file);
  if (!windows || !L || resolved.IsEmpty()) {
    // No requester window to show it in: the text goes to the description box.
    debug_log("board", "Requester %s: no window %s", body.c_str(), file.c_str());
    if (!tutorial) show_description(dt_lookup_game_text(body));
    if (game_sound* s = default_sound(5)) s->play();
    return false;
  }
  // The texts are set as values, never spliced into Lua source.
  lua_getglobal(L, "gDialogTable");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "gDialogTable");
  }
  lua_pushstring(L, title.c_str());
  lua_setfield(L, -2, "title");
  lua_pushstring(L, body.c_str());
  lua_setfield(L, -2, "body");
  lua_pushboolean(L, quit_choice ? 1 : 0);
  lua_setfield(L, -2, "quit_choice");
  lua_pop(L, 1);
  // Each requester runs in a modal layer of its own, which its script names.
  // A message box is read alone: the description box's text goes with it.
  if (!tutorial) hide_description();
  auto* modal = new QM50::TModalWindow();
  windows->PushModal(modal);
  windows->DoScriptFile(modal, resolved);
  if (game_sound* s = default_sound(5)) s->play();
  return true;
}

bool board::take_right_click(float* x, float* y) { return mouse_state::instance().take_click(1, x, y); }

bool board::left_button_down() const { return mouse_state::instance().is_down(0); }

void board::drop_held_item(float x, float y) {
  if (object* item = mInventory.held_item()) drop_item(item, x, y);
}

void board::cancel_drag() {
  if (mHandler) mHandler->get_drag_controller().cancel();
}

void board::restore_held_item() { mInventory.restore_held_item(); }
