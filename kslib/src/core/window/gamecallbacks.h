#pragma once

#include "core/window/inputevent.h"

namespace QM50 {

// The game's callbacks, called by the application loop on the main thread.
using TInitCallback = bool (*)(const char* commandLine);
using TEventCallback = bool (*)(const TInputEvent& event);
using TDrawCallback = void (*)();
using TUpdateCallback = void (*)(float elapsedSeconds);
using TShutdownCallback = void (*)();

}  // namespace QM50
