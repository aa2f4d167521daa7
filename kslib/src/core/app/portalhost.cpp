#include "core/app/portalhost.h"

#include "core/app/gamestate.h"

namespace QM50 {

void PortalHost_InstallMsn() { TGameState::Instance(); }
void PortalHost_InstallZylom() { TGameState::Instance(); }
void PortalHost_InstallAol() { TGameState::Instance(); }
uint32_t PortalHost_GetPausedMilliseconds() { return 0; }

}  // namespace QM50
