#pragma once

// Ends the renderer of a test together with the text drawer that draws through it, as the
// platform ends both when the program ends. The drawer is made once and kept: left behind, it
// carries into the next test's device the glyph atlas and line offsets of a device that has
// gone, and text drawn there comes out partly missing.

#include "core/render/renderer.h"
#include "core/text/ksminivecdraw.h"

namespace rtest {

inline void EndRenderer() {
  QM50::TKsMiniVecDraw::DestroyInstance();
  QM50::TRenderer::DestroyInstance();
}

}  // namespace rtest
