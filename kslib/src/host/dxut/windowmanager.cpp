/*
 * Gets the native window handle from SDL and, on X11, reads one property of the root window;
 * whenever that question cannot be put, the answer is true.
 */
#include "host/dxut/windowmanager.h"

#include <SDL.h>
#include <SDL_syswm.h>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace host {

bool HasWindowManager(SDL_Window* window) {
  if (!window) return true;
  SDL_SysWMinfo info;
  // SDL reads this field to learn which struct layout the caller was built with, so it must be set
  // before the call.
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11 && info.info.x11.display) {
    ::Display* display = info.info.x11.display;
    // True means look up only: when no client has ever created the atom, no manager can have
    // announced itself.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data);
    // Xlib hands back format 32 items as longs, whatever the size of a long, hence the unsigned
    // long read.
    const bool announced = status == Success && type == XA_WINDOW && format == 32 && count == 1 && data &&
                           *reinterpret_cast<const unsigned long*>(data) != 0;
    if (data) XFree(data);
    return announced;
  }
#endif
  return true;
}

}  // namespace host
