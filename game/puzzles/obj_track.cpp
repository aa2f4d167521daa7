/*
 * Runs a train, held as a rear and a front point, over a network of polylines joined by switchable
 * links, and offers it to scripts as Lua globals. print drives everything: it sets the speed,
 * advances the rear and then the front, reports checkpoints and draws the train between the two
 * points. A segment end without an active link is a crash and a link to -1 is the finish; both
 * call their script function and stop the train. change_junction decides which links are active,
 * and so where the train can go.
 */
#include "puzzles/obj_track.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "base/script_math.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luaowner.h"
#include "core/script/script.h"
#include "objects/object_registry.h"
#include "properties/var_bind_callback.h"


using QM50::str;

namespace {

// The order gives the numbers that train_object takes: 0 is the part shown only while running, 1
// the train, 2 its shadow.
const char* const kTrainNames[3] = {"part_train", "train", "train_shadow"};
const char* const kFunctions[6] = {"track_change_aguja", "track_set_checkpoints", "track_get_checkpoint",
                                   "track_enable", "track_reset", "track_set_speed"};
// Checkpoints a script may add to one track (far more than any network has).
constexpr size_t kMaxCheckpoints = 4096;

obj_track* self(lua_State* L) { return QM50::LuaOwnedSelfAs<obj_track>(L); }

int lua_change_aguja(lua_State* L) {
  obj_track* t = self(L);
  const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
  // An omitted second argument reads as false and so switches the junction off.
  if (t && name) t->change_junction(str(name), lua_toboolean(L, 2) != 0);
  return 0;
}

int lua_set_checkpoints(lua_State* L) {
  if (obj_track* t = self(L); t && lua_istable(L, 1)) t->set_checkpoints(L, 1);
  return 0;
}

int lua_get_checkpoint(lua_State* L) {
  obj_track* t = self(L);
  lua_pushnumber(L, t ? double(t->get_checkpoint()) : 0.0);
  return 1;
}

int lua_enable(lua_State* L) {
  if (obj_track* t = self(L)) t->enable(lua_toboolean(L, 1) != 0);
  return 0;
}

int lua_reset(lua_State* L) {
  if (obj_track* t = self(L)) t->reset();
  return 0;
}

int lua_set_speed(lua_State* L) {
  obj_track* t = self(L);
  if (!t || !lua_isnumber(L, 1)) return 0;
  const double v = lua_tonumber(L, 1);
  // Far beyond any speed the train can be driven at, and never NaN.
  if (!std::isfinite(v) || std::fabs(v) > 1.0e4) {
    QM50::DebugLog(str("track_set_speed: the speed is not a usable number; the speed stays"));
    return 0;
  }
  t->set_speed(float(v));
  return 0;
}

// Runs parallel to kFunctions: body i is registered under name i, so both lists change together,
// along with the 6 in the constructor's loop.
lua_CFunction const kBodies[6] = {&lua_change_aguja, &lua_set_checkpoints, &lua_get_checkpoint,
                                  &lua_enable,       &lua_reset,           &lua_set_speed};

}  // namespace

obj_track::obj_track() {
  if (lua_State* L = game_lua_state()) {
    for (int i = 0; i < 6; ++i) QM50::LuaSetOwnedGlobal(L, kFunctions[i], kBodies[i], this);
  }
  reset();
  // reset leaves the track enabled, so the standing state has to be written after it; in the other
  // order the train would drive off at the first print.
  mSpeed = 0.0f;
  mEngineSpeed = 40.0f;
  mEnableStatus = false;
}

obj_track::~obj_track() {
  if (lua_State* L = game_lua_state()) {
    // Another track made later keeps its own functions.
    for (const char* name : kFunctions) QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kDoesNothing);
  }
#ifdef KS_DEVELOPER_BUILD
  editor_release();
#endif
  delete mOnCheckpoint;
  delete mOnCrash;
  delete mOnFinish;
}

void obj_track::bind_links(var_bind_callback& cb, const char* key, track_links& links) {
  if (!cb.enter(key)) return;
  if (!cb.is_forced()) {
    // Entry j of the data is element j - 1. The list only grows, so binding a second time writes
    // into the links that already exist.
    for (int j = 1; cb.enter_index(j); ++j) {
      while (links.links.size() < size_t(j)) links.links.push_back(std::make_unique<track_link>());
      track_link& l = *links.links[size_t(j - 1)];
      cb.bind(var_bind_info(&l.id, VT_INT), "id");
      cb.bind(var_bind_info(&l.back, VT_BOOL), "back");
      cb.leave();
    }
  }
  cb.leave();
}

void obj_track::bind_segment(var_bind_callback& cb, track_segment& s) {
  cb.bind(var_bind_info(&s.name, VT_STRING), "tramo");
  cb.bind(var_bind_info(&s.start.active, VT_INT), "cur_lnk0");
  cb.bind(var_bind_info(&s.end.active, VT_INT), "cur_lnk1");
  if (cb.enter("points")) {
    for (int j = 1; cb.enter_index(j); ++j) {
      while (s.points.size() < size_t(j)) s.points.emplace_back();
      track_point& p = s.points[size_t(j - 1)];
      cb.bind(var_bind_info(&p.x, VT_FLOAT), "x");
      cb.bind(var_bind_info(&p.y, VT_FLOAT), "y");
      cb.leave();
    }
    cb.leave();
  }
  bind_links(cb, "lnk0", s.start);
  bind_links(cb, "lnk1", s.end);
}

void obj_track::bind_vars(var_bind_callback& cb) {
  object::bind_vars(cb);
  bind_owned_callback(cb, mOnCheckpoint, "", "on_checkpoint");
  bind_owned_callback(cb, mOnCrash, "", "on_crash");
  bind_owned_callback(cb, mOnFinish, "", "on_finish");
  if (cb.enter("track")) {
    if (!cb.is_forced()) {
      for (int i = 1; cb.enter_index(i); ++i) {
        while (mSegments.size() < size_t(i)) {
          mSegments.push_back(std::make_unique<track_segment>());
          // The index is the segment's place in mSegments, the number by which links and junctions
          // name it: the third entry in the data gets 2.
          mSegments.back()->index = int32_t(mSegments.size() - 1);
        }
        track_segment& s = *mSegments[size_t(i - 1)];
        bind_segment(cb, s);
        cb.leave();
        // The first segment carrying a name is the junction of that name.
        if (s.name.NotEmpty() && !mJunctions.count(s.name)) mJunctions[s.name] = s.index;
      }
    }
    cb.leave();
  }
  cb.bind(var_bind_info(&mRear.pos, VT_FLOAT), "tr_pos");
  cb.bind(var_bind_info(&mFront.pos, VT_FLOAT), "tr_a_pos");
  cb.bind(var_bind_info(&mRear.segment, VT_INT), "tr_tramo");
  cb.bind(var_bind_info(&mFront.segment, VT_INT), "tr_a_tramo");
  cb.bind(var_bind_info(&mRear.back, VT_BOOL), "tr_back");
  cb.bind(var_bind_info(&mFront.back, VT_BOOL), "tr_a_back");
  cb.bind(var_bind_info(&mSpeed, VT_FLOAT), "speed");
  cb.bind(var_bind_info(&mEngineSpeed, VT_FLOAT), "engine_speed");
  cb.bind(var_bind_info(&mLastCheckpoint, VT_INT), "last_checkpoint");
  cb.bind(var_bind_info(&mEnableStatus, VT_BOOL), "enable_status");
}

void obj_track::init() {
  object::init();
  const str dot = get_path_helper().resolve(str("dot.png"));
  if (dot.NotEmpty()) mDot.load(dot);
  for (int i = 0; i < 3; ++i) {
    object* o = mRegistry ? mRegistry->find(mRealm, str(kTrainNames[i])) : nullptr;
    mTrain[i].ptr = o;
    mTrain[i].alive = o ? o->handle() : std::weak_ptr<object*>();
    if (!o)
      QM50::DebugLog(str::Printf("obj_track %s: the scene has no object '%s'; the train is drawn without it",
                                 mName.c_str(), kTrainNames[i]));
  }
#ifdef KS_DEVELOPER_BUILD
  editor_setup();
#endif
  // Speeds from a scene or a save that are no number the train can run at.
  if (!std::isfinite(mSpeed) || mSpeed < 0.0f) mSpeed = 0.0f;
  if (!std::isfinite(mEngineSpeed)) mEngineSpeed = 40.0f;
  for (train_part* p : {&mRear, &mFront}) {
    if (!std::isfinite(p->pos)) p->pos = 0.0f;
    p->prev = p->pos;
  }
}

object* obj_track::train_object(int n) const { return n >= 0 && n < 3 ? mTrain[n].get() : nullptr; }

int32_t obj_track::junction(const str& name) const {
  auto it = mJunctions.find(name);
  return it == mJunctions.end() ? -1 : it->second;
}

// Guards the use of segment numbers that come from scene data, which can be -1 or too large. Two
// points are the least that place can interpolate between, and with none the size() - 1 in the
// length would wrap round.
bool obj_track::runnable(int32_t segment) const {
  return segment >= 0 && size_t(segment) < mSegments.size() && mSegments[size_t(segment)]->points.size() >= 2;
}

void obj_track::reset() {
  mRear = train_part();
  // With back set the train runs towards position 0, so the front at 280 is 40 ahead of the rear
  // at 320.
  mRear.pos = mRear.prev = 320.0f;
  mRear.segment = kStartSegment;
  mRear.back = true;
  mFront = train_part();
  mFront.pos = mFront.prev = 280.0f;
  mFront.segment = kStartSegment;
  mFront.back = true;
  mEnableStatus = true;
}

void obj_track::crash() {
  // The script function runs before the reset and so still finds the train where it crashed.
  // Enabling and speed are cleared last, because reset enables the track and the script may have
  // done so too.
  run_function(mOnCrash);
  reset();
  mEnableStatus = false;
  mSpeed = 0.0f;
}

void obj_track::finish() {
  run_function(mOnFinish);
  // The train stays where it left the network, at the end of the line it ran out on: the
  // player sees it there until the next start.
  settle(mRear);
  settle(mFront);
  mEnableStatus = false;
  mSpeed = 0.0f;
}

void obj_track::settle(train_part& part) {
  if (!runnable(part.segment)) return;
  const track_segment& s = *mSegments[size_t(part.segment)];
  // Positions are measured in steps of kStep per point: a segment of 5 points is 4 * kStep long.
  const float last = float(s.points.size() - 1) * kStep;
  part.pos = std::clamp(part.pos, 0.0f, last);
  part.prev = part.pos;
  // x and y are worked out afresh from the position, which is what lets a train restored from its
  // positions alone be drawn.
  place(part, s, int32_t(part.pos / kStep));
}

void obj_track::halt(const char* why, int32_t segment) {
  // The same segment is reported once, not at each new attempt to start from it.
  if (mLastHalted != segment)
    QM50::DebugLog(str::Printf("obj_track %s: %s segment %d (the track has %d); the train stops", mName.c_str(), why,
                               int(segment), int(mSegments.size())));
  mLastHalted = segment;
  mEnableStatus = false;
  mSpeed = 0.0f;
}

void obj_track::place(train_part& part, const track_segment& s, int32_t a) {
  // The step index stays on the segment, whatever the frame time carried the part past.
  const int32_t n = int32_t(s.points.size());
  if (a > n - 2) a = n - 2;
  if (a < 0) a = 0;
  // At 2.25 steps a is 2 and t is 0.25, a quarter of the way from point 2 to point 3. At the very
  // end a has been lowered to n - 2, t becomes 1 and the last point comes out.
  const float t = part.pos / kStep - float(a);
  const track_point& p0 = s.points[size_t(a)];
  const track_point& p1 = s.points[size_t(a + 1)];
  part.x = (1.0f - t) * p0.x + t * p1.x;
  part.y = (1.0f - t) * p0.y + t * p1.y;
}

// Returns false when the train has crashed, finished or been halted; the caller must then neither
// test checkpoints nor treat the train as moving.
bool obj_track::advance(train_part& part, float dt) {
  part.prev = part.pos;
  // The whole way of the frame is run, across as many segment ends as it reaches: a long frame
  // carries a part as far as the same time in short frames would, so the train keeps its length
  // and stops where it would on any machine.
  float way = mSpeed * dt;
  for (size_t hops = 0;; ++hops) {
    if (!runnable(part.segment)) {
      halt("the train stands on no runnable", part.segment);
      return false;
    }
    const track_segment* s = mSegments[size_t(part.segment)].get();
    const float last = float(s->points.size() - 1) * kStep;
    const bool leaving_back = part.back;
    if (leaving_back) {
      part.pos -= way;
      if (part.pos >= 0.0f) {
        place(part, *s, int32_t(part.pos / kStep));
        return true;
      }
      // What is left of the way goes on to the next segment: from position 5 with 12 to go, the
      // position becomes -7 and 7 remain.
      way = -part.pos;
    } else {
      part.pos += way;
      // A part exactly at last has already left the segment, while one running back still stands
      // on it at exactly 0.
      if (part.pos < last) {
        place(part, *s, int32_t(part.pos / kStep));
        return true;
      }
      way = part.pos - last;
    }
    // The direction tells which end the part ran out of, and so which list of links decides where
    // it goes.
    const track_link* link = (leaving_back ? s->start : s->end).active_link();
    if (!link) {
      crash();
      return false;
    }
    if (link->id == -1) {
      part.pos = leaving_back ? 0.0f : last;
      // The front stops at the end of the line: the rear, moved first, goes back by the way the
      // front had left, so that the train stands at its own length.
      if (&part == &mFront) {
        // A rear running back got there by lowering its position, so it returns by adding: at 50,
        // with 7 left over from the front, it goes to 57. finish then keeps it within its own
        // segment.
        mRear.pos += mRear.back ? way : -way;
        mRear.prev = mRear.pos;
      }
      finish();
      return false;
    }
    // Ends the loop when short segments form a ring and the way left would carry the part round
    // again and again within one frame.
    if (hops > mSegments.size()) {
      halt("one frame carried the train round the network past", part.segment);
      return false;
    }
    if (!runnable(link->id)) {
      QM50::DebugLog(str::Printf("obj_track %s: segment %d links to segment %d, which the train cannot run on; it crashes",
                                 mName.c_str(), int(part.segment), int(link->id)));
      crash();
      return false;
    }
    part.segment = link->id;
    part.back = link->back;
    // A part entering with back set starts at the far end and runs towards 0, otherwise it starts
    // at 0; the next pass spends the remaining way from there.
    part.pos = part.back ? float(mSegments[size_t(part.segment)]->points.size() - 1) * kStep : 0.0f;
  }
}

void obj_track::test_checkpoints() {
  if (!runnable(mFront.segment)) return;
  // A callback may add checkpoints: the walk reads the list by index.
  const track_segment& s = *mSegments[size_t(mFront.segment)];
  for (size_t i = 0; i < s.checkpoints.size(); ++i) {
    const track_checkpoint c = s.checkpoints[i];
    // One bound is open and the other closed, so a checkpoint reached exactly fires in this frame
    // and not again in the next. Running back from 320 to 310, one at 310 fires and one at 320
    // does not.
    const bool passed = mFront.back ? (mFront.prev > c.position && c.position >= mFront.pos)
                                    : (mFront.prev < c.position && c.position <= mFront.pos);
    if (!passed) continue;
    // Stored before the call, so the script function already finds the new number.
    mLastCheckpoint = c.number;
    run_function(mOnCheckpoint);
  }
}

void obj_track::draw_train(bool running) {
  const float angle = math_arctg(mFront.x - mRear.x, mFront.y - mRear.y);
  // The picture stands midway between the two points: a rear at 100 / 50 and a front at 140 / 50
  // put it at 120 / 50.
  const float mx = (mRear.x + mFront.x) / 2.0f, my = (mRear.y + mFront.y) / 2.0f;
  // The shadow is printed first so that the train covers it.
  if (object* shadow = train_object(2)) {
    shadow->set_rotation(angle);
    shadow->print_at(mx - 8.0f, my);
  }
  if (object* train = train_object(1)) {
    train->set_rotation(angle);
    train->print_at(mx, my);
  }
  // This object is only activated and moved to the front point; it is not printed here.
  if (object* part = train_object(0); part && running) {
    if (!part->is_active()) part->set_active(true);
    part->set_pos(mFront.x, mFront.y);
  }
}

void obj_track::print() {
#ifdef KS_DEVELOPER_BUILD
  if (mEditorOn) {
    editor_frame();
    return;
  }
#else
  if (mEditorOn) return;
#endif
  object::print();
  const float dt = game_frame_time();
  // An enabled train has the engine's speed at once; a disabled one coasts and loses 200 per
  // second, so from 40 it stands after 0.2 seconds.
  if (mEnableStatus) {
    mSpeed = mEngineSpeed;
  } else {
    mSpeed -= 200.0f * dt;
    if (mSpeed < 0.0f) mSpeed = 0.0f;
  }
  bool moving = mSpeed > 0.0f;
  // The rear has to go first, because advance corrects it when the front reaches the end of the
  // line. Once the rear has crashed, finished or been halted, && keeps the front from moving.
  if (moving) moving = advance(mRear, dt) && advance(mFront, dt);
  if (moving) {
    test_checkpoints();
    draw_train(true);
  } else {
    // Standing, the train is drawn where it stands (a saved game keeps only the positions),
    // without the engine's lamp.
    if (object* part = train_object(0); part && part->is_active()) part->set_active(false);
    // Both parts need a segment to take their points from; otherwise the train is not drawn.
    if (runnable(mRear.segment) && runnable(mFront.segment)) {
      settle(mRear);
      settle(mFront);
      draw_train(false);
    }
  }
#ifdef KS_DEVELOPER_BUILD
  editor_poll_key();
#endif
}

void obj_track::change_junction(const str& name, bool on) {
  const int32_t j = junction(name);
  if (j < 0) {
    QM50::DebugLog(str::Printf("track_change_aguja: no junction '%s'; nothing is switched", name.c_str()));
    return;
  }
  // The junction's own links only tell which segments touch it. What gets switched is the active
  // link of those neighbours, on the side that meets the junction.
  const track_segment& js = *mSegments[size_t(j)];
  for (const track_links* side : {&js.start, &js.end}) {
    for (const auto& l : side->links) {
      if (l->id < 0) continue;
      if (size_t(l->id) >= mSegments.size()) {
        QM50::DebugLog(str::Printf("track_change_aguja: junction '%s' links to segment %d, which does not exist",
                                   name.c_str(), int(l->id)));
        continue;
      }
      track_segment& t = *mSegments[size_t(l->id)];
      // A link with back set enters the neighbour at its end, so its end list is the one to
      // switch. If junction 2 links to segment 5 that way, switching on makes active in 5's end
      // list the entry whose id is 2; without such an entry nothing changes there.
      track_links& meets = l->back ? t.end : t.start;
      if (!on) {
        meets.active = -1;
        continue;
      }
      for (size_t k = 0; k < meets.links.size(); ++k)
        if (meets.links[k]->id == j) meets.active = int32_t(k);
    }
  }
}

void obj_track::set_checkpoints(lua_State* L, int index) {
  // Reads pairs of segment and position until the first entry that is no table, and adds them to
  // the checkpoints already there. A checkpoint's number is its place in the list, and a skipped
  // entry uses up its number: with the second of three skipped, 1 and 3 remain.
  for (int i = 1;; ++i) {
    lua_rawgeti(L, index, i);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    lua_rawgeti(L, -1, 1);
    lua_rawgeti(L, -2, 2);
    const bool numbers = lua_isnumber(L, -2) && lua_isnumber(L, -1);
    const double seg = numbers ? lua_tonumber(L, -2) : -1.0;
    const double pos = numbers ? lua_tonumber(L, -1) : 0.0;
    // Drops both values and the entry at once, so each path below leaves the Lua stack level for
    // the next round.
    lua_pop(L, 3);
    // The negated comparison also turns away NaN, and the range and whole-number tests come before
    // seg is used as an index: 1.5 is refused, not rounded down to 1.
    if (!numbers || !std::isfinite(pos) || !(seg >= 0.0) || seg >= double(mSegments.size()) ||
        seg != std::floor(seg)) {
      QM50::DebugLog(str::Printf("track_set_checkpoints: entry %d names no segment of the track with a position; "
                                 "it is skipped",
                                 i));
      continue;
    }
    track_segment& s = *mSegments[size_t(seg)];
    if (s.checkpoints.size() >= kMaxCheckpoints) continue;
    s.checkpoints.push_back({int32_t(i), float(pos)});
  }
}
