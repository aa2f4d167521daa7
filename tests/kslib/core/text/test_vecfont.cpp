/*
 * Builds small vector font files in memory with the fixture and checks what TVecFont reads back
 * from them: glyph lookup, metrics, the line box and the glyph programs. MakeFont turns a byte
 * vector into a font, so a test can damage the bytes first and then watch the font come up empty.
 * LogCapture sends the log to a temporary folder so the refusal message can be read. The last test
 * runs the same lookups on the compiled-in font and on the font files in the assets folder.
 */
#include "core/text/vecfont.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/debuglog.h"
#include "support/temp_folder.h"
#include "support/vecfont_fixture.h"

using QM50::TVecFont;
namespace fx = vecfont_fixture;

namespace {

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  // A file that can't be opened gives an empty vector here, so a missing asset shows up later as a
  // failed comparison or glyph count.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The font gets its own copy, so the caller's bytes can be used again. The name "test" comes back
// in the refusal line that the damage test looks for.
TVecFont MakeFont(const std::vector<uint8_t>& bytes) {
  return TVecFont(fx::Copy(bytes), int32_t(bytes.size()), "test");
}

// Every code point the shipped fonts must cover.
std::vector<uint32_t> RequiredCodes() {
  // Both ends of a range are included. The ranges don't overlap, so the 469 codes they add up to
  // are all different; 0x2028 and 0x2029 are left out between two of them.
  const uint32_t ranges[][2] = {{0x20, 0x7E},     {0xA1, 0xFF},     {0x2C6, 0x2C6},
                                {0x2DC, 0x2DC},   {0x200E, 0x2027}, {0x202A, 0x206F},
                                {0x20A0, 0x20CF}, {0x2100, 0x2183}, {0xFFFD, 0xFFFD}};
  std::vector<uint32_t> codes;
  for (const auto& r : ranges) {
    for (uint32_t c = r[0]; c <= r[1]; ++c) codes.push_back(c);
  }
  return codes;
}

class LogCapture {
 public:
  LogCapture() : scratch_("ks_vecfont_"), folder_(scratch_.string()) { QM50::OpenLog(folder_.c_str()); }
  // This body runs before the members are destroyed, so the log leaves the folder while scratch_
  // still exists.
  ~LogCapture() { QM50::OpenLog(static_cast<const char*>(nullptr)); }
  std::string Text() const {
    std::ifstream in(folder_ + "/logfile.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  // Must stay declared before folder_, which is initialised from it.
  TempFolder scratch_;
  std::string folder_;
};

}  // namespace

TEST(VecFont, ReadsRecordsMetricsAndDerivedLineBox) {
  const TVecFont font = MakeFont(fx::Build(fx::FourGlyphs()));
  ASSERT_EQ(font.GetGlyphCount(), 4);
  EXPECT_EQ(font.FindGlyph(0x20), 0);
  EXPECT_EQ(font.FindGlyph('A'), 1);
  EXPECT_EQ(font.FindGlyph('W'), 2);
  EXPECT_EQ(font.FindGlyph(0xAD), 3);
  EXPECT_EQ(font.FindGlyph('B'), -1);
  EXPECT_EQ(font.FindGlyph(0xFFFFFFFFu), -1);  // compared unsigned, past every code

  EXPECT_FLOAT_EQ(font.GetAdvance(2), 16.0f);
  EXPECT_FLOAT_EQ(font.GetXMin(2), 1.0f);
  EXPECT_FLOAT_EQ(font.GetXMax(2), 14.0f);
  EXPECT_FLOAT_EQ(font.GetYMin(1), -30.0f);
  EXPECT_FLOAT_EQ(font.GetYMax(1), 5.0f);

  // Ascent from 'W', descent the deepest ASCII ink; line box (20 + 5) / 0.8 = 31.25.
  EXPECT_FLOAT_EQ(font.GetAscent(), 20.0f);
  EXPECT_FLOAT_EQ(font.GetDescent(), 5.0f);
  EXPECT_FLOAT_EQ(font.GetGlyphFraction(), 0.8f);
  // The margins fill the fifth of the box the glyphs leave: 4.6875 above and 1.5625 below, and 20
  // + 5 + 6.25 gives 31.25 again.
  EXPECT_FLOAT_EQ(font.GetTopMargin(), 0.15f * 31.25f);
  EXPECT_FLOAT_EQ(font.GetBottomMargin(), 0.05f * 31.25f);

  // 'A' reaches 30 units up, above the padded ascent of 24.6875: squeezed. 'W' fits.
  EXPECT_FLOAT_EQ(font.GetFitScale(1), 24.6875f / 30.0f);
  EXPECT_FLOAT_EQ(font.GetFitScale(2), 1.0f);

  // The space is the single end op.
  ASSERT_NE(font.GetProgram(0), nullptr);
  EXPECT_EQ(font.GetProgram(0)[0], TVecFont::kOpEnd);
  EXPECT_EQ(font.GetProgram(2)[0], TVecFont::kOpMove);

  // Absent glyphs read as 0, 1 and null.
  for (int32_t index : {-1, 4, 1000}) {
    // FindGlyph answers -1 for a missing code, so its result can go straight into these getters.
    // Index 4 is the first one past the last glyph.
    EXPECT_EQ(font.GetAdvance(index), 0.0f);
    EXPECT_EQ(font.GetXMin(index), 0.0f);
    EXPECT_EQ(font.GetXMax(index), 0.0f);
    EXPECT_EQ(font.GetFitScale(index), 1.0f);
    EXPECT_EQ(font.GetProgram(index), nullptr);
  }
}

TEST(VecFont, DescentIgnoresUnderscoreAndNonAscii) {
  // Codes must rise from record to record or the font is refused. Below the baseline '_' reaches
  // 9, 'g' 6 and 0xE7 12, so only 'g' may set the descent.
  std::vector<fx::Glyph> glyphs = {
      {'W', 0, 10, -20, 0, 12, fx::Box(0, -20, 10, 0)},
      {'_', 0, 10, 8, 9, 12, fx::Box(0, 8, 10, 9)},
      {'g', 0, 8, -10, 6, 10, fx::Box(0, -10, 8, 6)},
      {0xE7, 0, 8, -10, 12, 10, fx::Box(0, -10, 8, 12)},
  };
  const TVecFont font = MakeFont(fx::Build(glyphs));
  EXPECT_FLOAT_EQ(font.GetDescent(), 6.0f);
}

TEST(VecFont, DamagedFilesAreRefusedWithALogLine) {
  const std::vector<uint8_t> good = fx::Build(fx::FourGlyphs());
  // The records follow the 12 header bytes and take 18 bytes each, so record i starts at 12 + 18 *
  // i: 'A' at 30, 'W' at 48.
  const size_t table = 12;
  const size_t boxBytes = 5 + 2 + 4 * 5 + 1;  // move, colour, four lines, end
  // The last two programs are boxes of 28 bytes, so the one for 'W' starts 56 bytes before the
  // end.
  const size_t wProgram = good.size() - 2 * boxBytes;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Each change works on a fresh copy of the good file, so a case carries one kind of damage only.
  auto mutate = [&](const char* name, auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    cases.push_back({name, b});
  };
  mutate("bad magic", [](std::vector<uint8_t>& b) { b[3] = '3'; });
  mutate("header cut short", [](std::vector<uint8_t>& b) { b.resize(8); });
  mutate("count past the table", [](std::vector<uint8_t>& b) { b[4] = 200; });
  mutate("program offset past the end", [&](std::vector<uint8_t>& b) {
    b[table + 18 + 14] = 0xFF;
    b[table + 18 + 15] = 0xFF;
  });
  mutate("unknown op", [&](std::vector<uint8_t>& b) { b[wProgram] = 9; });
  mutate("op zero", [&](std::vector<uint8_t>& b) { b[wProgram] = 0; });
  // The last byte is the end op of the last program.
  mutate("no end op", [](std::vector<uint8_t>& b) { b.back() = 5; });
  mutate("operand past the end", [](std::vector<uint8_t>& b) {
    b.back() = 4;
    b.push_back(0);
  });
  mutate("codes out of order", [&](std::vector<uint8_t>& b) {
    b[table + 18 * 2] = 0x30;  // 'W' becomes '0', below 'A'
  });
  mutate("colour number out of range", [&](std::vector<uint8_t>& b) {
    b[wProgram + 6] = 254;  // the op 2 operand after the first move
  });
  {
    std::vector<fx::Glyph> glyphs = fx::FourGlyphs();
    // Built anew instead of patched, because a longer program moves the ones behind it.
    glyphs[0].program = {1, 1, 8};
    cases.push_back({"two extra fill layers", fx::Build(glyphs)});
  }
  mutate("empty file", [](std::vector<uint8_t>& b) { b.clear(); });

  // These checks prove the computed offsets and the undamaged file first, so a refusal below can
  // only come from the change made.
  ASSERT_EQ(good[wProgram], TVecFont::kOpMove);
  ASSERT_EQ(good[wProgram + 5], TVecFont::kOpColorA);
  ASSERT_TRUE(TVecFont::Validate(good.data(), int32_t(good.size()), nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened before the font is made, or the refusal line would miss this log.
    LogCapture log;
    const TVecFont font = MakeFont(c.bytes);
    EXPECT_EQ(font.GetGlyphCount(), 0);
    EXPECT_EQ(font.FindGlyph('W'), -1);
    EXPECT_EQ(font.GetProgram(0), nullptr);
    EXPECT_EQ(font.GetAscent(), 0.0f);
    EXPECT_NE(log.Text().find("Font refused, it has no glyphs: test ("), std::string::npos);
  }
}

TEST(VecFont, NullDataGivesAnEmptyFont) {
  const TVecFont font(nullptr, 100);
  EXPECT_EQ(font.GetGlyphCount(), 0);
  EXPECT_EQ(font.FindGlyph(' '), -1);
}

TEST(VecFont, ShippedAndBuiltInFontsCoverTheirRanges) {
  const std::vector<uint8_t> builtin(QM50::kBuiltinVecFont,
                                     QM50::kBuiltinVecFont + QM50::kBuiltinVecFontSize);
  const std::vector<uint8_t> defaultFile = ReadFileBytes(KS_ASSETS_DIR "/fonts/default.mvec");
  const std::vector<uint8_t> cantonia = ReadFileBytes(KS_ASSETS_DIR "/fonts/cantonia.mvec");
  // The compiled-in font is the shipped default font.
  EXPECT_EQ(builtin, defaultFile);

  const std::vector<uint32_t> codes = RequiredCodes();
  ASSERT_EQ(codes.size(), 469u);
  for (const auto* bytes : {&builtin, &cantonia}) {
    const TVecFont font = MakeFont(*bytes);
    // With every required code found below, an exact count also means that the font holds no other
    // codes.
    ASSERT_EQ(font.GetGlyphCount(), 469);
    for (uint32_t c : codes) EXPECT_GE(font.FindGlyph(c), 0) << std::hex << c;
    EXPECT_GT(font.GetAscent(), 0.0f);
    EXPECT_GT(font.GetDescent(), 0.0f);
    // Space: an advance and nothing to draw; the soft hyphen has ink.
    const int32_t space = font.FindGlyph(' ');
    EXPECT_GT(font.GetAdvance(space), 0.0f);
    EXPECT_EQ(font.GetProgram(space)[0], TVecFont::kOpEnd);
    EXPECT_GT(font.GetXMax(font.FindGlyph(0xAD)), 0.0f);
    // Capital accents sit above the ascent but are squeezed into the line box.
    EXPECT_LE(font.GetFitScale(font.FindGlyph(0xC5)), 1.0f);
    EXPECT_EQ(font.GetFitScale(font.FindGlyph('a')), 1.0f);
    // A capital I is told from a small l (a line starting "Is" must not read as lower case):
    // its serifs make it wider.
    const int32_t capitalI = font.FindGlyph('I'), smallL = font.FindGlyph('l');
    EXPECT_GT(font.GetXMax(capitalI) - font.GetXMin(capitalI), 2.0f * (font.GetXMax(smallL) - font.GetXMin(smallL)));
  }
}
