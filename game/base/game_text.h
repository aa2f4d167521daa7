#pragma once

// The game's one call for texts the player reads: a label of the string table with up to three
// arguments, escapes turned back into characters.

#include "core/base/str.h"

namespace QM50 {
class TStringTable;
}

// Keeps the platform's string table for game_text; called once at start-up.
void cache_text_table();
// Keeps the given table instead (null: game_text gives empty texts).
void cache_text_table(QM50::TStringTable* table);
// A missing label gives the string table's "missing string" text unchanged.
QM50::str game_text(const QM50::str& label, const QM50::str& a1 = QM50::str(), const QM50::str& a2 = QM50::str(),
                    const QM50::str& a3 = QM50::str());
// Whether the cached string table has the label.
bool game_text_has(const QM50::str& label);
