#pragma once

// The inventory bar at the bottom of the game screen: the items held, one per slot from the
// left, and the items flying into it. The bar is an entity of its own layer of the game
// window's entity handler and the first drop container of its drag controller: pressing on an
// item picks it (state dragging), dropping it on the bar sends it back to its slot (or uses it
// on the item dropped on), dropping it elsewhere is the other container's business. While the
// pointer is over the bar, items near it are magnified. The look and geometry come from Lua
// globals of the game script ("settings.lua"), read once; an absent global reads as 0.

#include <cstdint>
#include <memory>
#include <vector>

#include "board/inventory_flights.h"
#include "entities/ent_2d.h"

namespace QM50 {
class TScript;
}

class ent_handler;
class enth_validator;
class object;

// The bar's settings keys.
struct inventory_settings {
  int32_t max_slots = 0;       // "inv_max_slots"
  float slot_pitch = 0.0f;     // "inv_slot_x": from the left edge of a slot to the next one's
  int32_t slot_w = 0;          // "inv_slot_w": clickable width from a slot's left edge
  int32_t slot_h = 0;          // "inv_slot_h": clickable height from the bar's top edge
  float grab_dx = 0.0f;        // "item_mouse_dx": a picked item is drawn at the pointer plus this
  float grab_dy = 0.0f;        // "item_mouse_dy"
  float magnify_range = 0.0f;  // "inv_scale_fx_dx"
  float magnify = 0.0f;        // "inv_scale_fx": scale added to an item right under the pointer
  float resting_scale = 0.0f;  // "inv_scale_still": an item's scale in the bar
  float held_alpha = 0.0f;     // "item_alpha"
  float held_scale_x = 0.0f;   // "item_scale_x": factors on a picked item's scale
  float held_scale_y = 0.0f;   // "item_scale_y"

  // The globals of script (all 0 without a script).
  static inventory_settings from_script(QM50::TScript* script);
};

// What the bar asks of the board it belongs to.
class inventory_host {
 public:
  virtual ~inventory_host() = default;
  // Sends an item back into the bar at (x, y) (a held item flies to its own slot).
  virtual bool inventory_drop_item(object* item, float x, float y) = 0;
  virtual void inventory_request_state(int32_t id) = 0;
  // Clicks are blocked (the allow-click counter is not 0).
  virtual bool inventory_clicks_blocked() const = 0;
  virtual bool inventory_change_pending() const = 0;
  // The sound a starting flight plays (null for none).
  virtual game_sound* inventory_getting_sound() = 0;
};

class inventory_manager : public ent_2d {
 public:
  inventory_manager();
  ~inventory_manager() override;

  // Reads the settings and the flight settings from the game script, puts the bar on a layer
  // of its own of the handler (with the click validator) and makes it clickable.
  void read_settings(inventory_host* host, ent_handler* handler, enth_validator* validator);
  // The same with settings given (no script needed) and the flights' time and particle file.
  void configure(inventory_host* host, const inventory_settings& s, float flight_time, const QM50::str& particles);
  // Places the bar over a screen rectangle (its centre becomes the position).
  void set_rect(int32_t left, int32_t top, int32_t width, int32_t height);

  int32_t max_slots() const { return mSettings.max_slots; }
  // Items held or flying into the bar.
  int32_t count() const { return mCount; }
  void recount();
  // The item in slot n; null for an empty slot or outside the bar.
  object* item_at(int32_t n) const;
  // The slot of o, or the target slot of its flight into the bar, or -1.
  int32_t index_of(const object* o);
  // The slot under the screen point, or -1 (also in the gap between slots).
  int32_t slot_at(float x, float y) const;
  // The centre of slot n on the screen.
  void slot_position(int32_t n, float* x, float* y) const;
  // Appends the item at the resting scale unless listed.
  void add_item(object* o);
  // Takes the item out; later items flying in head one slot to the left. False when not listed.
  bool remove_item(object* o);
  // Empties the bar (flights included).
  void clear();
  // Starts a flight; one that counts as held adds to the count. Returns the flight's number.
  int32_t add_flight(const inv_get_info& request);
  void finish_flights() { mFlights.finish_all(); }
  // A picked item back to its look in the bar (leaving state dragging); nothing when none is held.
  void restore_held_item();
  // The item picked last, while it is held and exists.
  object* held_item() const;
  // Drops every reference to objects that go now (a scene being deleted).
  void forget(const object* o);

  // Entity operations.
  void update() override;
  void print_at(float x, float y) override;
  ent_2d* drag_begin(float dx, float dy, float* grab_x, float* grab_y) override;
  bool drag_drop(ent_2d* dragged, float dx, float dy) override;
  void drag_leave(ent_2d* dragged, bool accepted, bool other_target) override;
  QM50::str get_tooltip() override;

  const inventory_settings& settings() const { return mSettings; }
  item_flights& flights() { return mFlights; }
  int32_t layer() const { return mLayer; }
  // The bar's top edge on the screen.
  float top() const;

 private:
  struct held {
    object* ptr = nullptr;
    std::weak_ptr<object*> alive;
    object* get() const;
  };
  float left() const;

  inventory_settings mSettings;
  inventory_host* mHost = nullptr;
  int32_t mCount = 0;
  std::vector<held> mItems;
  item_flights mFlights;
  int32_t mLayer = -1;
  float mPointerX = 0.0f, mPointerY = 0.0f;
  held mHeld;
};
