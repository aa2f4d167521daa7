/*
 * Registers a factory for painters that each own one text graphic; SetText replaces its text and
 * Paint draws it at the origin.
 */
#include "core/text/debugoverlay.h"

#include <memory>

#include "core/render/renderer.h"
#include "core/text/textgraphic.h"

namespace QM50 {
namespace {

class TTextOverlayPainter : public TOverlayPainter {
 public:
  void SetText(const str& text) override { mText.SetText(text); }
  void Paint() override { mText.Draw(TVec2(0, 0), 512, 1.0f, 1.0f, {}); }

 private:
  TTextGraphic mText{str(), 512, 512, 0, str(), 16, TVec4(1, 1, 1, 1)};
};

std::unique_ptr<TOverlayPainter> MakePainter() { return std::make_unique<TTextOverlayPainter>(); }

}  // namespace

// Only the factory is handed over; a painter is made when it is called.
void InstallDebugOverlay() { TRenderer::SetOverlayPainterFactory(&MakePainter); }

}  // namespace QM50
