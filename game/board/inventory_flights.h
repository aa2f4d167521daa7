#pragma once

// Items flying from where they were collected to their slot in the inventory bar (or to a point
// on the screen, for collectables flying to an icon): a ring of 16 preallocated flight records,
// each a decelerating mover and a fade on the item and a particle trail behind it. Flights land
// in the order they started; starting a flight while 16 run lands the oldest at once.

#include <cstdint>
#include <memory>

#include "core/base/str.h"
#include "effects/fx_alpha.h"
#include "effects/fx_pos.h"
#include "entities/ent_part.h"

class object;
class inventory_manager;
class game_sound;

// What a flight calls when it lands (not owned).
class inv_landing_callback {
 public:
  virtual ~inv_landing_callback() = default;
  virtual void on_landing() = 0;
};

// A flight request. Every requester sets the item and the start point.
struct inv_get_info {
  object* item = nullptr;
  float start_x = 0.0f, start_y = 0.0f;
  // True: fly to (dest_x, dest_y) instead of the target slot.
  bool to_point = false;
  float dest_x = 0.0f, dest_y = 0.0f;
  int32_t slot = 0;
  // The item is counted as held by the bar from the start of the flight.
  bool counts_as_held = false;
  inv_landing_callback* on_landing = nullptr;
};

class getting_flight_record {
 public:
  // The flying object while it exists (an object deleted in flight is never touched again).
  object* item() const;
  void set_item(object* o);

  fx_pos_acc mMover;
  fx_alpha mAlpha;
  ent_part mPart;
  inv_landing_callback* mOnLanding = nullptr;
  bool mToPoint = false;
  float mDestX = 0.0f, mDestY = 0.0f;
  int32_t mSlot = 0;

 private:
  object* mItem = nullptr;
  std::weak_ptr<object*> mAlive;
};

class item_flights {
 public:
  static constexpr int32_t kRecords = 16;

  // Reads "getting_time" and "getting_system" from the game script and loads the particle
  // system into every record, inactive. owner gives the slot centres; getting is the sound
  // played when a flight starts (either may be null).
  void read_settings(inventory_manager* owner, game_sound* getting);
  // The same without a script: the flight time and the particle file given.
  void configure(inventory_manager* owner, game_sound* getting, float flight_time, const QM50::str& particles);

  // Starts a flight; returns its record number.
  int32_t add(const inv_get_info& request);
  // One frame: the trails, the movers and fades; completed flights land.
  void update();
  // The trails, then every flying item (an item flying into the bar without its use counter).
  void draw();
  // Lands every running flight at once, oldest first.
  void finish_all();
  // The record of the running flight of o, or null.
  getting_flight_record* find(const object* o);
  // Slot n was emptied: every flight into a later slot heads for the slot one to the left.
  void slot_removed(int32_t n);
  // Forgets every running flight without landing it (the bar was emptied).
  void clear();

  int32_t running() const { return mCount; }
  int32_t head() const { return mHead; }
  int32_t tail() const { return mTail; }
  float flight_time() const { return mFlightTime; }
  const QM50::str& particle_file() const { return mParticles; }
  game_sound* getting_sound() const { return mGetting; }
  getting_flight_record& record(int32_t n) { return mRecords[size_t(n) % kRecords]; }

 private:
  void finish_oldest();
  void slot_point(int32_t slot, float* x, float* y) const;

  getting_flight_record mRecords[kRecords];
  int32_t mHead = 0;
  int32_t mTail = 0;
  int32_t mCount = 0;
  inventory_manager* mOwner = nullptr;
  game_sound* mGetting = nullptr;
  QM50::str mParticles;
  float mFlightTime = 0.0f;
};
