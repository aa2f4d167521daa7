/*
 * Builds a sky of stars from a Lua configuration and lets the player slide a lens over it until
 * the guide stars of the selected constellation lie on sky stars. init loads the configuration and
 * the textures and starts following; update moves the view point with the pointer; print draws the
 * sky and runs match, which can itself snap the view and stop the following. These steps share
 * mViewX / mViewY, which place_view copies to the lens and the mask. The stars belong to mSky, and
 * the constellations only point at them.
 */
#include "puzzles/obj_tele.h"

#include <cmath>

#include "base/checked_number.h"
#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "base/screen_size.h"
#include "board/cursor_manager.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "properties/var_bind_callback.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// A global that load_configuration reads has to be listed here, since only the listed names are
// reset before the script runs.
const char* const kConfigKeys[] = {"rand_scale_min", "rand_scale_max", "alpha_min",       "alpha_max",
                                   "alpha_time",     "stars_conf",     "hide_cursor_area", "filling_stars",
                                   "stars_x_min",    "stars_x_max",    "stars_y_min",     "tolerance_x",
                                   "tolerance_y",    "peephole_default", "peephole_radius"};
// More stars than any sky shows, and coordinates far off any screen.
constexpr int32_t kMaxStars = 100000;
constexpr int32_t kMaxCoord = 1000000;

float finite_float(double v) { return std::isfinite(v) ? float(v) : 0.0f; }

// A random float in [lo, hi); lo when the range is empty.
float random_in(float lo, float hi) { return hi > lo ? random_float_between(hi, lo) : lo; }

// A random integer in [lo, hi); lo when the range is empty.
int32_t random_int_in(int32_t lo, int32_t hi) { return hi > lo ? random_int_between(hi, lo) : lo; }

}  // namespace

obj_tele::obj_tele() {
  mKind = kKindTele;
  mClassName = "obj_teles";
}

obj_tele::~obj_tele() = default;

void obj_tele::bind_vars(var_bind_callback& cb) {
  object::bind_vars(cb);
  cb.bind(content_file_info(&mConfFile, "Configuration file of telescope's stars.", false), "stars");
  var_bind_info star = content_file_info(&mStarFile, "Graphic file for the stars", false);
  star.default_text = "star.png";
  cb.bind(star, "star");
  cb.bind(var_bind_info(&mAreaX1, VT_FLOAT, "Up left corner X.", "0"), "area_x1");
  cb.bind(var_bind_info(&mAreaY1, VT_FLOAT, "Up left corner Y.", "0"), "area_y1");
  cb.bind(var_bind_info(&mAreaX2, VT_FLOAT, "Bottom right corner X.", "1024"), "area_x2");
  cb.bind(var_bind_info(&mAreaY2, VT_FLOAT, "Bottom right corner Y.", "768"), "area_y2");
  cb.bind(var_bind_info(&mCurrentName, VT_STRING, "Current constellation.", ""), "cur_cons_name");
}

// mCurrent points into mConstellations, whose star lists point into mSky, so all three are emptied
// together. An early return therefore leaves an empty sky and no dangling pointer.
void obj_tele::load_configuration() {
  mSky.clear();
  mConstellations.clear();
  mCurrent = nullptr;
  mHideArea.clear();
  if (mConfFile.IsEmpty()) return;
  QM50::TScript* s = game_script();
  if (!s) return;
  // Globals another sky left behind are not read as this one's.
  for (const char* key : kConfigKeys) s->DoLuaString(str(key) + " = nil");
  if (!run_script_file(mConfFile)) {
    QM50::DebugLog(str::Printf("obj_tele %s: the stars configuration '%s' did not run; the sky is empty", mName.c_str(),
                               mConfFile.c_str()));
    return;
  }
  mScaleMin = finite_float(s->GetGlobalNumber("rand_scale_min"));
  mScaleMax = finite_float(s->GetGlobalNumber("rand_scale_max"));
  mAlphaMin = finite_float(s->GetGlobalNumber("alpha_min"));
  mAlphaMax = finite_float(s->GetGlobalNumber("alpha_max"));
  mAlphaTime = finite_float(s->GetGlobalNumber("alpha_time"));
  if (std::unique_ptr<TLuaTable> conf{s->GetGlobalTable("stars_conf")}) {
    // Lua arrays count from 1, and the walk ends at the first missing entry, so a gap hides
    // whatever comes after it.
    for (int i = 1;; ++i) {
      std::unique_ptr<TLuaTable> entry{conf->GetTableAt(i)};
      if (!entry) break;
      auto c = std::make_unique<tele_constellation>();
      c->name = entry->GetString("name", str());
      c->peephole_scale = finite_float(entry->GetNumber("peephole_scale", 1.0));
      float sx = 0.0f, sy = 0.0f;
      if (std::unique_ptr<TLuaTable> stars{entry->GetTable("stars")}) {
        // The limit applies to constellation stars and filling stars together; once it is reached,
        // later constellations get no stars.
        for (int j = 1; mSky.size() < size_t(kMaxStars); ++j) {
          std::unique_ptr<TLuaTable> st{stars->GetTableAt(j)};
          if (!st) break;
          auto star = std::make_unique<tele_star>();
          star->x = finite_float(st->GetNumberAt(1, 0.0));
          star->y = finite_float(st->GetNumberAt(2, 0.0));
          star->scale = random_in(mScaleMin, mScaleMax);
          sx += star->x;
          sy += star->y;
          // The constellation keeps a bare pointer. It stays valid while mSky grows, because the
          // vector moves the unique_ptr and not the star it owns.
          c->stars.push_back(star.get());
          mSky.push_back(std::move(star));
        }
      }
      // A constellation without stars keeps its centre at 0 / 0 (and never matches).
      if (!c->stars.empty()) {
        // The centre is the mean of the star positions: stars at 100 / 200 and 300 / 400 give 200
        // / 300. match lays out the guide relative to it.
        c->centre_x = sx / float(c->stars.size());
        c->centre_y = sy / float(c->stars.size());
      } else {
        QM50::DebugLog(str::Printf("obj_tele %s: constellation '%s' has no stars", mName.c_str(), c->name.c_str()));
      }
      // The first of several entries with one name is the one kept.
      if (!mConstellations.count(c->name)) mConstellations[c->name] = std::move(c);
    }
  }
  // The corners of the polygon are taken in order; with fewer than three, inside never reports the
  // pointer as being in the area.
  if (std::unique_ptr<TLuaTable> area{s->GetGlobalTable("hide_cursor_area")}) {
    for (int i = 1;; ++i) {
      std::unique_ptr<TLuaTable> p{area->GetTableAt(i)};
      if (!p) break;
      mHideArea.push_back({finite_float(p->GetNumberAt(1, 0.0)), finite_float(p->GetNumberAt(2, 0.0))});
    }
  }
  const int32_t filling = checked_int(s->GetGlobalNumber("filling_stars"), 0, kMaxStars, "telescope filling_stars");
  const int32_t x_min = checked_int(s->GetGlobalNumber("stars_x_min"), -kMaxCoord, kMaxCoord, "telescope stars_x_min");
  const int32_t x_max = checked_int(s->GetGlobalNumber("stars_x_max"), -kMaxCoord, kMaxCoord, "telescope stars_x_max");
  const int32_t y_min = checked_int(s->GetGlobalNumber("stars_y_min"), -kMaxCoord, kMaxCoord, "telescope stars_y_min");
  for (int32_t i = 0; i < filling && mSky.size() < size_t(kMaxStars); ++i) {
    auto star = std::make_unique<tele_star>();
    // Positions are whole numbers: limits of 0 and 1024 give 0 to 1023, and an empty range puts
    // each star on the lower limit.
    star->x = float(random_int_in(x_min, x_max));
    // The upper bound of y is "stars_x_max" as well: there is no separate y maximum.
    star->y = float(random_int_in(y_min, x_max));
    star->scale = random_in(mScaleMin, mScaleMax);
    mSky.push_back(std::move(star));
  }
  mTolX = checked_int(s->GetGlobalNumber("tolerance_x"), 0, kMaxCoord, "telescope tolerance_x");
  mTolY = checked_int(s->GetGlobalNumber("tolerance_y"), 0, kMaxCoord, "telescope tolerance_y");
  mPeepholeFile = s->GetGlobalString("peephole_default");
  mRadius = checked_int(s->GetGlobalNumber("peephole_radius"), 0, kMaxCoord, "telescope peephole_radius");
}

void obj_tele::init() {
  object::init();
  // The configuration has to come first: it supplies mPeepholeFile, loaded below, and the
  // constellations that select searches at the end.
  load_configuration();
  mTimer = 0.0f;
  const str mask = get_path_helper().resolve(str(kMaskFile));
  if (mask.NotEmpty()) mMask.load(mask);
  mMask.set_scale(kMaskScale);
  const str peephole = mPeepholeFile.IsEmpty() ? str() : get_path_helper().resolve(mPeepholeFile);
  if (peephole.NotEmpty()) mPeephole.load(peephole);
  mViewX = half_screen_width();
  mViewY = half_screen_height();
  place_view();
  const str star = mStarFile.IsEmpty() ? str() : get_path_helper().resolve(mStarFile);
  if (star.NotEmpty()) mStar.load(star);
  mMatching = false;
  start_following();
  // The pointer stays invisible, but leaving the area restores nothing until it was entered.
  mPointerHidden = false;
  mCurrent = nullptr;
  if (mCurrentName.NotEmpty()) select(mCurrentName);
}

void obj_tele::place_view() {
  mPeephole.set_pos(mViewX, mViewY);
  mMask.set_pos(mViewX, mViewY);
}

void obj_tele::select(const str& name) {
  // name can be mCurrentName itself, as in the call from init, so the search has to be done before
  // that member is overwritten.
  auto it = mConstellations.find(name);
  if (it != mConstellations.end()) {
    mCurrent = it->second.get();
    mCurrentName = name;
    mPeephole.set_scale(mCurrent->peephole_scale);
  } else {
    // An unknown name clears the selection; match then returns 0 and the lens goes back to its
    // plain size.
    mCurrent = nullptr;
    mCurrentName = str();
    mPeephole.set_scale(1.0f);
  }
}

void obj_tele::set_pointer_named(const char* name) {
  if (tirel_cursor* c = game_cursor()) c->set_pointer_by_name(str(name));
}

void obj_tele::set_rest_pointer() {
  if (tirel_cursor* c = game_cursor()) c->set_pointer(c->rest_pointer());
}

void obj_tele::start_following() {
  mFollowing = true;
  set_pointer_named("invisible");
  mPointerHidden = true;
}

void obj_tele::stop_following() {
  mFollowing = false;
  set_rest_pointer();
  mPointerHidden = false;
}

bool obj_tele::inside(const std::vector<tele_point>& polygon, float px, float py) {
  if (polygon.size() < 3) return false;
  bool in = false;
  // j starts at the last corner, so the edge that closes the polygon is tested too.
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const tele_point& a = polygon[i];
    const tele_point& b = polygon[j];
    // Flips for each edge that a ray going right from the point crosses. The half-open y test
    // counts a ray passing through the corner of two edges once, and it excludes level edges, so
    // b.y - a.y is not zero in the division. For the edge 10 / 0 to 10 / 20 and the point 4 / 5,
    // the crossing is at x 10, which is right of 4, so the result flips.
    if (((a.y <= py && py < b.y) || (b.y <= py && py < a.y)) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y))
      in = !in;
  }
  return in;
}

void obj_tele::update() {
  object::update();
  if (!mFollowing) return;
  const float px = game_mouse_x(), py = game_mouse_y();
  if (inside(mHideArea, px, py)) {
    // Asked for every frame: the game's pointer comes back over nothing when free play
    // starts, and over the sky the lens is the pointer.
    set_pointer_named("invisible");
    mPointerHidden = true;
    // The lens follows on an axis only while its whole radius fits the area there; otherwise that
    // coordinate keeps its last value and the lens can still slide along the border. With an area
    // from 0 to 1024, radius 100 and scale 1.5, reach is 150 and x follows from 150 to 874.
    const float reach = float(mRadius) * (mCurrent ? mCurrent->peephole_scale : 1.0f);
    if (mAreaX2 >= px + reach && mAreaX1 <= px - reach) mViewX = px;
    if (mAreaY2 >= py + reach && mAreaY1 <= py - reach) mViewY = py;
    place_view();
  } else if (mPointerHidden) {
    // Runs once on leaving the polygon, as the flag is cleared with it; the lens stays where it
    // was.
    set_rest_pointer();
    mPointerHidden = false;
  }
}

float obj_tele::twinkle(float dt) {
  mTimer += dt;
  // The overshoot is dropped. A timer beyond the period would carry the falling half past
  // mAlphaMin.
  if (mTimer > mAlphaTime) mTimer = 0.0f;
  // Without a period the stars do not twinkle.
  if (!(mAlphaTime > 0.0f)) return mAlphaMax;
  // The alpha rises in the first half of the period and falls in the second. With limits 0.2 and 1
  // and a period of 2 seconds, it is 0.6 at 0.5, 1 at 1 and 0.6 again at 1.5.
  const float half = mAlphaTime / 2.0f;
  if (mTimer < half) return mAlphaMin + (mAlphaMax - mAlphaMin) * (2.0f * mTimer / mAlphaTime);
  return mAlphaMax - (mAlphaMax - mAlphaMin) * ((mTimer - half) / half);
}

int32_t obj_tele::match(bool draw) {
  if (!mCurrent) {
    mMatching = false;
    return 0;
  }
  const tele_constellation& c = *mCurrent;
  if (draw) {
    mStar.set_alpha(1.0f);
    for (const tele_star* q : c.stars) mStar.print_at(mViewX + q->x - c.centre_x, mViewY + q->y - c.centre_y);
    // One texture serves the sky, the guide and the lit stars, so size and colour are set here for
    // the lit ones in the loop below and put back after it.
    mStar.set_scale(1.5f);
    mStar.set_color(0xFFE361);
  }
  int32_t count = 0;
  for (const auto& p : mSky) {
    for (const tele_star* q : c.stars) {
      // The guide keeps its shape around the view point. With the centre at 200 / 300 and the view
      // at 210 / 300, the star at 100 / 200 lands on 110 / 200, which is on its own sky star if
      // the x tolerance is at least 10.
      const float gx = mViewX + q->x - c.centre_x, gy = mViewY + q->y - c.centre_y;
      if (std::fabs(gx - p->x) <= float(mTolX) && std::fabs(gy - p->y) <= float(mTolY)) {
        if (draw) mStar.print_at(gx, gy);
        ++count;
      }
    }
  }
  // A constellation without stars is never found.
  mMatching = !c.stars.empty() && count == int32_t(c.stars.size());
  if (draw) {
    mStar.set_scale(1.0f);
    mStar.set_color(0xFFFFFF);
  }
  // Snapping the view to the centre puts each guide star exactly on its own sky star. As following
  // ends here, the snap is not repeated until following starts again.
  if (mMatching && mFollowing) {
    mViewX = c.centre_x;
    mViewY = c.centre_y;
    place_view();
    stop_following();
  }
  return count;
}

void obj_tele::print() {
  object::print();
  if (mVisible) {
    // The twinkle and the match advance only while the object is visible; hidden, mMatching keeps
    // its last value.
    const float alpha = twinkle(game_frame_time());
    mStar.set_alpha(alpha);
    for (const auto& s : mSky) {
      mStar.set_scale(s->scale);
      mStar.print_at(s->x, s->y);
    }
    match(true);
  }
  float x = 0.0f, y = 0.0f;
  mPeephole.get_pos(&x, &y);
  int32_t w = 0, h = 0;
  mMask.get_size(&w, &h);
  // A single quarter image, mirrored by flips, surrounds the lens; 100 pixels of it cover 760 on
  // the screen. The offsets of 1 and 2 below make neighbouring quarters overlap by 3 pixels so
  // that no seam shows: the first ends at x + 2, the second begins at x - 1.
  const float sw = kMaskScale * float(w), sh = kMaskScale * float(h);
  mMask.set_flips(false, false);
  mMask.set_corner_pos(x + 2.0f - sw, y + 2.0f - sh);
  mMask.print();
  mMask.set_flips(true, false);
  mMask.set_corner_pos(x - 1.0f, y + 1.0f - sh);
  mMask.print();
  mMask.set_flips(true, true);
  mMask.set_corner_pos(x - 2.0f, y - 2.0f);
  mMask.print();
  mMask.set_flips(false, true);
  mMask.set_corner_pos(x + 1.0f - sw, y - 1.0f);
  mMask.print();
  // The flips are put back for the next frame, and the lens goes last so that it lies over the
  // mask.
  mMask.set_flips(false, false);
  mPeephole.print();
}
