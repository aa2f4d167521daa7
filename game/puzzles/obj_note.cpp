/*
 * Opens a note for reading, closes it again and, if it is to be annotated, sends it to the diary.
 * break_start() sets a movement and a zoom going, and update() drives both and places the picture
 * and the text from them. Closing takes two passes through break_click(): the first starts the
 * reverse animation, and when that is over update() brings about the second, which ends the break
 * and launches the flight to the diary. on_collected() then enters the note and takes it out of
 * the scene. mAnimating and mClosing tell these stages apart, so the order in which they change
 * matters.
 */
#include "puzzles/obj_note.h"

#include <cmath>

#include "base/checked_number.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/board.h"
#include "board/t5_board.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/render/renderer.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/object_board.h"
#include "persist/diary_progress.h"
#include "properties/var_bind_callback.h"
#include "base/game_sound.h"

using QM50::str;

namespace {

// The board's default sound of a note ("sounds/general/def_note.ogg").
constexpr size_t kNoteSound = 10;
// The voice group of the sound manager.
constexpr int32_t kVoiceGroup = 2;
// Where a note flies when the board has no diary button: the point of the Lua table
// `diary_button`, else the diary button's corner of the game screen.
constexpr float kDiaryX = 60.0f, kDiaryY = 708.0f;

// The board's own button comes first. Otherwise the fixed point is written before the script is
// asked, so both outputs are set on each path.
void diary_point(object_board* on, float* x, float* y) {
  if (auto* b = dynamic_cast<t5_board*>(on); b && b->diary_button_pos(x, y)) return;
  *x = kDiaryX;
  *y = kDiaryY;
  QM50::TScript* s = game_script();
  std::unique_ptr<QM50::TLuaTable> button(s ? s->GetGlobalTable("diary_button") : nullptr);
  if (!button) return;
  // A coordinate missing from the table keeps its default by itself, but one that is not finite
  // discards both.
  const double bx = button->GetNumber("x", kDiaryX), by = button->GetNumber("y", kDiaryY);
  if (std::isfinite(bx) && std::isfinite(by)) {
    *x = float(bx);
    *y = float(by);
  }
}

}  // namespace

obj_note::obj_note() {
  mKind = kKindNote;
  mClassName = "obj_note";
}

// The note owns this script function, which bind_owned_callback() filled in; deleting it when none
// was bound does nothing.
obj_note::~obj_note() { delete mOnNoteRead; }

void obj_note::bind_vars(var_bind_callback& cb) {
  obj_break::bind_vars(cb);
  cb.bind(var_bind_info(&mXNote, VT_FLOAT, "Note's X.", "512"), "x_note");
  cb.bind(var_bind_info(&mYNote, VT_FLOAT, "Note's Y.", "346"), "y_note");
  cb.bind(var_bind_info(&mDxNote, VT_INT, "Note's DX.", "100"), "dx_note");
  cb.bind(var_bind_info(&mDyNote, VT_INT, "Note's DY.", "100"), "dy_note");
  cb.bind(var_bind_info(&mXText, VT_FLOAT, "Text's X.", "0"), "x_text");
  cb.bind(var_bind_info(&mYText, VT_FLOAT, "Text's Y.", "0"), "y_text");
  cb.bind(var_bind_info(&mDxText, VT_INT, "Text's DX.", "100"), "dx_text");
  cb.bind(var_bind_info(&mDyText, VT_INT, "Text's DY.", "100"), "dy_text");
  var_bind_info font = content_file_info(&mFont, "Text's font.", false);
  font.default_text = "fonts/cantonia.mvec";
  cb.bind(font, "font");
  cb.bind(var_bind_info(&mFontSize, VT_INT, "Text's font size.", "15"), "font_size");
  cb.bind(var_bind_info(&mTextColor, VT_INT, "Text's color.", "16777215"), "text_color");
  cb.bind(var_bind_info(&mNoteText, VT_GAME_STRING, "Note's text.", ""), "note_text");
  cb.bind(var_bind_info(&mAnnotate, VT_BOOL, "Deactivate and annotate on closing.", "true"), "annotate_and_deactivate");
  var_bind_info image = content_file_info(&mImageFile, "Background image. It could be static or resizable.", false);
  image.default_text = "MUST_BE_FILLED";
  cb.bind(image, "image_file");
  cb.bind(var_bind_info(&mImageScale, VT_FLOAT, "Image's scale.", "1"), "image_scale");
  if (mBoard) {
    auto* b = dynamic_cast<board*>(mBoard);
    mBoard->bind_sound_property(cb, mOpenCloseSound, b ? b->default_sound(kNoteSound) : nullptr,
                                "Played when the note appears/disappears.", "open_close_sound");
  } else {
    cb.bind(var_bind_info(&mOpenCloseSound.name, VT_STRING, "Played when the note appears/disappears.", ""),
            "open_close_sound");
  }
  cb.bind(var_bind_info(&mSpiralMove, VT_BOOL, "Makes an spiral trayectory.", "true"), "spiral");
  bind_owned_callback(cb, mOnNoteRead, "To be executed after zooming out the note.", "on_note_read");
}

// Defaults are set first, so a missing script, table or field leaves a usable value. init() has to
// call this before it hands mZoomTime to the effects.
void obj_note::read_settings() {
  mZoomTime = 0.5f;
  mShadowAlpha = 0.5f;
  str getting;
  QM50::TScript* s = game_script();
  std::unique_ptr<QM50::TLuaTable> t(s ? s->GetGlobalTable("obj_note_settings") : nullptr);
  if (t) {
    const double zoom = t->GetNumber("zoom_time", 0.5), shadow = t->GetNumber("shadow_alpha", 0.5);
    // Times outside 0 to just under 60 fall back to the default, so 75 gives 0.5. The comparison
    // keeps a wrong setting from holding the note in its animation for minutes.
    mZoomTime = std::isfinite(zoom) && zoom >= 0.0 && zoom < 60.0 ? float(zoom) : 0.5f;
    mShadowAlpha = std::isfinite(shadow) ? float(shadow) : 0.5f;
    getting = t->GetString("getting_image", str());
  }
  if (getting.NotEmpty()) {
    const str file = get_path_helper().resolve(getting);
    if (file.NotEmpty()) mGetting.load(file);
  }
}

void obj_note::init() {
  obj_break::init();
  text_params p;
  p.text = mNoteText;
  p.width = mDxText;
  p.height = mDyText;
  p.flags = 5;
  p.font = mFont;
  p.size = mFontSize;
  p.colour = mTextColor;
  mText.set_params(p);
  // A background named as a window picture is a nine-piece frame from "windows/common/", its
  // top left corner at the reading position; any other is one picture centred there.
  mResizable = QM50::FileExists(str("windows/") + mImageFile);
  if (mResizable) {
    mFrame.load_pieces("windows/common/", mImageFile);
    mFrame.set_pos(checked_int(mXNote, -100000, 100000, "obj_note: x_note"), checked_int(mYNote, -100000, 100000, "obj_note: y_note"));
    mFrame.set_size(mDxNote, mDyNote);
    mFrame.set_visible(true);
    mFrame.layout();
  } else {
    const str file = get_path_helper().resolve(mImageFile);
    if (file.NotEmpty()) {
      mStatic.load(file);
    } else {
      QM50::DebugLog(str::Printf("obj_note %s: no background image '%s'", mName.c_str(), mImageFile.c_str()));
    }
    mStatic.set_pos(mXNote, mYNote);
    mStatic.set_scale(mImageScale);
    // The picture's size replaces the bound dx_note and dy_note, which therefore count for the
    // frame kind alone.
    mStatic.get_size(&mDxNote, &mDyNote);
  }
  // The text's place is an offset from the reading position: x_note 512 with x_text -100 puts it
  // at 412.
  mText.set_pos(mXNote + mXText, mYNote + mYText);
  read_settings();
  mStraight.set_duration(mZoomTime);
  mStraight.mAccelerate = false;
  mSpiral.set_duration(mZoomTime);
  // The zoom and both movements share one duration, which is why update() can take the zoom's end
  // as the end of the movement too.
  mZoom.set_duration(mZoomTime);
  mZoom.mAccelerate = false;
  // Dropped first, so that a repeated init() with voice-over turned off does not keep an earlier
  // voice.
  mVoice.reset();
  if (voiceover_active()) {
    mVoice = std::make_unique<game_sound>();
    mVoice->load(str("sounds/notes/") + mName + ".ogg", false, kVoiceGroup);
  }
}

void obj_note::click(float dx, float dy) {
  // A click on the object must not open the note again while it is open or on its way to the
  // diary.
  if (mFlyingToDiary || mRunning) return;
  obj_break::click(dx, dy);
}

// The spiral's point is relative to its origin, while the straight movement's point is already a
// position, so only the first needs the origin added.
void obj_note::move_position(float* x, float* y) const {
  if (mSpiralMove) {
    *x = mSpiral.mOrgX + mSpiral.mPointX;
    *y = mSpiral.mOrgY + mSpiral.mPointY;
  } else {
    *x = mStraight.mPointX;
    *y = mStraight.mPointY;
  }
}

// The alpha is set before the darkener is shown. Turning it off happens twice in a normal closing,
// at its start and at its end, so that branch has to bear repeating.
void obj_note::darken(bool on) {
  auto* b = dynamic_cast<board*>(mBoard);
  if (on) {
    if (!mBoard) return;
    if (b) b->story_darkener().set_alpha(mShadowAlpha);
    // The plain darkener (kind 1), centred on the screen.
    mBoard->show_story_darkener(1, 512.0f, 384.0f);
  } else {
    if (mBoard) mBoard->hide_story_darkener();
    if (b) b->story_darkener().set_alpha(-1.0f);
  }
}

void obj_note::break_start() {
  obj_break::break_start();
  // The picture grows from nothing at the object's place. The frame has a fixed size and only
  // fades in, so its scale is not touched.
  if (!mResizable) {
    mStatic.set_alpha(0.0f);
    mStatic.set_scale(0.0f);
  } else {
    mFrame.set_alpha(0.0f);
  }
  mText.set_alpha(0.0f);
  mZoom.set_org(0.0f, 0.0f);
  mZoom.set_dest(1.0f, 0.0f);
  mZoom.restart();
  mZoom.set_playing(true);
  float px = 0.0f, py = 0.0f;
  get_pos(&px, &py);
  // Both effects share the fx_pos base, so the rest of the set-up is the same for either path.
  fx_pos& move = mSpiralMove ? static_cast<fx_pos&>(mSpiral) : static_cast<fx_pos&>(mStraight);
  move.set_org(px, py);
  move.set_dest(mXNote, mYNote);
  move.restart();
  move.set_playing(true);
  darken(true);
  if (game_sound* s = mOpenCloseSound.get()) s->play();
  mAnimating = true;
  mClosing = false;
}

bool obj_note::break_click(float x, float y) {
  // The first pass starts the way back from full zoom and the reading position to the object, and
  // returns false so that the break goes on while the animation runs.
  if (!mClosing) {
    mZoom.set_org(1.0f, 0.0f);
    mZoom.set_dest(0.0f, 0.0f);
    mZoom.restart();
    mZoom.set_playing(true);
    float px = 0.0f, py = 0.0f;
    get_pos(&px, &py);
    fx_pos& move = mSpiralMove ? static_cast<fx_pos&>(mSpiral) : static_cast<fx_pos&>(mStraight);
    move.set_org(mXNote, mYNote);
    move.set_dest(px, py);
    move.restart();
    move.set_playing(true);
    darken(false);
    if (game_sound* s = mOpenCloseSound.get()) s->play();
    mAnimating = true;
    mClosing = true;
    return false;
  }
  // Clicks made during the closing animation end here; the second pass has to wait until update()
  // clears mAnimating.
  if (mAnimating) return false;
  if (mAnnotate) {
    // Set before the base class ends the break, so that print_at() can show the getting image for
    // the flight. on_collected() clears it.
    mFlyingToDiary = true;
    mClickable = false;
    float px = 0.0f, py = 0.0f, tx = 0.0f, ty = 0.0f;
    get_pos(&px, &py);
    diary_point(mBoard, &tx, &ty);
    if (auto* b = dynamic_cast<board*>(mBoard)) b->fly_item_to_point(this, px, py, tx, ty);
  }
  if (mVoice) mVoice->stop();
  darken(false);
  const bool finished = obj_break::break_click(x, y);
  // Without a board to fly with, the note lands at once.
  if (mFlyingToDiary && !dynamic_cast<board*>(mBoard)) on_collected();
  return finished;
}

// Ends the reading at once: no closing animation, no diary entry and no on_note_read. The darkener
// and the voice have to be stopped here, since the usual closing is skipped.
void obj_note::break_abandon() {
  if (mVoice) mVoice->stop();
  darken(false);
  mAnimating = false;
  mClosing = false;
  obj_break::break_abandon();
}

void obj_note::update() {
  obj_break::update();
  if (!mAnimating) {
    mText.set_alpha(1.0f);
    return;
  }
  // The text stays hidden while the note moves and appears at full alpha on the first update after
  // the animation.
  mText.set_alpha(0.0f);
  fx_pos& move = mSpiralMove ? static_cast<fx_pos&>(mSpiral) : static_cast<fx_pos&>(mStraight);
  move.advance();
  mZoom.advance();
  const float z = mZoom.mPointX;
  float x = 0.0f, y = 0.0f;
  move_position(&x, &y);
  if (!mResizable) {
    // One value drives both fade and size: at z 0.5 with an image scale of 2 the picture has alpha
    // 0.5 and scale 1.
    mStatic.set_alpha(z);
    mStatic.set_scale(z * mImageScale);
    mStatic.set_pos(x, y);
  } else {
    // The frame keeps its size and place; it fades in and out with the zoom.
    mFrame.set_alpha(z);
  }
  mText.set_pos(x + mXText, y + mYText);
  if (!mZoom.is_completed()) return;
  // Has to be cleared before the second pass below, or break_click() would return early and the
  // break would never end.
  mAnimating = false;
  if (mClosing) {
    // The end goes through the break manager when this note is its front break, and straight to
    // break_click() otherwise. mClosing must still be true here, or the pass would start the
    // closing animation afresh.
    if (auto* b = dynamic_cast<board*>(mBoard); b && b->break_manager().front() == this)
      b->break_manager().click(0.0f, 0.0f);
    else
      break_click(0.0f, 0.0f);
    mClosing = false;
    // The script function runs last, after the break has ended and both flags are clear.
    run_function(mOnNoteRead);
  } else if (mVoice && voiceover_active()) {
    // The voice starts when the note has fully opened, not when it is clicked.
    mVoice->play();
  }
}

void obj_note::print_at(float x, float y) {
  // On its way to the diary the note shows its getting image, when there is one.
  if (mFlyingToDiary && mGetting.get_texture()) {
    mGetting.set_alpha(get_alpha());
    mGetting.print_at(x, y);
    return;
  }
  obj_break::print_at(x, y);
}

void obj_note::post_print() {
  if (!mRunning) return;
  if (!mResizable) {
    mStatic.print();
  } else if (QM50::TRenderer* renderer = QM50::TRenderer::Instance()) {
    QM50::T2dScope scope;
    // 2D mode is begun only when it is not already on, and the scope records whether this call
    // began it.
    if (!renderer->IsIn2d()) scope.active = renderer->Begin2d();
    mFrame.draw(0, 0);
  }
  mText.print();
}

void obj_note::on_collected() {
  mFlyingToDiary = false;
  // Without annotating, the note stays active in the scene and can be read again.
  if (!mAnnotate) return;
  // The diary entry is found by the object's own name, as the voice file is, so renaming the
  // object in a scene breaks both.
  if (diary_progress* d = diary_progress::instance()) d->enable_note(mName, true);
  // The diary button signals the new entry.
  if (auto* b = dynamic_cast<t5_board*>(mBoard)) b->notify_diary();
  set_active(false);
}
