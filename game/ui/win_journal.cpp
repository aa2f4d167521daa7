/*
 * Builds and draws a diary page from two sources: the Lua table gives the fixed layout, read once
 * in the constructor, and the diary progress gives the content, read again at each chapter change.
 * show_chapter fills the texts and the photo, then build_notes puts the chapter's notes into slots
 * made beforehand. mVisible lists the slots of the collected notes in drawing order; PostDraw
 * walks it forwards and select_note backwards, so a click finds the note drawn last.
 */
#include "ui/win_journal.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "base/game_host.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "core/app/gamestate.h"
#include "core/base/debuglog.h"
#include "core/render/renderer.h"
#include "core/script/luaowner.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/mouse_state.h"
#include "persist/diary_progress.h"
#include "sound/music_manager.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

constexpr int32_t kTextColour = 0x4a3224;
constexpr int32_t kSubTextColour = 0xa30000;
// Slots beyond this are not made, whatever the layout asks.
constexpr int kNoteSlotLimit = 256;

// Can give null, so each wrapper below tests it and then does nothing.
win_journal* self(lua_State* L) { return QM50::LuaOwnedSelfAs<win_journal>(L); }

int lua_show_next_chapter(lua_State* L) {
  if (win_journal* j = self(L)) j->show_next_chapter();
  return 0;
}

int lua_show_prev_chapter(lua_State* L) {
  if (win_journal* j = self(L)) j->show_prev_chapter();
  return 0;
}

int lua_select_note(lua_State* L) {
  if (win_journal* j = self(L)) j->select_note();
  return 0;
}

// The constructor binds these by index, so their order must match its three calls; the destructor
// releases them by name.
const char* const kGlobals[] = {"show_next_chapter", "show_prev_chapter", "select_note"};

// A missing table or key, a value that is not finite and a magnitude of 1e9 or more all read as 0.
// The limit also keeps the cast in whole() inside the range of int32_t.
float number(const TLuaTable* t, const char* key) {
  const double v = t ? t->GetNumber(key, 0.0) : 0.0;
  return std::isfinite(v) && std::fabs(v) < 1e9 ? float(v) : 0.0f;
}

// The fraction is dropped towards zero: 12.7 gives 12.
int32_t whole(const TLuaTable* t, const char* key) { return int32_t(number(t, key)); }

str table_text(const TLuaTable* t, const char* key) { return t ? t->GetString(key, str()) : str(); }

// A text entity's parameters and place from the layout table; its text empty. A box of no
// width or height is given one pixel.
void lay_out_text(ent_text& e, const TLuaTable* t, const char* prefix, const char* line_height, const char* font,
                  int32_t flags, int32_t colour) {
  // The prefix forms the keys of the box: "title" reads title_dx, title_dy, title_x and title_y.
  // Line height and font come as full keys, so several texts can share one pair.
  text_params p;
  p.width = std::max(whole(t, (str(prefix) + "_dx").c_str()), 1);
  p.height = std::max(whole(t, (str(prefix) + "_dy").c_str()), 1);
  p.size = whole(t, line_height);
  p.font = table_text(t, font);
  p.flags = flags;
  p.colour = colour;
  e.set_params(p);
  e.set_pos(number(t, (str(prefix) + "_x").c_str()), number(t, (str(prefix) + "_y").c_str()));
}

// Null without a game script or without the table; the readers above accept null and give zeros
// and empty strings.
std::unique_ptr<TLuaTable> layout_table() {
  QM50::TScript* s = game_script();
  return std::unique_ptr<TLuaTable>(s ? s->GetGlobalTable("journal") : nullptr);
}

}  // namespace

win_journal::win_journal() {
  lua_State* L = game_lua_state();
  QM50::LuaSetOwnedGlobal(L, kGlobals[0], &lua_show_next_chapter, this);
  QM50::LuaSetOwnedGlobal(L, kGlobals[1], &lua_show_prev_chapter, this);
  QM50::LuaSetOwnedGlobal(L, kGlobals[2], &lua_select_note, this);
  std::unique_ptr<TLuaTable> t = layout_table();
  if (!t) QM50::DebugLog(str("win_journal: the Lua table journal is missing; the page has no layout"));
  lay_out_text(mText, t.get(), "text", "text_line_height", "text_font", 1, kTextColour);
  lay_out_text(mTitle, t.get(), "title", "title_line_height", "title_font", 5, kTextColour);
  lay_out_text(mSubText, t.get(), "sub_text", "text_line_height", "text_font", 1, kSubTextColour);
  lay_out_text(mRightText, t.get(), "right_text", "text_line_height", "text_font", 1, kTextColour);
  mPhoto.set_pos(number(t.get(), "image_x"), number(t.get(), "image_y"));
  // Without the table this is 0, so no slots exist and no chapter shows notes.
  const int slots = std::clamp(whole(t.get(), "max_notes_per_chapter"), 0, kNoteSlotLimit);
  for (int i = 0; i < slots; ++i) mNotes.push_back(std::make_unique<journal_note>());
  mNoteLineHeight = whole(t.get(), "note_line_height");
  mNoteFont = table_text(t.get(), "note_font");
  mCurrent = 0;
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("++DiaryChaptersVisits", 0);
}

win_journal::~win_journal() {
  lua_State* L = game_lua_state();
  for (const char* name : kGlobals) QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kNil);
  mHold.release();
}

void win_journal::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  mHold.take(true);
  if (mHold.no_stats_yet()) show_child("journal_tirels", false);
  diary_progress* diary = diary_progress::instance();
  if (!diary) return;
  const auto& chapters = diary->enabled_chapters();
  // Starts one past the end: if the current chapter is not among the enabled ones, show_chapter
  // refuses the index and the page keeps its empty texts.
  int index = int(chapters.size());
  for (size_t i = 0; i < chapters.size(); ++i)
    if (chapters[i].name == diary->current_chapter()) {
      index = int(i);
      break;
    }
  show_chapter(index);
}

void win_journal::show_chapter(int i) {
  diary_progress* diary = diary_progress::instance();
  if (!diary) return;
  const auto& chapters = diary->enabled_chapters();
  // Also catches an empty chapter list. The page shown before stays as it was, mCurrent included.
  if (i < 0 || i >= int(chapters.size())) return;
  const str name = chapters[size_t(i)].name;
  mTitle.set_text(game_text(name + "_chapter_title"));
  mText.set_text(game_text(name + "_chapter"));
  mSubText.set_text(game_text(name + "_chapter_sub"));
  load_page_image(mPhoto, str("windows/diary/") + name + "_photo.png", "win_journal");
  str side;
  // An add-on belongs to the chapter when its name contains the chapter's name at any position.
  // The texts are joined in list order with nothing put between them.
  for (const str& addon : diary->enabled_addons())
    if (addon.View().find(name.View()) != std::string_view::npos) side += game_text(addon);
  mRightText.set_text(side);
  mCurrent = i;
  build_notes(name);
  // The counter is one-based: index 0 of 5 chapters reads "1 / 5".
  set_child_text("journal_chapter_num_txt", str::Printf("%i / %i", mCurrent + 1, int(chapters.size())));
  // The arrows disappear at the first and last chapter, the same bounds at which show_prev_chapter
  // and show_next_chapter do nothing.
  show_child("journal_prev", mCurrent > 0);
  show_child("journal_next", mCurrent < int(chapters.size()) - 1);
}

void win_journal::build_notes(const str& chapter) {
  // Cleared before the early return below, so a chapter without a definition does not keep the
  // previous chapter's notes on the page.
  mVisible.clear();
  diary_progress* diary = diary_progress::instance();
  const diary_chapter_def* def = diary ? diary->chapter_definition(chapter) : nullptr;
  if (!def) return;
  // Stays null when the chapter is not enabled; its notes are then laid out but none becomes
  // visible.
  const diary_user_chapter* mine = nullptr;
  for (const diary_user_chapter& c : diary->enabled_chapters())
    if (c.name == chapter) mine = &c;
  // Note k of the definition always goes into slot k, collected or not, so the numbers in mVisible
  // index both the definition's notes and mNotes.
  for (size_t k = 0; k < def->notes.size(); ++k) {
    if (k >= mNotes.size()) {
      QM50::DebugLog(str::Format("win_journal: the chapter '%s' has %d notes, the page %d slots; the rest are not shown",
                                 chapter.c_str(), int(def->notes.size()), int(mNotes.size())));
      break;
    }
    const diary_note_def& n = def->notes[k];
    journal_note& slot = *mNotes[k];
    load_page_image(slot, n.image, "win_journal");
    slot.set_pos(n.x, n.y);
    // The size is asked for after the image is loaded, since the text box is derived from it: a
    // note 200 by 120 gets a box of 160 by 80.
    int32_t w = 0, h = 0;
    slot.get_size(&w, &h);
    text_params p;
    // The text keeps 20 pixels inside the note's edges (at least one pixel of box).
    p.width = std::max(w - 40, 1);
    p.height = std::max(h - 40, 1);
    p.size = mNoteLineHeight;
    p.font = mNoteFont;
    p.flags = 5;
    p.colour = kTextColour;
    p.text = game_text(n.text_id);
    slot.mText.set_params(p);
    // Image and text get the same position and rotation, so the writing stays aligned with a
    // tilted note.
    slot.mText.set_pos(n.x, n.y);
    slot.set_rotation(n.rotation);
    slot.mText.set_rotation(n.rotation);
    // Only collected notes are listed, at first in definition order, so later ones lie on top
    // until a click changes that.
    if (mine && std::find(mine->notes.begin(), mine->notes.end(), n.name) != mine->notes.end())
      mVisible.push_back(int(k));
  }
}

void win_journal::show_next_chapter() {
  // The chapter count is read afresh on each call, so a chapter enabled while the page is open can
  // be reached.
  diary_progress* diary = diary_progress::instance();
  if (diary && mCurrent < int(diary->enabled_chapters().size()) - 1) show_chapter(mCurrent + 1);
}

void win_journal::show_prev_chapter() {
  if (mCurrent > 0) show_chapter(mCurrent - 1);
}

// Uses the pointer position kept by mouse_state and not an event's point, so that the Lua
// function, which has no point to pass, works the same way.
void win_journal::select_note() {
  const mouse_state& mouse = mouse_state::instance();
  const float px = mouse.mX, py = mouse.mY;
  // Goes from the last drawn note to the first, so the topmost hit wins. With mVisible {0, 2, 5}
  // and a hit on slot 2 only, the list becomes {0, 5, 2}. The return right after the change
  // matters, because i no longer fits the reordered list.
  for (size_t i = mVisible.size(); i-- > 0;) {
    const int k = mVisible[i];
    if (!mNotes[size_t(k)]->hit_test(px, py)) continue;
    mVisible.erase(mVisible.begin() + long(i));
    mVisible.push_back(k);
    return;
  }
}

void win_journal::PostDraw() {
  win_base_fx::PostDraw();
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer) return;
  QM50::T2dScope scope;
  scope.active = renderer->Begin2d();
  // Drawing order is stacking order: the notes come last and cover the photo and texts.
  mPhoto.print();
  mText.print();
  mTitle.print();
  mSubText.print();
  mRightText.print();
  for (int k : mVisible) {
    // Each note's text is drawn before the next note's image, so a note lying higher also hides
    // the writing of those beneath it.
    mNotes[size_t(k)]->print();
    mNotes[size_t(k)]->mText.print();
  }
}

bool win_journal::OnAnimate() {
  win_base_fx::OnAnimate();
  // Keeps the music manager updated from this window's own animation step.
  if (music_manager* music = game_music()) music->update();
  return true;
}

bool win_journal::OnMouseDown(const QM50::TPoint& point) {
  win_base_fx::OnMouseDown(point);
  // The click is reported as handled whether or not it hit a note, and whatever the base class
  // returned.
  select_note();
  return true;
}
