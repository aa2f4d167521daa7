#pragma once

// Loading the graphics driver while the program's own start-up runs. Opening the first GL
// window loads the driver (on a software renderer, a large compiler library with it) and
// relocates it: tens of milliseconds in which the program could do nothing else. Started early,
// a second thread opens its own connection to the display and asks it for its GL extensions,
// which loads the driver for the whole process; the window opened later finds it loaded. Then it
// draws one textured quad in a context of its own, so that a software driver's first shader
// compile in the process (which also sets up its compiler) is not paid by the first frames. Only
// an X11 display is warmed up; anything else (no display, another video driver, no GL library)
// leaves the start as it was.

namespace host {

// Starts the warm-up once, when the video library will open an X11 display.
void StartGraphicsDriverWarmUp();

// Waits for the warm-up and closes its connection; safe to call whether or not it started.
void EndGraphicsDriverWarmUp();

// Ends the warm-up when it has finished; one still compiling is left to run beside the program
// (EndGraphicsDriverWarmUp at shut-down waits for it).
void EndGraphicsDriverWarmUpIfDone();

// Whether the warm-up drew in a context of its own (so far).
bool GraphicsDriverWarmUpCompiled();

}  // namespace host
