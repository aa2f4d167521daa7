#pragma once

// The high-score window: the local table of the current game mode, kept on this computer, or one
// table ("category") of the online score server, ten lines at a time. It switches between the
// views, pages through categories and (online only) through the table, tells whether a local
// score can still be sent and, after a submission, whether it qualified and the player's rank.
// Server requests run on the high-score service's HTTP thread; the window polls them every 20 ms
// and never waits. Children are found by name; the layout script's UpdateButtons is run
// whenever the state changes. Names and server texts are shown as text, never as markup.

#include <array>
#include <cstdint>

#include "core/base/str.h"
#include "ui/win_base_fx.h"

namespace QM50 {
class TKsHiscores;
class TText;
}  // namespace QM50

class THiscore : public win_base_fx {
 public:
  enum state : int32_t { kLocal = 0, kWaitTables = 1, kWaitScores = 2, kOnline = 4, kServerError = 5 };
  static constexpr int kLines = 10;
  // A name that does not fit at the layout's size is tried at sizes below this one.
  static constexpr int32_t kNameFontSize = 20;

  static QM50::TWindow* Create() { return new THiscore(); }
  static QM50::TWindowClassId ClassId() { return &THiscore::Create; }
  static THiscore* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<THiscore*>(w) : nullptr; }

  THiscore();
  ~THiscore() override;

  const char* GetClassName() const override { return "THiscore"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TWindow::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  bool OnMessage(QM50::TMessage* message) override;
  // Polls the running request; always keeps going.
  bool OnAnimate() override;

  void update_text();
  void submission_done(bool qualified);
  void poll();

  int32_t get_state() const { return mState; }
  int32_t submission_result() const { return mSubmissionResult; }
  int32_t category() const { return mCategory; }
  int32_t scroll() const { return mScroll; }
  const QM50::str& error_text() const { return mErrorText; }
  QM50::TKsHiscores* service() const { return mService; }

 private:
  void set_state(int32_t state);
  void show(const char* name, bool on);
  void fill_table();
  void update_buttons();
  void request_scores();

  int32_t mState = kLocal;
  int32_t mSubmissionResult = 0;
  QM50::TKsHiscores* mService = nullptr;
  QM50::str mErrorText;
  int32_t mCategory = 0;
  int32_t mScroll = 0;
  std::array<QM50::TText*, kLines> mNames{};
  std::array<QM50::TText*, kLines> mScores{};
  std::array<QM50::TText*, kLines> mRanks{};
  std::array<QM50::TWindow*, kLines> mMarkers{};
  std::array<int32_t, kLines> mNameSizes{};
};
