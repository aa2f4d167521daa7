/*
 * Runs a story as a break in play: init reads the layout and prepares the text and voice, and
 * break_start reloads the countdown, starts the sounds and places everything through the virtual
 * show_at. While mRunning is set, post_print draws the text and lets the countdown fall, and
 * break_click refuses to close until the countdown is zero and the text complete. break_abandon is
 * the other way out. obj_story_2d wraps the same steps with a photo and a highlight animation, and
 * calls the base at the point in each step where its results are needed or its text must come
 * last.
 */
#include "objects/obj_story.h"

#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/screen_size.h"
#include "base/text_escape.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/object_board.h"
#include "objects/settings_table.h"
#include "properties/var_bind_callback.h"
#include "base/game_sound.h"

using QM50::str;

namespace {
constexpr int32_t kVoiceGroup = 2;
}

obj_story::obj_story() {
  mKind = kKindStory;
  mClassName = "obj_story";
}

obj_story::~obj_story() { delete mOnStoryRead; }

void obj_story::bind_vars(var_bind_callback& cb) {
  obj_break::bind_vars(cb);
  cb.bind(var_bind_info(&mStory, VT_GAME_STRING, "Text.", ""), "story");
  bind_owned_callback(cb, mOnStoryRead, "To be executed after user continues.", "on_story_read");
  cb.bind(var_bind_info(&mDarkenerKind, VT_INT, "Kind of darkener. 0 = with hole, 1 = plain.", ""), "darkener_kind");
  if (mBoard)
    mBoard->bind_sound_property(cb, mStorySound, mBoard->default_story_sound(), "Played when the story appears.",
                                "story_sound");
  else
    object_board().bind_sound_property(cb, mStorySound, nullptr, "Played when the story appears.", "story_sound");
}

void obj_story::init() {
  obj_sprite::init();
  const settings_table settings("obj_story_settings");
  text_params p;
  p.text = mStory;
  newlines_to_br(p.text);
  p.width = settings.get_int("text_width");
  p.height = settings.get_int("text_height");
  p.flags = 0;
  p.font = settings.get_str("text_font");
  p.size = settings.get_int("text_line_height");
  mText.set_params(p);
  mText.mHighlight = true;
  mText.mSecondsPerChar = settings.get_float("char_delay");
  mTextDx = settings.get_int("text_dx");
  mTextDy = settings.get_int("text_dy");
  mTextHeight = settings.get_int("text_height");
  mTextWidth = settings.get_int("text_width");
  mTimeToClick = settings.get_float("time_to_click");
  mRunning = false;
  mVoice.reset();
  // The voice file is found by scene and object name: object "letter" in scene "attic" loads
  // sounds/stories/attic/letter.ogg. The reset above leaves no voice from an earlier init when
  // voiceover is off now.
  if (voiceover_active()) {
    const str scene_name = mRealm ? mRealm->get_name() : str();
    mVoice = std::make_unique<game_sound>();
    mVoice->load("sounds/stories/" + scene_name + "/" + mName + ".ogg", false, kVoiceGroup);
  }
}

void obj_story::break_start() {
  obj_break::break_start();
  mCountdown = mTimeToClick;
  if (game_sound* sound = mStorySound.get()) {
    // The story sound is held back only when cheat mode and the board's do-not-disturb are both
    // on; outside cheat mode that setting has no effect here.
    const bool quiet = is_cheat_mode() && mBoard && mBoard->do_not_disturb();
    if (!quiet) sound->play();
  }
  // Voiceover is asked again because it may have changed since init. Switched off since then, the
  // loaded voice stays silent; switched on since then, there is no voice to play.
  if (mVoice && voiceover_active()) mVoice->play();
  float x = 0.0f, y = 0.0f;
  get_pos(&x, &y);
  show_at(x, y);
  if (mBoard) {
    // The two ScreenTime metrics get 1 here and 0 in both break_click and break_abandon, so a new
    // way of ending a story must send the 0 as well.
    mBoard->send_metric("SessionStoryObjectScreenTime", 1);
    mBoard->send_metric("SceneStoryObjectScreenTime", 1);
    mBoard->send_metric("++SessionStoryObjectTimes", 0);
    mBoard->send_metric("++SceneStoryObjectTimes", 0);
  }
}

void obj_story::show_at(float x, float y) {
  if (mBoard) mBoard->show_story_darkener(mDarkenerKind, x, y);
  const float half = half_screen_width();
  // The text goes to the half the object is not in. With a half width of 500 and mTextDx 40, an
  // object at x 700 puts the text at 40 and one at x 300 puts it at 540; an object exactly in the
  // middle counts as right.
  mTextX = x >= half ? float(mTextDx) : half + float(mTextDx);
  mTextY = float(mTextDy);
  mText.set_corner_pos(mTextX, mTextY);
}

void obj_story::post_print() {
  if (!mRunning) return;
  mText.print();
  mCountdown -= game_frame_time();
  if (mCountdown < 0.0f) mCountdown = 0.0f;
}

bool obj_story::break_click(float x, float y) {
  // Both conditions must be met before a click closes the story. With a reading time of 2 seconds,
  // a click at 0.5 completes the text, one at 1 is still refused, and the first after 2 goes
  // through.
  if (mCountdown > 0.0f || !mText.is_complete()) {
    mText.reveal_all();
    return false;
  }
  // Stopped without asking voiceover_active, so a voice already playing ends even if the option
  // was turned off meanwhile.
  if (mVoice) mVoice->stop();
  if (mBoard) {
    mBoard->send_metric("SessionStoryObjectScreenTime", 0);
    mBoard->send_metric("SceneStoryObjectScreenTime", 0);
    mBoard->hide_story_darkener();
  }
  mText.restart();
  // The script runs after the darkener is hidden and the text rewound, but before obj_break
  // handles the click.
  run_function(mOnStoryRead);
  return obj_break::break_click(x, y);
}

// Ends the story without a reader's click: voice, metrics and text are put back as in break_click,
// but on_story_read does not run.
void obj_story::break_abandon() {
  if (mVoice) mVoice->stop();
  if (mBoard) {
    mBoard->send_metric("SessionStoryObjectScreenTime", 0);
    mBoard->send_metric("SceneStoryObjectScreenTime", 0);
  }
  mText.restart();
  obj_break::break_abandon();
}

void obj_story_2d::bind_vars(var_bind_callback& cb) {
  obj_story::bind_vars(cb);
  cb.bind(content_file_info(&mPhotoFile, "An optional picture.", true), "photo");
  cb.bind(var_bind_info(&mPhotoScale, VT_FLOAT, "Picture's scale.", "1"), "photo_scale");
  cb.bind(var_bind_info(&mHighlight, VT_BOOL, "Shows a highlight around the object.", "true"), "highlight");
  cb.bind(var_bind_info(&mAlternative, VT_BOOL, "If true, the story is presented with an alternative presentation.",
                        "false"),
          "alternative");
}

void obj_story_2d::init() {
  // Must come first: the base writes the normal text offsets and size, which the alternative
  // layout below overwrites.
  obj_story::init();
  if (mPhotoFile.NotEmpty()) {
    mPhoto.load(mPhotoFile);
    mPhoto.set_scale(mPhotoScale);
  }
  const settings_table settings("obj_story_settings");
  if (mAlternative) {
    const str alt = settings.get_str("alt_photo_file");
    // The alternative photo replaces the object's own; if the settings name none, the photo loaded
    // above stays.
    if (alt.NotEmpty()) {
      mPhoto.load(alt);
      mPhoto.set_scale(mPhotoScale);
    }
    mPhotoDx = settings.get_int("alt_photo_dx");
    mPhotoDy = settings.get_int("alt_photo_dy");
    mTextDx = settings.get_int("alt_text_dx");
    mTextDy = settings.get_int("alt_text_dy");
    mTextWidth = settings.get_int("alt_text_width");
    mTextHeight = settings.get_int("alt_text_height");
    // The base gave mText the normal size, so changing the fields alone would not reach it.
    mText.set_size(mTextWidth, mTextHeight);
  } else {
    mPhotoDx = settings.get_int("photo_dx");
    mPhotoDy = settings.get_int("photo_dy");
  }
  mHighlightAnim.clear();
  const str file = settings.get_str("animation_file");
  QM50::TScript* script = game_script();
  if (file.NotEmpty() && script) {
    // The animation file is a script that leaves its keyframes in the global table history_obj. A
    // failure is only logged: the animation stays cleared and the story still works.
    if (!script->DoFile(file)) {
      QM50::DebugLog(str::Format("obj_story %s: the highlight animation %s could not be run", mName, file));
    } else if (std::unique_ptr<QM50::TLuaTable> table{script->GetGlobalTable("history_obj")}) {
      mHighlightAnim.load(*table);
    } else {
      QM50::DebugLog(str::Format("obj_story %s: %s defines no table history_obj", mName, file));
    }
  }
  mHighlightAnim.mLooping = true;
}

void obj_story_2d::break_start() {
  // With a highlight the photo starts invisible and post_print fades it in; without one its alpha
  // is left as it was.
  if (mHighlight) mPhoto.set_alpha(0.0f);
  mHighlightAnim.rewind();
  obj_story::break_start();
}

void obj_story_2d::show_at(float x, float y) {
  // The base sets mTextX and mTextY first; the mirrored case below then replaces mTextX and reuses
  // mTextY.
  obj_story::show_at(x, y);
  mHighlightX = x;
  mHighlightY = y;
  const float half = half_screen_width();
  if (!mAlternative) {
    mPhotoX = x >= half ? float(mPhotoDx) : half + float(mPhotoDx);
    mPhotoY = float(mTextDy / 2);
    mPhoto.set_flips(false, false);
    return;
  }
  if (x >= half) {
    mPhotoX = float(mPhotoDx);
    mPhoto.set_flips(false, false);
  } else {
    // For an object in the left half the alternative layout is mirrored. On a screen 1000 wide,
    // mPhotoDx 200 gives 800. The text is placed by its left corner, so its width is subtracted
    // too: mTextDx 400 and width 300 give 300, the mirror image of the span 400 to 700.
    mPhotoX = float(screen_width()) - float(mPhotoDx);
    mPhoto.set_flips(true, false);
    mTextX = float(screen_width()) - float(mTextDx) - float(mTextWidth);
    mText.set_corner_pos(mTextX, mTextY);
  }
  mPhotoY = float(mPhotoDy);
}

void obj_story_2d::post_print() {
  if (mRunning) {
    // Alpha grows by the frame time in seconds, so a fade from 0 takes one second, and the cap
    // stops a long frame from passing 1.
    float a = mPhoto.get_alpha() + game_frame_time();
    if (a > 1.0f) a = 1.0f;
    mPhoto.set_alpha(a);
    if (mPhoto.get_texture()) mPhoto.print_at(mPhotoX, mPhotoY);
    if (mHighlight) {
      mHighlightAnim.set_offset(mHighlightX, mHighlightY);
      mHighlightAnim.update();
    }
  }
  // The base prints the text last, so it lies over the photo.
  obj_story::post_print();
}
