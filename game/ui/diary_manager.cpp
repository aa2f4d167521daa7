/*
 * Runs the diary button on the board: an animated book that opens on hover, an effect that draws
 * attention to it, and the journal window behind a click. Everything is set up from a Lua table on
 * attach. Pointer events and the effect both go through set_hover, which just records the wish;
 * update then turns it into animation and sound, and print draws the state that update left.
 */
#include "ui/diary_manager.h"

#include <lua.hpp>

#include <cmath>
#include <memory>

#include "base/game_host.h"
#include "base/game_script.h"
#include "board/board.h"
#include "board/t5_board.h"
#include "core/app/gamestate.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/window/modalwindow.h"
#include "core/window/windowmanager.h"
#include "entities/ent_handler.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// A number of the table as a float: 0 when missing or not finite.
float number(const TLuaTable& t, const char* key) {
  // Magnitudes of 1e9 and above also count as 0.
  const double v = t.GetNumber(key, 0.0);
  return std::isfinite(v) && std::fabs(v) < 1e9 ? float(v) : 0.0f;
}

float number_at(const TLuaTable& t, int i) {
  const double v = t.GetNumberAt(i, 0.0);
  return std::isfinite(v) && std::fabs(v) < 1e9 ? float(v) : 0.0f;
}

std::unique_ptr<game_manager> make_diary_manager() { return std::make_unique<diary_manager>(); }

}  // namespace

void register_diary_manager() { register_game_manager_maker(50, &make_diary_manager); }

diary_button::diary_button(diary_manager* owner) : mOwner(owner) {
  mClassName = "diary_button";
  set_clickable(true);
}

// Counts the polygon edges that lie to the right of the point; an odd count means inside. For a
// square from 0 to 10 with the button at 0,0, the point 5,5 has one edge to its right (x 10) and
// is a hit, while 12,5 has none. The points are relative to the button's own position.
bool diary_button::hit_test(float px, float py) {
  const size_t n = mPolygon.size();
  if (n == 0) return false;
  bool inside = false;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const float xi = mPolygon[i].x + mX, yi = mPolygon[i].y + mY;
    const float xj = mPolygon[j].x + mX, yj = mPolygon[j].y + mY;
    const float lo = yi < yj ? yi : yj, hi = yi < yj ? yj : yi;
    // The lower end is included and the upper end is not, so a ray through a corner shared by a
    // rising pair of edges counts it once. Skipping horizontal edges also keeps the division below
    // from having a zero divisor.
    if (py < lo || py >= hi) continue;  // also skips horizontal edges
    const float x_at = xi + (py - yi) * (xj - xi) / (yj - yi);
    if (px < x_at) inside = !inside;
  }
  return inside;
}

void diary_button::on_hover() { mOwner->set_hover(true); }

void diary_button::on_hover_end() { mOwner->set_hover(false); }

void diary_button::click(float, float) { mOwner->open_journal(); }

diary_manager::diary_manager() = default;

diary_manager::~diary_manager() {
  // The target is cleared just when it is still this manager, so another one set since then stays.
  if (auto* b = dynamic_cast<t5_board*>(get_board()); b && b->get_diary_target() == this) b->set_diary_target(nullptr);
  // The layer refers to mButton, a member, and so must go before the members are destroyed.
  if (mHandler && mLayer >= 0) mHandler->remove_layer(mLayer);
}

void diary_manager::attach(board* b) {
  game_manager::attach(b);
  if (!b) return;
  if (auto* game = dynamic_cast<t5_board*>(b)) game->set_diary_target(this);
  configure();
}

void diary_manager::configure() {
  std::unique_ptr<TLuaTable> conf(game_script() ? game_script()->GetGlobalTable("diary_button") : nullptr);
  if (!conf) {
    QM50::DebugLog(str("diary_manager: the Lua table diary_button is missing; the diary button is not shown"));
    // With mActive off, update, print and open_journal all return at once.
    mActive = false;
    return;
  }
  mX = number(*conf, "x");
  mY = number(*conf, "y");
  const str base = conf->GetString("anim_dir", str()) + "/" + conf->GetString("anim_name", str());
  mAnimation.load_frames(base, conf->GetString("anim_ext", str()));
  generic_animation& a = mAnimation.mAnimation;
  a.set_speed(number(*conf, "anim_speed"));
  a.mLooping = false;
  a.mBackward = false;
  a.mRewindOnStop = false;
  a.rewind();
  mAnimation.set_pos(mX, mY);
  mClickSound.load(str("sounds/") + conf->GetString("click_sound", str()), false, 0);
  mHoverSound.load(str("sounds/") + conf->GetString("hover_sound", str()), false, 0);
  mButton.mPolygon.clear();
  if (std::unique_ptr<TLuaTable> area{conf->GetTable("area")}) {
    // Lua arrays start at 1, and the first index without a table ends the outline, so points after
    // a gap are not read.
    for (int i = 1;; ++i) {
      std::unique_ptr<TLuaTable> point(area->GetTableAt(i));
      if (!point) break;
      mButton.mPolygon.push_back(QM50::TVec2{number_at(*point, 1), number_at(*point, 2)});
    }
  }
  mParticles.set_pos(mX, mY);
  mParticles.load_system(conf->GetString("fx_particles", str()));
  mEffectSound.load(str("sounds/") + conf->GetString("fx_sound", str()), false, 0);
  mRise.set(number(*conf, "fx_rise_time"), 0.0f);
  mFall.set(number(*conf, "fx_fall_time"), 0.0f);
  mEffectActive = mRising = mFalling = false;
  board* b = get_board();
  mHandler = b->entity_handler();
  if (mHandler) {
    mLayer = mHandler->add_layer(b->click_validator());
    mHandler->add(mLayer, &mButton);
  }
}

void diary_manager::play(game_sound& s) {
  if (s.variant_count() > 0) s.play();
}

void diary_manager::set_hover(bool on) {
  mPreviousHover = mHover;
  mHover = on;
}

void diary_manager::update() {
  if (!mActive) return;
  // A difference between the two flags means a change not yet acted on. Making them equal below
  // lets one change start one run and one sound.
  if (mHover != mPreviousHover) {
    generic_animation& a = mAnimation.mAnimation;
    a.mBackward = !mHover;
    a.set_playing(true);
    play(mHoverSound);
    ++mHoverPlays;
    mPreviousHover = mHover;
  }
  mAnimation.mAnimation.update();
  if (!mEffectActive) return;
  // A zero duration runs out at the first update.
  const bool rise_done = mRising && (mRise.update() || !mRise.is_running());
  // Evaluated before the rise is handled, so a fall that starts in this update is first stepped in
  // the next one. With both times 0, the first update ends the rise and the second ends the
  // effect.
  const bool fall_done = mFalling && (mFall.update() || !mFall.is_running());
  mParticles.update();
  if (rise_done) {
    mRising = false;
    mFalling = true;
    mFall.restart();
    // The particles are switched off here but are still updated and drawn until the fall has run
    // out.
    mParticles.set_active(false);
    set_hover(false);
  }
  if (fall_done) {
    // A start during the fall phase may still be rising: the effect ends with the fall all the
    // same, its particles stop and the book closes.
    if (mRising) set_hover(false);
    mFalling = false;
    mRising = false;
    mEffectActive = false;
    mParticles.set_active(false);
  }
}

void diary_manager::print() {
  if (!mActive) return;
  // The frame of the animation's position, drawn without stepping it (update steps it).
  const generic_animation& a = mAnimation.mAnimation;
  const int k = int(a.mPosition);
  // Frames are selected counting from 1: with 10 frames, position 0 selects 1 and 9.7 selects 10,
  // while position 10 selects 0.
  mAnimation.set_frame(k > a.mFrameCount - 1 ? 0 : k + 1);
  mAnimation.ent_collection::print_at(mX, mY);
  if (mEffectActive) mParticles.print();
}

// Restarts the rise without touching a fall already under way. The hover set here opens the book
// at the next update, with the pointer anywhere.
void diary_manager::start_getting_effect() {
  mEffectActive = true;
  mRising = true;
  mRise.restart();
  play(mEffectSound);
  mParticles.set_active(true);
  set_hover(true);
}

void diary_manager::button_position(float* x, float* y) const {
  if (x) *x = mX;
  if (y) *y = mY;
}

void diary_manager::open_journal() {
  if (!mActive) return;
  // The state change and the click sound come before the checks below, so they happen even when no
  // journal opens.
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("++DiaryVisits", 0);
  play(mClickSound);
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  if (!windows) return;
  // Without the script a layer would be pushed with nothing in it, covering the game for good.
  if (!QM50::FileExists(kJournalScript)) {
    QM50::DebugLog(str::Format("diary_manager: no journal, %s is missing", kJournalScript));
    return;
  }
  auto* modal = new QM50::TModalWindow();
  // The window is pushed first, and the script then fills it.
  windows->PushModal(modal);
  windows->DoScriptFile(modal, kJournalScript);
}
