#pragma once

// A speaker: a break object that holds a short conversation. Each question types itself out
// over a background strip at the bottom of the screen with up to four answers below it; the
// first declared answer (shown at a random position) leads on to the next question, the others
// get a farewell reply that ends the conversation for now, and the question comes back later
// with its lead-in. Voice files play with each line when voice-over is on. obj_speaker_2d (the
// scene kind "speaker") adds a talking head: sleep, eyes and mouth animations. Layout comes
// from the game script's table obj_speaker_settings.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/ent_collection.h"
#include "entities/ent_text.h"
#include "objects/obj_break.h"

namespace QM50 {
class TLuaFunction;
class TTexture;
}  // namespace QM50
class game_sound;

// One question with its answers and replies; goodbye[k - 2] answers answer_k (k = 2 .. 4).
struct speaker_line {
  QM50::str question;
  std::array<QM50::str, 4> answer;
  std::array<QM50::str, 3> goodbye;
  QM50::str ante_question;
};

class obj_speaker : public obj_break {
 public:
  // The five line sounds.
  enum { kSoundQuestion = 0, kSoundAnteQuestion = 1, kSoundGoodbye2 = 2, kSoundCount = 5 };

  obj_speaker();
  ~obj_speaker() override;

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  // Nothing to say (no line at the current question): the click is ignored.
  void click(float dx, float dy) override;
  void break_start() override;
  bool break_click(float x, float y) override;
  // As a click outside the box: the conversation stops for now, the question stays.
  void break_abandon() override;
  void post_print() override;
  virtual void set_asleep(bool asleep);

  // Lays out the current question and its answers (answer_1 at a random position).
  void show_question();
  void layout();
  // True while the conversation goes on.
  bool handle_click(float x, float y);
  bool respond(int32_t e);
  bool next_question();
  // The conversation is over: its finish function runs and the speaker stops taking clicks.
  void finish();

  // Whether current_question names a line.
  bool has_line() const { return mCurrentQuestion >= 0 && size_t(mCurrentQuestion) < mLines.size(); }
  const std::vector<speaker_line>& lines() const { return mLines; }
  int32_t current_question() const { return mCurrentQuestion; }
  int32_t answer_count() const { return mAnswerCount; }
  int32_t continue_position() const { return mContinuePos; }
  bool first_asking() const { return mFirstAsking; }
  bool is_responding() const { return mResponding; }
  bool is_asleep() const { return mAsleep; }
  bool is_talking() const { return mTalking; }
  // Whether the line's box and its answers have faded in: the time since the line began covers
  // the fade and each answer's lag.
  bool faded_in() const {
    return mTimer >= mFadeInTime + float(mAnswerCount < 4 ? mAnswerCount : 4) * mAnswersLag;
  }
  int32_t box_x() const { return mBoxX; }
  int32_t box_y() const { return mBoxY; }
  // Answer i (0-based) position and text.
  int32_t answer_x(int i) const { return mAnswerPos[size_t(i)][0]; }
  int32_t answer_y(int i) const { return mAnswerPos[size_t(i)][1]; }
  const QM50::str& answer_text(int i) const { return mAnswerStrings[size_t(i)]; }
  const QM50::str& question_text() const { return mQuestionString; }
  ent_text_teletype& question() { return mQuestion; }
  // The text entity answer i (0-based) is drawn with.
  const ent_text& answer(int i) const { return mAnswers[size_t(i)]; }
  game_sound* line_sound(int n) const { return mSounds[size_t(n)].get(); }
  // The box rectangle: x1, x2, y1, y2.
  void box(int32_t* x1, int32_t* x2, int32_t* y1, int32_t* y2) const {
    *x1 = mBoxX1;
    *x2 = mBoxX2;
    *y1 = mBoxY1;
    *y2 = mBoxY2;
  }

 protected:
  void bind_line(int n, var_bind_callback& cb);
  void set_question_text(const QM50::str& text);
  void set_answer_text(int i, const QM50::str& text);
  void stop_sounds();
  void play_sound(int n);

  std::vector<speaker_line> mLines;
  std::array<ent_text, 4> mAnswers;
  std::array<QM50::str, 4> mAnswerStrings;
  QM50::str mQuestionString;
  std::shared_ptr<QM50::TTexture> mQuestionBackground;
  std::shared_ptr<QM50::TTexture> mAnswerBackground;
  bool mResponding = false;
  int32_t mCurrentQuestion = 0;
  int32_t mAnswerCount = 0;
  int32_t mContinuePos = 0;
  bool mFirstAsking = true;
  int32_t mBoxX = 0, mBoxY = 0;
  std::array<std::array<int32_t, 2>, 4> mAnswerPos{};
  int32_t mBoxX1 = 0, mBoxX2 = 0, mBoxY1 = 0, mBoxY2 = 0;
  QM50::TLuaFunction* mOnFinish = nullptr;
  int32_t mTextDx = 0, mTextDy = 0, mTextWidth = 0, mTextHeight = 0;
  float mCharDelay = 0.0f, mFadeInTime = 0.0f, mQuestionAlpha = 0.0f;
  int32_t mBackgroundDx = 0;
  float mAnswersLag = 0.0f, mAnswerAlpha = 0.0f;
  std::array<std::unique_ptr<game_sound>, kSoundCount> mSounds;
  ent_text_teletype mQuestion;
  bool mAsleep = true;
  bool mTalking = false;
  float mTimer = 0.0f;
};

class obj_speaker_2d : public obj_speaker {
 public:
  // The factory function of kind "speaker".
  static object* create() { return new obj_speaker_2d(); }

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void print() override;
  void set_asleep(bool asleep) override;

  ent_animation& mouth() { return mMouth.anim; }
  ent_animation& eyes() { return mEyes.anim; }
  ent_animation& sleep() { return mSleep.anim; }
  // Which of the head's animations the last print drew.
  bool drew_sleep() const { return mDrewSleep; }
  bool drew_eyes() const { return mDrewEyes; }
  bool drew_mouth() const { return mDrewMouth; }

 private:
  struct head_anim {
    ent_animation anim;
    QM50::str dir, name, ext = "jpg";
    float x = 0.0f, y = 0.0f;
    int32_t rate = 25;
  };
  void bind_anim(var_bind_callback& cb, head_anim& a, const char* part, const char* label);
  void load_anim(head_anim& a, bool looping, bool playing, bool backward);

  head_anim mMouth, mEyes, mSleep;
  bool mDrewSleep = false, mDrewEyes = false, mDrewMouth = false;
};
