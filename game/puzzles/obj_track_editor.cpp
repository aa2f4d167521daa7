/*
 * Edits the live mSegments in place: editor_frame draws them and reads the keys, while
 * editor_hover tracks the pointer and adds points. The two share mPointerX and mPointerY, which
 * the hover sets and the next drawn line uses. Every change to the segments is followed by
 * sync_mirror, which replaces the object's track in the scene's table. That table and the written
 * file both come from build_track_mirror, so a property missing there is missing from both.
 */
#include "puzzles/obj_track.h"

// The track editor of developer builds: the click area and status text it adds to the track,
// its keys, its drawing and the file it writes. Release builds compile nothing of it.
#ifdef KS_DEVELOPER_BUILD

#include <lua.hpp>

#include "base/game_script.h"
#include "base/key_input.h"
#include "board/board_services.h"
#include "board/scene.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "objects/object_board.h"
#include "properties/datatype.h"
#include "properties/dt_table.h"
#include "properties/fh_wrapper.h"
#include "properties/var_bind_callback_table.h"

using QM50::str;

// The handler was given the address of mClickArea, a member of this object, so the layer has to go
// before the object does. mClickLayer is still -1 when setup found no board with a handler, and
// then there is nothing to remove.
void obj_track::editor_release() {
  // The click area goes with the track, and its layer with it (the handler outlives the scenes).
  if (mClickHandler && mClickLayer >= 0) mClickHandler->remove_layer(mClickLayer);
}

void obj_track::editor_setup() {
  // The editor's click area over the play area, in a layer of its own that refuses while the
  // board blocks clicks; the status text.
  mClickArea.owner = this;
  mClickArea.set_size(1008, 682);
  mClickArea.set_pos(512.0f, 346.0f);
  mClickArea.set_clickable(false);
  // The mClickLayer test keeps a repeated setup from adding a second layer for the same click
  // area.
  if (auto* b = dynamic_cast<board_services*>(mBoard); b && b->entity_handler() && mClickLayer < 0) {
    mClickHandler = b->entity_handler();
    mClickLayer = mClickHandler->add_layer(b->click_validator());
    mClickHandler->add(mClickLayer, &mClickArea);
  }
  text_params status;
  status.width = 200;
  status.height = 200;
  status.flags = 0;
  status.size = 16;
  status.colour = 0xffffff;
  mStatus.set_params(status);
  mStatus.set_pos(150.0f, 150.0f);
  mLinkMode = false;
  mEditorOn = false;
}

// Takes the same "E" key that editor_frame uses to end editing, so the two must not both read it
// for one state of mEditorOn.
void obj_track::editor_poll_key() {
  // The track editor belongs to developer builds only; a release build never switches it on.
  if (game_key_input().take_key(kEditorKey, 0)) {
    mEditorOn = true;
    mClickArea.set_clickable(true);
  }
}


namespace {
// The window system's code of the Control key.
constexpr uint32_t kControlKey = 136;
// Run to make a new segment: one end link, which a join points on.
constexpr const char* kNewSegmentText = "tmp_tramo = {points = {}, lnk1 = {[1] = {}}}";
}  // namespace

// Wraps at both ends: with three segments, -1 selects 2 and 3 selects 0. With no segments the
// selection rests at 0, which valid_segment still refuses.
void obj_track::select_segment(int32_t n) {
  const int32_t count = int32_t(mSegments.size());
  if (count == 0) {
    mCurrentSegment = 0;
    return;
  }
  if (n < 0) n = count - 1;
  if (n >= count) n = 0;
  mCurrentSegment = n;
}

void obj_track::editor_frame() {
  // Dots: the current segment full size, the others smaller and faint.
  mDot.set_color(0xffffff);
  for (size_t i = 0; i < mSegments.size(); ++i) {
    const bool current = int32_t(i) == mCurrentSegment;
    mDot.set_scale(current ? 1.0f : 0.7f);
    mDot.set_alpha(current ? 1.0f : 0.5f);
    for (const track_point& p : mSegments[i]->points) mDot.print_at(p.x, p.y);
  }
  if (valid_segment(mCurrentSegment) && !mSegments[size_t(mCurrentSegment)]->points.empty()) {
    const track_point& last = mSegments[size_t(mCurrentSegment)]->points.back();
    mLinePainter.line(last.x, last.y, mPointerX, mPointerY, 5);
  }

  key_input& keys = game_key_input();
  // While a number is being typed no other command key is read, so "E" cannot end editing until
  // the second digit is in. Typing "0" then "7" gives 0 * 10 + 0 = 0, then 0 * 10 + 7 = 7, and
  // joins segment 7; a single-digit number needs its leading zero. The join clears mLinkMode,
  // which also ends the loop.
  if (mLinkMode) {
    for (int d = 0; d <= 9 && mLinkMode; ++d) {
      if (!keys.take_key(uint32_t('0' + d), 0)) continue;
      mTypedNumber = mTypedNumber * 10 + d;
      if (++mTypedCount >= 2) join(mTypedNumber);
    }
  } else {
    if (keys.take_key('1', 0)) select_segment(mCurrentSegment - 1);
    if (keys.take_key('2', 0)) select_segment(mCurrentSegment + 1);
    if (keys.take_key('3', 0)) {
      mLinkMode = true;
      mTypedNumber = 0;
      mTypedCount = 0;
    }
    if (keys.take_key('A', 0)) new_segment();
    if (keys.take_key('S', 0)) write_track_file();
    if (keys.take_key('E', 0)) {
      mEditorOn = false;
      mClickArea.set_clickable(false);
    }
    // Only the points go; the segment keeps its index and its links, so links from other segments
    // still lead to it.
    if (keys.take_key('D', 0) && valid_segment(mCurrentSegment)) {
      mSegments[size_t(mCurrentSegment)]->points.clear();
      sync_mirror();
    }
  }

  str text;
  if (mEditorOn) text += "-- Editing --\n\n";
  text += str::Printf("Tramo: %i\n", int(mCurrentSegment));
  if (mLinkMode) text += str::Printf("Link mode: %i\n", int(mTypedNumber));
  mStatusText = text;
  mStatus.set_text(text);
  mStatus.print();
}

void obj_track::editor_hover() {
  const mouse_state& mouse = mouse_state::instance();
  mPointerX = mouse.mX;
  mPointerY = mouse.mY;
  if (!valid_segment(mCurrentSegment)) return;
  track_segment& s = *mSegments[size_t(mCurrentSegment)];
  // Locks the smaller offset: with dx = 30 and dy = 5 the pointer takes the last point's y, giving
  // a horizontal line. Equal offsets give a vertical one. The stored pointer itself is changed, so
  // the drawn line and a point added by "W" both follow the lock.
  if (!s.points.empty() && game_key_input().peek_key(kControlKey, 0)) {
    const track_point& last = s.points.back();
    const float dx = mPointerX - last.x, dy = mPointerY - last.y;
    if (std::fabs(dy) < std::fabs(dx))
      mPointerY = last.y;
    else
      mPointerX = last.x;
  }
  // An empty segment has no point to step from, so its first point comes from a join, not from
  // "W".
  if (!game_key_input().take_key('W', 0) || s.points.empty()) return;
  const track_point last = s.points.back();
  const float dx = mPointerX - last.x, dy = mPointerY - last.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // The pointer on the last point gives no direction: no point.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  // Scales the offset to exactly one step, however far the pointer is. From (100, 100) toward
  // (130, 140) the length is 50, so the new point is (106, 108).
  append_point(last.x + kStep * dx / length, last.y + kStep * dy / length);
}

void obj_track::append_point(float x, float y) {
  if (!valid_segment(mCurrentSegment)) return;
  track_point p;
  p.x = x;
  p.y = y;
  mSegments[size_t(mCurrentSegment)]->points.push_back(p);
  sync_mirror();
}

// Makes the current segment continue from the given one: that segment's last point is appended
// here, and its first end link is set to lead here. Link mode ends before the checks, so a refused
// number also returns to the normal keys.
void obj_track::join(int32_t segment) {
  mLinkMode = false;
  if (!valid_segment(segment) || !valid_segment(mCurrentSegment)) {
    QM50::DebugLog(str::Printf("track editor: no segment %d to join (the track has %d); nothing is joined",
                               int(segment), int(mSegments.size())));
    return;
  }
  track_segment& from = *mSegments[size_t(segment)];
  if (from.points.empty()) {
    QM50::DebugLog(str::Printf("track editor: segment %d has no points to join to; nothing is joined", int(segment)));
    return;
  }
  const track_point end = from.points.back();
  append_point(end.x, end.y);
  // The first link is the one redirected, so one must exist; further links keep their targets.
  if (from.end.links.empty()) from.end.links.push_back(std::make_unique<track_link>());
  from.end.links.front()->id = mCurrentSegment;
  // append_point synchronised before the link changed, so the mirror has to be rebuilt once more.
  sync_mirror();
}

void obj_track::new_segment() {
  QM50::TScript* script = game_script();
  if (!script) return;
  script->DoLuaString(str(kNewSegmentText));
  std::unique_ptr<QM50::TLuaTable> table(script->GetGlobalTable(str("tmp_tramo")));
  if (!table) return;
  mSegments.push_back(std::make_unique<track_segment>());
  track_segment& s = *mSegments.back();
  s.index = int32_t(mSegments.size() - 1);
  {
    var_bind_callback_table cb;
    cb.set_primary(table.get());
    bind_segment(cb, s);
  }
  const int32_t created = s.index;
  // join works on mCurrentSegment, so the new segment must be selected before the call below.
  mCurrentSegment = created;
  mTypedNumber = created - 1;
  // Chains the new segment to the one before it. With no predecessor, or an empty one, join is not
  // called, so link mode and the mirror are handled here instead.
  if (created > 0 && !mSegments[size_t(created - 1)]->points.empty()) {
    join(mTypedNumber);
  } else {
    mLinkMode = false;
    sync_mirror();
  }
}

// Builds the whole table anew from names, active links, points and links; checkpoints are not
// included. Keys count from 1 while link ids are bound as they stand, counting from 0: the segment
// under key 5 is the one a link calls 4. The result is taken out of the local holder, and the
// caller owns it.
std::unique_ptr<dt_table> obj_track::build_track_mirror() {
  dt_table holder;
  var_bind_callback_table cb;
  cb.set_mirror(&holder);
  cb.set_creator(&global_datatype_creator());
  cb.set_forced(true);
  cb.enter("track");
  for (size_t i = 0; i < mSegments.size(); ++i) {
    track_segment& s = *mSegments[i];
    cb.enter_index(int(i + 1));
    cb.bind(var_bind_info(&s.name, VT_STRING), "tramo");
    cb.bind(var_bind_info(&s.start.active, VT_INT), "cur_lnk0");
    cb.bind(var_bind_info(&s.end.active, VT_INT), "cur_lnk1");
    cb.enter("points");
    for (size_t j = 0; j < s.points.size(); ++j) {
      cb.enter_index(int(j + 1));
      cb.bind(var_bind_info(&s.points[j].x, VT_FLOAT), "x");
      cb.bind(var_bind_info(&s.points[j].y, VT_FLOAT), "y");
      cb.leave();
    }
    cb.leave();
    for (auto [key, links] : {std::pair<const char*, track_links*>{"lnk0", &s.start}, {"lnk1", &s.end}}) {
      cb.enter(key);
      for (size_t k = 0; k < links->links.size(); ++k) {
        cb.enter_index(int(k + 1));
        cb.bind(var_bind_info(&links->links[k]->id, VT_INT), "id");
        cb.bind(var_bind_info(&links->links[k]->back, VT_BOOL), "back");
        cb.leave();
      }
      cb.leave();
    }
    cb.leave();
  }
  cb.leave();
  return std::unique_ptr<dt_table>(dynamic_cast<dt_table*>(holder.take("track")));
}

// Finds this object's position in the scene's list, since its table entry is looked up by that
// position. Without a scene, a diff table or an entry of its own, nothing changes. The old track
// is deleted and the entry takes ownership of the new one.
void obj_track::sync_mirror() {
  auto* s = dynamic_cast<scene*>(mRealm);
  dt_table* diff = s ? s->diff_table() : nullptr;
  if (!diff) return;
  const auto& list = s->objects();
  for (size_t n = 0; n < list.size(); ++n) {
    if (list[n] != this) continue;
    auto* own = dynamic_cast<dt_table*>(diff->get_index(s->entry_index(n)));
    if (!own) return;
    delete own->take(str("track"));
    own->add(build_track_mirror().release());
    return;
  }
}

str obj_track::track_table_text(int depth) {
  std::unique_ptr<dt_table> track = build_track_mirror();
  if (!track) return str();
  fh_wrapper_string sink;
  sink.open(str());
  track->write_lua(&sink, depth, false);
  const str text = sink.text();
  sink.close();
  return text;
}

bool obj_track::write_track_file() {
  std::unique_ptr<dt_table> track = build_track_mirror();
  fh_wrapper_tfile sink;
  // The mirror is tested first, so the file is not opened when there is nothing to write.
  if (!track || !sink.open(str(kEditorFile))) {
    QM50::DebugLog(str::Printf("track editor: %s could not be written", kEditorFile));
    return false;
  }
  track->write_lua(&sink, 2, false);
  sink.close();
  QM50::DebugLog(str::Printf("track editor: the track of %s written to %s", mName.c_str(), kEditorFile));
  return true;
}

#endif  // KS_DEVELOPER_BUILD
