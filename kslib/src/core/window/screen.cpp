#include "core/window/screen.h"

#include "core/render/renderer.h"
#include "core/window/windowmanager.h"

namespace QM50 {

TWindow* TScreen::Identify() { return reinterpret_cast<TWindow*>(&TScreen::Identify); }

TScreen::TScreen() {
  mFlags |= kMarker | kOpaque;
  // The screen paints its whole rectangle: it covers its own layer for good.
  SetCoveringWindow(this, true);
  SetName("_screen_");
}

void TScreen::Draw() {
  TWindowManager* wm = TWindowManager::Instance();
  if (mClearBackground || (wm && wm->GetTopModal() == this)) {
    TRenderer* renderer = TRenderer::Instance();
    renderer->FillRect(renderer->GetViewport(), mColor);
  }
}

}  // namespace QM50
