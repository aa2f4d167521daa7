#pragma once

// The jigsaw: a draggable sprite object that owns a set of numbered piece images and draws them
// for the scene script, which holds the puzzle's rules (where pieces belong, when it is solved).
// The piece object beside it draws whichever piece the script last selected, wherever the
// object model draws it (while the player carries it, above all). Pieces count from 1; piece n
// is the image "<piece_base>" followed by n - 1 in two digits and ".png".

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/ent_texture.h"
#include "objects/msg_targets.h"
#include "objects/obj_draggable.h"
#include "properties/object_link.h"

class obj_jigsaw_piece;

class obj_jigsaw : public obj_draggable, public msg_jigsaw_target {
 public:
  static constexpr int32_t kKindJigsaw = 34;

  obj_jigsaw();
  ~obj_jigsaw() override;

  // The factory function of kind "jigsaw".
  static object* create() { return new obj_jigsaw(); }

  // The draggable's properties, then "piece_base", "num_x", "num_y" and "piece_obj".
  void bind_vars(var_bind_callback& cb) override;
  // Links the piece object and loads the pieces, row by row.
  void init() override;

  // Draws piece n (from 1) at (x, y) with scale s and alpha a; a number that names no piece is
  // refused with a log line.
  void print_piece(int32_t n, float x, float y, float s, float a);
  // The piece object's number; refused with a log line when there is no piece object or no such
  // piece.
  void set_piece(int32_t n);
  bool valid_piece(int32_t n) const { return n >= 1 && size_t(n) <= mPieces.size(); }

  int32_t piece_count() const { return int32_t(mPieces.size()); }
  ent_texture* piece(int32_t n) const { return valid_piece(n) ? mPieces[size_t(n - 1)].get() : nullptr; }
  obj_jigsaw_piece* piece_object();
  const QM50::str& piece_base() const { return mPieceBase; }
  // The image name of piece index k (from 0).
  static QM50::str piece_image(const QM50::str& base, int32_t k);

  void msg_print_piece(int32_t piece, float x, float y, float scale, float alpha) override {
    print_piece(piece, x, y, scale, alpha);
  }
  void msg_set_piece(int32_t piece) override { set_piece(piece); }

 private:
  // One line per bad number in a row, not one a frame.
  void refuse(const char* what, int32_t n);

  int32_t mNumX = 0;
  int32_t mNumY = 0;
  QM50::str mPieceBase;
  object_link mPieceObj;
  std::vector<std::unique_ptr<ent_texture>> mPieces;
  // The last number refused; none yet.
  int32_t mLastRefused = INT32_MIN;
};

class obj_jigsaw_piece : public object {
 public:
  // The factory function of kind "jigsaw_piece".
  static object* create() { return new obj_jigsaw_piece(); }

  // The jigsaw's piece of this object's number, at (x, y) with the object's scale and alpha;
  // nothing before a piece is selected or without a jigsaw.
  void print_at(float x, float y) override;

  void set_owner(obj_jigsaw* jigsaw);
  obj_jigsaw* owner() const;
  int32_t piece_number() const { return mPiece; }
  void set_piece_number(int32_t n) { mPiece = n; }

 private:
  obj_jigsaw* mOwner = nullptr;
  std::weak_ptr<object*> mOwnerAlive;
  int32_t mPiece = 0;
};
