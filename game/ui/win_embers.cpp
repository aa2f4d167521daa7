/*
 * Loads the embers at the first draw, from the window's size then, and advances them by the time
 * between draws.
 */
#include "ui/win_embers.h"

#include "core/app/platform.h"

using namespace QM50;

void win_embers::Draw() {
  TPlatform* platform = TPlatform::Instance();
  const uint32_t now = platform ? platform->GetTime() : 0;
  if (!mLoaded) {
    mLoaded = true;
    mEmbers.load(GetWidth(), GetHeight());
    mLastTime = now;
  }
  mEmbers.update(float(now - mLastTime) / 1000.0f);
  mLastTime = now;
  mEmbers.draw();
}
