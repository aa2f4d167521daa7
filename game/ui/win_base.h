#pragma once

// Base of the game's windows; it has no class identity of its own.

#include "core/window/window.h"

class win_base : public QM50::TWindow {};
