#include "ui/win_req_tutorial.h"

#include "base/screen_size.h"
#include "board/board.h"
#include "core/render/renderer.h"
#include "core/window/windowmanager.h"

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
  if (board* b = game_board()) {
    mHintX = b->tutorial_hint_x();
    mHintY = b->tutorial_hint_y();
  }
  mDarkener.show(mHintX, mHintY);
  mParticles.load_system("misc/particles/tutorial_parts.lua");
  mParticles.set_pos(mHintX, mHintY);
  mParticles.set_active(true);
}

void win_req_tutorial::Draw() {
  win_pause::Draw();
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer || !renderer->Begin2d()) return;
  mDarkener.update_and_draw(0.0f, 0.0f);
  // The sparks hold still while a window above this one (the pause screen) holds the game.
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  if (!windows || windows->GetTopModalWindow() == GetModalParent()) mParticles.update();
  mParticles.print();
  renderer->End2d();
}
