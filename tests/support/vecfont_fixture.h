#pragma once

// Builds small ".mvec" fonts in memory for the font and layout tests.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vecfont_fixture {

struct Glyph {
  uint32_t code;
  int16_t xmin, xmax, ymin, ymax, advance;  // font units (multiplied by 128 when written)
  std::vector<uint8_t> program;             // raw program bytes
};

inline void Put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t((v >> 8) & 0xFF));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Program helpers, coordinates in font units.
inline void Move(std::vector<uint8_t>& p, int x, int y) {
  p.push_back(4);
  Put16(p, x * 128);
  Put16(p, y * 128);
}
inline void Line(std::vector<uint8_t>& p, int x, int y) {
  p.push_back(5);
  Put16(p, x * 128);
  Put16(p, y * 128);
}
inline std::vector<uint8_t> Box(int x0, int y0, int x1, int y1) {
  std::vector<uint8_t> p;
  Move(p, x0, y0);
  p.push_back(2);
  p.push_back(1);
  Line(p, x1, y0);
  Line(p, x1, y1);
  Line(p, x0, y1);
  Line(p, x0, y0);
  p.push_back(8);
  return p;
}

// Records in the given order (callers keep them sorted unless testing a fault), each program
// stored after the table.
inline std::vector<uint8_t> Build(const std::vector<Glyph>& glyphs) {
  std::vector<uint8_t> out = {'M', 'V', 'C', '4'};
  Put16(out, int(glyphs.size()));
  out.resize(12, 0);
  uint32_t offset = uint32_t(12 + 18 * glyphs.size());
  for (const Glyph& g : glyphs) {
    Put32(out, g.code);
    Put16(out, g.xmin * 128);
    Put16(out, g.xmax * 128);
    Put16(out, g.ymin * 128);
    Put16(out, g.ymax * 128);
    Put16(out, g.advance * 128);
    Put32(out, offset);
    offset += uint32_t(g.program.size());
  }
  for (const Glyph& g : glyphs) out.insert(out.end(), g.program.begin(), g.program.end());
  return out;
}

// The four-glyph font: space, a tall 'A' (ink above the padded ascent), 'W' (sets the ascent,
// 20 units) and a soft hyphen. Descent 5 comes from 'A'.
inline std::vector<Glyph> FourGlyphs() {
  std::vector<uint8_t> a;
  Move(a, 0, 5);
  a.push_back(2);
  a.push_back(1);
  Line(a, 5, -30);
  Line(a, 10, 5);
  Line(a, 0, 5);
  a.push_back(8);
  return {
      {0x20, 0, 0, 0, 0, 5, {8}},
      {0x41, 0, 10, -30, 5, 12, a},
      {0x57, 1, 14, -20, 0, 16, Box(1, -20, 14, 0)},
      {0xAD, 1, 5, -8, -6, 6, Box(1, -8, 5, -6)},
  };
}

inline std::unique_ptr<uint8_t[]> Copy(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<uint8_t[]> p(new uint8_t[bytes.size() + 1]);
  if (!bytes.empty()) std::memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

}  // namespace vecfont_fixture
