/*
 * Keeps the collected items in slot order, draws them and lets them be dragged. An item's index in
 * mItems is its slot number, and mFlights asks slot_position where a slot lies. drag_begin changes
 * the look of a picked item and notes it in mHeld, yet leaves it in mItems; restore_held_item
 * undoes the look. mCount is kept apart from the list, since a flight can count before its item is
 * listed.
 */
#include "board/inventory_manager.h"

#include <cmath>

#include "base/game_script.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "objects/obj_item.h"
#include "objects/object.h"

using QM50::str;

namespace {

constexpr int32_t kStateGame = 1;
constexpr int32_t kStateDragging = 5;

}  // namespace

inventory_settings inventory_settings::from_script(QM50::TScript* script) {
  inventory_settings s;
  if (!script) return s;
  const auto number = [script](const char* key) { return script->GetGlobalNumber(key); };
  s.max_slots = int32_t(number("inv_max_slots"));
  s.slot_pitch = float(number("inv_slot_x"));
  s.slot_w = int32_t(number("inv_slot_w"));
  s.slot_h = int32_t(number("inv_slot_h"));
  s.grab_dx = float(number("item_mouse_dx"));
  s.grab_dy = float(number("item_mouse_dy"));
  s.magnify_range = float(number("inv_scale_fx_dx"));
  s.magnify = float(number("inv_scale_fx"));
  s.resting_scale = float(number("inv_scale_still"));
  s.held_alpha = float(number("item_alpha"));
  s.held_scale_x = float(number("item_scale_x"));
  s.held_scale_y = float(number("item_scale_y"));
  return s;
}

object* inventory_manager::held::get() const {
  std::shared_ptr<object*> a = alive.lock();
  return a ? *a : nullptr;
}

inventory_manager::inventory_manager() {
  mClassName = "inventory_manager";
  mName = "inventory";
}

inventory_manager::~inventory_manager() = default;

void inventory_manager::read_settings(inventory_host* host, ent_handler* handler, enth_validator* validator) {
  QM50::TScript* script = game_script();
  mSettings = inventory_settings::from_script(script);
  mHost = host;
  mFlights.read_settings(this, host ? host->inventory_getting_sound() : nullptr);
  if (handler) {
    mLayer = handler->add_layer(validator);
    handler->add(mLayer, this);
  }
  mClickable = true;
  mCount = 0;
  mPointerX = mPointerY = 0.0f;
}

void inventory_manager::configure(inventory_host* host, const inventory_settings& s, float flight_time,
                                  const str& particles) {
  mSettings = s;
  mHost = host;
  mFlights.configure(this, host ? host->inventory_getting_sound() : nullptr, flight_time, particles);
  mClickable = true;
  mCount = 0;
}

void inventory_manager::set_rect(int32_t l, int32_t t, int32_t width, int32_t height) {
  set_size(width, height);
  set_pos(float(l) + float(width) / 2.0f, float(t) + float(height) / 2.0f);
}

// Halves the width as an integer, as print_at does, so the slots drawn at the bar's own position
// and the slots hit share one left edge.
float inventory_manager::left() const { return mX - float(mWidth / 2); }
float inventory_manager::top() const { return mY - float(mHeight / 2); }

// Counts listed items only; a flight counted ahead by add_flight drops out unless its item is
// already listed.
void inventory_manager::recount() { mCount = int32_t(mItems.size()); }

object* inventory_manager::item_at(int32_t n) const {
  if (n < 0 || n >= int32_t(mItems.size())) return nullptr;
  return mItems[size_t(n)].get();
}

int32_t inventory_manager::index_of(const object* o) {
  if (!o) return -1;
  for (size_t n = 0; n < mItems.size(); ++n)
    if (mItems[n].get() == o) return int32_t(n);
  if (getting_flight_record* r = mFlights.find(o); r && !r->mToPoint) return r->mSlot;
  return -1;
}

int32_t inventory_manager::slot_at(float x, float y) const {
  const int32_t pitch = int32_t(mSettings.slot_pitch);
  // Without a pitch there are no slots (and nothing to divide by).
  if (pitch <= 0) return -1;
  const float l = left(), t = top();
  // Points left of the bar have to go first, as the cast below rounds towards zero and would put x
  // = l - 0.5 in slot 0.
  if (y < t || y > t + float(mSettings.slot_h) || x < l) return -1;
  const int32_t rel = int32_t(x - l);
  // With the left edge at 100, a pitch of 80 and a slot width of 70, x = 265 gives rel 165, slot 2
  // and remainder 5, a hit. x = 255 gives slot 1 and remainder 75, which lies in the gap.
  const int32_t slot = rel / pitch;
  if (slot >= mSettings.max_slots) return -1;
  if (rel % pitch >= mSettings.slot_w) return -1;
  return slot;
}

void inventory_manager::slot_position(int32_t n, float* x, float* y) const {
  // Half a pitch leads to the centre: left edge 100, pitch 80 and n = 2 give 300.
  if (x) *x = left() + (float(n) + 0.5f) * mSettings.slot_pitch;
  if (y) *y = mY;
}

// Leaves mCount alone: the item may have been counted when its flight started, and recount sets
// the count from the list.
void inventory_manager::add_item(object* o) {
  if (!o) return;
  for (const held& h : mItems)
    if (h.get() == o) return;
  o->set_scale(mSettings.resting_scale);
  mItems.push_back(held{o, o->handle()});
}

bool inventory_manager::remove_item(object* o) {
  for (size_t n = 0; n < mItems.size(); ++n) {
    if (mItems[n].get() != o) continue;
    mFlights.slot_removed(int32_t(n));
    mItems.erase(mItems.begin() + std::ptrdiff_t(n));
    // The count can be below the list size, as add_item doesn't raise it, and must not go
    // negative.
    if (mCount > 0) --mCount;
    return true;
  }
  return false;
}

void inventory_manager::clear() {
  mItems.clear();
  mFlights.clear();
  mHeld = held();
  mCount = 0;
}

int32_t inventory_manager::add_flight(const inv_get_info& request) {
  if (request.counts_as_held) ++mCount;
  return mFlights.add(request);
}

object* inventory_manager::held_item() const { return mHeld.get(); }

void inventory_manager::restore_held_item() {
  object* o = mHeld.get();
  // Cleared first, so a second call finds nothing and can't divide the scale twice.
  mHeld = held();
  if (!o) return;
  float sx = 1.0f, sy = 1.0f;
  o->get_scale(&sx, &sy);
  // Reverses the factor from drag_begin: 0.8 times 1.25 was 1.0, and 1.0 / 1.25 is 0.8 again. An
  // absent setting is 0 and must not become a divisor.
  if (mSettings.held_scale_x != 0.0f) sx /= mSettings.held_scale_x;
  if (mSettings.held_scale_y != 0.0f) sy /= mSettings.held_scale_y;
  o->set_scale_xy(sx, sy);
  o->set_alpha(1.0f);
}

void inventory_manager::forget(const object* o) {
  if (!o) return;
  for (size_t n = 0; n < mItems.size(); ++n) {
    // Compares the stored pointer rather than get(), so the entry is found even after its handle
    // has expired.
    if (mItems[n].ptr != o) continue;
    mItems.erase(mItems.begin() + std::ptrdiff_t(n));
    if (mCount > 0) --mCount;
    break;
  }
  if (mHeld.ptr == o) mHeld = held();
}

void inventory_manager::update() {
  const mouse_state& m = mouse_state::instance();
  mPointerX = m.mX;
  mPointerY = m.mY;
  // Items deleted behind the bar's back leave their slots.
  for (size_t n = mItems.size(); n-- > 0;) {
    if (mItems[n].get()) continue;
    mItems.erase(mItems.begin() + std::ptrdiff_t(n));
    if (mCount > 0) --mCount;
  }
  mFlights.update();
}

void inventory_manager::print_at(float x, float y) {
  const float half_w = float(mWidth / 2), half_h = float(mHeight / 2);
  const float range = mSettings.magnify_range;
  const bool hovered = mPointerX >= x - half_w - range && mPointerX <= x + half_w + range &&
                       mPointerY >= y - half_h && mPointerY <= y + half_h;
  for (size_t n = 0; n < mItems.size(); ++n) {
    object* o = mItems[n].get();
    // A picked item is drawn under the pointer by the drag controller.
    if (!o || o->is_drag_hidden()) continue;
    const float sx = x - half_w + (float(n) + 0.5f) * mSettings.slot_pitch;
    float sx0 = 1.0f, sy0 = 1.0f;
    o->get_scale(&sx0, &sy0);
    // The extra scale falls off linearly to 0 at the edge of the range: with range 100, magnify
    // 0.5 and scale 1, a distance of 25 gives 1.375. A range of 0 fails d < range, so it is not
    // divided by.
    const float d = std::fabs(sx - mPointerX);
    if (hovered && d < range)
      o->set_scale(sx0 + (1.0f - d / range) * mSettings.magnify);
    else
      o->set_scale(sx0);
    o->print_at(sx, y);
    // The next frame reads the scale again, so without this the magnification would build up.
    if (hovered) o->set_scale_xy(sx0, sy0);
  }
  mFlights.draw();
}

ent_2d* inventory_manager::drag_begin(float dx, float dy, float* grab_x, float* grab_y) {
  if (grab_x) *grab_x = 0.0f;
  if (grab_y) *grab_y = 0.0f;
  // dx and dy are offsets from the bar's position, while slot_at takes screen coordinates.
  const int32_t slot = slot_at(dx + mX, dy + mY);
  if (slot < 0 || mouse_state::instance().is_down(1)) return nullptr;
  if (mHost && mHost->inventory_clicks_blocked()) return nullptr;
  object* o = item_at(slot);
  if (!o) return nullptr;
  // A picked item that is still on its way lands first, with every other flight.
  if (mFlights.find(o)) mFlights.finish_all();
  if (grab_x) *grab_x = mSettings.grab_dx;
  if (grab_y) *grab_y = mSettings.grab_dy;
  float sx = 1.0f, sy = 1.0f;
  o->get_scale(&sx, &sy);
  o->set_scale_xy(sx * mSettings.held_scale_x, sy * mSettings.held_scale_y);
  // Has to follow finish_all, since a landing sets the alpha back to 1.
  o->set_alpha(mSettings.held_alpha);
  if (auto* it = dynamic_cast<obj_item*>(o)) it->take();
  mHeld = held{o, o->handle()};
  if (mHost) mHost->inventory_request_state(kStateDragging);
  return o;
}

bool inventory_manager::drag_drop(ent_2d* dragged, float dx, float dy) {
  auto* it = dynamic_cast<obj_item*>(dragged);
  if (!it) return true;
  const float x = dx + mX, y = dy + mY;
  if (mHost) {
    mHost->inventory_drop_item(it, x, y);
    mHost->inventory_request_state(kStateGame);
  }
  const int32_t slot = slot_at(x, y);
  object* other = slot >= 0 ? item_at(slot) : nullptr;
  // Picking an item doesn't take it out of mItems, so a drop on its own slot can find it there;
  // the test keeps it from being used on itself.
  if (other && other != it) other->use_item(it, x, y);
  return true;
}

void inventory_manager::drag_leave(ent_2d* /*dragged*/, bool /*accepted*/, bool other_target) {
  if (other_target && mHost && !mHost->inventory_change_pending()) mHost->inventory_request_state(kStateGame);
}

str inventory_manager::get_tooltip() {
  // Uses the pointer position stored by the last update.
  const int32_t slot = slot_at(mPointerX, mPointerY);
  object* o = slot >= 0 ? item_at(slot) : nullptr;
  return o ? o->get_tooltip() : str();
}
