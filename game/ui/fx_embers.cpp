#include "ui/fx_embers.h"

#include <cmath>

#include "core/base/debuglog.h"
#include "core/particles/luaparticlesystem.h"
#include "core/render/renderer.h"
#include "core/base/str.h"

using namespace QM50;

namespace {

constexpr const char* kEffect = "effects/embers.lua";
// The source sits a little above the bottom edge, so the sparks are born on the screen.
constexpr float kBottomMargin = 6.0f;
// The script slows its sparks by a factor per update, so it is stepped in ticks of a fixed
// length: the effect looks the same at any frame rate.
constexpr float kTickMs = 16.0f;
// A long stall (a dragged window, a debugger) is stepped as this much time, not as a burst.
constexpr float kLongestStepMs = 250.0f;

}  // namespace

fx_embers::fx_embers() = default;

fx_embers::~fx_embers() = default;

bool fx_embers::load(int screen_width, int screen_height) {
  unload();
  auto system = std::make_unique<TLuaParticleSystem>();
  if (!system->Load(kEffect)) {
    DebugLog(str::Format("The ember effect %s could not be loaded; the game runs without it.", kEffect));
    return false;
  }
  system_ = std::move(system);
  origin_ = TVec3(float(screen_width) / 2.0f, float(screen_height) - kBottomMargin, 0.0f);
  carried_ms_ = 0.0f;
  return true;
}

void fx_embers::update(float elapsed_seconds) {
  if (!system_) return;
  float ms = elapsed_seconds * 1000.0f;
  if (!std::isfinite(ms) || ms < 0.0f) ms = 0.0f;
  if (ms > kLongestStepMs) ms = kLongestStepMs;
  carried_ms_ += ms;
  while (carried_ms_ >= kTickMs) {
    system_->Update(static_cast<uint32_t>(kTickMs));
    carried_ms_ -= kTickMs;
  }
}

void fx_embers::draw() const {
  if (!system_) return;
  T2dScope scope;
  scope.active = TRenderer::Instance()->Begin2d();
  system_->Draw(origin_);
}

void fx_embers::unload() { system_.reset(); }

int fx_embers::particle_count() const { return system_ ? system_->GetParticleCount() : 0; }
