#pragma once

struct SDL_Window;

namespace host {

// Whether a window manager looks after the window's display. On X11 that is a manager that
// announces itself on the root window (_NET_SUPPORTING_WM_CHECK); other video drivers always
// answer true.
bool HasWindowManager(SDL_Window* window);

}  // namespace host
