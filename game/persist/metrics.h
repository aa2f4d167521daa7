#pragma once

// The game's play metrics: records defined on the game-state bus for the metrics recorder
// (scene changes, the run's session record, progress after 15, 30, 45 and 59 minutes of play),
// and with the Lua number "verbose_metrics" set to 1 at start-up a developer copy in
// "user:my_metrics.txt".

#include "core/base/str.h"

namespace QM50 {
class TGameState;
}

// Once per run, at start-up, with the game's version.
void metrics_session_start(const QM50::str& version);
// Once, at shutdown: the session record.
void metrics_session_end();
// When the player leaves a scene: the scene-change record; the scene's clock starts again.
void metrics_scene_left();
// The building blocks.
void metrics_add_entry(const QM50::str& kind, const QM50::str& name);
void metrics_clear_lists();
void metrics_write_section(const QM50::str& kind, const QM50::str& block);
void metrics_write_elapsed(int minutes);
void metrics_log_header();
// The bus of the running session; null outside one.
QM50::TGameState* metrics_bus();
