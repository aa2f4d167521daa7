#pragma once

// The end-of-game screen over the credits: the final score with the counts it is made of and
// the rank reached, the score handed to the local high-score table, the medals for the story
// and for every rank up to the one reached ("medals_idx"), and the end music. Closing it marks
// the player's profile finished, resets its progress to a new game's and shows the credits
// again (hidden while the summary is up).

#include <cstdint>

#include "ui/win_base_fx.h"

class win_summary : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_summary(); }
  static QM50::TWindowClassId ClassId() { return &win_summary::Create; }
  static win_summary* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_summary*>(w) : nullptr; }

  static constexpr const char* kFirstSong = "sounds/music/ani4.ogg";
  static constexpr const char* kEndSong = "sounds/music/end_of_game.ogg";

  win_summary();
  ~win_summary() override;

  const char* GetClassName() const override { return "win_summary"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  // A close message runs the finishing steps first; every message then goes to the base.
  bool OnMessage(QM50::TMessage* message) override;
  // The layer closing runs the finishing steps too.
  void OnModalPopped() override;
  bool OnAnimate() override;

  int score() const { return mScore; }
  int rank() const { return mRank; }
  int32_t music_context() const { return mMusicContext; }

 private:
  // "finished" = 1, the progress of a new game, the profile saved, the credits shown; once.
  void finish();

  int32_t mMusicContext = 0;
  int mScore = 0;
  int mRank = 0;
  bool mFinished = false;
};
