// The SDK's demo dialog (a test fixture), run by the window library as a game runs it.

#include <gtest/gtest.h>

#include <string>

#include "core/window/button.h"
#include "core/window/image.h"
#include "core/window/slider.h"
#include "core/window/text.h"
#include "support/windowscript_support.h"

namespace {

using namespace QM50;
using wsctest::ScriptWindowFixture;

// DoModal runs inside a script assignment, so the global result stays nil while the dialog is open
// and gets its value when the dialog closes.
class DemoDialog : public ScriptWindowFixture {
 protected:
  // The tests look at the dialog straight after this call, so Start has to return while the
  // assignment is still pending.
  void Open() { Start(std::string("result = DoModal('::") + KS_FIXTURES_DIR + "/demo/assets/windows/demo.lua')"); }
  void WaitForResult() {
    // Five passes at most: if the dialog never closes, result stays nil and the caller's
    // comparison fails instead of the test hanging.
    for (int i = 0; i < 5 && Eval("result") == "nil"; ++i) Pass();
  }
  TPoint Centre(const char* name) {
    // The name must belong to a window of the open dialog, as the pointer is used unchecked.
    const TRect r = Find(name)->GetGlobalRect();
    return TPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
};

TEST_F(DemoDialog, OpensWithItsWidgets) {
  Open();
  // The dialog lies on a base layer that is itself modal, hence two; after closing, one remains.
  ASSERT_EQ(wm->GetModalCount(), 2);
  EXPECT_EQ(std::string(wm->GetTopModal()->GetName().c_str()), "demo");
  ASSERT_NE(Find("panel"), nullptr);
  EXPECT_EQ(Find("panel")->GetRect().left, (800 - 400) / 2);  // centred on the 800 x 600 screen
  EXPECT_EQ(Find("panel")->GetRect().top, (600 - 220) / 2);
  EXPECT_NE(TImage::Cast(Find("backdrop")), nullptr);
  EXPECT_NE(TImage::Cast(Find("picture")), nullptr);
  EXPECT_NE(TText::Cast(Find("title")), nullptr);
  TSlider* volume = TSlider::Cast(Find("volume"));
  ASSERT_NE(volume, nullptr);
  EXPECT_TRUE(volume->IsHorizontal());
  EXPECT_FLOAT_EQ(volume->GetValue(), 0.5f);
  for (const char* name : {"ok", "cancel"}) {
    TButton* b = TButton::Cast(Find(name));
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(b->GetWidth(), 120);
  }
  EXPECT_EQ(Eval("GetLabel('ok')"), "OK");
  EXPECT_EQ(Eval("GetLabel('cancel')"), "Cancel");
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
}

TEST_F(DemoDialog, AClickOnCancelReturnsCancel) {
  Open();
  const TPoint p = Centre("cancel");
  Click(p.x, p.y);
  WaitForResult();
  EXPECT_EQ(Global("result"), "cancel");
  EXPECT_EQ(wm->GetModalCount(), 1);
}

TEST_F(DemoDialog, EnterPressesOk) {
  Open();
  // Enter arrives as a character event with code 13, not as a key-down.
  wm->HandleEvent(TInputEvent(TInputEvent::kChar, 13, 0, 0, 0));
  WaitForResult();
  EXPECT_EQ(Global("result"), "ok");
}

TEST_F(DemoDialog, TheSliderReportsToTheScript) {
  Open();
  TSlider* volume = TSlider::Cast(Find("volume"));
  ASSERT_NE(volume, nullptr);
  // Watch loops past nil and other message types, and sets seen only for a page step.
  Run("function Watch() local m repeat m = WaitForMessage() until m and m.type == kSliderPageDown seen = m.name end");
  Run("table.insert(gCommandQueue, Watch)");
  Pass();  // the queued command starts watching
  const TRect r = volume->GetGlobalRect();
  // The slider opens at 0.5, so a press two pixels inside the right edge lands well away from the
  // middle.
  Event(TInputEvent::kLeftDown, r.right - 2, (r.top + r.bottom) / 2);
  Event(TInputEvent::kLeftUp, r.right - 2, (r.top + r.bottom) / 2);
  for (int i = 0; i < 3 && Global("seen").empty(); ++i) Pass();
  EXPECT_EQ(Global("seen"), "volume");
}

}  // namespace
