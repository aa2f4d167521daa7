#pragma once

// An entity that shows one of several frame entities at a time, numbered from 1, optionally
// loaded as numbered image files "<base><0000>.<ext>". ent_animation shows the frame of its
// animation clock, advancing once per print.

#include <vector>

#include "core/base/str.h"
#include "entities/ent_2d.h"
#include "entities/generic_animation.h"

class ent_collection : public ent_2d {
 public:
  ent_collection();
  ~ent_collection() override;

  // Loads the frames when both file base and extension are set.
  void init() override;
  void bind_layout_vars(var_bind_callback& cb) override;
  void print_at(float px, float py) override;
  // The current frame's size; outputs unchanged without one.
  void get_size(int32_t* w, int32_t* h) override;
  // "%s%04i.%s" from 0000 until the first missing file; returns the number loaded.
  virtual int load_frames(const QM50::str& base, const QM50::str& ext);
  // The files load_frames loads for a base and extension, in order.
  static std::vector<QM50::str> frame_files(const QM50::str& base, const QM50::str& ext);
  virtual void add_frame(ent_2d* frame);

  // Slot n (1-based): overwritten when it exists (the old frame is not deleted), else empty
  // slots are appended up to it.
  void set_frame_at(ent_2d* frame, int n);
  // Selects slot n (0 or beyond the count: none); the frame takes the collection's position,
  // scales, alpha, rotation, colour and flips.
  void set_frame(int n);
  int get_num_frames() const { return mCount; }
  ent_2d* get_current() const { return mCurrent; }
  ent_2d* get_frame(int n) const;
  void clear_frames();

  void set_file_base(const QM50::str& base) { mFileBase = base; }
  void set_file_ext(const QM50::str& ext) { mFileExt = ext; }

 protected:
  std::vector<ent_2d*> mFrames;
  int32_t mCount = 0;
  QM50::str mFileBase;
  QM50::str mFileExt;
  ent_2d* mCurrent = nullptr;
};

class ent_animation : public ent_collection {
 public:
  ent_animation();
  // Steps the animation, selects its frame, draws it.
  void print_at(float px, float py) override;
  void add_frame(ent_2d* frame) override;

  generic_animation mAnimation;
};
