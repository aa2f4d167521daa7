#include "core/text/textgraphic.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/file/fileindex.h"
#include "core/text/vecfont.h"
#include "support/file_tree.h"
#include "support/vecfont_fixture.h"

using QM50::str;
using QM50::TRect;
using QM50::TTextGraphic;
using QM50::TTextLine;
using QM50::TTextRun;
using QM50::TVec2;
using QM50::TVec4;
using QM50::TVecFont;
namespace fx = vecfont_fixture;

namespace {

// The four-glyph fixture font at size 20: scale 0.8 * 20 * 4 / 25 = 2.56 quarter pixels per
// unit. 'A' advances 30.72, 'W' 40.96, space 12.8 and the soft hyphen 15.36 quarter pixels;
// the first glyph of a line adds 4 - xmin * scale.
constexpr const char* kFixtureFont = "fonts/fixture.mvec";
const TVec4 kWhite(1, 1, 1, 1);

class TextGraphicTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    const std::vector<uint8_t> font = fx::Build(fx::FourGlyphs());
    Put(std::string("assets/") + kFixtureFont, std::string(font.begin(), font.end()));
    QM50::FileIndexBuild();
    TTextGraphic::FreeFontCache();
  }
  void TearDown() override {
    TTextGraphic::FreeFontCache();
    FileTreeTest::TearDown();
  }

  static TTextGraphic Make(const char* text, int32_t width = 1000, int32_t flags = 0,
                           const char* font = kFixtureFont, int32_t height = 100) {
    return TTextGraphic(str(text), width, height, flags, str(font), 20, kWhite);
  }

  // Each line as "start-end,start-end,..." of its runs.
  static std::vector<std::string> Runs(const TTextGraphic& g) {
    std::vector<std::string> out;
    for (const auto& line : g.GetLines()) {
      std::string s;
      for (const TTextRun& r : line->runs) {
        if (!s.empty()) s += ",";
        s += std::to_string(r.start) + "-" + std::to_string(r.end);
      }
      out.push_back(s);
    }
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(TextGraphicTest, LaysOutOneLineInQuarterPixels) {
  const TTextGraphic g = Make("AW");
  ASSERT_EQ(g.GetLineCount(), 1);
  const TTextLine& line = *g.GetLines()[0];
  EXPECT_EQ(line.height, 20);
  EXPECT_EQ(line.baseline, 63);  // (20 + 0.15 * 31.25) * 2.56 = 63.2
  ASSERT_EQ(line.runs.size(), 1u);
  const TTextRun& run = line.runs[0];
  EXPECT_FLOAT_EQ(run.scale, 2.56f);
  EXPECT_EQ(run.size, 20);
  EXPECT_EQ(run.ascent, 63);
  EXPECT_EQ(run.start, 0);
  EXPECT_EQ(run.end, 1);
  EXPECT_EQ(run.x0, 0);
  EXPECT_EQ(run.x1, 19);  // 4 + 30.72 + 40.96 = 75.68 quarter pixels
  EXPECT_EQ(run.primaryFont, nullptr);
  EXPECT_FLOAT_EQ(line.xOffsetF, 1.5f);  // first glyph offset 4 / 4 + 0.5
  EXPECT_EQ(g.GetTotalHeight(), 20);
}

TEST_F(TextGraphicTest, EmptyTextHasNoLinesAndAnEmptyExtent) {
  const TTextGraphic g = Make("", 100, TTextGraphic::kVCentre);
  EXPECT_EQ(g.GetLineCount(), 0);
  EXPECT_EQ(g.GetTotalHeight(), 0);
  TRect extent(9, 9, 9, 9);
  g.GetTextExtent(extent, 1.0f);
  EXPECT_EQ(extent.left, 0);
  EXPECT_EQ(extent.right, 0);
  EXPECT_EQ(extent.Height(), 0);
}

TEST_F(TextGraphicTest, BreaksLines) {
  struct Case {
    const char* text;
    int32_t width;
    int32_t flags;
    Lines lines;
  };
  const Case cases[] = {
      // At the last space, which is dropped.
      {"AW AW", 25, 0, {"0-1", "3-4"}},
      {"AW AW", 25, TTextGraphic::kNoWrap, {"0-4"}},
      // A word longer than the box breaks before the overflowing character...
      {"AWAW", 25, 0, {"0-1", "2-3"}},
      // ...but every line keeps at least one character.
      {"AW", 5, 0, {"0-0", "1-1"}},
      // Line feeds end lines; an empty line between two feeds is a line of its own.
      {"AW\nAW", 1000, 0, {"0-1", "3-4"}},
      {"A\n\nW", 1000, 0, {"0-0", "2-1", "3-3"}},
      // A soft hyphen is invisible unless the line breaks there; then it ends the line.
      {"AW\xC2\xAD" "AW", 1000, 0, {"0-1,3-4"}},
      {"AW\xC2\xAD" "AW", 30, 0, {"0-2", "3-4"}},
      {"AW\xC2\xAD" "AW", 30, TTextGraphic::kNoWrap, {"0-1,3-4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TTextGraphic g = Make(c.text, c.width, c.flags);
    EXPECT_EQ(Runs(g), c.lines);
  }
}

TEST_F(TextGraphicTest, LineWidthsAtBreaks) {
  // Hyphen break: the line ends at the pen after the hyphen glyph, 75.68 + 15.36.
  const TTextGraphic hyphen = Make("AW\xC2\xAD" "AW", 30, TTextGraphic::kRight);
  ASSERT_EQ(hyphen.GetLineCount(), 2);
  EXPECT_EQ(hyphen.GetLines()[0]->runs[0].x1, 22);
  EXPECT_FLOAT_EQ(hyphen.GetLines()[0]->xOffsetF, -22.0f + 1.5f);
  EXPECT_EQ(hyphen.GetLines()[0]->xOffset, 29);
  // Without a space, the character that moved to the next line leaves no width behind.
  const TTextGraphic word = Make("AWAW", 25, TTextGraphic::kCentre);
  ASSERT_EQ(word.GetLineCount(), 2);
  EXPECT_EQ(word.GetLines()[0]->runs.back().x1, 19);
  EXPECT_FLOAT_EQ(word.GetLines()[0]->xOffsetF, -9.5f + 1.5f);
  EXPECT_EQ(word.GetLines()[0]->xOffset, 12);
}

TEST_F(TextGraphicTest, BreakTagsAndAlignment) {
  const TTextGraphic br = Make("<br>");
  ASSERT_EQ(br.GetLineCount(), 1);
  EXPECT_EQ(br.GetLines()[0]->height, 20);
  const TTextGraphic padded = Make("<br pad=\"6\">");
  ASSERT_EQ(padded.GetLineCount(), 1);
  EXPECT_EQ(padded.GetLines()[0]->height, 26);

  const TTextGraphic centred = Make("<center>AW</center>AW", 100);
  ASSERT_EQ(centred.GetLineCount(), 3);
  const auto& lines = centred.GetLines();
  EXPECT_EQ(lines[0]->height, 0);
  EXPECT_EQ(lines[1]->xOffset, 50);
  EXPECT_FLOAT_EQ(lines[1]->xOffsetF, -9.5f + 1.5f);
  EXPECT_EQ(lines[2]->xOffset, 0);  // back to the graphic's flags
  EXPECT_FLOAT_EQ(lines[2]->xOffsetF, 1.5f);
  EXPECT_EQ(centred.GetTotalHeight(), 40);

  // A closing paragraph tag ends its line as a break does.
  const TTextGraphic paragraphs = Make("AW</p>AW", 100);
  EXPECT_EQ(paragraphs.GetLineCount(), 2);
}

TEST_F(TextGraphicTest, VerticalPlacement) {
  struct Case {
    int32_t flags;
    int32_t yOrigin;
    float yOffset;
  };
  for (const Case& c : {Case{0, 0, 0.0f}, Case{TTextGraphic::kVCentre, 50, -20.0f},
                        Case{TTextGraphic::kBottom, 100, -40.0f}}) {
    const TTextGraphic g = Make("AW\nAW", 1000, c.flags);
    EXPECT_EQ(g.GetYOrigin(), c.yOrigin);
    EXPECT_FLOAT_EQ(g.GetYOffset(), c.yOffset);
    TRect extent;
    g.GetTextExtent(extent, 1.0f);
    EXPECT_EQ(extent.top, c.yOrigin + int32_t(c.yOffset));
    EXPECT_EQ(extent.bottom, extent.top + 40);
    EXPECT_EQ(extent.left, 1);  // 0 + 0 + 1.5, truncated
    EXPECT_EQ(extent.right, 20);
  }
}

TEST_F(TextGraphicTest, FallsBackToTheDefaultFontPerCharacter) {
  // 'B' is not in the fixture font; the built-in default font has it.
  const TTextGraphic g = Make("ABA");
  ASSERT_EQ(g.GetLineCount(), 1);
  const auto& runs = g.GetLines()[0]->runs;
  ASSERT_EQ(Runs(g), Lines{"0-0,1-1,2-2"});
  TVecFont* fixture = TTextGraphic::GetFont(kFixtureFont);
  TVecFont* fallback = TTextGraphic::GetFont("fonts/default.mvec");
  EXPECT_EQ(runs[0].font, fixture);
  EXPECT_EQ(runs[1].font, fallback);
  EXPECT_EQ(runs[1].primaryFont, fixture);
  EXPECT_EQ(runs[2].font, fixture);
  EXPECT_TRUE(g.CanRenderChar('B', true));
  EXPECT_FALSE(g.CanRenderChar('B', false));
  EXPECT_FALSE(g.CanRenderChar(0x4E00, true));
}

// Bytes that are not UTF-8 (a stray continuation byte, a lead byte cut short, a byte no UTF-8
// has) are shown as the replacement character, one each, which the default font draws: never
// dropped from the line.
TEST_F(TextGraphicTest, BytesThatAreNotUtf8ShowAsTheReplacementCharacter) {
  const auto width = [](const TTextGraphic& g) {
    TRect r;
    g.GetTextExtent(r, 1.0f);
    return r.Width();
  };
  const TTextGraphic plain = Make("AA");
  const TTextGraphic one = Make("A\xEF\xBF\xBD" "A");
  const TTextGraphic two = Make("A\xEF\xBF\xBD\xEF\xBF\xBD" "A");
  EXPECT_TRUE(plain.CanRenderChar(0xFFFD, true));
  EXPECT_GT(width(one), width(plain));
  for (const char* bad : {"A\x80" "A", "A\xC3" "A", "A\xFF" "A", "A\xF0\x9F" "A"}) {
    SCOPED_TRACE(bad);
    const TTextGraphic g = Make(bad);
    EXPECT_EQ(width(g), std::string(bad) == "A\xF0\x9F" "A" ? width(two) : width(one));
  }
}

TEST_F(TextGraphicTest, FontTagsColoursAndAttributes) {
  struct Case {
    const char* text;
    int32_t size;   // of the run holding the last 'W'
    TVec4 colour;
  };
  const Case cases[] = {
      {"<font size=\"40\">W", 40, kWhite},
      {"<font size=\"40\">A</font>W", 20, kWhite},
      {"<font color=\"00ff00\">W", 20, TVec4(0, 1, 0, 1)},
      {"<font color=\"#0000FF\">W", 20, TVec4(0, 0, 1, 1)},
      {"<font color=\"ff000080\">W", 20, TVec4(1, 0, 0, 128 / 255.0f)},
      // "#" plus eight digits is RRGGBBAA once the "#" is gone.
      {"<font color=\"#ff000080\">W", 20, TVec4(1, 0, 0, 128 / 255.0f)},
      // Attributes are found by name, not inside another attribute's value.
      {"<font face=\"fonts/fixture.mvec\" color=\"ff0000\" id=\"fontsize\" size=\"30\">W", 30,
       TVec4(1, 0, 0, 1)},
      // The value opens at the first double quote after the name.
      {"<font size='12' color=\"ff0000\">W", 0, TVec4(1, 0, 0, 1)},
      // Unquoted values count as absent.
      {"<font size=30>W", 20, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TTextGraphic g = Make(c.text);
    ASSERT_GE(g.GetLineCount(), 1);
    const TTextRun& run = g.GetLines().back()->runs.back();
    EXPECT_EQ(run.size, c.size);
    EXPECT_FLOAT_EQ(run.colour.x, c.colour.x);
    EXPECT_FLOAT_EQ(run.colour.y, c.colour.y);
    EXPECT_FLOAT_EQ(run.colour.z, c.colour.z);
    EXPECT_FLOAT_EQ(run.colour.w, c.colour.w);
  }
}

// A font tag may name only a font file of the content: a raw path (even to a FIFO, which would
// block the open), a name out of the content, a "user:" file or a file that is no font leaves
// the font as it was, with a log line, and the text is laid out at once.
TEST_F(TextGraphicTest, FontTagsNameOnlyFontsOfTheContent) {
  const std::vector<uint8_t> font = fx::Build(fx::FourGlyphs());
  Put("assets/fonts/other.mvec", std::string(font.begin(), font.end()));
  QM50::FileIndexBuild();
  const std::string fifo = std::string(Path("fifo.mvec").c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const TVecFont* base = Make("W").GetLines()[0]->runs[0].font;
  const TVecFont* other = Make("<font face=\"fonts/other.mvec\">W").GetLines()[0]->runs.back().font;
  ASSERT_NE(base, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, base) << "a font of the content is taken";
  const std::string refused[] = {"::" + fifo, fifo, "::/etc/passwd", "../assets/fonts/other.mvec",
                                 "fonts/../fonts/other.mvec", "user:other.mvec", "fonts\\other.mvec", "fonts/other.txt",
                                 ""};
  for (const std::string& face : refused) {
    SCOPED_TRACE(face);
    const std::string text = "<font face=\"" + face + "\">W";
    const TTextGraphic g = Make(text.c_str());
    ASSERT_GE(g.GetLineCount(), 1);
    EXPECT_EQ(g.GetLines()[0]->runs.back().font, base) << "the font stays";
    if (!face.empty()) {
      EXPECT_NE(Log().find("the font \"" + face.substr(0, 64) + "\" is no font of the content"), std::string::npos);
    }
  }
}

TEST_F(TextGraphicTest, StyleTagsLinksTabsAndEscapes) {
  const TTextGraphic g =
      Make("<b><i><u>A</u></i></b><a id=\"door\" color=\"ff000080\">W</a><tab pos=\"50\">A<cursor>"
           "<outline color=\"00ff00\" track=\"wide\">W</outline>\\<b>W");
  ASSERT_EQ(g.GetLineCount(), 1);
  std::vector<const TTextRun*> glyphRuns;
  for (const TTextRun& r : g.GetLines()[0]->runs) {
    if (r.end >= r.start) glyphRuns.push_back(&r);
  }
  ASSERT_EQ(glyphRuns.size(), 6u);
  EXPECT_TRUE(glyphRuns[0]->bold && glyphRuns[0]->italic && glyphRuns[0]->underline);
  EXPECT_EQ(glyphRuns[1]->linkId, str("door"));
  EXPECT_FLOAT_EQ(glyphRuns[1]->linkColour.x, 1.0f);
  EXPECT_FLOAT_EQ(glyphRuns[1]->linkColour.w, 1.0f);  // a link colour is always opaque
  EXPECT_FALSE(glyphRuns[1]->bold);
  EXPECT_FALSE(glyphRuns[1]->italic);
  EXPECT_FALSE(glyphRuns[1]->underline);
  EXPECT_EQ(glyphRuns[1]->tabStop, 0);
  EXPECT_EQ(glyphRuns[2]->x0, 50);  // after the tab stop
  EXPECT_TRUE(glyphRuns[2]->cursor);
  EXPECT_EQ(glyphRuns[3]->track, 1);
  EXPECT_FLOAT_EQ(glyphRuns[3]->outlineSize, 2.0f);
  EXPECT_FLOAT_EQ(glyphRuns[3]->outlineColour.y, 1.0f);
  EXPECT_TRUE(glyphRuns[3]->linkId.IsEmpty());
  // The escaped "<b>" is text (the fixture lacks "<", "b" and ">", so they come from the
  // fallback font) and sets nothing.
  EXPECT_EQ(glyphRuns[4]->font, TTextGraphic::GetFont("fonts/default.mvec"));
  EXPECT_EQ(glyphRuns[4]->end - glyphRuns[4]->start, 3);
  EXPECT_FALSE(glyphRuns[4]->bold);
  EXPECT_FLOAT_EQ(glyphRuns[4]->outlineSize, 0.0f);  // closed by </outline>
  EXPECT_FLOAT_EQ(glyphRuns[4]->outlineColour.y, 0.0f);
  EXPECT_EQ(glyphRuns[4]->track, 0);
  EXPECT_FALSE(g.GetMarkupState().bold);
  EXPECT_EQ(glyphRuns[5]->end, int32_t(g.GetText().Length()) - 1);
}

TEST_F(TextGraphicTest, DeepNestingKeepsWorking) {
  std::string text;
  for (int k = 1; k <= 40; ++k) text += "<font size=\"" + std::to_string(10 + k) + "\"><center>";
  text += "W";
  for (int k = 1; k <= 40; ++k) text += "</font></center>";
  text += "A";
  const TTextGraphic g = Make(text.c_str(), 100, 0, kFixtureFont, 100);
  const auto& lines = g.GetLines();
  ASSERT_FALSE(lines.empty());
  // Deeper than the stacks: the deepest stored entries stay on top.
  bool sawDeepW = false;
  for (const auto& line : lines) {
    for (const TTextRun& r : line->runs) {
      if (r.end >= r.start && g.GetText().CharAt(r.start) == 'W') {
        EXPECT_EQ(r.size, 41);
        sawDeepW = true;
      }
    }
  }
  EXPECT_TRUE(sawDeepW);
  // Everything closed again: base font and the graphic's own (left) alignment.
  const TTextRun& last = lines.back()->runs.back();
  EXPECT_EQ(last.size, 20);
  EXPECT_EQ(lines.back()->xOffset, 0);
  EXPECT_EQ(g.GetMarkupState().fontDepth, 0);
  EXPECT_EQ(g.GetMarkupState().alignDepth, 0);
}

TEST_F(TextGraphicTest, LinksUnderThePoint) {
  TTextGraphic g = Make("<a id=\"door\">AW</a> AW");
  // First glyph run spans pixels 0..19 plus the line offset 1.5.
  EXPECT_EQ(g.GetLinkAt(TVec2(5, 10)), str("door"));
  EXPECT_TRUE(g.GetLinkAt(TVec2(30, 10)).IsEmpty());
  EXPECT_TRUE(g.GetLinkAt(TVec2(5, 25)).IsEmpty());  // below the only line
  const TVec2 onLink(5, 10);
  EXPECT_TRUE(g.SetHotLinkAt(&onLink));
  EXPECT_EQ(g.GetHotLinkId(), str("door"));
  EXPECT_FALSE(g.SetHotLinkAt(&onLink));
  EXPECT_TRUE(g.SetHotLinkAt(nullptr));
  EXPECT_TRUE(g.GetHotLinkId().IsEmpty());
}

TEST_F(TextGraphicTest, ScrollableLines) {
  const TTextGraphic g = Make("A\nA\nA", 1000, 0, kFixtureFont, 50);
  EXPECT_EQ(g.GetScrollableLines(1.0f), 1);  // 20 + 20 fit, the third line does not
  EXPECT_EQ(g.GetScrollableLines(0.5f), 0);
  EXPECT_EQ(Make("").GetScrollableLines(1.0f), 0);
}

TEST_F(TextGraphicTest, SettersLayOutOnlyOnChange) {
  TTextGraphic g = Make("AW");
  const TTextLine* before = g.GetLines()[0].get();
  g.SetText(str("AW"));
  g.SetFontName(str(kFixtureFont));
  g.SetFontSize(20);
  g.SetSize(1000, 100);
  g.SetColor(kWhite);
  g.SetRotation(360.0f, 0, 0);  // snaps back to no rotation
  EXPECT_EQ(g.GetLines()[0].get(), before);
  EXPECT_EQ(g.GetRotationCos(), 1.0f);
  EXPECT_EQ(g.GetRotationSin(), 0.0f);

  g.SetFontSize(40);
  EXPECT_EQ(g.GetLines()[0]->height, 40);
  g.SetFontName(str());
  EXPECT_EQ(g.GetFontName(), str("__DEFAULT"));
  g.SetRotation(90.0f, 3, 4);
  EXPECT_NEAR(g.GetRotationSin(), 1.0f, 1e-6);
}

TEST_F(TextGraphicTest, FontCacheFallbacks) {
  // "__DEFAULT" is the built-in font and never read from the file system.
  Put("assets/__default", "not a font");
  QM50::FileIndexBuild();
  TVecFont* builtin = TTextGraphic::GetFont("__DEFAULT");
  ASSERT_NE(builtin, nullptr);
  EXPECT_EQ(builtin->GetGlyphCount(), 469);
  EXPECT_EQ(TTextGraphic::GetFont("__DEFAULT"), builtin);

  // Missing names fall back to the default file (absent here: the built-in font), each name
  // with its own copy.
  TVecFont* missing1 = TTextGraphic::GetFont("fonts/missing1.mvec");
  TVecFont* missing2 = TTextGraphic::GetFont("fonts/missing2.mvec");
  ASSERT_NE(missing1, nullptr);
  ASSERT_NE(missing2, nullptr);
  EXPECT_NE(missing1, missing2);
  EXPECT_EQ(missing1->GetGlyphCount(), 469);

  // With a default file present, that file serves the missing names.
  const std::vector<uint8_t> four = fx::Build(fx::FourGlyphs());
  Put("assets/fonts/default.mvec", std::string(four.begin(), four.end()));
  QM50::FileIndexBuild();
  TTextGraphic::FreeFontCache();
  EXPECT_EQ(TTextGraphic::GetFont("fonts/missing3.mvec")->GetGlyphCount(), 4);

  // A damaged file is refused with a log line; its text falls back to the default font.
  Put("assets/fonts/broken.mvec", "MVC4\xff\xff");
  QM50::FileIndexBuild();
  EXPECT_EQ(TTextGraphic::GetFont("fonts/broken.mvec")->GetGlyphCount(), 0);
  EXPECT_NE(Log().find("Font refused, it has no glyphs: fonts/broken.mvec"), std::string::npos);
  const TTextGraphic g = Make("AW", 1000, 0, "fonts/broken.mvec");
  ASSERT_EQ(g.GetLineCount(), 1);
  EXPECT_EQ(g.GetLines()[0]->runs.back().font, TTextGraphic::GetFont("fonts/default.mvec"));
  EXPECT_EQ(g.GetLines()[0]->height, 20);
}

TEST_F(TextGraphicTest, TagExtraction) {
  struct Case {
    const char* text;
    int32_t end;
    const char* tag;
  };
  const Case cases[] = {
      {"<B>x", 3, "<b>"},
      {"<Font Face=\"My Font\">", 21, "<fontface=\"My font\">"},
      {"<a id='x y'>", 12, "<aid='x y'>"},
      {"<b", -1, ""},
      {"x<b>", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<int32_t> chars;
    for (const char* p = c.text; *p; ++p) chars.push_back(*p);
    str tag;
    EXPECT_EQ(TTextGraphic::ExtractTag(chars, 0, tag), c.end);
    if (c.end >= 0) {
      EXPECT_EQ(tag, str(c.tag));
    }
  }
  // A tag text stops at 128 characters.
  std::vector<int32_t> longTag(300, 'x');
  longTag[0] = '<';
  str tag;
  EXPECT_EQ(TTextGraphic::ExtractTag(longTag, 0, tag), 128);
  EXPECT_EQ(tag.Length(), 128);
}

}  // namespace
