/*
 * Moves items between the inventory and a list of rectangular slots. Using an item on the grid
 * finds the slot under the point, tries the admitted pairs through on_put, then fills, aligns and
 * spends a use; a click runs on_get and hands the item back. While a callback runs, the current
 * slot, current pair, allow flag and chosen name form the state that the message methods read and
 * change, and the grid acts on the answers once the callback returns. Slot rectangles are in scene
 * coordinates, so the 2-D grid has to shift them whenever it moves.
 */
#include "objects/obj_grid.h"

#include "core/script/luafunction.h"
#include "entities/prim_painter.h"
#include "objects/obj_item.h"
#include "objects/object_board.h"
#include "objects/object_registry.h"
#include "properties/var_bind_callback.h"

using QM50::str;

namespace {

// Gives callers a board to call even when the grid has none; that one static board is shared by
// every grid without its own.
object_board& board_of(object_board* b) {
  static object_board none;
  return b ? *b : none;
}

}  // namespace

obj_grid::obj_grid() {
  mKind = kKindGrid;
  mClassName = "obj_grid";
}

obj_grid::~obj_grid() {
  delete mOnGet;
  delete mOnPut;
}

void obj_grid::bind_vars(var_bind_callback& cb) {
  bind_owned_callback(cb, mOnGet, "Executed when getting from the slot.", "on_get");
  bind_owned_callback(cb, mOnPut, "Executed when putting on the slot.", "on_put");
  if (cb.enter("slots")) {
    if (!cb.is_forced()) {
      // Script indexes start at 1, and the first one that cannot be entered ends the list. That
      // failure is the loop's only exit; a forced callback skips the loop altogether.
      for (int n = 1;; ++n) {
        if (!cb.enter_index(n)) break;
        bind_slot(n, cb);
        cb.leave();
      }
    }
    cb.leave();
  }
  obj_sprite::bind_vars(cb);
}

void obj_grid::bind_slot(int n, var_bind_callback& cb) {
  // Turns the 1-based n into a 0-based index, creating slots up to it: n = 3 on an empty grid
  // makes slots 0, 1 and 2 and binds the last. A slot that already exists is bound again in place.
  while (mSlots.size() < size_t(n)) {
    auto s = std::make_unique<grid_slot>();
    s->index = int32_t(mSlots.size());
    s->align = "center";
    s->valign = "center";
    mSlots.push_back(std::move(s));
  }
  grid_slot& s = *mSlots[size_t(n - 1)];
  s.index = n - 1;
  cb.bind(var_bind_info(&s.x, VT_FLOAT, "X position.", "0"), "x");
  cb.bind(var_bind_info(&s.y, VT_FLOAT, "Y position.", "0"), "y");
  cb.bind(var_bind_info(&s.dx, VT_INT, "Width.", "0"), "dx");
  cb.bind(var_bind_info(&s.dy, VT_INT, "Height.", "0"), "dy");
  cb.bind(var_bind_info(&s.align, VT_STRING,
                        "Horizontal alignment in the cell. It can be 'left', 'center', 'right', 'none'", "center"),
          "align");
  cb.bind(var_bind_info(&s.valign, VT_STRING,
                        "Vertical alignment in the cell. It can be 'top', 'center', 'bottom', 'none'", "center"),
          "valign");
  cb.bind(var_bind_info(&s.obj, VT_OBJECT, "Object this cell holds.", "", mRegistry), "object");
  cb.bind(var_bind_info(&s.item, VT_OBJECT, "Item related to the object this cell holds.", "", mRegistry), "item");
  cb.bind(var_bind_info(&s.blocked, VT_BOOL, "Slot blocked.", "false"), "blocked");
  cb.bind(var_bind_info(&s.shift_x, VT_FLOAT, "Shift in x axis.", "0"), "shift_x");
  cb.bind(var_bind_info(&s.shift_y, VT_FLOAT, "Shift in y axis.", "0"), "shift_y");
}

void obj_grid::link_registry(object_link& link) {
  // A link that already has a registry keeps it.
  if (!link.get_registry()) link.set_registry(mRegistry);
}

grid_slot* obj_grid::slot_by_index(int32_t n) const {
  if (n < 0 || size_t(n) >= mSlots.size()) return nullptr;
  return mSlots[size_t(n)].get();
}

// On a border shared by two slots the earlier one wins: with slots spanning x 0 to 50 and 50 to
// 100, a point at x = 50 falls in the first.
grid_slot* obj_grid::slot_at(float x, float y) {
  for (auto& s : mSlots)
    if (x >= s->x && x <= s->x + float(s->dx) && y >= s->y && y <= s->y + float(s->dy)) return s.get();
  return nullptr;
}

void obj_grid::set_slot_blocked(int32_t n, bool blocked) {
  if (grid_slot* s = slot_by_index(n)) s->blocked = blocked;
}

// Only unlinks the pair; unlike reset, it leaves the object's placed and active state alone.
void obj_grid::clear_slot(int32_t n) {
  if (grid_slot* s = slot_by_index(n)) {
    s->obj.clear();
    s->item.clear();
  }
}

void obj_grid::reset() {
  for (auto& s : mSlots) {
    // The object has to be updated before the links are cleared, as the slot's link is what leads
    // to it.
    if (object* o = s->obj.get()) {
      o->set_placed(false);
      o->set_active(false);
    }
    s->obj.clear();
    s->item.clear();
    s->blocked = false;
  }
}

void obj_grid::add_pair(const object_link& obj, const object_link& item) {
  grid_pair p{obj, item};
  link_registry(p.obj);
  link_registry(p.item);
  mPairs.push_back(std::move(p));
}

// Tries the pairs for this item in the order they were added until on_put lets one through.
// Whether the slot is blocked or already filled is for the caller to check, as use_item does.
bool obj_grid::put_item(object* item, grid_slot* slot) {
  auto* it = dynamic_cast<obj_item*>(item);
  if (!it || !slot || it->get_current_uses() < 1) return false;
  // on_put may add pairs: walk by index.
  const grid_pair* accepted = nullptr;
  for (size_t i = 0; i < mPairs.size(); ++i) {
    if (mPairs[i].item.get() != item) continue;
    mCurrentPair = mPairs[i];
    // Both answers are reset for each pair, so a refusal or a chosen name from one run of on_put
    // does not carry over to the next.
    mAllow = true;
    mChosenName = str();
    run_reaction(slot, mOnPut);
    if (mAllow) {
      // The pointer is taken only after the callback has returned, because a pair added inside it
      // could reallocate the vector.
      accepted = &mPairs[i];
      break;
    }
  }
  if (!accepted) return false;
  slot->item = accepted->item;
  link_registry(slot->item);
  if (mChosenName.NotEmpty()) {
    slot->obj.clear();
    link_registry(slot->obj);
    slot->obj.set_name(mChosenName);
  } else {
    slot->obj = accepted->obj;
    link_registry(slot->obj);
  }
  place_in_slot(slot);
  if (object* o = slot->obj.get()) {
    o->set_placed(true);
    if (!mPaint) o->set_active(true);
  }
  // Spending the use comes last, so the item's on_use runs with the slot already filled. It may
  // also take the item out of the inventory.
  it->make_use();
  return true;
}

bool obj_grid::use_item(object* item, float x, float y) {
  mPutting = true;
  grid_slot* slot = slot_at(x, y);
  // put_item stands last because it runs scripts and changes the slot; the cheaper tests must pass
  // first.
  if (!slot || slot->blocked || slot->obj.get() || !put_item(item, slot)) return object::use_item(item, x, y);
  return true;
}

void obj_grid::click(float dx, float dy) {
  mPutting = false;
  float gx = 0.0f, gy = 0.0f;
  get_pos(&gx, &gy);
  // The click is relative to the grid while slots use scene coordinates, hence the sum.
  grid_slot* slot = slot_at(gx + dx, gy + dy);
  if (slot && !slot->blocked && slot->obj.get()) {
    mCurrentPair.obj = slot->obj;
    mCurrentPair.item = slot->item;
    mAllow = true;
    object_board& board = board_of(mBoard);
    int32_t free_slot = 0;
    // A full bar shows its requester; the click ends there.
    if (!board.has_inventory_room(&free_slot)) return;
    run_reaction(slot, mOnGet);
    if (mAllow) {
      // The slot is emptied only if the board takes the item; otherwise object and links stay as
      // they were. The halves are integer divisions, so a width of 25 gives an offset of 12.
      object* item = slot->item.get();
      if (item && board.add_item_to_inventory(item, slot->x + float(slot->dx / 2), slot->y + float(slot->dy / 2))) {
        if (object* o = slot->obj.get()) {
          o->set_active(false);
          o->set_placed(false);
        }
        slot->obj.clear();
        slot->item.clear();
      }
    }
    // Counted even when on_get refused or the board did not take the item.
    board.count_useful_click();
  }
  object::click(dx, dy);
}

void obj_grid::set_active(bool active) {
  object::set_active(active);
  for (auto& s : mSlots)
    if (object* o = s->obj.get()) o->set_active(active);
}

void obj_grid::print() {
  obj_sprite::print();
  for (auto& s : mSlots) {
    if (object* o = s->obj.get()) {
      float x = 0.0f, y = 0.0f;
      o->get_pos(&x, &y);
      o->print_at(x, y);
    }
  }
}

void obj_grid::place_in_slot(grid_slot*) {}

// An index outside the grid leaves the four outputs untouched.
void obj_grid::msg_slot_rect(int32_t index, float* x, float* y, int32_t* dx, int32_t* dy) {
  grid_slot* s = slot_by_index(index);
  if (!s) return;
  *x = s->x;
  *y = s->y;
  *dx = s->dx;
  *dy = s->dy;
}

// An empty name stands for a bad index as well as for an empty slot.
str obj_grid::msg_slot_object_name(int32_t index) {
  grid_slot* s = slot_by_index(index);
  object* o = s ? s->obj.get() : nullptr;
  return o ? o->get_name() : str();
}

str obj_grid::msg_slot_item_name(int32_t index) {
  grid_slot* s = slot_by_index(index);
  object* o = s ? s->item.get() : nullptr;
  return o ? o->get_name() : str();
}

bool obj_grid::msg_put_item(object* item, int32_t index) {
  grid_slot* s = slot_by_index(index);
  return s ? put_item(item, s) : false;
}

// Each slot has its own allocation, so growing the list from inside a callback does not invalidate
// the current slot pointer.
void obj_grid::msg_add_slot(const msg_grid_slot& slot) {
  auto s = std::make_unique<grid_slot>();
  s->x = slot.x;
  s->y = slot.y;
  s->dx = slot.dx;
  s->dy = slot.dy;
  s->index = int32_t(mSlots.size());
  s->align = slot.align;
  s->valign = slot.valign;
  link_registry(s->obj);
  link_registry(s->item);
  mSlots.push_back(std::move(s));
}

void obj_grid::run_reaction(grid_slot* slot, QM50::TLuaFunction* callback) {
  mCurrentSlot = slot;
  run_function(callback);
  mCurrentSlot = nullptr;
}

bool obj_grid::msg_reaction(int32_t* slot_index, str* obj, str* item) {
  if (!mCurrentSlot) return false;
  *slot_index = mCurrentSlot->index;
  // When a link finds no object, the name stored in the link is reported instead.
  object* o = mCurrentPair.obj.get();
  object* i = mCurrentPair.item.get();
  *obj = o ? o->get_name() : mCurrentPair.obj.get_name();
  *item = i ? i->get_name() : mCurrentPair.item.get_name();
  return true;
}

// A shift set during on_put takes effect at once, since put_item aligns the object afterwards. It
// stays with the slot for later objects, as neither clear_slot nor reset touches it.
void obj_grid::msg_react_shift(float x, float y) {
  if (!mCurrentSlot) return;
  mCurrentSlot->shift_x = x;
  mCurrentSlot->shift_y = y;
}

void obj_grid_2d::place_in_slot(grid_slot* slot) {
  if (!slot) return;
  object* o = slot->obj.get();
  if (!o) return;
  int32_t w = 0, h = 0;
  o->get_size(&w, &h);
  float ox = 0.0f, oy = 0.0f;
  o->get_pos(&ox, &oy);
  float x = ox, y = oy;
  // The results are centre positions. For a slot at x = 100 with width 50 and an object 20 wide,
  // "left" gives 110, "center" 125 and "right" 140.
  if (slot->align == "center")
    x = slot->x + float(slot->dx / 2);
  else if (slot->align == "right")
    x = slot->x + float(slot->dx) - float(w / 2);
  else if (slot->align == "left")
    x = slot->x + float(w / 2);
  if (slot->valign == "center")
    y = slot->y + float(slot->dy / 2);
  else if (slot->valign == "bottom")
    y = slot->y + float(slot->dy) - float(h / 2);
  else if (slot->valign == "top")
    y = slot->y + float(h / 2);
  o->set_pos(x + slot->shift_x, y + slot->shift_y);
}

void obj_grid_2d::set_pos(float x, float y) {
  // The old position must be read before the sprite moves: going from (100, 50) to (130, 40)
  // shifts each slot by (30, -10). Without a current sprite the old position counts as (0, 0).
  float px = 0.0f, py = 0.0f;
  if (current_sprite()) obj_sprite::get_pos(&px, &py);
  const float ddx = x - px, ddy = y - py;
  for (auto& s : mSlots) {
    s->x += ddx;
    s->y += ddy;
    if (object* o = s->obj.get()) {
      // place_in_slot keeps the object's own coordinate on an axis without alignment, so the
      // object starts from the slot's corner; this also keeps the shift from adding up over
      // several moves.
      o->set_pos(s->x, s->y);
      place_in_slot(s.get());
    }
  }
  obj_sprite::set_pos(x, y);
}

void obj_grid_2d::draw_debug_outline(bool a, bool b, bool c) {
  obj_sprite::draw_debug_outline(a, b, c);
  prim_painter painter;
  for (auto& s : mSlots) {
    painter.begin();
    painter.rect_outline(s->x, s->y, s->x + float(s->dx), s->y + float(s->dy), 3.0f, 4);
  }
}
