#include "ui/win_tirels.h"

#include <memory>

#include "base/game_host.h"
#include "base/game_script.h"
#include "core/app/gamestate.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "sound/music_manager.h"

win_tirels::win_tirels() {
  // The page's script reads tirels_page_settings itself; the class only looks it up.
  QM50::TScript* s = game_script() ? game_script() : game_script_host();
  std::unique_ptr<QM50::TLuaTable> settings(s ? s->GetGlobalTable("tirels_page_settings") : nullptr);
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("++DiaryTirelJewelsVisits", 0);
}

win_tirels::~win_tirels() { mHold.release(); }

void win_tirels::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  mHold.take(false);
}

bool win_tirels::OnAnimate() {
  win_base_fx::OnAnimate();
  if (music_manager* music = game_music()) music->update();
  return true;
}
