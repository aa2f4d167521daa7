/*
 * Keeps a list of frame entities and draws the one that is current. Frames come from numbered
 * image files or are put in by hand; set_frame makes one current and hands it the collection's
 * placement and look, and drawing and size queries then go to that frame. The collection deletes
 * its frames in clear_frames, so a frame must not sit in two slots. The animated kind picks its
 * frame from its clock just before each draw.
 */
#include "entities/ent_collection.h"

#include "base/path_helper.h"
#include "core/file/file.h"
#include "entities/ent_texture.h"
#include "properties/var_bind_callback.h"

using namespace QM50;

ent_collection::ent_collection() {
  mKind = kKindCollection;
  mClassName = "ent_collection";
}

ent_collection::~ent_collection() { clear_frames(); }

void ent_collection::init() {
  if (mFileBase.ByteLength() > 0 && mFileExt.ByteLength() > 0) load_frames(mFileBase, mFileExt);
}

void ent_collection::print_at(float px, float py) {
  if (mCurrent) mCurrent->print_at(px, py);
}

void ent_collection::get_size(int32_t* w, int32_t* h) {
  if (mCurrent) mCurrent->get_size(w, h);
}

std::vector<str> ent_collection::frame_files(const str& base, const str& ext) {
  std::vector<str> files;
  // Base "walk" and extension "png" give walk0000.png, walk0001.png and so on; files after a gap
  // are not found.
  for (int i = 0;; ++i) {
    // The frames end at the first missing number; that one is no error.
    const str name = get_path_helper().find(str::Format("%s%04i.%s", base, i, ext));
    if (name.IsEmpty() || !FileExists(name)) break;
    files.push_back(name);
  }
  return files;
}

int ent_collection::load_frames(const str& base, const str& ext) {
  int loaded = 0;
  for (const str& name : frame_files(base, ext)) {
    auto* frame = new ent_texture();
    frame->load(name);
    if (loaded == 0) frame->get_size(&mWidth, &mHeight);
    // The call is virtual, so loading into an ent_animation also updates its clock's frame count.
    add_frame(frame);
    ++loaded;
  }
  return loaded;
}

void ent_collection::add_frame(ent_2d* frame) {
  mFrames.push_back(frame);
  ++mCount;
}

void ent_collection::set_frame_at(ent_2d* frame, int n) {
  if (n < 1) return;
  if (n <= mCount) {
    mFrames[size_t(n - 1)] = frame;
    return;
  }
  while (mCount < n - 1) add_frame(nullptr);
  // With two slots and n = 5, slots 3 and 4 are null by now and the frame becomes slot 5.
  add_frame(frame);
}

ent_2d* ent_collection::get_frame(int n) const {
  if (n < 1 || n > mCount) return nullptr;
  return mFrames[size_t(n - 1)];
}

void ent_collection::set_frame(int n) {
  mCurrent = get_frame(n);
  if (!mCurrent) return;
  // The frame gets a copy of these values, so a later change to the collection's scale or alpha
  // reaches it at the next set_frame.
  mCurrent->set_pos(mX, mY);
  mCurrent->set_scale_xy(mScaleX, mScaleY);
  mCurrent->set_alpha(mAlpha);
  mCurrent->set_rotation(mRotation);
  mCurrent->set_color(mPackedColor);
  mCurrent->set_flips(mHFlip, mVFlip);
}

void ent_collection::clear_frames() {
  for (ent_2d* f : mFrames) delete f;
  mFrames.clear();
  mCount = 0;
  mCurrent = nullptr;
}

ent_animation::ent_animation() {
  mKind = kKindAnimation;
  mClassName = "ent_animation";
}

void ent_animation::print_at(float px, float py) {
  mAnimation.update();
  // Position 2.7 gives k = 2 and so slot 3. With three frames, position 3.0 is past the end: slot
  // 0 selects none and nothing is drawn.
  const int k = int(mAnimation.mPosition);
  if (k > mAnimation.mFrameCount - 1)
    set_frame(0);
  else
    set_frame(k + 1);
  ent_collection::print_at(px, py);
}

void ent_animation::add_frame(ent_2d* frame) {
  ent_collection::add_frame(frame);
  mAnimation.mFrameCount = mCount;
}

void ent_collection::bind_layout_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mFileExt, VT_STRING, "", ""), "file_ext");
  cb.bind(var_bind_info(&mFileBase, VT_STRING, "", ""), "file_base");
  ent_2d::bind_layout_vars(cb);
}
