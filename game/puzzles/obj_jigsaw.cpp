/*
 * Loads a grid of numbered piece images and draws single pieces on request. init links the piece
 * object back to the jigsaw, set_piece gives it a number, and its print_at then calls the jigsaw's
 * print_piece with its own position, scale and alpha. The two objects can die in either order, so
 * the piece checks a weak handle before it uses its owner.
 */
#include "puzzles/obj_jigsaw.h"

#include "base/checked_number.h"
#include "base/path_helper.h"
#include "core/base/debuglog.h"
#include "properties/var_bind_callback.h"

using QM50::str;

namespace {
// More pieces than any picture is cut into.
constexpr int32_t kMaxSide = 99;
}  // namespace

obj_jigsaw::obj_jigsaw() {
  mKind = kKindJigsaw;
  mClassName = "obj_jigsaw";
}

// Another jigsaw may have claimed the piece object in set_piece since, so only a link to this one
// is cleared.
obj_jigsaw::~obj_jigsaw() {
  if (obj_jigsaw_piece* p = piece_object(); p && p->owner() == this) p->set_owner(nullptr);
}

void obj_jigsaw::bind_vars(var_bind_callback& cb) {
  obj_draggable::bind_vars(cb);
  cb.bind(var_bind_info(&mPieceBase, VT_STRING), "piece_base");
  cb.bind(var_bind_info(&mNumX, VT_INT), "num_x");
  cb.bind(var_bind_info(&mNumY, VT_INT), "num_y");
  cb.bind(var_bind_info(&mPieceObj, VT_OBJECT, "", "", mRegistry), "piece_obj");
}

// Index 4 gives "04.png" after the base. Two digits are a minimum: index 120 gives "120.png".
str obj_jigsaw::piece_image(const str& base, int32_t k) { return str::Printf("%s%02i.png", base.c_str(), int(k)); }

obj_jigsaw_piece* obj_jigsaw::piece_object() { return dynamic_cast<obj_jigsaw_piece*>(mPieceObj.get()); }

void obj_jigsaw::init() {
  obj_draggable::init();
  if (!mPieceObj.get_registry()) mPieceObj.set_registry(mRegistry);
  if (obj_jigsaw_piece* p = piece_object()) p->set_owner(this);
  mNumX = checked_int(mNumX, 0, kMaxSide, "obj_jigsaw: num_x");
  mNumY = checked_int(mNumY, 0, kMaxSide, "obj_jigsaw: num_y");
  mPieces.clear();
  int32_t k = 0;
  for (int32_t y = 0; y < mNumY; ++y) {
    for (int32_t x = 0; x < mNumX; ++x, ++k) {
      auto t = std::make_unique<ent_texture>();
      // A missing image leaves the piece without a picture (the search logs it).
      const str file = get_path_helper().resolve(piece_image(mPieceBase, k));
      if (file.NotEmpty()) t->load(file);
      // Pushed even without a picture, so that later pieces keep their numbers. In a grid 3 wide,
      // x = 1 and y = 1 is index 4, which is piece 5.
      mPieces.push_back(std::move(t));
    }
  }
}

void obj_jigsaw::refuse(const char* what, int32_t n) {
  if (n == mLastRefused) return;
  mLastRefused = n;
  QM50::DebugLog(str::Printf("obj_jigsaw %s: %s piece %d refused: the pieces are 1 to %d", mName.c_str(), what, int(n),
                             int(mPieces.size())));
}

void obj_jigsaw::print_piece(int32_t n, float x, float y, float s, float a) {
  ent_texture* t = piece(n);
  if (!t) {
    refuse("drawing", n);
    return;
  }
  // A valid piece resets the memory, so the same bad number is logged again if it returns later.
  mLastRefused = INT32_MIN;
  t->set_scale(s);
  t->set_alpha(a);
  t->print_at(x, y);
}

void obj_jigsaw::set_piece(int32_t n) {
  obj_jigsaw_piece* p = piece_object();
  if (!p) {
    QM50::DebugLog(str::Printf("obj_jigsaw %s: no piece object '%s'; piece %d is not selected", mName.c_str(),
                               mPieceObj.get_name().c_str(), int(n)));
    return;
  }
  if (!valid_piece(n)) {
    refuse("selecting", n);
    return;
  }
  mLastRefused = INT32_MIN;
  // Jigsaws that share a piece object take it over in turn; the last to select draws.
  if (p->owner() != this) p->set_owner(this);
  p->set_piece_number(n);
}

void obj_jigsaw_piece::set_owner(obj_jigsaw* jigsaw) {
  mOwner = jigsaw;
  mOwnerAlive = jigsaw ? jigsaw->handle() : std::weak_ptr<object*>();
}

// An expired handle means the jigsaw is gone, and mOwner must not be followed.
obj_jigsaw* obj_jigsaw_piece::owner() const { return mOwnerAlive.expired() ? nullptr : mOwner; }

void obj_jigsaw_piece::print_at(float x, float y) {
  object::print_at(x, y);
  obj_jigsaw* j = owner();
  // Number 0: nothing selected yet.
  if (!j || mPiece == 0) return;
  float sx = 1.0f, sy = 1.0f;
  get_scale(&sx, &sy);
  j->print_piece(mPiece, x, y, sx, get_alpha());
}
