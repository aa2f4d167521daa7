#include "persist/metrics.h"

#include "core/app/gamestate.h"

using namespace QM50;

namespace {
TGameState* gBus = nullptr;
}

void metrics_session_start(const str& version) {
  gBus = TGameState::Instance();
  if (gBus) gBus->SetState("GameVersion", version);
}

void metrics_session_end() { gBus = nullptr; }

TGameState* metrics_bus() { return gBus; }
