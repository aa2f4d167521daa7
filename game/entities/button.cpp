/*
 * Runs a button as a set of four state frames with a label drawn over them. The bound properties
 * only hold names and flags until init turns them into frames, sounds and label text, so binding
 * comes before init. Hover and click events then switch the shown frame and start a sound, and a
 * position change is passed on to both the frames and the label. The size comes from the normal
 * frame.
 */
#include "entities/button.h"

#include "base/game_sound.h"
#include "base/path_helper.h"
#include "core/file/file.h"
#include "entities/ent_texture.h"
#include "properties/var_bind_callback.h"

using namespace QM50;

namespace {

// Slot n takes the name at n - 1: slot 2, the hover frame, loads "hi".
const char* const kStateNames[4] = {"normal", "hi", "press", "press_normal"};
const char* const kHoverSound = "sounds/general/button_hover.ogg";
const char* const kClickSound = "sounds/general/button_click.ogg";

// A sound effect (group 0) of the content with its numbered variants and its " loop" suffix;
// null when the name is empty or no file of it is there (the search logs the missing name).
std::unique_ptr<game_sound> open_sound(const str& name) {
  if (name.IsEmpty()) return nullptr;
  auto sound = std::make_unique<game_sound>();
  if (!sound->load(name, false, 0)) return nullptr;
  return sound;
}

}  // namespace

button::button() {
  mKind = kKindButton;
  mClassName = "button";
  mUiClickable = true;
  mActive = true;
}

button::~button() = default;

void button::bind_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mGfxBase, VT_STRING, "Base name for button graphics.", ""), "gfx_base");
  cb.bind(var_bind_info(&mGfxExt, VT_STRING, "Extension for button graphics.", ""), "ext_base");
  cb.bind(var_bind_info(&mAnimated, VT_BOOL, "Button gfx are animations with their own directories.", "false"),
          "animated");
  cb.bind(var_bind_info(&mHoverSoundName, VT_STRING, "Set this to adjust a sound to disturb the player.", ""),
          "hover_snd");
  cb.bind(var_bind_info(&mPressSoundName, VT_STRING, "Set this to be cool or something.", ""), "press_snd");
  cb.bind(var_bind_info(&mButtonText, VT_GAME_STRING, "Text for the button hovering it.", ""), "button_text");
  mLabel.bind_vars(cb);
}

// The base call binds through bind_2d_vars and not through the virtual bind_vars, so the button's
// own properties are bound once, by the second call.
void button::bind_layout_vars(var_bind_callback& cb) {
  ent_2d::bind_layout_vars(cb);
  bind_vars(cb);
}

void button::init() {
  if (mAnimated)
    load_animated(mGfxBase, mGfxExt);
  else
    load_images(mGfxBase, mGfxExt);
  mHoverSound = open_sound(mHoverSoundName);
  mPressSound = open_sound(mPressSoundName);
  mLabel.init();
  mLabel.set_text(mButtonText);
}

void button::load_images(const str& base, const str& ext) {
  mImages.clear_frames();
  for (int i = 1; i <= 4; ++i) {
    const str name = str::Format("%s_%s.%s", base, kStateNames[i - 1], ext);
    // A state without its image is allowed: its slot stays empty.
    const str file = base.NotEmpty() ? get_path_helper().find(name) : str();
    ent_texture* image = nullptr;
    if (base.NotEmpty() && file.NotEmpty() && FileExists(file)) {
      image = new ent_texture();
      image->load(name);
    }
    mImages.set_frame_at(image, i);
  }
  mImages.set_frame(kNormal);
  // Zeroed first, so that without a normal image the size is 0 by 0 and not a leftover from an
  // earlier load or the layout.
  mWidth = mHeight = 0;
  if (ent_2d* normal = mImages.get_frame(kNormal)) normal->get_size(&mWidth, &mHeight);
  mImages.set_pos(mX, mY);
}

void button::load_animated(const str& base, const str& ext) {
  mImages.clear_frames();
  for (int i = 1; i <= 4; ++i) {
    // Unlike a still image, an animation object fills its slot even when the base name is empty.
    auto* anim = new ent_animation();
    if (base.NotEmpty()) anim->load_frames(str::Format("%s_%s/", base, kStateNames[i - 1]), ext);
    // Each state plays through once; on_hover and click rewind theirs to play it again.
    anim->mAnimation.mLooping = false;
    anim->mAnimation.rewind();
    anim->mAnimation.set_playing(true);
    anim->set_frame(1);
    mImages.set_frame_at(anim, i);
  }
  mImages.set_frame(kNormal);
  mWidth = mHeight = 0;
  if (ent_2d* normal = mImages.get_frame(kNormal)) normal->get_size(&mWidth, &mHeight);
  mImages.set_pos(mX, mY);
  set_pos(mX, mY);
}

// Finds the slot by comparing frame pointers. The check for a current frame matters because a null
// one would otherwise match the first empty slot.
int button::shown_slot() const {
  for (int i = 1; i <= 4; ++i)
    if (mImages.get_current() && mImages.get_frame(i) == mImages.get_current()) return i;
  return 0;
}

void button::print() { print_at(mX, mY); }

void button::set_pos(float x, float y) {
  mX = x;
  mY = y;
  mLabel.set_pos(x, y);
  mImages.set_pos(x, y);
}

void button::print_at(float px, float py) {
  mImages.print_at(px, py);
  mLabel.print_at(px, py);
}

// The fallback is told apart by its pointer, not its text, so callers must pass kHoverSound or
// kClickSound itself; any other pointer selects the click sound's slot.
void button::play(game_sound* own, const char* fallback) {
  if (own) {
    own->play();
    return;
  }
  // The game-wide sound, opened on its first use.
  std::unique_ptr<game_sound>& shared = fallback == kHoverSound ? mGameHoverSound : mGameClickSound;
  // A sound that failed to open leaves this null, so the next play tries the file again.
  if (!shared) shared = open_sound(fallback);
  if (shared) shared->play();
}

void button::on_hover() {
  // Repeated calls during one hover stop here, which also keeps the pressed frame up after a click
  // until on_hover_end.
  if (mHovered) return;
  mHovered = true;
  mImages.set_frame(kHover);
  if (mAnimated)
    if (auto* anim = dynamic_cast<ent_animation*>(mImages.get_frame(kHover))) {
      // The animation does not loop, so without a rewind a second hover would find it where the
      // first one left it.
      anim->mAnimation.rewind();
      anim->mAnimation.set_playing(true);
    }
  ++mHoverPlays;
  play(mHoverSound.get(), kHoverSound);
}

void button::on_hover_end() {
  mHovered = false;
  mImages.set_frame(kNormal);
}

void button::click(float dx, float dy) {
  mImages.set_frame(kPressed);
  if (mAnimated)
    if (auto* anim = dynamic_cast<ent_animation*>(mImages.get_frame(kPressed))) {
      anim->mAnimation.rewind();
      anim->mAnimation.set_playing(true);
    }
  ++mPressPlays;
  play(mPressSound.get(), kClickSound);
  // The callback runs last, once the frame and sound are set; no member is touched after it.
  ent_2d::click(dx, dy);
}

// Shows mButtonText again, which set_label does not change, so a text given to set_label is
// replaced here.
void button::rebuild_label() {
  mLabel.init();
  mLabel.set_text(mButtonText);
  mLabel.set_pos(mX, mY);
}

void button::set_label(const str& text, const str& font, int32_t size, int32_t colour) {
  text_params p;
  p.text = text;
  p.font = font;
  p.size = size;
  p.colour = colour;
  // The label takes the button's size, so the images must be loaded before this call.
  p.width = mWidth;
  p.height = mHeight;
  mLabel.set_params(p);
  mLabel.set_pos(mX, mY);
}
