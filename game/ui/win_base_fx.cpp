#include "ui/win_base_fx.h"

#include <memory>

#include "base/debug_output.h"
#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/key_input.h"
#include "core/base/clock.h"
#include "core/render/renderer.h"
#include "core/script/luatable.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "ui/dev_tools.h"
#include "ui/win_effect.h"
#include "ui/win_fx_dispenser.h"

using QM50::str;
using QM50::TPoint;

namespace {
// The longest frame the game layer advances by, in seconds.
constexpr float kFrameTimeCap = 0.3f;
#ifdef KS_DEVELOPER_BUILD
// Focus level of the windows' console key: it reaches the toggle also while the console holds
// the keyboard.
constexpr int32_t kConsoleLevel = 10;
#endif
}  // namespace

win_base_fx::win_base_fx() : mEntities(std::make_unique<ent_handler>()), mClock(QM50::TClock::Create()) {
  mClock->Start();
}

win_base_fx::~win_base_fx() {
  mEffects.clear();
  mEntities.reset();
}

void win_base_fx::Init(QM50::TWindowStyle& style) {
  win_base::Init(style);
  mLastDrawTime = uint32_t(mClock->GetTime());
  mInactive = false;
  mRefreshTime = style.GetInt("refresh_time", 16);
  SetAnimationTimer(mRefreshTime, 1);
  std::unique_ptr<QM50::TLuaTable> list(style.GetTable("effects"));
  win_fx_dispenser* factory = game_win_effects();
  if (!list || !factory) return;
  for (int i = 1;; ++i) {
    std::unique_ptr<QM50::TLuaTable> entry(list->GetTableAt(i));
    if (!entry) break;
    std::unique_ptr<win_effect> fx(factory->create(entry->GetString("type", str())));
    if (!fx) continue;
    fx->init(entry.get(), this);
    mEffects.push_back(std::move(fx));
  }
}

bool win_base_fx::OnAnimate() {
  if (QM50::TWindowManager* wm = QM50::TWindowManager::Instance()) wm->Invalidate();
  return true;
}

void win_base_fx::Draw() {
  // The presses delivered to a window over this one (a message box) are none of its clicks.
  mouse_state::reader_scope reading(this);
  win_base::Draw();
  const uint32_t now = uint32_t(mClock->GetTime());
  const float raw = float(uint32_t(now - mLastDrawTime)) / 1000.0f;
  mLastDrawTime = now;
  if (mInactive) {
    set_game_frame_time(0.0f);
    set_real_frame_time(0.0f);
    return;
  }
  set_real_frame_time(raw);
  set_game_frame_time(raw <= kFrameTimeCap ? raw : kFrameTimeCap);
  for (auto& fx : mEffects) fx->draw();
  mEntities->set_covered(covered());
  mEntities->update();
}

bool win_base_fx::covered() const {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  const QM50::TWindow* top = windows ? windows->GetTopModal() : nullptr;
  if (!top) return false;
  for (const QM50::TWindow* w = this; w; w = w->GetParent())
    if (w == top) return false;
  return true;
}

void win_base_fx::PostDraw() {
  mouse_state::reader_scope reading(this);
  win_base::PostDraw();
  if (mInactive) return;
  for (auto& fx : mEffects) fx->post_draw();
}

bool win_base_fx::OnMouseDown(const TPoint& point) {
  mouse_state::instance().press(0, float(point.x), float(point.y), this);
  return true;
}

bool win_base_fx::OnMouseButtonEvent(const TPoint& point, int32_t code) {
  if (code == 0) {
    mouse_state::instance().release(1);
  } else if (code == 1) {
    mouse_state::instance().press(1, float(point.x), float(point.y), this);
  }
  return true;
}

bool win_base_fx::OnMouseUp(const TPoint& /*point*/) {
  mouse_state::instance().release(0);
  return true;
}

bool win_base_fx::OnMouseMove(const TPoint& point) {
  // The game's mouse position is a screen point: a window away from the screen's corner (a
  // message box) gets the move in its own coordinates.
  const TPoint screen = ClientToGlobal(point);
  mouse_state::instance().move(float(screen.x), float(screen.y));
  return true;
}

bool win_base_fx::OnChar(const str& text) {
  game_key_input().push_text(text);
  return false;
}

bool win_base_fx::OnKeyDown(uint8_t key, int32_t modifiers) {
  key_input& keys = game_key_input();
  keys.key_down(key, modifiers);
#ifdef KS_DEVELOPER_BUILD
  // Shift+C or Ctrl+C opens and closes the developer console (developer builds, cheat mode).
  if (is_cheat_mode() && (modifiers & 3) != 0 && keys.take_key('C', kConsoleLevel)) {
    debug_console_toggle();
    return true;
  }
#endif
  return false;
}

bool win_base_fx::OnKeyUp(uint8_t key) {
  game_key_input().key_up(key);
  return true;
}

#ifdef KS_DEVELOPER_BUILD
void win_base_fx::draw_debug_layers() {
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer) return;
  QM50::T2dScope scope;
  scope.active = renderer->Begin2d();
  if (scope.active) dev_tools_draw();
}
#endif
