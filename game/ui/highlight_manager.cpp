/*
 * Counts a timer down on each update and, when it runs out, starts the shine on a randomly chosen
 * object. attach() loads the animation and sets hard mode; scene_entered() then gathers the
 * candidates and reads the timing, which depends on hard mode, so that has to be set first.
 * pick_target() fixes the shine's place and the next pause, and print() draws the current frame
 * there.
 */
#include "ui/highlight_manager.h"

#include <cmath>
#include <memory>

#include "base/checked_number.h"
#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_host.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "board/board_services.h"
#include "board/scene.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/object.h"

using QM50::str;

namespace {

// The fraction is cut off before the range check, so 12.9 counts as 12. The bounds handed over are
// 0 and 86400, one day in seconds.
int32_t table_int(const QM50::TLuaTable& t, const char* key, int32_t def) {
  return checked_int(std::trunc(t.GetNumber(key, def)), 0, 24 * 3600, key);
}

}  // namespace

highlight_manager::highlight_manager() = default;
highlight_manager::~highlight_manager() = default;

void highlight_manager::attach(board* b) {
  QM50::TScript* script = game_script();
  // The file has to run before the globals below are read; load_config() later reads its table as
  // well.
  if (script) script->DoFile(kConfigFile);
  game_manager::attach(b);
  if (is_hard()) set_hard_mode(true);
  if (!script) return;
  const str dir = script->GetGlobalString("highlight_anim_dir");
  const str name = script->GetGlobalString("highlight_anim_name");
  const str ext = script->GetGlobalString("highlight_anim_ext");
  if (name.NotEmpty() && ext.NotEmpty()) mShine.load_frames(dir + "/" + name, ext);
  const double speed = script->GetGlobalNumber("highlight_anim_speed");
  generic_animation& a = mShine.mAnimation;
  // A speed that is zero, negative or not finite becomes 0.
  a.set_speed(std::isfinite(speed) && speed > 0.0 ? float(speed) : 0.0f);
  // Without looping, each pick gives one pass of the animation.
  a.mLooping = false;
  a.mBackward = false;
  a.mRewindOnStop = true;
  a.rewind();
}

void highlight_manager::scene_entered(scene* s) {
  mTargets.clear();
  mHasScene = s != nullptr;
  mSceneName = s ? s->name() : str();
  if (!s) return;
  const std::vector<object*>& list = s->objects();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i] && !list[i]->get_no_shine()) mTargets.push_back(i);
  load_config(mSceneName);
}

void highlight_manager::load_config(const str& scene_name) {
  // The defaults are restored first, so a scene without a table of its own does not inherit the
  // pauses of the scene before it.
  mMinTime = 10;
  mMaxTime = 20;
  mTimer = 60.0f;
  QM50::TScript* script = game_script();
  std::unique_ptr<QM50::TLuaTable> all(script ? script->GetGlobalTable("highlight") : nullptr);
  std::unique_ptr<QM50::TLuaTable> conf(all ? all->GetTable(scene_name.c_str()) : nullptr);
  if (!conf) return;
  const double initial = conf->GetNumber("initial_time", 60.0);
  mTimer = std::isfinite(initial) && initial >= 0.0 ? float(initial) : 60.0f;
  mMinTime = table_int(*conf, "min_time", 10);
  mMaxTime = table_int(*conf, "max_time", 20);
  if (!mHardMode) return;
  const double factor = conf->GetNumber("hard_factor", 1.0);
  // A factor outside the range above 0 up to 100 leaves the times read above unscaled.
  if (!(std::isfinite(factor) && factor > 0.0 && factor <= 100.0)) return;
  mTimer = float(double(mTimer) * factor);
  // The first pause takes the full factor, the later ones only its whole part: with 2.5, an
  // initial 60 becomes 150, while 10 and 20 become 20 and 40.
  const int32_t whole = int32_t(factor);
  mMinTime *= whole;
  mMaxTime *= whole;
}

void highlight_manager::update() {
  game_manager::update();
  mTimer -= game_frame_time();
  if (mTimer <= 0.0f) pick_target();
  mShine.mAnimation.update();
}

void highlight_manager::pick_target() {
  // The timer is not restarted here, so update() comes back each time until a scene is entered and
  // load_config() sets it.
  if (!mHasScene) return;
  board_services* b = services();
  scene* s = b ? b->find_scene(mSceneName) : nullptr;
  object* taken = nullptr;
  const size_t n = mTargets.size();
  if (s && n > 0) {
    const std::vector<object*>& list = s->objects();
    const size_t start = size_t(random_int(int32_t(n)));
    // The walk starts at a random candidate and wraps round: with three candidates and start 2 it
    // looks at 2, 0, 1 and then 2 again, stopping at the first that qualifies.
    for (size_t i = 0; i <= n && !taken; ++i) {
      const size_t at = mTargets[(start + i) % n];
      // The list may have become shorter or its objects may have changed since the scene was
      // entered, so the index and both conditions are checked again.
      object* candidate = at < list.size() ? list[at] : nullptr;
      if (candidate && candidate->is_active() && !candidate->get_no_shine()) taken = candidate;
    }
  }
  // Negative coordinates keep shining() false when no object is taken.
  mShineX = -10.0f;
  mShineY = -10.0f;
  if (taken) {
    taken->get_pos(&mShineX, &mShineY);
    mShine.set_pos(mShineX, mShineY);
    mShine.mAnimation.set_playing(true);
  } else {
    mShine.mAnimation.set_playing(false);
  }
  // With 10 and 20, a random_unit() of 0.5 gives 15 seconds. A maximum not above the minimum gives
  // exactly the minimum.
  const int32_t span = mMaxTime > mMinTime ? mMaxTime - mMinTime : 0;
  mTimer = float(mMinTime) + float(span) * random_unit();
}

bool highlight_manager::shining() const {
  return mShineX > 0.0f && mShineY > 0.0f && !mShine.mAnimation.mStopped && mShine.get_num_frames() > 0;
}

void highlight_manager::print() {
  game_manager::print();
  if (!shining()) return;
  const generic_animation& a = mShine.mAnimation;
  const int k = int(a.mPosition);
  // Picture numbers start at 1 here: position 0.7 gives k = 0 and picture 1. A position outside
  // the frames selects 0.
  mShine.set_frame(k >= 0 && k < a.mFrameCount ? k + 1 : 0);
  mShine.ent_collection::print_at(mShineX, mShineY);
}

namespace {
std::unique_ptr<game_manager> make_highlight_manager() { return std::make_unique<highlight_manager>(); }
}  // namespace

void register_highlight_manager() { register_game_manager_maker(40, &make_highlight_manager); }
