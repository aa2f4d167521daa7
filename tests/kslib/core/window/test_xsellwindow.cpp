// The cross-promotion window: made by the window type "XSellWindow", filled and arranged from its
// content file by SetupXSell, its links opened by LaunchGameLink.

#include <gtest/gtest.h>

#include <string>

#include "core/file/fileindex.h"
#include "core/window/text.h"
#include "core/window/xsellwindow.h"
#include "support/windowscript_support.h"

using namespace QM50;

namespace {

class XSell : public wsctest::ScriptWindowFixture {
 protected:
  // A dialog holding the window with eight description and button slots, the logos, the site
  // link and the centred lines; config names the content file.
  void Open(const std::string& config, bool autoexpand) {
    // An empty config leaves the style without one.
    std::string body = "MakeDialog{ name = 'promo',\n  XSellWindow{ name = 'xs', x = 0, y = 0, w = 800, h = 600, " +
                       (config.empty() ? std::string() : "config = '" + config + "', ") +
                       "autoexpand = " + (autoexpand ? "true" : "false") + ",\n";
    for (int n = 1; n <= 8; ++n) {
      body += "    Text{ name = 'descrip" + std::to_string(n) + "', x = 10, y = " + std::to_string(n * 30) + ", w = 300, h = 20 },\n";
      body += "    Button{ name = 'xsellbutton" + std::to_string(n) + "', x = " + std::to_string(400 + n) +
              ", y = " + std::to_string(n * 30) + ", w = 40, h = 20 },\n";
    }
    body +=
        "    Window{ name = 'panel', x = 100, y = 300, w = 300, h = 200,\n"
        "      Window{ name = 'sitelogo', x = 100, y = 50, w = 40, h = 20 } },\n"
        "    Button{ name = 'gamesite', x = 600, y = 500, w = 60, h = 30 },\n"
        "    Text{ name = 'centertext1', x = 0, y = 560, w = 800, h = 20 },\n"
        "    Text{ name = 'centertext2', x = 0, y = 580, w = 800, h = 20 },\n"
        "  },\n}\n";
    Start("DoModal('" + Dialog("promo.lua", body) + "')");
    window = dynamic_cast<TXSellWindow*>(Find("xs"));
    ASSERT_NE(window, nullptr);
  }
  std::string TextOf(const char* name) {
    auto* t = dynamic_cast<TText*>(Find(name));
    return t ? t->GetText().c_str() : "<none>";
  }
  bool Visible(const char* name) { return (Find(name)->GetFlags() & TWindow::kVisible) != 0; }

  TXSellWindow* window = nullptr;
};

}  // namespace

TEST_F(XSell, SetupFillsThreeGamesAndHidesTheOtherSlots) {
  Open(std::string("::") + KS_FIXTURES_DIR + "/xsell/xsell.xml", false);
  // The name the log lines give the window, and the kinds it answers to.
  EXPECT_STREQ(window->GetClassName(), "TXSellWindow");
  EXPECT_TRUE(window->IsKindOf(TXSellWindow::GetClassId()) && window->IsA(TWindow::ClassId()));
  Run("SetupXSell()");
  EXPECT_EQ(TextOf("descrip1"),
            "Sail the northern lights. <u><font color=\"ff0000\"><a id='xsellbutton1'>Play it</a></font></u>");
  EXPECT_EQ(TextOf("descrip2"), "Lanterns of the deep. <u><font color=\"003cff\"><a id='xsellbutton2'>More</a></font></u>");
  EXPECT_EQ(TextOf("descrip3"), "A quiet harbour.");
  EXPECT_EQ(TextOf("centertext1"), "More games");
  EXPECT_EQ(TextOf("centertext2"), "from the same crew");
  for (int n = 1; n <= 8; ++n) {
    const std::string d = "descrip" + std::to_string(n), b = "xsellbutton" + std::to_string(n);
    EXPECT_EQ(Visible(d.c_str()), n <= 3) << d;
    EXPECT_EQ(Visible(b.c_str()), n <= 3) << b;
  }
  EXPECT_TRUE(Visible("gamesite"));
  // The authored corner becomes the centre: (401, 30) with 40 x 20 ends at (381, 20).
  EXPECT_EQ(Find("xsellbutton1")->GetRect().left, 381);
  EXPECT_EQ(Find("xsellbutton1")->GetRect().top, 20);

  // Links: the site for 0, a game's own; only web addresses open, nothing outside 0..7.
  struct Case {
    int number;
    bool opens;
  } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {-1, false}, {8, false}};
  for (const Case& c : cases) EXPECT_EQ(window->LaunchGameLink(c.number), c.opens) << c.number;
  EXPECT_EQ(window->GetGameLink(2), "http://example.org/lanterns");
  Run("LaunchGameLink(2) LaunchGameLink(99) LaunchGameLink('x') LaunchGameLink(0/0)");
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
}

// A parent that is not at the screen's origin: with autoexpand the corner is taken in the
// parent's coordinates, so the window centres on its authored place inside the parent.
TEST_F(XSell, AutoexpandCentresInTheParentsCoordinates) {
  Open(std::string("::") + KS_FIXTURES_DIR + "/xsell/xsell.xml", true);
  Run("SetupXSell()");
  EXPECT_EQ(Find("sitelogo")->GetRect().left, 80);
  EXPECT_EQ(Find("sitelogo")->GetRect().top, 40);
}

// More games than links: the seven are kept and the eighth left out.
TEST_F(XSell, NoMoreThanSevenGames) {
  Open(std::string("::") + KS_FIXTURES_DIR + "/xsell/many.xml", false);
  EXPECT_EQ(window->Setup(), TXSellWindow::kGames);
  EXPECT_EQ(window->GetGameLink(7), "https://example.org/7");
  EXPECT_EQ(TextOf("descrip7"), "7");
  EXPECT_FALSE(Visible("descrip8"));
  EXPECT_FALSE(Visible("gamesite"));  // the file names no site
}

// A window whose style names no content file reads "xsell/xsell.xml".
TEST_F(XSell, WithoutAConfigTheWindowReadsTheGamesContentFile) {
  FileIndexSetEntry(str("xsell/xsell.xml"), str((std::string(KS_FIXTURES_DIR) + "/xsell/xsell.xml").c_str()));
  Open("", false);
  EXPECT_EQ(window->Setup(), 3);
  EXPECT_EQ(TextOf("centertext1"), "More games");
  FileIndexSetEntry(str("xsell/xsell.xml"), str());
}

// A missing file hides every game slot (the site link stays); once the window is gone the functions do
// nothing.
TEST_F(XSell, MissingContentHidesEverySlotAndTheFunctionsEndWithTheWindow) {
  Open("::/nonexistent/xsell.xml", false);
  EXPECT_EQ(window->Setup(), 0);
  for (int n = 1; n <= 8; ++n) EXPECT_FALSE(Visible(("descrip" + std::to_string(n)).c_str()));
  EXPECT_TRUE(Visible("gamesite"));  // still there, centred like the logos
  EXPECT_FALSE(window->LaunchGameLink(0));  // an empty link opens nothing

  wm.reset();  // every window goes
  Run("SetupXSell() LaunchGameLink(1)");
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
}
