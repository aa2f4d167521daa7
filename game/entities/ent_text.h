#pragma once

// A block of laid-out markup text drawn centred on the entity position. ent_text_teletype
// reveals its text character by character (a markup tag at once), optionally showing the most
// recent characters in a larger bold font.

#include <cstdint>
#include <memory>

#include "core/base/str.h"
#include "entities/ent_2d.h"

namespace QM50 {
class TTextGraphic;
}

// What a text graphic is built from. Alignment flags: horizontal 0 left, 1 centre, 2 right;
// vertical 0 top, 4 centre, 8 bottom; the two are added.
struct text_params {
  QM50::str text;
  int32_t width = 100;
  int32_t height = 100;
  int32_t flags = 5;
  QM50::str font;
  int32_t size = 15;
  int32_t colour = 0xFFFFFF;
};

class ent_text : public ent_2d {
 public:
  ent_text();
  ~ent_text() override;

  void bind_vars(var_bind_callback& cb) override;
  void bind_layout_vars(var_bind_callback& cb) override;
  // Builds the graphic from the properties.
  void init() override;
  void set_size(int32_t w, int32_t h) override;
  // Hands the rotation (in degrees) and the pivot to the graphic; the entity's rotation stays.
  void set_rotation(float r) override;
  void set_color(int32_t rgb) override;
  void print_at(float px, float py) override;

  void set_params(const text_params& p);
  // The graphic lays out again only when the text changed.
  void set_text(const QM50::str& text);
  QM50::TTextGraphic* get_graphic() const { return mGraphic.get(); }
  // The alignment flags of the alignment words.
  static int32_t alignment_flags(const QM50::str& halign, const QM50::str& valign);

  void set_string(const QM50::str& s) { mString = s; }
  void set_font(const QM50::str& font, int32_t size) {
    mFontType = font;
    mFontSize = size;
  }
  void set_alignment(const QM50::str& halign, const QM50::str& valign) {
    mHAlign = halign;
    mVAlign = valign;
  }

 protected:
  void bind_text_vars(var_bind_callback& cb);

  std::unique_ptr<QM50::TTextGraphic> mGraphic;
  float mHalfWidth = 0.0f, mHalfHeight = 0.0f;
  QM50::str mFontType;
  QM50::str mString;
  int32_t mFontSize = 15;
  QM50::str mHAlign = "center";
  QM50::str mVAlign = "center";
};

class ent_text_teletype : public ent_text {
 public:
  ent_text_teletype();

  // Reveals at most one unit per frame, draws the revealed part, then restores the full text.
  void print_at(float px, float py) override;

  // Reveals the next character, or a whole markup tag; a "<" without a closing ">" reveals the rest.
  void advance(const QM50::str& full);
  void restart();
  bool is_complete() const;
  void reveal_all();
  // The text shown for the current reveal (with the highlight markup).
  QM50::str shown_text(const QM50::str& full) const;

  int32_t mRevealed = 0;
  float mRevealClock = 0.0f;
  int32_t mHighlightCount = 0;
  bool mHighlight = false;
  int32_t mHighlightFontSize = 20;
  float mSecondsPerChar = 0.02f;
};
