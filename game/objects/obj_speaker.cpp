/*
 * Runs a question-and-answer conversation as a small state machine driven by clicks. break_start
 * shows the current question and break_click hands clicks to handle_click, which moves on through
 * next_question, shows a farewell through respond, or lets the break end. mContinuePos links these
 * steps: it is the place of the answer that leads on, and 0 makes break_start lay the question out
 * afresh. layout reads mAnswerCount, so it has to follow a change of that count. post_print fades
 * the texts in by mTimer, while obj_speaker_2d chooses the head animation from mAsleep, mTalking
 * and the typing progress.
 */
#include "objects/obj_speaker.h"

#include <algorithm>

#include "base/game_frame_time.h"
#include "base/game_random.h"
#include "base/path_helper.h"
#include "base/screen_size.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/render/texture.h"
#include "core/script/luafunction.h"
#include "entities/texture_get.h"
#include "objects/object_board.h"
#include "objects/settings_table.h"
#include "properties/var_bind_callback.h"
#include "base/game_sound.h"

using QM50::str;

namespace {

constexpr int32_t kVoiceGroup = 2;
// Packs to 0xC2EBF3, one byte per channel.
constexpr int32_t kQuestionColour = (194 << 16) | (235 << 8) | 243;
// The order must match the sound enum, because show_question uses one index for both the suffix
// and the slot in mSounds.
const char* const kSoundSuffixes[obj_speaker::kSoundCount] = {"_question", "_ante_question", "_goodbye_2",
                                                               "_goodbye_3", "_goodbye_4"};

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

void draw_strip(const std::shared_ptr<QM50::TTexture>& texture, float x, float y, float alpha) {
  if (!texture) return;
  QM50::TDrawSpec spec(QM50::TVec2(x, y), alpha, 1.0f, QM50::TDrawSpec::kOffsetIsOrigin);
  texture->Draw(spec);
}

}  // namespace

obj_speaker::obj_speaker() {
  mKind = kKindSpeaker;
  mClassName = "obj_speaker";
}

obj_speaker::~obj_speaker() { delete mOnFinish; }

void obj_speaker::bind_vars(var_bind_callback& cb) {
  bind_owned_callback(cb, mOnFinish, "Executed when the conversation is finished.", "on_finish");
  cb.bind(var_bind_info(&mCurrentQuestion, VT_INT, "Current question.", ""), "current_question");
  if (cb.enter("questions")) {
    if (cb.is_forced()) {
      bind_line(1, cb);
    } else {
      // Entering and leaving at once only tests that the entry exists; bind_line enters it again.
      // The first missing index ends the list, so entries 1, 2 and 4 give two lines.
      for (int n = 1;; ++n) {
        if (!cb.enter_index(n)) break;
        cb.leave();
        bind_line(n, cb);
      }
    }
    cb.leave();
  }
  obj_break::bind_vars(cb);
}

// n counts from 1 as in the script, while mLines and mCurrentQuestion count from 0. The list grows
// to fit n, and binding the same n again reuses its line.
void obj_speaker::bind_line(int n, var_bind_callback& cb) {
  if (!cb.enter_index(n)) return;
  while (mLines.size() < size_t(n)) mLines.emplace_back();
  speaker_line& line = mLines[size_t(n) - 1];
  cb.bind(var_bind_info(&line.question, VT_GAME_STRING, "Question.", ""), "question");
  for (int i = 1; i <= 4; ++i)
    cb.bind(var_bind_info(&line.answer[size_t(i) - 1], VT_GAME_STRING, "Answer.", ""), str::Format("answer_%i", i));
  for (int i = 2; i <= 4; ++i)
    cb.bind(var_bind_info(&line.goodbye[size_t(i) - 2], VT_GAME_STRING, "Goodbye.", ""), str::Format("goodbye_%i", i));
  cb.bind(var_bind_info(&line.ante_question, VT_GAME_STRING, "Text shown before a repeated question.", ""),
          "ante_question");
  cb.leave();
}

void obj_speaker::init() {
  // The conversation state starts over, but mCurrentQuestion is left as bound, so a loaded game
  // goes on at its saved question. The zero in mContinuePos makes the next break_start lay that
  // question out.
  mAsleep = true;
  mTalking = false;
  mResponding = false;
  mContinuePos = 0;
  mFirstAsking = true;
  mTimer = 0.0f;
  const settings_table settings("obj_speaker_settings");
  mTextDx = settings.get_int("text_dx");
  mTextDy = settings.get_int("text_dy");
  mTextWidth = settings.get_int("text_width");
  mTextHeight = settings.get_int("text_height");
  mCharDelay = settings.get_float("char_delay");
  mFadeInTime = settings.get_float("fade_in_time");
  mQuestionAlpha = settings.get_float("question_alpha");
  mBackgroundDx = settings.get_int("background_dx");
  mAnswersLag = settings.get_float("answers_lag");
  mAnswerAlpha = settings.get_float("answer_alpha");
  const str font = settings.get_str("text_font");
  const int32_t size = settings.get_int("text_line_height");
  // A saved question outside the lines (a damaged save, or a speaker without lines) names no
  // line: the speaker then has nothing to say and ignores clicks.
  if (!mLines.empty() && !has_line() && mCurrentQuestion != int32_t(mLines.size()))
    QM50::DebugLog(str::Format("obj_speaker %s: current_question %d names none of its %d lines; it says nothing",
                               mName, int(mCurrentQuestion), int(mLines.size())));
  // These texts come from the first line whatever the current question is; show_question replaces
  // them when the conversation starts. Without lines they are empty.
  const speaker_line* first = mLines.empty() ? nullptr : &mLines.front();
  text_params q;
  q.text = first ? first->question : str();
  q.width = mTextWidth;
  q.height = mTextHeight;
  q.flags = 4;
  q.font = font;
  q.size = size;
  q.colour = kQuestionColour;
  mQuestion.set_params(q);
  mQuestionString = q.text;
  mQuestion.mHighlight = true;
  mQuestion.mHighlightFontSize = size + 3;
  mQuestion.mSecondsPerChar = mCharDelay;
  for (size_t i = 0; i < mAnswers.size(); ++i) {
    text_params a;
    a.text = first ? first->answer[i] : str();
    a.width = mTextWidth;
    a.height = mTextHeight;
    a.flags = 5;
    a.font = font;
    a.size = size;
    a.colour = 0xFFFFFF;
    mAnswers[i].set_params(a);
    mAnswerStrings[i] = a.text;
  }
  const str question_back = settings.get_str("question_background");
  const str answer_back = settings.get_str("answer_background");
  mQuestionBackground = question_back.NotEmpty() ? texture_get(question_back, kTextureAlpha) : nullptr;
  mAnswerBackground = answer_back.NotEmpty() ? texture_get(answer_back, kTextureAlpha) : nullptr;
  obj_sprite::init();
}

void obj_speaker::set_question_text(const str& text) {
  mQuestionString = text;
  mQuestion.set_text(text);
}

void obj_speaker::set_answer_text(int i, const str& text) {
  mAnswerStrings[size_t(i)] = text;
  mAnswers[size_t(i)].set_text(text);
}

void obj_speaker::click(float dx, float dy) {
  if (!has_line() && !mRunning) {
    // A conversation saved at its end but not finished (a game saved while a line it had was
    // still to come, when an update has taken that line away) finishes on the next click, so
    // what waits for it to end is not left waiting.
    if (is_active() && !mLines.empty() && mCurrentQuestion == int32_t(mLines.size())) finish();
    return;
  }
  obj_break::click(dx, dy);
}

// Filled answers are counted and then that many are taken from the front, so a line's answers must
// be declared without gaps. Without a current line the count is 0 and the old texts stay.
void obj_speaker::show_question() {
  mAnswerCount = 0;
  if (!has_line()) return;
  const speaker_line& line = mLines[size_t(mCurrentQuestion)];
  for (const str& a : line.answer)
    if (a.NotEmpty()) ++mAnswerCount;
  set_question_text(line.question);
  for (int j = 0; j < mAnswerCount; ++j) set_answer_text(j, line.answer[size_t(j)]);
  if (mAnswerCount > 0) {
    // Swaps answer_1 with the answer at place g, counted from 1. With three answers and g = 3, the
    // places show answer_3, answer_2, answer_1. With g = 1 both writes put answer_1 in the first
    // place, so nothing moves.
    const int32_t g = 1 + random_int(mAnswerCount);
    mContinuePos = g;
    set_answer_text(0, line.answer[size_t(g) - 1]);
    set_answer_text(g - 1, line.answer[0]);
  }
  // Dropped before the voice-over check, so that the previous question's voices cannot play with
  // this one when voice-over is off.
  for (auto& s : mSounds) s.reset();
  if (!voiceover_active()) return;
  for (int n = 0; n < kSoundCount; ++n) {
    mSounds[size_t(n)] = std::make_unique<game_sound>();
    // Files number questions from 1: for a speaker named "guard" at mCurrentQuestion 0, the first
    // farewell is sounds/speakers/guard_1_goodbye_2.ogg.
    const str file = str::Format("sounds/speakers/%s_%d%s.ogg", mName, int(mCurrentQuestion) + 1, kSoundSuffixes[n]);
    // Lines without a voice of their own stay silent (no log line: most lines have none).
    if (get_path_helper().find(file).NotEmpty()) mSounds[size_t(n)]->load(file, false, kVoiceGroup);
  }
}

// The box has one row for the question and one for each answer, and its bottom edge lies mTextDy
// above the bottom of the screen. With a screen height of 768, text_dy 20, text_height 30 and
// three answers, the top is 768 - 20 - 120 = 628, the answers start at 658, 688 and 718, and the
// bottom is 748.
void obj_speaker::layout() {
  const int32_t n = mAnswerCount;
  mBoxX = mTextDx;
  mBoxY = int32_t(screen_height()) - mTextDy - (n + 1) * mTextHeight;
  for (int32_t i = 0; i < 4; ++i) {
    if (i < n)
      mAnswerPos[size_t(i)] = {mTextDx, mBoxY + (i + 1) * mTextHeight};
    else
      mAnswerPos[size_t(i)] = {0, 0};
  }
  mBoxX1 = mBoxX;
  mBoxX2 = mBoxX + mTextWidth;
  mBoxY1 = mBoxY;
  mBoxY2 = mBoxY + (n + 1) * mTextHeight;
}

void obj_speaker::stop_sounds() {
  for (auto& s : mSounds)
    if (s) s->stop();
}

// The slot is null if voice-over was off when the question was shown, so switching it on midway
// brings no voice until show_question runs again.
void obj_speaker::play_sound(int n) {
  game_sound* s = mSounds[size_t(n)].get();
  if (s && s->variant_count() > 0 && voiceover_active()) s->play();
}

void obj_speaker::break_start() {
  obj_break::break_start();
  set_asleep(false);
  mTalking = true;
  mTimer = 0.0f;
  mQuestion.restart();
  // A conversation left without a reply keeps its place value and comes back with the answers in
  // the same order. After a farewell the value is 0, so the question is shown anew with its
  // lead-in and a new shuffle.
  if (mContinuePos == 0) {
    show_question();
    layout();
  }
  play_sound(mFirstAsking ? kSoundQuestion : kSoundAnteQuestion);
  if (mBoard) {
    mBoard->send_metric("SessionTextObjectScreenTime", 1);
    mBoard->send_metric("SceneTextObjectScreenTime", 1);
    mBoard->send_metric("++SessionTextObjectTimes", 0);
    mBoard->send_metric("++SceneTextObjectTimes", 0);
  }
}

// The result is inverted in meaning: true from handle_click says the conversation goes on, so the
// click is used up here and false is returned. Otherwise the base class handles the click.
bool obj_speaker::break_click(float x, float y) {
  if (handle_click(x, y)) return false;
  return obj_break::break_click(x, y);
}

void obj_speaker::break_abandon() {
  stop_sounds();
  mTalking = false;
  mResponding = false;
  obj_break::break_abandon();
}

void obj_speaker::post_print() {
  // The timer runs on even while nothing is shown; break_start, respond and next_question set it
  // back to 0 when a new text begins.
  mTimer += game_frame_time();
  if (!mRunning || !mTalking) return;
  const float fade = mFadeInTime;
  // A fade time of 0 or less turns the fade into a step: hidden before its start, fully visible
  // from then on. This also avoids a division by zero.
  const auto faded = [fade](float t) { return fade > 0.0f ? clamp01(t / fade) : (t >= 0.0f ? 1.0f : 0.0f); };
  const float a = faded(mTimer);
  draw_strip(mQuestionBackground, float(mBackgroundDx), float(mBoxY), a * mQuestionAlpha);
  mQuestion.set_alpha(a);
  mQuestion.set_corner_pos(float(mBoxX), float(mBoxY));
  mQuestion.print();
  for (int i = 0; i < mAnswerCount && i < 4; ++i) {
    // Answers appear one after another. With a lag of 0.3 and a fade of 0.5, the second answer has
    // i = 1, starts at 0.6 and is fully visible at 1.1.
    const float ai = faded(mTimer - float(i + 1) * mAnswersLag);
    const float ay = float(answer_y(i));
    draw_strip(mAnswerBackground, float(mBackgroundDx), ay, ai * mAnswerAlpha);
    ent_text& text = mAnswers[size_t(i)];
    text.set_alpha(ai);
    text.print_at(float(answer_x(i) + mTextWidth / 2), float(answer_y(i) + mTextHeight / 2));
  }
}

// Returns true while the conversation goes on. A click outside the box, or any click during a
// farewell, ends it for now.
bool obj_speaker::handle_click(float x, float y) {
  stop_sounds();
  const bool inside = x >= float(mBoxX1) && x <= float(mBoxX2) && y >= float(mBoxY1) && y <= float(mBoxY2);
  if (inside && !mResponding && has_line()) {
    if (mAnswerCount == 0) return next_question();
    // 0 stands for the question row. mContinuePos is at least 1 while answers are shown, so such a
    // click does not lead on; respond turns it down and the conversation stops.
    int32_t e = 0;
    for (int32_t i = 0; i < mAnswerCount && i < 4; ++i) {
      const float ax = float(answer_x(i)), ay = float(answer_y(i));
      // Both edges count as inside, so neighbouring rows share a border. The loop does not stop at
      // the first hit, and the lower row wins there.
      if (x >= ax && x <= ax + float(mTextWidth) && y >= ay && y <= ay + float(mTextHeight)) e = i + 1;
    }
    if (e == mContinuePos) return next_question();
    if (respond(e)) return true;
  }
  mTalking = false;
  mResponding = false;
  return false;
}

bool obj_speaker::respond(int32_t e) {
  if (e <= 0 || e > 4 || !has_line()) return false;
  speaker_line& line = mLines[size_t(mCurrentQuestion)];
  // Undoes the swap of show_question to find which declared answer was clicked. With mContinuePos
  // 3, place 1 holds answer_3, so k = 3 and the reply is goodbye[1]; place 2 still holds answer_2
  // and gets goodbye[0].
  const int32_t k = e == 1 ? mContinuePos : e;
  if (k < 2 || k > 4) return false;
  const str reply = line.goodbye[size_t(k) - 2];
  if (reply.IsEmpty()) return false;
  mResponding = true;
  // A farewell has no answers, so the box shrinks to a single row. The count must be cleared
  // before layout measures it.
  mAnswerCount = 0;
  set_question_text(reply);
  mQuestion.restart();
  layout();
  mContinuePos = 0;
  mTimer = 0.0f;
  play_sound(kSoundGoodbye2 + (k - 2));
  // The lead-in is joined to the stored question once only, guarded by mFirstAsking; otherwise
  // each wrong answer would add it again. "Listen." and "Who came?" become "Listen. Who came?" for
  // the next showing.
  if (mFirstAsking) {
    line.question = line.ante_question + " " + line.question;
    mFirstAsking = false;
  }
  return true;
}

// After the last line mCurrentQuestion equals the number of lines, which has_line rejects; false
// then lets break_click pass the click on to the base class.
bool obj_speaker::next_question() {
  mFirstAsking = true;
  ++mCurrentQuestion;
  if (has_line()) {
    show_question();
    layout();
    mTimer = 0.0f;
    mQuestion.restart();
    play_sound(kSoundQuestion);
    return true;
  }
  finish();
  return false;
}

void obj_speaker::finish() {
  mTalking = false;
  // The script function is run before the speaker is deactivated, so set_active(false) has the
  // last word here.
  run_function(mOnFinish);
  set_active(false);
  if (mBoard) {
    mBoard->send_metric("SessionTextObjectScreenTime", 0);
    mBoard->send_metric("SceneTextObjectScreenTime", 0);
  }
}

// Only falling asleep changes anything here. Waking leaves mAsleep set, because
// obj_speaker_2d::print clears it once the waking animation has run out.
void obj_speaker::set_asleep(bool asleep) {
  if (asleep && !mAsleep) {
    mAsleep = true;
    mTalking = false;
  }
}

void obj_speaker_2d::bind_anim(var_bind_callback& cb, head_anim& a, const char* part, const char* label) {
  // Descriptions per animation, in the binder's order: directory, file name, extension, x, y, rate.
  struct descriptions {
    const char* label;
    const char* text[6];
  };
  static const descriptions kTexts[] = {
      {"mouth",
       {"Directory of the mouth animation.", "Name of the mouth animation files.",
        "Extension of the mouth animation files.", "X position of the mouth animation.",
        "Y position of the mouth animation.", "Frame rate of the mouth animation."}},
      {"eye",
       {"Directory of the eye animation.", "Name of the eye animation files.", "Extension of the eye animation files.",
        "X position of the eye animation.", "Y position of the eye animation.", "Frame rate of the eye animation."}},
      {"sleep",
       {"Directory of the sleep animation.", "Name of the sleep animation files.",
        "Extension of the sleep animation files.", "X position of the sleep animation.",
        "Y position of the sleep animation.", "Frame rate of the sleep animation."}},
  };
  // An unknown label falls back to the mouth texts. The label only picks descriptions; part forms
  // the script names, which is why the eyes pass "eyes" and "eye".
  const descriptions* d = &kTexts[0];
  for (const descriptions& t : kTexts)
    if (str(t.label) == label) d = &t;
  const str key = part;
  cb.bind(var_bind_info(&a.dir, VT_STRING, d->text[0], ""), key + "_anim_dir");
  cb.bind(var_bind_info(&a.name, VT_STRING, d->text[1], ""), key + "_anim_name");
  cb.bind(var_bind_info(&a.ext, VT_STRING, d->text[2], "jpg"), key + "_anim_ext");
  cb.bind(var_bind_info(&a.x, VT_FLOAT, d->text[3], "0"), key + "_anim_x");
  cb.bind(var_bind_info(&a.y, VT_FLOAT, d->text[4], "0"), key + "_anim_y");
  cb.bind(var_bind_info(&a.rate, VT_INT, d->text[5], "25"), key + "_frame_rate");
}

void obj_speaker_2d::bind_vars(var_bind_callback& cb) {
  obj_speaker::bind_vars(cb);
  bind_anim(cb, mMouth, "mouth", "mouth");
  bind_anim(cb, mEyes, "eyes", "eye");
  bind_anim(cb, mSleep, "sleep", "sleep");
}

void obj_speaker_2d::load_anim(head_anim& a, bool looping, bool playing, bool backward) {
  // Old frames are removed first, so a repeated init does not add to them. With neither directory
  // nor name set the animation stays empty, and print skips it by its frame count.
  a.anim.clear_frames();
  if (a.dir.NotEmpty() || a.name.NotEmpty()) a.anim.load_frames(a.dir + "/" + a.name, a.ext);
  generic_animation& g = a.anim.mAnimation;
  g.mFrameCount = a.anim.get_num_frames();
  // Keeps the scripted rate within 0 to 1000: -5 becomes 0 and 5000 becomes 1000.
  g.set_speed(float(std::clamp(a.rate, 0, 1000)));
  g.mLooping = looping;
  g.mBackward = backward;
  // At the first frame: the sleep animation's first frame is the dozing head, its last the
  // awake one, so waking plays it forward.
  g.mPosition = 0.0f;
  g.mStopped = false;
  g.mPlaying = playing;
}

void obj_speaker_2d::init() {
  obj_speaker::init();
  load_anim(mMouth, true, false, false);
  load_anim(mEyes, true, true, false);
  load_anim(mSleep, false, false, true);
}

void obj_speaker_2d::set_asleep(bool asleep) {
  // Compared before the base call, which may change mAsleep. Waking plays the sleep animation
  // forward, falling asleep plays it backward.
  if (asleep != mAsleep) {
    generic_animation& g = mSleep.anim.mAnimation;
    g.mBackward = asleep;
    g.rewind();
    g.set_playing(true);
  }
  obj_speaker::set_asleep(asleep);
}

void obj_speaker_2d::print() {
  obj_sprite::print();
  mDrewSleep = mDrewEyes = mDrewMouth = false;
  if (!mActive) return;
  if (mAsleep && mSleep.anim.get_num_frames() > 0) {
    mSleep.anim.print_at(mSleep.x, mSleep.y);
    mDrewSleep = true;
    const generic_animation& g = mSleep.anim.mAnimation;
    // Only a finished forward run means awake; a backward run that ends leaves the head dozing.
    // The eyes or mouth take over at the next print, since this one returns here.
    if (g.mStopped && !g.mPlaying && !g.mBackward) mAsleep = false;
    return;
  }
  const bool eyes = mEyes.anim.get_num_frames() > 0;
  if (eyes && !mTalking) {
    mEyes.anim.print_at(mEyes.x, mEyes.y);
    mDrewEyes = true;
  }
  if (!mRunning || !mTalking) return;
  // The mouth moves while the question is still typing and replaces the eyes. Once the text is
  // complete, or if there are no mouth frames, the eyes return while the speaker waits for a
  // click.
  if (mMouth.anim.get_num_frames() > 0 && !mQuestion.is_complete()) {
    mMouth.anim.mAnimation.set_playing(true);
    mMouth.anim.print_at(mMouth.x, mMouth.y);
    mDrewMouth = true;
  } else {
    mMouth.anim.mAnimation.set_playing(false);
    if (eyes) {
      mEyes.anim.print_at(mEyes.x, mEyes.y);
      mDrewEyes = true;
    }
  }
}
