#pragma once

// The metrics records of a run, sent over the game-state bus.

#include "core/base/str.h"

namespace QM50 {
class TGameState;
}

// Starts the run's records and publishes the bus the game sends its metrics to.
void metrics_session_start(const QM50::str& version);
void metrics_session_end();
// The bus of the running session; null outside one.
QM50::TGameState* metrics_bus();
