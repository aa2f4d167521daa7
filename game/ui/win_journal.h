#pragma once

// The diary's journal: one enabled chapter per page (photo, title, text, sub text, the texts of
// the chapter's add-ons and the notes collected in it, scattered over the page), paged with
// "journal_prev" and "journal_next" and the counter "journal_chapter_num_txt". A click brings
// the topmost collected note under the pointer to the front. Its layout comes from the Lua
// table `journal`, its content from the diary progress. While it is open the board is paused
// and the voices stopped; it registers the Lua functions show_next_chapter,
// show_prev_chapter and select_note, bound to itself.

#include <memory>
#include <vector>

#include "effects/ent_texture_tirel.h"
#include "entities/ent_text.h"
#include "ui/diary_page.h"
#include "ui/win_base_fx.h"


// A note on the page: its image, and its text drawn over it.
class journal_note : public ent_texture_tirel {
 public:
  ent_text mText;
};

class win_journal : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_journal(); }
  static QM50::TWindowClassId ClassId() { return &win_journal::Create; }
  static win_journal* Cast(QM50::TWindow* w) {
    return w && w->IsKindOf(ClassId()) ? static_cast<win_journal*>(w) : nullptr;
  }

  // Registers the Lua functions, lays out the page from `journal`, counts the visit
  // ("++DiaryChaptersVisits").
  win_journal();
  // Clears the Lua functions (only those still its own); resumes the board.
  ~win_journal() override;

  const char* GetClassName() const override { return "win_journal"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Pauses the game, hides "journal_tirels" while no power is owned, shows the current chapter.
  void PostChildrenInit(QM50::TWindowStyle& style) override;
  // The window's effects, then the page.
  void PostDraw() override;
  bool OnAnimate() override;
  bool OnMouseDown(const QM50::TPoint& point) override;

  // The page of enabled chapter i; nothing for an index out of range.
  void show_chapter(int i);
  void show_next_chapter();
  void show_prev_chapter();
  // Brings the topmost visible note under the game's pointer position to the front.
  void select_note();

  int current() const { return mCurrent; }
  const std::vector<int>& visible_notes() const { return mVisible; }
  int max_notes() const { return int(mNotes.size()); }
  journal_note& note_slot(int k) { return *mNotes[size_t(k)]; }
  ent_text& title() { return mTitle; }
  ent_text& text() { return mText; }
  ent_text& sub_text() { return mSubText; }
  ent_text& right_text() { return mRightText; }
  ent_texture_tirel& photo() { return mPhoto; }
  const diary_page_hold& hold() const { return mHold; }

 private:
  void build_notes(const QM50::str& chapter);

  diary_page_hold mHold;
  int mCurrent = 0;
  ent_text mText, mTitle, mSubText, mRightText;
  ent_texture_tirel mPhoto;
  std::vector<std::unique_ptr<journal_note>> mNotes;
  std::vector<int> mVisible;
  int32_t mNoteLineHeight = 0;
  QM50::str mNoteFont;
};
