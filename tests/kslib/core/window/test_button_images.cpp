// The pieces buttons are made of: images (size, turn, opacity, drawing) and layered windows.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/window/image.h"
#include "core/window/layeredwindow.h"
#include "core/render/texture.h"
#include "support/windowscript_support.h"

namespace {

using namespace QM50;
using wsctest::ScriptWindowFixture;

// The script pushes an empty modal for the images to live in, so the base class must be set up
// before PushModal runs.
class ImageTest : public ScriptWindowFixture {
 protected:
  void SetUp() override {
    ScriptWindowFixture::SetUp();
    Run("PushModal('images')");
  }
  TImage* Add(TImage* image) {
    wm->GetTopModal()->AddChild(image, true);
    return image;
  }
};

TEST_F(ImageTest, SizeFollowsTheTextureTheScaleAndTheTurn) {
  TImage* image = Add(new TImage(true));
  std::shared_ptr<TTexture> texture = TTexture::Create(200, 100, 0, 2);
  image->SetTexture(texture, 2.0f);
  EXPECT_EQ(image->GetWidth(), 400);
  EXPECT_EQ(image->GetHeight(), 200);
  image->SetRotated(true);
  EXPECT_EQ(image->GetWidth(), 200);
  EXPECT_EQ(image->GetHeight(), 400);
  image->SetTexture(texture, 0.333f);  // rounds: 66.6 -> 67, 33.3 -> 33
  // The turn outlives the change of texture, so the rounded 67 x 33 comes out as 33 x 67.
  EXPECT_EQ(image->GetWidth(), 33);
  EXPECT_EQ(image->GetHeight(), 67);
}

TEST_F(ImageTest, ATurnedImageFillsItsTurnedWindow) {
  TImage* image = Add(new TImage(true));
  image->SetTexture(TTexture::Create(20, 10, 0, 2), 1.0f);
  image->SetRotated(true);
  image->SetAlpha(0.5f);
  image->SetDrawFlags(TImage::kMirrorH);
  std::vector<TRenderCall> calls;
  TRenderer::Instance()->SetObserver([&calls](const TRenderCall& c) {
    if (c.op == TRenderCall::kDrawTexture) calls.push_back(c);
  });
  ASSERT_TRUE(TRenderer::Instance()->BeginDraw());
  image->Draw();
  TRenderer::Instance()->EndDraw(1);
  // The observer refers to the local vector, so it has to be gone before the test returns.
  TRenderer::Instance()->SetObserver(nullptr);
  ASSERT_EQ(calls.size(), 1u);
  // Turned about its corner and moved down by the texture height, it fills the window.
  EXPECT_EQ(calls[0].rect.left, 0);
  EXPECT_EQ(calls[0].rect.top, 0);
  // The 20 x 10 texture is reported by its turned shape, 10 wide and 20 high.
  EXPECT_EQ(calls[0].rect.right, 10);
  EXPECT_EQ(calls[0].rect.bottom, 20);
  // The test sets only kMirrorH; the 8 is added on the way to the renderer.
  EXPECT_EQ(calls[0].value, TImage::kMirrorH | 8);
}

TEST_F(ImageTest, OpacityFollowsAlphaAndTheTextureAlphaChannel) {
  TImage* image = Add(new TImage(true));
  EXPECT_NE(image->GetFlags() & TWindow::kOpaque, 0u);
  EXPECT_NE(image->GetFlags() & TWindow::kMarker, 0u);
  image->SetTexture(TTexture::Create(8, 8, 0, 0), 1.0f);  // no alpha channel
  image->SetAlpha(0.5f);
  EXPECT_EQ(image->GetFlags() & TWindow::kOpaque, 0u);
  // Opacity is worked out anew on each change, so full alpha brings the flag back.
  image->SetAlpha(1.0f);
  EXPECT_NE(image->GetFlags() & TWindow::kOpaque, 0u);
  image->SetTexture(TTexture::Create(8, 8, 1, 0), 1.0f);  // with an alpha channel
  // Full alpha isn't enough here, since the texture may have transparent pixels of its own.
  image->SetAlpha(1.0f);
  EXPECT_EQ(image->GetFlags() & TWindow::kOpaque, 0u);
  EXPECT_EQ(TImage(false).GetFlags() & TWindow::kMarker, 0u);
}

TEST_F(ImageTest, AutoScaleFitsTheDisplay) {
  EXPECT_FLOAT_EQ(TImage::AutoScale(1024, 768, 800, 600), 1.28f);
  EXPECT_FLOAT_EQ(TImage::AutoScale(640, 480, 1024, 768), 0.625f);
  // The ratios are 640 / 1 and 480 / 1, and the smaller one wins. In the cases above both ratios
  // are equal.
  EXPECT_FLOAT_EQ(TImage::AutoScale(640, 480, 0, 0), 480.0f);  // a zero dimension counts as 1
}

TEST_F(ImageTest, LayersShowOneGroupOfChildren) {
  auto* layered = new TLayeredWindow(3);
  wm->GetTopModal()->AddChild(layered, true);
  TWindow* a = new TWindow();
  TWindow* b = new TWindow();
  // A child joins the layer selected when it is added, so a goes to layer 0 and b to layer 1.
  layered->AddChild(a, true);  // layer 0
  layered->SelectLayer(1);
  layered->AddChild(b, true);
  EXPECT_EQ(a->GetFlags() & TWindow::kVisible, 0u);
  EXPECT_NE(b->GetFlags() & TWindow::kVisible, 0u);
  layered->SelectLayer(TLayeredWindow::kAllLayers);
  EXPECT_NE(a->GetFlags() & TWindow::kVisible, 0u);  // all layers: layer 0 shows
  EXPECT_EQ(b->GetFlags() & TWindow::kVisible, 0u);
  TWindow* everywhere = new TWindow();
  // Added while all layers are selected, this child joins each of the three and stays visible
  // whichever is picked.
  layered->AddChild(everywhere, true);
  for (int layer = 0; layer < 3; ++layer) {
    EXPECT_TRUE(layered->IsInLayer(everywhere, layer));
    layered->SelectLayer(layer);
    EXPECT_NE(everywhere->GetFlags() & TWindow::kVisible, 0u) << layer;
  }
  layered->RemoveChild(everywhere);
  // Removing a child also clears its membership in every layer.
  for (int layer = 0; layer < 3; ++layer) EXPECT_FALSE(layered->IsInLayer(everywhere, layer));
  // No longer a child of the layered window, it has to be destroyed separately.
  wm->SafeDestroyWindow(everywhere);
  layered->SelectLayer(7);  // out of range: every child hidden
  EXPECT_EQ(a->GetFlags() & TWindow::kVisible, 0u);
  EXPECT_EQ(b->GetFlags() & TWindow::kVisible, 0u);
}

}  // namespace
