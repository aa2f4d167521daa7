/*
 * Passes text between std::string and SDL's clipboard, starting the video subsystem first because
 * the clipboard works through it.
 */
#include "host/win32/clipboard.h"

#include "host/win32/window.h"

#include <SDL2/SDL.h>

namespace host {

bool SetClipboardUtf8(const std::string& text) {
  if (!InitVideo()) return false;
  return SDL_SetClipboardText(text.c_str()) == 0;
}

bool GetClipboardUtf8(std::string* text) {
  if (!text) return false;
  text->clear();
  if (!InitVideo() || !SDL_HasClipboardText()) return false;
  char* t = SDL_GetClipboardText();
  if (!t) return false;
  *text = t;
  // SDL allocated this copy for the caller, so SDL_free must release it.
  SDL_free(t);
  return true;
}

}  // namespace host
