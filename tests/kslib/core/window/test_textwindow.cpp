/*
 * Builds text windows from Lua table literals and checks what they lay out, draw and answer to
 * mouse and scroll calls. A literal goes through LuaStyle into MakeText, which attaches a new
 * TText to the fixture's dialog and initialises it; the tests then call the window directly and
 * read the outcome from its graphic, the shared log, the error log or the dialog's capture state.
 * Link clicks reach FakeButton through the button operations registered in SetUp. The label
 * translation switch and the drawing backend are set through static calls, so they outlast the
 * window under test and have to be put back.
 */
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/text/ksminivecdraw.h"
#include "core/script/luatable.h"
#include "core/window/text.h"
#include "core/text/textgraphic.h"
#include "support/window_support.h"

using namespace wintest;

namespace {

// A window style read from a Lua table literal.
class LuaStyle {
 public:
  // Prefixing the literal with return makes the chunk leave its table on top of the Lua stack, so
  // {w=1} runs as return {w=1}. A chunk that fails leaves an error message there instead;
  // ADD_FAILURE records it but does not stop the constructor.
  explicit LuaStyle(const std::string& table) {
    L = luaL_newstate();
    const std::string chunk = "return " + table;
    if (luaL_dostring(L, chunk.c_str()) != 0) ADD_FAILURE() << lua_tostring(L, -1);
    wrapped = std::make_unique<TLuaTable>(L);
    style = std::make_unique<TWindowStyle>(wrapped.get());
  }
  // Goes in reverse order of construction: style was built on the raw pointer from wrapped, and
  // wrapped on L. The resets are explicit because members are destroyed only after this body, when
  // lua_close has already freed the state.
  ~LuaStyle() {
    style.reset();
    wrapped.reset();
    lua_close(L);
  }
  lua_State* L;
  std::unique_ptr<TLuaTable> wrapped;
  std::unique_ptr<TWindowStyle> style;
};

// A stand-in for the button class, registered through the dialog button operations.
class FakeButton : public RecWindow {
 public:
  static TWindow* Create() { return nullptr; }
  // The address of Create is the identity that IsKindOf compares; what Create returns plays no
  // part in that.
  static TWindowClassId ClassId() { return &FakeButton::Create; }
  FakeButton(Log* log, const char* name) : RecWindow(log, name, TRect(0, 0, 10, 10)) {}
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TWindow::IsKindOf(id); }
};

// The cast is unchecked, so w must be a FakeButton. It is registered together with
// FakeButton::ClassId(), and windows of another kind have to be turned away before this call.
bool ClickFake(TWindow* w) {
  static_cast<FakeButton*>(w)->Rec("click");
  return false;
}

class TextWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    TText::SetLabelTranslation(true);
    TModalWindow::SetButtonOps({FakeButton::ClassId(), &ClickFake, nullptr});
    dialog = new RecModal(&log, "dialog", TRect(0, 0, 400, 300));
    wm->PushModal(dialog);
  }
  void TearDown() override {
    // The switch is static, so a test that left it off would change how labels appear in the tests
    // after it.
    TText::SetLabelTranslation(true);
    WindowFixture::TearDown();
  }
  // A text window made from a style table and attached to the dialog.
  TText* MakeText(const std::string& table) {
    auto* text = new TText(false);
    dialog->AddChild(text, true);
    // The Lua state closes when this function returns, so the text has to take what it needs from
    // the style during Init.
    LuaStyle style(table);
    text->Init(*style.style);
    return text;
  }
  RecModal* dialog = nullptr;
};

// With translation on, a leading # is dropped and the rest is shown as it stands, so a lone #
// gives an empty string. With translation off the # stays in the label.
TEST_F(TextWindowTest, LabelsAreTranslatedUnlessMarkedOrNumeric) {
  struct Case {
    const char* label;
    bool translation;
    const char* shown;
  };
  // Without a string table a word stays as it is; the marks still apply.
  const Case cases[] = {
      {"#Hello", true, "Hello"}, {"#", true, ""},         {"3.14", true, "3.14"},
      {"12", true, "12"},        {"#Hello", false, "#Hello"}, {"", true, ""},
      {"Hello", true, "Hello"},
  };
  for (const Case& c : cases) {
    TText::SetLabelTranslation(c.translation);
    EXPECT_EQ(TText::TranslateLabel(c.label), str(c.shown)) << c.label;
  }
}

TEST_F(TextWindowTest, InitReadsTheFontAndFlagsAndLaysOutTheLabel) {
  TText* text = MakeText(R"({name="title", label="#Hi there", w=200, h=40, flags=1, padding=3,
                             font={"fonts/none.mvec", 0, {1, 0, 0, 0.5}}})");
  TTextGraphic* g = text->GetGraphic();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(text->GetName(), str("title"));
  EXPECT_EQ(text->GetText(), str("Hi there"));
  EXPECT_EQ(g->GetFontName(), str("fonts/none.mvec"));
  EXPECT_EQ(g->GetFontSize(), 12);  // size 0 means 12
  EXPECT_EQ(g->GetFlags(), 1);
  EXPECT_EQ(g->GetLineSpacing(), 3);
  EXPECT_EQ(g->GetWidth(), 200);
  EXPECT_EQ(g->GetHeight(), 40);
  ASSERT_EQ(g->GetLineCount(), 1);
  // Half of the box: w=200 with flags=1 gives 200 / 2 = 100.
  EXPECT_EQ(g->GetLines()[0]->xOffset, 100);  // centred
  EXPECT_FLOAT_EQ(g->GetLines()[0]->runs[0].colour.x, 1.0f);
  EXPECT_FLOAT_EQ(g->GetLines()[0]->runs[0].colour.w, 0.5f);

  // Without a font table: the default face, size 16, green; defflags stands in for flags.
  TText* plain = MakeText(R"({label="#x", w=50, h=20, defflags=2})");
  ASSERT_NE(plain->GetGraphic(), nullptr);
  EXPECT_EQ(plain->GetGraphic()->GetFontName(), str("__DEFAULT"));
  EXPECT_EQ(plain->GetGraphic()->GetFontSize(), 16);
  EXPECT_EQ(plain->GetGraphic()->GetFlags(), 2);
  EXPECT_FLOAT_EQ(plain->GetGraphic()->GetLines()[0]->runs[0].colour.y, 1.0f);
}

TEST_F(TextWindowTest, AnEmptyRectangleLogsAndLeavesTheWindowWithoutText) {
  LogReader reader;
  TText* text = MakeText(R"({name="empty", label="#abc", w=0, h=30})");
  EXPECT_EQ(text->GetGraphic(), nullptr);
  EXPECT_EQ(text->GetText(), str());
  // With a null graphic these calls have nothing to work on; they only have to return.
  text->SetText("ignored");
  text->OnScale(1.0f, 0.0f);
  text->Draw();
  EXPECT_FALSE(text->OnMouseDown(TPoint(1, 1)));
  EXPECT_EQ(reader.Count("ERROR: Attempting to create text window of size(0,0): named 'empty', label 'abc'"), 1);
}

TEST_F(TextWindowTest, RotationTurnsAboutTheResolvedOrigin) {
  TText* centred = MakeText(R"({label="#R", w=100, h=40, rotation=90, rotationAlign=5})");
  ASSERT_NE(centred->GetGraphic(), nullptr);
  // The angle is in degrees: 90 gives cosine 0 and sine 1. The comparison allows a tolerance
  // because the float cosine of a quarter turn need not be exactly 0.
  EXPECT_NEAR(centred->GetGraphic()->GetRotationCos(), 0.0f, 1e-6f);
  EXPECT_NEAR(centred->GetGraphic()->GetRotationSin(), 1.0f, 1e-6f);
  TText* straight = MakeText(R"({label="#R", w=100, h=40, rotation=0})");
  EXPECT_EQ(straight->GetGraphic()->GetRotationCos(), 1.0f);
  EXPECT_EQ(straight->GetGraphic()->GetRotationSin(), 0.0f);
}

TEST_F(TextWindowTest, SetTextRedrawsOnlyWhenItReplacesText) {
  TText* text = MakeText(R"({label="", w=100, h=40})");
  ASSERT_NE(text->GetGraphic(), nullptr);
  wm->Draw();  // clears the redraw request
  // Filling an empty text asks for no redraw, and neither does setting the same text again. Only
  // going from "first" to "second", one non-empty text to a different one, does.
  text->SetText("first");
  EXPECT_FALSE(wm->IsRedrawNeeded());
  text->SetText("first");
  EXPECT_FALSE(wm->IsRedrawNeeded());
  text->SetText("second");
  EXPECT_TRUE(wm->IsRedrawNeeded());
  EXPECT_EQ(text->GetText(), str("second"));
  EXPECT_EQ(TText::Cast(text), text);
  EXPECT_EQ(TText::Cast(dialog), nullptr);
  EXPECT_EQ(TText::FindChildText(dialog, "nothing"), nullptr);
}

TEST_F(TextWindowTest, ScrollingFollowsTheScrollableLines) {
  // Five lines of 16 pixels in a box of 40: counted from the bottom, line 3 overflows.
  TText* text = MakeText(R"({label="#a<br>b<br>c<br>d<br>e", w=100, h=40})");
  TTextGraphic* g = text->GetGraphic();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->GetScrollableLines(1.0f), 3);
  // The scroll is the scale times the scrollable lines plus a half: 1.0 * (3 + 0.5) = 3.5, and 0.5
  // * 3.5 = 1.75.
  text->OnScale(1.0f, 0.0f);
  EXPECT_FLOAT_EQ(g->GetScroll(), 3.5f);
  text->OnScale(0.5f, 0.0f);
  EXPECT_FLOAT_EQ(g->GetScroll(), 1.75f);
  text->OnScale(0.0f, 0.0f);
  EXPECT_FLOAT_EQ(g->GetScroll(), 0.0f);
}

TEST_F(TextWindowTest, ClickingALinkPressesTheButtonOfThatName) {
  auto* ok = new FakeButton(&log, "ok");
  auto* plain = new RecWindow(&log, "plain", TRect(0, 0, 5, 5));
  dialog->AddChild(ok, true);
  dialog->AddChild(plain, true);
  // The raw string passes each backslash on to Lua, which turns the escaped quotes into plain ones
  // inside the label.
  TText* text = MakeText(
      R"({label="#<a id=\"ok\">OKOK</a>  <a id=\"plain\">PPPP</a>  <a id=\"gone\">GGGG</a>", w=390, h=40})");
  TTextGraphic* g = text->GetGraphic();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->GetLineCount(), 1);
  const TTextLine& line = *g->GetLines()[0];
  // Run positions are relative to their line, so the line's offsets are added to the run's
  // midpoint. The first run with the id is used, and y = 5 falls in the only line.
  auto middleOf = [&](const char* id) {
    for (const TTextRun& r : line.runs)
      if (r.linkId == id) return TPoint(int32_t(float(line.xOffset) + line.xOffsetF) + (r.x0 + r.x1) / 2, 5);
    ADD_FAILURE() << id;
    return TPoint();
  };
  LogReader reader;

  // Press and release on the link: the button is clicked.
  EXPECT_TRUE(text->OnMouseDown(middleOf("ok")));
  EXPECT_TRUE(text->OnMouseUp(middleOf("ok")));
  // Release somewhere else: nothing is pressed, the event is still taken.
  EXPECT_TRUE(text->OnMouseDown(middleOf("ok")));
  EXPECT_TRUE(text->OnMouseUp(middleOf("plain")));
  EXPECT_FALSE(text->OnMouseUp(middleOf("ok")));  // the pressed link was cleared
  // Links naming a window that is no button, or nothing.
  text->OnMouseDown(middleOf("plain"));
  text->OnMouseUp(middleOf("plain"));
  text->OnMouseDown(middleOf("gone"));
  text->OnMouseUp(middleOf("gone"));
  // Outside every link the press is not taken.
  EXPECT_FALSE(text->OnMouseDown(TPoint(389, 5)));

  // Counted over the whole test: of the releases above, only the first, on the same link as its
  // press, may click the button.
  int clicks = 0;
  for (const std::string& l : log) clicks += l == "ok:click";
  EXPECT_EQ(clicks, 1);
  // A count of one also shows that the earlier release over this link, after a press on ok, did
  // not try to press it.
  EXPECT_EQ(reader.Count("ERROR: Command window plain not a derived class of TButton"), 1);
  EXPECT_EQ(reader.Count("ERROR: Command window gone not found"), 1);
}

TEST_F(TextWindowTest, HoveringALinkHighlightsItAndCapturesTheMouse) {
  TText* text = MakeText(R"({label="#<a id=\"ok\">OKOK</a>  plain", w=390, h=40})");
  TTextGraphic* g = text->GetGraphic();
  ASSERT_NE(g, nullptr);
  const TTextLine& line = *g->GetLines()[0];
  const TTextRun* found = nullptr;
  // Runs without width are skipped, so that the midpoint taken below lies within the link.
  for (const TTextRun& r : line.runs)
    if (r.linkId == "ok" && r.x1 > r.x0) found = &r;
  ASSERT_NE(found, nullptr);
  const TTextRun& link = *found;
  const TPoint over(int32_t(line.xOffsetF) + (link.x0 + link.x1) / 2, 5);

  EXPECT_TRUE(text->OnMouseMove(over));
  EXPECT_EQ(g->GetHotLinkId(), str("ok"));
  EXPECT_TRUE(dialog->IsCaptureWindow(text));
  EXPECT_FALSE(text->OnMouseMove(over));  // no change: the capture is given back
  EXPECT_FALSE(dialog->IsCaptureWindow(text));
  // The capture is already given back here, yet leaving still has to clear the highlighted link
  // and answer true.
  EXPECT_TRUE(text->OnMouseLeave());
  EXPECT_EQ(g->GetHotLinkId(), str());
  EXPECT_FALSE(dialog->IsCaptureWindow(text));
}

TEST_F(TextWindowTest, DrawingPutsTheGlyphsInsideTheWindow) {
  // Being static, the vector can be used by the lambda without a capture. It also keeps its
  // contents if the test is repeated in one process, hence the clear.
  static std::vector<TKsVecVertex> drawn;
  drawn.clear();
  TKsVecDrawBackend backend;
  backend.drawLines = [](const TKsVecVertex* v, int32_t n) { drawn.insert(drawn.end(), v, v + n); };
  TKsMiniVecDraw::SetBackend(backend);
  TText* text = MakeText(R"({label="#Hello", x=40, y=60, w=200, h=40})");
  ASSERT_NE(text->GetGraphic(), nullptr);
  wm->Draw();
  // The default backend returns before the checks below, because a failing ASSERT leaves the test
  // at once.
  TKsMiniVecDraw::SetBackend(TKsVecDrawBackend());
  // Without this the loop would pass when nothing was drawn.
  ASSERT_FALSE(drawn.empty());
  for (const TKsVecVertex& v : drawn) {
    // The bounds are the window's rectangle in screen coordinates: x from 40 to 40 + 200 = 240, y
    // from 60 to 60 + 40 = 100. The dialog sits at (0, 0) and adds no offset.
    EXPECT_GE(v.x, 40.0f);
    EXPECT_LE(v.x, 240.0f);
    EXPECT_GE(v.y, 60.0f);
    EXPECT_LE(v.y, 100.0f);
  }
}

}  // namespace
