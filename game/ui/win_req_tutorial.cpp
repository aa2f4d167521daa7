#include "ui/win_req_tutorial.h"

#include "base/screen_size.h"
#include "board/board_services.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/window/windowmanager.h"

namespace {
// Frames the darkened screen is drawn steady, after the darkener's fade, before it is copied.
constexpr int kSteadyFramesBeforeStill = 3;
}  // namespace

win_req_tutorial::~win_req_tutorial() {
  mParticles.set_active(false);
  mDarkener.delete_textures();
}

void win_req_tutorial::PostChildrenInit(QM50::TWindowStyle& style) {
  win_pause::PostChildrenInit(style);
  mDarkener.set_animated(true);
  mDarkener.load_textures();
  mDarkener.select_texture(0);
  // Without a game board there is no hint point: the hint shows at the screen's centre.
  mHintX = half_screen_width();
  mHintY = half_screen_height();
  if (board_services* b = game_board()) {
    mHintX = b->tutorial_hint_x();
    mHintY = b->tutorial_hint_y();
  }
  mDarkener.show(mHintX, mHintY);
  mParticles.load_system("misc/particles/tutorial_parts.lua");
  mParticles.set_pos(mHintX, mHintY);
  mParticles.set_active(true);
}

bool win_req_tutorial::still_holds() const {
  const QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer || !holds_pause() || !mDarkener.is_active() || mDarkener.is_fading()) return false;
  const QM50::TRect screen = renderer->GetScreenRect();
  const QM50::TRect own = GetGlobalRect();
  return own.left == screen.left && own.top == screen.top && own.right == screen.right && own.bottom == screen.bottom;
}

void win_req_tutorial::drop_still() {
  mSteadyFrames = 0;
  if (!mStill) return;
  mStill.reset();
  mDarkener.rest_pictures(false);
  SetFlags(GetFlags() & ~kOpaque);
}

bool win_req_tutorial::still_intact() {
  const uint64_t serial = mStill ? mStill->GetContentSerial() : 0;
  return serial != 0 && serial == mStillSerial;
}

void win_req_tutorial::Draw() {
  win_pause::Draw();
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer || !renderer->Begin2d()) return;
  const QM50::TRect screen = renderer->GetScreenRect();
  if (mStill && (!still_holds() || !still_intact() || int32_t(mStill->GetWidth()) != screen.Width() ||
                 int32_t(mStill->GetHeight()) != screen.Height()))
    drop_still();
  if (mStill) {
    mStill->DrawSprite(float(screen.Width()) / 2.0f, float(screen.Height()) / 2.0f, 1.0f, 1.0f, 0.0f, 0);
  } else {
    mDarkener.update_and_draw(0.0f, 0.0f);
    // The game below is paused and the darkener steady: the screen drawn so far is copied, and
    // from the next frame on the copy stands for the windows below and the darkener.
    // A screen that cannot be copied (scaled or letterboxed in the back buffer) is drawn as it
    // is for the rest of the hint.
    if (!still_holds() || mStillRefused) {
      mSteadyFrames = 0;
    } else if (++mSteadyFrames >= kSteadyFramesBeforeStill) {
      std::shared_ptr<QM50::TTexture> still =
          QM50::TTexture::Create(screen.Width(), screen.Height(), 0, QM50::TTexture::kKindRenderTarget);
      if (still && renderer->CaptureScreenNow(still)) {
        mStill = std::move(still);
        mStillSerial = mStill->GetContentSerial();
        mDarkener.rest_pictures(true);  // the still holds it as shown
        SetFlags(GetFlags() | kOpaque);
      } else {
        mStillRefused = true;
      }
      mSteadyFrames = 0;
    }
  }
  // The sparks hold still while a window above this one (the pause screen) holds the game.
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  if (!windows || windows->GetTopModalWindow() == GetModalParent()) mParticles.update();
  mParticles.print();
  renderer->End2d();
}
