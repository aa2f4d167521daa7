/*
 * Runs a tiled map that the player can drag, hover and travel across. The script fills a list of
 * areas, and travel() sets up a flight between two area centres. update() advances that flight
 * and, once it is complete, starts a timer whose end calls arrive(), where the scene change and
 * the diary entry are made. The pan and zoom effects advance in print() instead, which feeds them
 * to the view before drawing it. post_print() then draws the overlays, turning map positions into
 * screen positions through the same view, so it relies on print() having run first in the frame.
 */
#include "puzzles/obj_map.h"

#include <cmath>

#include "base/checked_number.h"
#include "base/debug_output.h"
#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_text.h"
#include "board/board_services.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "entities/mouse_state.h"
#include "objects/object_board.h"
#include "persist/diary_progress.h"
#include "properties/var_bind_callback.h"

using QM50::str;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kPopupTextX = 926.0f, kPopupTextY = 599.0f;
// The you-are-here object stands this far above the current area's centre.
constexpr float kYouAreHereRise = 80.0f;
constexpr float kArrivalSeconds = 2.0f;
constexpr float kTripZoomSeconds = 2.0f;
constexpr float kFootprintFade = 0.5f;
// The bob is the sine of mBob * pi / 2, which makes one full turn as mBob goes from 0 to 4.
// Setting the timer back to 0 at this value therefore causes no visible jump; a changed period
// needs a changed factor in post_print().
constexpr float kBobPeriod = 4.0f;
constexpr float kBobHeight = 5.0f;
constexpr float kSignalTurn = 0.5f;

// An empty name is skipped, so a picture the scene leaves out causes no load.
void load_if_named(ent_texture& t, const str& name) {
  if (name.NotEmpty()) t.load(name);
}

}  // namespace

obj_map::obj_map() {
  mKind = kKindMap;
  mClassName = "obj_map";
}

obj_map::~obj_map() = default;

void obj_map::bind_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mWidth, VT_INT, "Frame width.", "0"), "dx");
  cb.bind(var_bind_info(&mHeight, VT_INT, "Frame height.", "0"), "dy");
  cb.bind(var_bind_info(&mRows, VT_INT, "Rows.", "0"), "rows");
  cb.bind(var_bind_info(&mColumns, VT_INT, "Columns.", "0"), "columns");
  cb.bind(var_bind_info(&mGfxFiles, VT_STRING, "Image files (path/name without extension).", ""), "gfx_files");
  cb.bind(var_bind_info(&mDeviceImg, VT_STRING, "Flying device file.", ""), "flying_device_img");
  cb.bind(var_bind_info(&mYouAreHere, VT_OBJECT, "Point to the you are here text object.", "", mRegistry),
          "youarehere_obj");
  cb.bind(var_bind_info(&mZoomTime, VT_FLOAT, "Zoom time.", "2.0"), "zoom_time");
  cb.bind(var_bind_info(&mMovingTime, VT_FLOAT, "Moving time.", "2.0"), "moving_time");
  cb.bind(var_bind_info(&mPathTime, VT_FLOAT, "Path time.", "4.0"), "path_time");
  cb.bind(var_bind_info(&mFootprintImg, VT_STRING, "Foot prints file.", ""), "foot_print_img");
  cb.bind(var_bind_info(&mPopupImg, VT_STRING, "Popup background file.", ""), "popup_img");
  cb.bind(var_bind_info(&mHiliteImg, VT_STRING, "Highligt file.", ""), "hilite_img");
  cb.bind(var_bind_info(&mSignalInfImg, VT_STRING, "Signal inferior file.", ""), "signal_inf_img");
  cb.bind(var_bind_info(&mSignalSupImg, VT_STRING, "Signal superior file.", ""), "signal_sup_img");
  // This is running state bound among the properties: the area number, counted from 0, of a trip
  // under way, or -1 for none. check_pending_trip() starts the trip again from it.
  cb.bind(var_bind_info(&mFlyingTo, VT_INT, "Flying to somewhere.", "-1"), "flying_to");
  cb.bind(var_bind_info(&mCurArea, VT_STRING, "", ""), "cur_area");
  object::bind_vars(cb);
  bind_center_vars(cb);
}

// The durations, the frame and the picture names come from bound members, so bind_vars() has to
// have filled them before this runs.
void obj_map::init() {
  object::init();
  mPan.set_duration(mMovingTime);
  mPan.mAccelerate = false;
  mZoomFx.set_duration(mZoomTime);
  mZoomFx.mAccelerate = false;
  mPath.set_duration(mPathTime);
  mPath.mAccelerate = false;
  mArrival.set(kArrivalSeconds, 0.0f);
  // The frame: the object's own rectangle.
  mView.set_size(mWidth, mHeight);
  mView.set_pos(mX, mY);
  // Either count being negative clears both, so load_tiles() below is never given a grid with one
  // bad side.
  if (mRows < 0 || mColumns < 0) {
    QM50::DebugLog(str::Format("obj_map %s: %d rows, %d columns; the map has no tiles", mName, int(mRows), int(mColumns)));
    mRows = mColumns = 0;
  }
  // A tile's name holds its row and column in two digits each: a grid never has more, and one
  // that asks for more (a damaged scene or save) would make that many textures.
  if (mRows > kMaxTileLines || mColumns > kMaxTileLines) {
    QM50::DebugLog(str::Format("obj_map %s: %d rows, %d columns, more than %d; the map has no tiles", mName,
                               int(mRows), int(mColumns), int(kMaxTileLines)));
    mRows = mColumns = 0;
  }
  mView.load_tiles(mGfxFiles, mColumns, mRows);
  load_if_named(mDevice, mDeviceImg);
  load_if_named(mFootprint, mFootprintImg);
  mFootprint.set_blend_mode(ent_texture::kBlendAdditive);
  load_if_named(mPopup, mPopupImg);
  load_if_named(mHilite, mHiliteImg);
  load_if_named(mSignalInf, mSignalInfImg);
  load_if_named(mSignalSup, mSignalSupImg);
  text_params p;
  p.width = kPopupTextWidth;
  p.height = kPopupTextHeight;
  p.flags = 5;
  p.font = kPopupTextFont;
  p.size = kPopupTextSize;
  p.colour = 0xFFFFFF;
  mPopupText.set_params(p);
  mBob = 0.0f;
  mTrailCount = 0;
  mTrailNext = 0;
  // The map's own record of where the player is goes to the diary; without one the diary
  // keeps its own.
  if (mCurArea.NotEmpty())
    if (diary_progress* diary = diary_progress::instance()) diary->set_current_area(mCurArea);
}

void obj_map::update() {
  object::update();
  // The timer is looked at before the flight, so when the flight below restarts it, its first step
  // comes with the next update.
  if (mArrival.update()) arrive();
  if (mPath.is_playing()) {
    mPath.advance();
    // The view follows the device through the whole flight. The early return below skips the hover
    // test, and mHovered keeps its old value until the flight is over; post_print() hides the
    // pop-up meanwhile.
    mView.center_view(mPath.mPointX, mPath.mPointY);
    if (mPath.is_completed()) mArrival.restart();
    return;
  }
  float px = game_mouse_x(), py = game_mouse_y();
  // Areas are kept in map coordinates, so the mouse is converted once here instead of converting
  // each rectangle to the screen.
  mView.screen_to_world(&px, &py);
  mHovered = str();
  for (const auto& a : mAreas) {
    if (!a->enabled) continue;
    // The right and lower edges are outside: an area with x 100 and w 50 takes 100 up to but not
    // including 150, so neighbours sharing an edge do not both match. The loop does not stop at a
    // hit, so where enabled areas overlap the one added last wins.
    if (a->x <= px && px < a->x + float(a->w) && a->y <= py && py < a->y + float(a->h)) {
      float sx = a->cx, sy = a->cy;
      mView.world_to_screen(&sx, &sy);
      mHilite.set_pos(sx, sy);
      mHovered = a->name;
      mPopupText.set_text(a->description);
    }
  }
  // A help for placing areas: with cheats on, holding the button logs the map coordinates under
  // the mouse, ready for an area's x and y.
  if (is_cheat_mode() && mouse_state::instance().is_down(0))
    debug_log("map", "Pressed at %f, %f.", double(px), double(py));
}

void obj_map::print() {
  // Whether the effect plays is read before advance(), so that a step which ends the effect still
  // reaches the view. The zoom below does the same.
  const bool panning = mPan.is_playing();
  mPan.advance();
  if (panning) mView.center_view(mPan.mPointX, mPan.mPointY);
  const bool zooming = mZoomFx.is_playing();
  mZoomFx.advance();
  if (zooming) mView.set_zoom(mZoomFx.mPointX);
  // The effects above have already advanced, so a hidden map goes on panning and zooming.
  if (mActive || mVisible) {
    mView.update_linked_objects();
    mView.print();
  }
  object::print();
  // This is the second half of focus_at(): once the zoom to level 1 is complete, the view goes
  // back to level 0. With a zoom time of 2 each half takes 1 second.
  if (mZoomFx.is_completed() && mZoomPending) {
    zoom_to(0.0f, mZoomTime / 2.0f, true);
    mZoomPending = false;
  }
}

void obj_map::draw_at(ent_2d& e, float x, float y) {
  mView.world_to_screen(&x, &y);
  e.set_scale(mView.get_scale_factor());
  e.print_at(x, y);
}

// The trail is a ring: mTrailNext is the slot to write next, and when the ring is full that slot
// holds the oldest sample, which is overwritten.
void obj_map::add_trail_sample(float x, float y) {
  mTrail[size_t(mTrailNext)] = {x, y};
  mTrailNext = (mTrailNext + 1) % kTrailSamples;
  if (mTrailCount < kTrailSamples) ++mTrailCount;
}

const obj_map::trail_sample& obj_map::trail_at(int n) const {
  // The added multiple of the ring size keeps the left side of % from going negative, which would
  // give a negative index. With mTrailNext 0, n = 0 gives 23 % 12 = 11, the slot written last, and
  // n = 11 gives 12 % 12 = 0, the oldest. The caller keeps n below mTrailCount.
  return mTrail[size_t((mTrailNext - 1 - n + 2 * kTrailSamples) % kTrailSamples)];
}

void obj_map::device_position(float* x, float* y) const {
  *x = mPath.mPointX;
  *y = mPath.mPointY;
}

void obj_map::post_print() {
  if (!(mActive || mVisible)) return;
  const float ft = game_frame_time();
  // The point (0, 0) stands for no signal, so set_signal(0, 0) removes it. The two pictures turn
  // in opposite directions at the same speed.
  if (mSignalX != 0.0f || mSignalY != 0.0f) {
    mSignalInf.set_rotation(mSignalInf.get_rotation() - kSignalTurn * ft);
    mSignalSup.set_rotation(mSignalSup.get_rotation() + kSignalTurn * ft);
    draw_at(mSignalInf, mSignalX, mSignalY);
    draw_at(mSignalSup, mSignalX, mSignalY);
  }
  // The device stays at the path's point during the wait after landing too. Once arrive() has made
  // the target the current area, the other branch draws it at that area's centre.
  if (mPath.is_playing() || mArrival.is_running()) {
    add_trail_sample(mPath.mPointX, mPath.mPointY);
    for (int n = 0; n < mTrailCount; ++n) {
      const trail_sample& s = trail_at(n);
      const bool oldest = n == mTrailCount - 1;
      if (oldest) {
        mFadeTimer += ft;
        if (s.x != mFadeX && s.y != mFadeY) {
          mFadeTimer = 0.0f;
          mFadeX = s.x;
          mFadeY = s.y;
        }
        // The oldest footprint fades linearly: 0.25 on the timer gives alpha 0.5, and from 0.5 on
        // it is held at 0.
        const float a = 1.0f - mFadeTimer / kFootprintFade;
        mFootprint.set_alpha(a > 0.0f ? a : 0.0f);
      } else {
        mFootprint.set_alpha(1.0f);
      }
      draw_at(mFootprint, s.x, s.y);
    }
    mBob += ft;
    if (mBob > kBobPeriod) mBob = 0.0f;
    draw_at(mDevice, mPath.mPointX, mPath.mPointY + kBobHeight * std::sin(mBob * kPi / 2.0f));
  } else if (const int32_t here = current_area_number(); here >= 0) {
    const map_area& a = *mAreas[size_t(here)];
    draw_at(mDevice, a.cx, a.cy);
    if (object* you = mYouAreHere.get()) draw_at(*you, a.cx, a.cy - kYouAreHereRise);
  }
  if (mHovered.NotEmpty() && !mPath.is_playing()) {
    // update() placed the highlight on the screen already, so it needs just the view's scale here.
    // The pop-up has a fixed screen place and is not scaled.
    mHilite.set_scale(mView.get_scale_factor());
    mHilite.print();
    mPopup.print_at(kPopupX, kPopupY);
    mPopupText.print_at(kPopupTextX, kPopupTextY);
  }
}

// The offset is measured from the start of the drag, not from the last call, so the view position
// is stored on the first call and each move is worked out from it. The call with finished set ends
// the drag without moving the view.
void obj_map::simple_drag(float dx, float dy, bool finished) {
  if (!mDragActive) {
    mView.get_view_pos(&mDragX, &mDragY);
    mDragActive = true;
  }
  if (finished) {
    mDragActive = false;
    return;
  }
  mView.unscale(&dx, &dy);
  // The view moves against the drag so that the map follows the mouse: from a view x of 300, an
  // unscaled drag of 40 to the right gives 260.
  mView.set_view_pos(mDragX - dx, mDragY - dy);
}

void obj_map::area_add(const QM50::TLuaTable& t) {
  auto a = std::make_unique<map_area>();
  a->name = t.GetString("name", str());
  a->scene = t.GetString("scene", str());
  a->description = game_text("device_map_area_txt", game_text(str("map_") + a->name), str(), str());
  a->x = float(t.GetNumber("x", 0.0));
  a->y = float(t.GetNumber("y", 0.0));
  a->w = checked_int(t.GetNumber("w", 0.0), 0, 1 << 20, "obj_map: area w");
  a->h = checked_int(t.GetNumber("h", 0.0), 0, 1 << 20, "obj_map: area h");
  // The halving is done in integers, so an odd size rounds down: x 10 and w 101 give a centre of
  // 60.
  a->cx = a->x + float(a->w / 2);
  a->cy = a->y + float(a->h / 2);
  a->enabled = 0;
  // The order of adding fixes an area's number, which travel(), area_enable() and the bound
  // flying_to use, so the script has to add its areas in the same order each time.
  mAreas.push_back(std::move(a));
}

void obj_map::msg_area_add(QM50::TLuaTable* area) {
  if (area) area_add(*area);
}

void obj_map::area_enable(int32_t index, bool enable) {
  if (!valid_area(index)) {
    QM50::DebugLog(str::Format("obj_map %s: no area %d to enable (%d areas)", mName, int(index) + 1, int(mAreas.size())));
    return;
  }
  mAreas[size_t(index)]->enabled = enable ? 1 : 0;
}

// With duplicate names the first area added is found.
int32_t obj_map::area_number(const str& name) const {
  for (size_t i = 0; i < mAreas.size(); ++i)
    if (mAreas[i]->name == name) return int32_t(i);
  return -1;
}

int32_t obj_map::current_area_number() const {
  diary_progress* diary = diary_progress::instance();
  if (!diary || diary->current_area().IsEmpty()) return -1;
  return area_number(diary->current_area());
}

void obj_map::travel(int32_t n) {
  if (!valid_area(n)) {
    QM50::DebugLog(str::Format("obj_map %s: no area %d to travel to (%d areas)", mName, int(n) + 1, int(mAreas.size())));
    // A trip to an area that does not exist is forgotten, otherwise check_pending_trip() would try
    // it again at each call.
    if (mFlyingTo == n) mFlyingTo = -1;
    return;
  }
  const int32_t here = current_area_number();
  if (n == here) return;
  mFlyingTo = n;
  // With no known current area the trip starts at the first one. It exists, since n has just been
  // found valid.
  const map_area& from = *mAreas[size_t(here >= 0 ? here : 0)];
  const map_area& to = *mAreas[size_t(n)];
  // One block for the trip: none is added while the board holds one already (a trip restarted
  // from a save finds the block the save kept).
  if (auto* b = dynamic_cast<board_services*>(mBoard); b && b->allow_click_counter() == 0) b->block_clicks(true);
  // Set even when the block was already there, so that a trip restarted from a save also lifts the
  // block on arrival.
  mBlocking = true;
  mPath.set_org(from.cx, from.cy);
  mPath.set_dest(to.cx, to.cy);
  mPath.set_duration(mPathTime);
  mPath.mAccelerate = false;
  mPath.restart();
  mPath.apply();
  zoom_to(0.0f, kTripZoomSeconds, false);
  mTarget = to.name;
  // The device is mirrored when the target lies to the right, as from cx 200 to cx 500, and
  // unmirrored otherwise. Its vertical flip is left as it is.
  mDevice.set_flips(to.cx > from.cx, mDevice.get_vflip());
}

// Call this after the areas have been added: travel() refuses a number it does not know yet and
// drops the trip.
void obj_map::check_pending_trip() {
  if (mFlyingTo == -1) return;
  travel(mFlyingTo);
}

void obj_map::release_click_block() {
  if (!mBlocking) return;
  // Cleared first, so a second call does not take away a block that belongs to someone else.
  mBlocking = false;
  if (auto* b = dynamic_cast<board_services*>(mBoard)) b->block_clicks(false);
}

// The target is looked up by the name travel() stored. An area without a scene causes no scene
// change, but the diary and mCurArea still take it as the current area; init() passes the bound
// mCurArea back to the diary.
void obj_map::arrive() {
  mFlyingTo = -1;
  release_click_block();
  const int32_t n = area_number(mTarget);
  const str scene = n >= 0 ? mAreas[size_t(n)]->scene : str();
  if (mBoard && scene.NotEmpty()) mBoard->request_scene_change(scene, true, false, false);
  if (diary_progress* diary = diary_progress::instance()) {
    if (diary->area_index(mTarget) < 0)
      QM50::DebugLog(str::Format("obj_map %s: area %s is no area of the diary", mName, mTarget));
    diary->set_current_area(mTarget);
  }
  mCurArea = mTarget;
}

void obj_map::focus_at(float x, float y) {
  pan_to(x, y);
  zoom_to(1.0f, mZoomTime / 2.0f, false);
  mZoomPending = true;
}

void obj_map::zoom_to(float z, float time, bool accelerate) {
  mZoomFx.set_duration(time > 0.0f ? time : mZoomTime);
  mZoomFx.mAccelerate = accelerate;
  // Starting from the view's present zoom lets a new zoom take over from a running one without a
  // jump. The level travels in the effect's x; y is unused.
  mZoomFx.set_org(mView.get_zoom(), 0.0f);
  mZoomFx.set_dest(z, 0.0f);
  mZoomFx.restart();
}

void obj_map::pan_to(float x, float y) {
  float vx = 0.0f, vy = 0.0f, vw = 0.0f, vh = 0.0f;
  mView.get_view_pos(&vx, &vy);
  mView.get_view_size(&vw, &vh);
  mPan.set_duration(mMovingTime);
  // The effect moves the view's centre, which is what print() hands to center_view(), so the
  // corner is shifted by half the size: corner 100 and width 800 start the pan at 500.
  mPan.set_org(vx + vw / 2.0f, vy + vh / 2.0f);
  mPan.set_dest(x, y);
  mPan.restart();
}

void obj_map::view_reset() {
  zoom_to(1.0f, mZoomTime, false);
  pan_to(0.0f, 0.0f);
}

void obj_map::set_signal(float x, float y) {
  mSignalX = x;
  mSignalY = y;
}

void obj_map::msg_link_object(const object_link& obj) {
  object_link link = obj;
  // A link that leads to no object is ignored.
  if (object* o = link.get()) mView.link_object(o, o->handle());
}

void obj_map::msg_link_object_ext(const object_link& obj, float x, float y) {
  object_link link = obj;
  if (object* o = link.get()) mView.link_object_at(o, x, y, o->handle());
}

void obj_map::msg_world_to_screen(float x, float y, float* sx, float* sy) {
  mView.world_to_screen(&x, &y);
  *sx = x;
  *sy = y;
}
