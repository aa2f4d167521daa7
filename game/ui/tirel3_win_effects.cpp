/*
 * Implements five window effects driven by the frame time. tirel3_win_effects::create picks the
 * class by kind name, init reads the settings from the Lua entry, and draw or post_draw then
 * advances the effect's own timers once per call. The fades and the move run once toward an end
 * state, while the animation and the particles repeat at random points after random waits. Bad
 * numbers are replaced while reading, so the drawing code can compute with them directly.
 */
#include "ui/tirel3_win_effects.h"

#include <cmath>

#include "base/game_frame_time.h"
#include "base/game_random.h"
#include "base/screen_size.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/script/luatable.h"
#include "core/sound/sound.h"
#include "core/window/image.h"
#include "core/window/slider.h"
#include "core/window/text.h"
#include "core/window/textedit.h"
#include "base/game_sound.h"
#include "ui/win_base_fx.h"
#include "ui/win_resizable.h"

using QM50::str;
using QM50::TLuaTable;
using QM50::TVec2;

namespace {

// Infinite, NaN or huge values (1e9 and up in size) fall back to the default, which also keeps
// later conversions to int32_t in range. Without a table the default is returned.
float number(const TLuaTable* t, const char* key, float def) {
  const double v = t ? t->GetNumber(key, def) : def;
  return std::isfinite(v) && std::fabs(v) < 1e9 ? float(v) : def;
}

str text(const TLuaTable* t, const char* key) { return t ? t->GetString(key, str()) : str(); }

// The points of the entry's "positions" list, up to the first index that holds no table.
std::vector<TVec2> positions(const TLuaTable* t) {
  std::vector<TVec2> out;
  std::unique_ptr<TLuaTable> list(t ? t->GetTable("positions") : nullptr);
  if (!list) return out;
  for (int i = 1;; ++i) {
    // Lua lists start at 1, and each point table is released before the next is fetched.
    std::unique_ptr<TLuaTable> point(list->GetTableAt(i));
    if (!point) break;
    const double x = point->GetNumberAt(1, 0.0), y = point->GetNumberAt(2, 0.0);
    // A missing or non-finite coordinate becomes 0, so {40} gives (40, 0); the point still counts.
    out.emplace_back(std::isfinite(x) ? float(x) : 0.0f, std::isfinite(y) ? float(y) : 0.0f);
  }
  return out;
}

// A wait between the two bounds.
float wait_between(float lo, float hi) { return random_float_between(hi, lo); }

}  // namespace

bool set_widget_alpha(QM50::TWindow* window, float alpha) {
  if (QM50::TImage* image = QM50::TImage::Cast(window)) {
    image->SetAlpha(alpha);
    return true;
  }
  if (QM50::TText* t = QM50::TText::Cast(window)) {  // text entries are texts too
    t->SetAlpha(alpha);
    return true;
  }
  if (QM50::TSlider* slider = QM50::TSlider::Cast(window)) {
    slider->SetAlpha(alpha);
    return true;
  }
  return false;
}

// Descends whether or not the window itself could take the alpha, so widgets nested in plain
// containers are reached too. The traversal passes through the same callback, so one mAlpha
// applies to the whole tree.
bool alpha_callback::Visit(QM50::TWindow* window) {
  if (!set_widget_alpha(window, mAlpha))
    if (window && window->IsKindOf(win_resizable::ClassId())) static_cast<win_resizable*>(window)->set_alpha(mAlpha);
  if (window) window->VisitChildren(*this);
  return true;
}

void win_fx_sound::open(const str& name) {
  mSound = name.IsEmpty() ? nullptr : open_grouped_sound(name, true, 0);
}

void win_fx_sound::play() {
  if (mSound) mSound->Play(false, 0.0f);  // the manager keeps the playing instance
}

// fade_in

void win_fx_fade_in::init(TLuaTable* entry, win_base_fx* window) {
  win_effect::init(entry, window);
  mFadingTime = number(entry, "fading_time", 1.0f);
  mRemaining = mFadingTime;
}

// With a fading time of 2 s, 0.5 s in leaves 1.5 remaining and an alpha of 1 - 1.5 / 2 = 0.25.
// After the end the alpha of 1 is still written every frame, overriding any other alpha set on
// these widgets.
void win_fx_fade_in::draw() {
  mRemaining -= game_frame_time();
  // A fading time of 0 (or less) has nothing to fade.
  mCallback.mAlpha = mRemaining >= 0.0f && mFadingTime > 0.0f ? 1.0f - mRemaining / mFadingTime : 1.0f;
  // Starts at the children, so the effect's own window keeps its alpha.
  if (mWindow) mWindow->VisitChildren(mCallback);
}

// background

void win_fx_background::init(TLuaTable* entry, win_base_fx* window) {
  win_effect::init(entry, window);
  const str file = text(entry, "background_file");
  mTexture = file.IsEmpty() ? nullptr : QM50::TTexture::Get(file);
  mScale = number(entry, "background_scale", 1.0f);
  mAlpha = number(entry, "background_alpha", 0.7f);
  mFadingTime = number(entry, "fading_time", 1.0f);
  mRemaining = mFadingTime;
}

// The fade scales the configured alpha: halfway through, 0.5 * 0.7 = 0.35; once over, the full
// 0.7.
float win_fx_background::current_alpha() const {
  const float t = mRemaining >= 0.0f && mFadingTime > 0.0f ? 1.0f - mRemaining / mFadingTime : 1.0f;
  return t * mAlpha;
}

void win_fx_background::draw() {
  mRemaining -= game_frame_time();
  if (!mTexture) return;  // a picture that could not be had draws nothing
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer) return;
  // The window draws in its own frame: the screen's centre is taken back by its place.
  float ox = 0.0f, oy = 0.0f;
  if (mWindow) {
    const QM50::TRect r = mWindow->GetGlobalRect();
    ox = float(r.left);
    oy = float(r.top);
  }
  // For a window at (200, 100) on a 1024 x 768 screen the centre (512, 384) becomes (312, 284) in
  // the window's frame.
  QM50::TDrawSpec spec(TVec2(half_screen_width() - ox, half_screen_height() - oy), current_alpha(), mScale, 0);
  QM50::T2dScope scope;
  scope.active = renderer->Begin2d();
  mTexture->Draw(spec);
}

// animation

void win_fx_animation::init(TLuaTable* entry, win_base_fx* window) {
  win_effect::init(entry, window);
  mSound.open(text(entry, "sound"));
  mAnimation.load_frames(text(entry, "anim_dir") + "/" + text(entry, "anim_name"), text(entry, "anim_ext"));
  generic_animation& a = mAnimation.mAnimation;
  a.set_speed(number(entry, "speed", 0.0f));
  // One start plays the frames through once; the next one comes from the wait timer in post_draw.
  a.mLooping = false;
  a.mBackward = false;
  a.mRewindOnStop = true;
  a.rewind();  // stopped and hidden until its first start
  mMinWait = number(entry, "min_wait", 0.0f);
  mMaxWait = number(entry, "max_wait", 0.0f);
  mPositions = positions(entry);
  mWait = wait_between(mMinWait, mMaxWait);
  // A placeholder until the first start picks a point from the list.
  mPoint = TVec2(-100.0f, -100.0f);
}

// The wait runs on while the animation plays, so it is measured from start to start: bounds of 2
// and 5 begin the next one 2 to 5 s after the last. The first start waits as well.
void win_fx_animation::post_draw() {
  mWait -= game_frame_time();
  // Without positions nothing ever starts, and the check also keeps the random index valid.
  if (mWait <= 0.0f && !mPositions.empty()) {
    mPoint = mPositions[size_t(random_int(int32_t(mPositions.size())))];
    mWait = wait_between(mMinWait, mMaxWait);
    mAnimation.mAnimation.set_playing(true);
    mSound.play();
    ++mStarts;
  }
  const generic_animation& a = mAnimation.mAnimation;
  if (a.mStopped && !a.mPlaying) return;
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer) return;
  QM50::T2dScope scope;
  scope.active = renderer->Begin2d();
  mAnimation.print_at(mPoint.x, mPoint.y);
}

// particles

void win_fx_particles::init(TLuaTable* entry, win_base_fx* window) {
  win_effect::init(entry, window);
  mSound.open(text(entry, "sound"));
  const str file = text(entry, "conf_file");
  if (file.NotEmpty()) mParticles.load_system(file);
  mMinWait = number(entry, "min_wait", 0.0f);
  mMaxWait = number(entry, "max_wait", 0.0f);
  mActiveTime = number(entry, "active_time", 0.0f);
  mPostDraw = entry && entry->GetBool("post_draw", false);
  mPositions = positions(entry);
  mWait = wait_between(mMinWait, mMaxWait);
  mActive = 0.0f;
  mPoint = TVec2(-100.0f, -100.0f);
}

// mPostDraw lets just one of draw and post_draw call tick, so the timers advance once per frame;
// it decides whether the particles appear before or after the window's children.
void win_fx_particles::draw() {
  if (!mPostDraw) tick();
}

void win_fx_particles::post_draw() {
  if (mPostDraw) tick();
}

void win_fx_particles::tick() {
  const float dt = game_frame_time();
  if (mWait >= 0.0f) mWait -= dt;
  if (mWait <= 0.0f && !mPositions.empty()) {
    mPoint = mPositions[size_t(random_int(int32_t(mPositions.size())))];
    mWait = wait_between(mMinWait, mMaxWait);
    // Restarts the active period, even if the previous burst has not ended.
    mActive = mActiveTime;
    mParticles.set_pos(mPoint.x, mPoint.y);
    mParticles.set_active(true);
    mSound.play();
    ++mBursts;
  }
  // Switching off happens on the frame after mActive drops below 0. An active_time of 0 therefore
  // still leaves the system active for the update of the burst's own frame.
  if (mActive >= 0.0f)
    mActive -= dt;
  else
    mParticles.set_active(false);
  // Updated and printed while inactive too; only set_active changes between the phases.
  mParticles.update();
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer) return;
  QM50::T2dScope scope;
  scope.active = renderer->Begin2d();
  mParticles.print();
}

// move

void win_fx_move::init(TLuaTable* entry, win_base_fx* window) {
  win_effect::init(entry, window);
  mSound.open(text(entry, "sound"));
  mDuration = number(entry, "moving_time", 1.0f);
  // The destination is the window's position at this moment, so the window must already be placed
  // when init runs.
  if (window) {
    mToX = float(window->GetRect().left);
    mToY = float(window->GetRect().top);
  }
  mFromX = number(entry, "from_x", 0.0f);
  mFromY = number(entry, "from_y", 0.0f);
  mT = 0.0f;
  // Sounds at init, not at the first drawn frame.
  mSound.play();
}

void win_fx_move::draw() {
  if (mT >= 1.0f) return;
  // mT is the elapsed fraction of the motion. A duration of 0 or less completes at once, before
  // any SetPosition, so the window stays in its place.
  mT = mDuration > 0.0f ? mT + game_frame_time() / mDuration : 1.0f;
  if (mT >= 1.0f) return;  // the frame that completes leaves the window where it is
  // Moving from 0 to 100, half the time gives k = 1 - 0.5 * 0.5 = 0.75 and position 75: fast at
  // first, slow at the end.
  const float k = 1.0f - (1.0f - mT) * (1.0f - mT);
  if (mWindow)
    mWindow->SetPosition(int32_t(mFromX + (mToX - mFromX) * k), int32_t(mFromY + (mToY - mFromY) * k));
}

// The match is exact. The new object is not kept here, so it belongs to the caller, who must run
// init before its settings take effect.
win_effect* tirel3_win_effects::create(const str& kind) {
  if (kind == "fade_in") return new win_fx_fade_in();
  if (kind == "background") return new win_fx_background();
  if (kind == "animation") return new win_fx_animation();
  if (kind == "particles") return new win_fx_particles();
  if (kind == "move") return new win_fx_move();
  return nullptr;
}
