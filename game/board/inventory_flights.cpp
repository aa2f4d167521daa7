/*
 * Carries collected items through the air, from the request to the landing. A new flight fills the
 * record at the tail of the ring, update moves the records between head and tail once a frame, and
 * finish_oldest takes the one at the head, whichever flight has completed. The flight time and the
 * particle file are used when a flight starts, so read_settings or configure has to run before the
 * first add.
 */
#include "board/inventory_flights.h"

#include "base/game_script.h"
#include "board/inventory_manager.h"
#include "core/script/script.h"
#include "objects/obj_item.h"
#include "objects/object.h"
#include "base/game_sound.h"

using QM50::str;

// Asks the weak handle, not mItem, so the result turns null once the handle has expired.
object* getting_flight_record::item() const {
  std::shared_ptr<object*> alive = mAlive.lock();
  return alive ? *alive : nullptr;
}

void getting_flight_record::set_item(object* o) {
  mItem = o;
  mAlive = o ? o->handle() : std::weak_ptr<object*>();
}

void item_flights::read_settings(inventory_manager* owner, game_sound* getting) {
  float time = 0.0f;
  str particles;
  if (QM50::TScript* script = game_script()) {
    time = float(script->GetGlobalNumber("getting_time"));
    particles = script->GetGlobalString("getting_system");
  }
  configure(owner, getting, time, particles);
}

void item_flights::configure(inventory_manager* owner, game_sound* getting, float flight_time, const str& particles) {
  mOwner = owner;
  mGetting = getting;
  mFlightTime = flight_time;
  mParticles = particles;
  if (mParticles.IsEmpty()) return;
  for (getting_flight_record& r : mRecords) {
    // A trail that cannot be loaded only leaves the flight without particles.
    if (r.mPart.load_system(mParticles)) r.mPart.set_active(false);
  }
}

void item_flights::slot_point(int32_t slot, float* x, float* y) const {
  *x = *y = 0.0f;
  if (mOwner) mOwner->slot_position(slot, x, y);
}

int32_t item_flights::add(const inv_get_info& request) {
  // Sixteen flights in the air: the oldest lands to free its record.
  if (mCount == kRecords) finish_oldest();
  const int32_t n = mTail;
  // Wraps from 15 back to 0. Head and tail are equal both when the ring is empty and when it is
  // full, so mCount has to tell the two apart.
  mTail = (mTail + 1) % kRecords;
  ++mCount;
  getting_flight_record& r = mRecords[n];
  r.set_item(request.item);
  r.mSlot = request.slot;
  r.mToPoint = request.to_point;
  r.mDestX = request.dest_x;
  r.mDestY = request.dest_y;
  r.mOnLanding = request.on_landing;
  r.mMover.set_duration(mFlightTime);
  r.mAlpha.set_duration(mFlightTime);
  r.mMover.set_target(request.item);
  r.mAlpha.set_target(request.item);
  r.mMover.mOrgX = request.start_x;
  r.mMover.mOrgY = request.start_y;
  float dx = request.dest_x, dy = request.dest_y;
  // A flight to a slot heads for the slot's centre, not the requested point; without an owner that
  // is (0, 0).
  if (!request.to_point) slot_point(request.slot, &dx, &dy);
  r.mMover.set_dest(dx, dy);
  r.mMover.restart();
  r.mAlpha.restart();
  r.mMover.set_t(0.0f);
  r.mAlpha.set_t(0.0f);
  r.mPart.set_pos(request.start_x, request.start_y);
  if (!mParticles.IsEmpty()) r.mPart.set_active(true);
  if (mGetting) mGetting->play();
  return n;
}

void item_flights::update() {
  for (getting_flight_record& r : mRecords) r.mPart.update();
  // The flights running at the start of the frame, oldest first; one that completes lands the
  // oldest (with one flight time for all, that is itself or one before it).
  const int32_t start = mHead, running = mCount;
  // Start and count are copies because finish_oldest moves mHead during the walk. With head 14 and
  // 4 running it visits 14, 15, 0 and 1.
  for (int32_t i = 0; i < running; ++i) {
    getting_flight_record& r = mRecords[(start + i) % kRecords];
    // The effects drive the item: a flight whose item is gone moves nothing but still lands.
    if (!r.item()) {
      r.mMover.set_target(nullptr);
      r.mAlpha.set_target(nullptr);
    }
    r.mMover.advance();
    r.mAlpha.advance();
    r.mPart.set_pos(r.mMover.mPointX, r.mMover.mPointY);
    if (r.mMover.is_completed()) finish_oldest();
  }
}

void item_flights::finish_oldest() {
  if (mCount == 0) return;
  getting_flight_record& r = mRecords[mHead];
  mHead = (mHead + 1) % kRecords;
  --mCount;
  // on_collected needs an item that still exists, while the landing callback below runs either
  // way.
  if (object* o = r.item()) {
    r.mMover.finish();
    // A flight landed early stops in the middle of its fade, so full opacity is set here.
    o->set_alpha(1.0f);
    o->on_collected();
  }
  r.mMover.set_target(nullptr);
  r.mAlpha.set_target(nullptr);
  if (r.mOnLanding) r.mOnLanding->on_landing();
  r.mOnLanding = nullptr;
  if (!mParticles.IsEmpty()) r.mPart.set_active(false);
  r.set_item(nullptr);
}

void item_flights::draw() {
  for (getting_flight_record& r : mRecords) r.mPart.print();
  for (int32_t i = 0; i < mCount; ++i) {
    getting_flight_record& r = mRecords[(mHead + i) % kRecords];
    object* o = r.item();
    if (!o) continue;
    float x = 0.0f, y = 0.0f;
    o->get_pos(&x, &y);
    auto* it = dynamic_cast<obj_item*>(o);
    if (it && !r.mToPoint) {
      it->set_show_counter(false);
      it->print_at(x, y);
      it->set_show_counter(true);
    } else {
      o->print_at(x, y);
    }
  }
}

void item_flights::finish_all() {
  for (int32_t n = mCount; n > 0; --n) finish_oldest();
}

getting_flight_record* item_flights::find(const object* o) {
  // Null would otherwise match a running flight whose item is gone, because item() gives null
  // there too.
  if (!o) return nullptr;
  for (int32_t i = 0; i < mCount; ++i) {
    getting_flight_record& r = mRecords[(mHead + i) % kRecords];
    if (r.item() == o) return &r;
  }
  return nullptr;
}

void item_flights::slot_removed(int32_t n) {
  for (int32_t i = 0; i < mCount; ++i) {
    getting_flight_record& r = mRecords[(mHead + i) % kRecords];
    if (r.mToPoint || r.mSlot <= n) continue;
    // With n = 2 a flight to slot 5 now heads for 4, while flights to slots 1 and 2 keep theirs.
    // The mover gets a new destination without a restart.
    --r.mSlot;
    float x = 0.0f, y = 0.0f;
    slot_point(r.mSlot, &x, &y);
    r.mMover.set_dest(x, y);
  }
}

// Calls neither on_collected nor on_landing. All 16 records are reset, not just the running ones,
// before the ring starts again at 0.
void item_flights::clear() {
  for (getting_flight_record& r : mRecords) {
    r.mMover.set_target(nullptr);
    r.mAlpha.set_target(nullptr);
    r.mOnLanding = nullptr;
    r.set_item(nullptr);
    if (!mParticles.IsEmpty()) r.mPart.set_active(false);
  }
  mHead = mTail = mCount = 0;
}
