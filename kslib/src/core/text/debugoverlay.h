#pragma once

namespace QM50 {

// Lets the renderer's debug overlay write its figures: white 16-pixel text in a 512 x 512 box
// at the screen's top-left corner. The application installs it at start-up.
void InstallDebugOverlay();

}  // namespace QM50
