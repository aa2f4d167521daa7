#include "ui/win_tirels.h"

#include <memory>

#include "base/game_host.h"
#include "base/game_script.h"
#include "core/app/gamestate.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "sound/music_manager.h"

namespace {

// A list longer than any page holds is cut here.
constexpr int kMaxJewels = 64;

}  // namespace

win_tirels::win_tirels() {
  // The page's script lays out tirels_page_settings itself; the class reads the jewels' names to
  // show the found ones.
  QM50::TScript* s = game_script();
  std::unique_ptr<QM50::TLuaTable> settings(s ? s->GetGlobalTable("tirels_page_settings") : nullptr);
  std::unique_ptr<QM50::TLuaTable> names(settings ? settings->GetTable("jewels") : nullptr);
  for (int i = 1; names && i <= kMaxJewels; ++i) {
    const QM50::str name = names->GetStringAt(i, QM50::str());
    if (name.IsEmpty()) break;
    mJewels.push_back(name);
  }
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("++DiaryTirelJewelsVisits", 0);
}

win_tirels::~win_tirels() { mHold.release(); }

void win_tirels::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  mHold.take(false);
  const int32_t found = mHold.pieces_collected();
  for (size_t i = 0; i < mJewels.size(); ++i) show_child(QM50::str("tirels_") + mJewels[i], int64_t(i) < int64_t(found));
}

bool win_tirels::OnAnimate() {
  win_base_fx::OnAnimate();
  if (music_manager* music = game_music()) music->update();
  return true;
}
