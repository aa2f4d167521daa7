#pragma once

// The track puzzle: a small two-part train driven along a network of track segments painted
// into the scene. Segments are polylines whose consecutive points lie one step (10 track units)
// apart; each end of a segment has a list of links to other segments, one of them active. Named
// segments are junctions the scene script switches (track_change_aguja), which routes the
// neighbouring segments' ends into the junction or leaves them dead. The object tells the script
// when the front part passes a numbered checkpoint (on_checkpoint), runs into an end without an
// active link (on_crash; the train is put back at its start) or leaves the network through an
// exit link (on_finish; the train stands at the end of that line). The train is drawn wherever
// it is, standing or running; the engine's lamp (part_train) shows only while it runs. The
// train's state and speed are properties, so a saved game puts it back where it was. All the
// train's logic runs in print, in the draw pass.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/ent_texture.h"
#include "objects/object.h"

#ifdef KS_DEVELOPER_BUILD
#include "entities/ent_text.h"
#include "entities/prim_painter.h"
#include "puzzles/ent_track_clicky.h"
class dt_table;
class ent_handler;
#endif

struct lua_State;

struct track_link {
  // The segment entered, or -1 for an exit.
  int32_t id = -1;
  // The train enters that segment at its end, moving toward lower positions.
  bool back = false;
};

struct track_links {
  // Index into links; any value outside the list means no active link.
  int32_t active = -1;
  std::vector<std::unique_ptr<track_link>> links;
  const track_link* active_link() const {
    return active >= 0 && size_t(active) < links.size() ? links[size_t(active)].get() : nullptr;
  }
};

struct track_point {
  float x = 0.0f, y = 0.0f;
};

struct track_checkpoint {
  int32_t number = 0;
  float position = 0.0f;
};

struct track_segment {
  int32_t index = 0;
  QM50::str name;
  // A deque: the bound members keep their addresses as points are added.
  std::deque<track_point> points;
  track_links start;  // "lnk0"
  track_links end;    // "lnk1"
  std::vector<track_checkpoint> checkpoints;
};

struct train_part {
  float prev = 0.0f;
  float pos = 0.0f;
  int32_t segment = 0;
  bool back = false;
  float x = 0.0f, y = 0.0f;
};

class obj_track : public object {
 public:
  static constexpr float kStep = 10.0f;
  static constexpr int32_t kStartSegment = 21;
  static constexpr uint32_t kEditorKey = 69;  // "E"

  // Registers the six track functions bound to this object, resets the train, then stops it.
  obj_track();
  // The track functions still bound to this object become functions that do nothing.
  ~obj_track() override;

  // The factory function of kind "track".
  static object* create() { return new obj_track(); }

  void bind_vars(var_bind_callback& cb) override;
  // Loads the editor dot and looks up the train's scene objects by name.
  void init() override;
  // One frame of the train (see the file comment).
  void print() override;

  // The script's functions.
  // Switches the junction of that name on (every neighbour routed into it) or off (their ends
  // pointing into it become dead). An unknown name does nothing.
  void change_junction(const QM50::str& name, bool on);
  // Appends checkpoint {i, position} for every entry i of {{segment, position}, ...}.
  void set_checkpoints(lua_State* L, int index);
  int32_t get_checkpoint() const { return mLastCheckpoint; }
  void enable(bool on) { mEnableStatus = on; }
  void reset();
  void set_speed(float v) { mEngineSpeed = v * 100.0f + 40.0f; }

  // Moves one part by the frame time; false when the train crashed or finished (it was reset).
  bool advance(train_part& part, float dt);

  const std::vector<std::unique_ptr<track_segment>>& segments() const { return mSegments; }
  // The segment named name; -1 when none is.
  int32_t junction(const QM50::str& name) const;
  const train_part& rear() const { return mRear; }
  const train_part& front() const { return mFront; }
  train_part& rear() { return mRear; }
  train_part& front() { return mFront; }
  float speed() const { return mSpeed; }
  void set_current_speed(float s) { mSpeed = s; }
  float engine_speed() const { return mEngineSpeed; }
  bool enabled() const { return mEnableStatus; }
  bool editor_on() const { return mEditorOn; }
  object* train_object(int n) const;

#ifdef KS_DEVELOPER_BUILD
  // The track editor (developer builds): "E" while the track prints switches it on; then each
  // frame shows every segment's points as dots, a line from the current segment's last point
  // to the pointer and a status text, and reads its keys: "1"/"2" the previous/next segment,
  // "3" and two digits join the current segment to the end of the segment of that number, "A"
  // a new segment, "D" empties the current one, "S" writes the table to kEditorFile, "E" ends
  // editing. Over the click area, "W" adds a point one step toward the pointer; Control held
  // keeps the line horizontal or vertical.
  static constexpr const char* kEditorFile = "user:track.lua";
  // One editor frame (in place of the track's print while editing).
  void editor_frame();
  // The click area's hover: the pointer, Control and "W".
  void editor_hover();
  int32_t current_segment() const { return mCurrentSegment; }
  bool link_mode() const { return mLinkMode; }
  int32_t typed_number() const { return mTypedNumber; }
  float pointer_x() const { return mPointerX; }
  float pointer_y() const { return mPointerY; }
  ent_track_clicky& click_area() { return mClickArea; }
  const ent_text& status_text() const { return mStatus; }
  const QM50::str& status() const { return mStatusText; }
  // The "track" table as the property layer writes it (tab depth as given), from the segments.
  QM50::str track_table_text(int depth);
  // Writes the table to kEditorFile; false when the file cannot be written.
  bool write_track_file();
#endif

 private:
  void crash();
  void finish();
  // A segment the train can run on: it exists and has two points or more.
  bool runnable(int32_t segment) const;
  void place(train_part& part, const track_segment& s, int32_t a);
  void test_checkpoints();
  // The train and its shadow between the parts; the engine's lamp only while it runs.
  void draw_train(bool running);
  // The part put onto its segment (a position past either end is held at that end) and its
  // point worked out; a part on a segment the train cannot run on is left as it is.
  void settle(train_part& part);
  // Stops the train with one log line (a segment it cannot run on).
  void halt(const char* why, int32_t segment);
  void bind_links(var_bind_callback& cb, const char* key, track_links& links);
  // One segment's properties at the current level.
  void bind_segment(var_bind_callback& cb, track_segment& s);
#ifdef KS_DEVELOPER_BUILD
  // The editor's part of the track's life (obj_track_editor.cpp): its click area and status
  // text made with the track, taken away with it, and the key that switches the editor on.
  void editor_setup();
  void editor_release();
  void editor_poll_key();
  bool valid_segment(int32_t n) const { return n >= 0 && size_t(n) < mSegments.size(); }
  void append_point(float x, float y);
  void join(int32_t segment);
  void new_segment();
  void select_segment(int32_t n);
  // A mirror of the segments as they are now, bound to them.
  std::unique_ptr<dt_table> build_track_mirror();
  // The object's own mirror in its scene's saved table gets the edited track.
  void sync_mirror();
#endif

  ent_texture mDot;
  std::vector<std::unique_ptr<track_segment>> mSegments;
  std::map<QM50::str, int32_t> mJunctions;
  QM50::TLuaFunction* mOnCheckpoint = nullptr;
  int32_t mLastCheckpoint = 0;
  float mSpeed = 0.0f;
  float mEngineSpeed = 40.0f;
  bool mEnableStatus = false;
  QM50::TLuaFunction* mOnCrash = nullptr;
  QM50::TLuaFunction* mOnFinish = nullptr;
  bool mEditorOn = false;
  // part_train, train, train_shadow.
  struct train_ref {
    object* ptr = nullptr;
    std::weak_ptr<object*> alive;
    object* get() const { return alive.expired() ? nullptr : ptr; }
  };
  train_ref mTrain[3];
  train_part mRear;
  train_part mFront;
  // The segment last refused, so that a bad one is logged once, not every frame.
  int32_t mLastHalted = -2;
#ifdef KS_DEVELOPER_BUILD
  ent_track_clicky mClickArea;
  ent_handler* mClickHandler = nullptr;
  int mClickLayer = -1;
  prim_painter mLinePainter;
  int32_t mCurrentSegment = 0;
  bool mLinkMode = false;
  ent_text mStatus;
  QM50::str mStatusText;
  int32_t mTypedNumber = 0;
  int32_t mTypedCount = 0;
  float mPointerX = 0.0f, mPointerY = 0.0f;
#endif
};
