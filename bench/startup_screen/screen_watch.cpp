/*
 * Opens an X display and tests the pixels of its root window for any colour. The constructor tries
 * to set up one shared-memory image that later AnyNonBlack calls refill. If a step of that setup
 * fails, shared stays false and each call fetches a fresh image over the connection instead.
 */
#include "screen_watch.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <cstring>

struct ScreenWatch::Impl {
  Display* x = nullptr;
  Window root = 0;
  int width = 0, height = 0;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  // Alone picks the read path in AnyNonBlack: image can be set while this is false, when the
  // segment could not be made or attached.
  bool shared = false;
};

ScreenWatch::ScreenWatch(const std::string& display) : mImpl(std::make_unique<Impl>()) {
  Impl& m = *mImpl;
  m.x = XOpenDisplay(display.c_str());
  if (!m.x) return;
  const int screen = DefaultScreen(m.x);
  m.root = RootWindow(m.x, screen);
  m.width = DisplayWidth(m.x, screen);
  m.height = DisplayHeight(m.x, screen);
  if (!XShmQueryExtension(m.x)) return;
  m.image = XShmCreateImage(m.x, DefaultVisual(m.x, screen), unsigned(DefaultDepth(m.x, screen)), ZPixmap, nullptr, &m.shm,
                            unsigned(m.width), unsigned(m.height));
  if (!m.image) return;
  m.shm.shmid = shmget(IPC_PRIVATE, size_t(m.image->bytes_per_line) * size_t(m.height), IPC_CREAT | 0600);
  if (m.shm.shmid < 0) return;
  m.shm.shmaddr = m.image->data = static_cast<char*>(shmat(m.shm.shmid, nullptr, 0));
  m.shm.readOnly = False;
  m.shared = m.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(m.x, &m.shm);
  // The server must have handled the attach before the segment is marked for removal, since a
  // removed segment may refuse new attaches.
  XSync(m.x, False);
  shmctl(m.shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
}

ScreenWatch::~ScreenWatch() {
  Impl& m = *mImpl;
  if (m.shared) XShmDetach(m.x, &m.shm);
  if (m.image) {
    if (m.shm.shmaddr && m.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(m.shm.shmaddr);
    // The pixels lived in the segment just unmapped, so the image is destroyed without a pointer
    // to them.
    m.image->data = nullptr;
    XDestroyImage(m.image);
  }
  if (m.x) XCloseDisplay(m.x);
}

bool ScreenWatch::Ok() const { return mImpl->x != nullptr; }
int ScreenWatch::Width() const { return mImpl->width; }
int ScreenWatch::Height() const { return mImpl->height; }

bool ScreenWatch::AnyNonBlack() {
  Impl& m = *mImpl;
  if (!m.x) return false;
  XImage* image = nullptr;
  if (m.shared) {
    if (!XShmGetImage(m.x, m.root, m.image, 0, 0, AllPlanes)) return false;
    image = m.image;
  } else {
    image = XGetImage(m.x, m.root, 0, 0, unsigned(m.width), unsigned(m.height), AllPlanes, ZPixmap);
    if (!image) return false;
  }
  // A pixel's colour bits only (the visual's masks): the unused byte of a 32-bit pixel is no
  // colour.
  const unsigned long colour = image->red_mask | image->green_mask | image->blue_mask;
  bool lit = false;
  for (int y = 0; y < m.height && !lit; ++y) {
    const char* row = image->data + size_t(y) * size_t(image->bytes_per_line);
    if (image->bits_per_pixel == 32) {
      for (int x = 0; x < m.width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, row + size_t(x) * 4, 4);
        // With masks covering 0xFFFFFF, a pixel of 0xFF000000 gives 0 and counts as black, while
        // 0x00000001 is lit.
        if (pixel & colour) {
          lit = true;
          break;
        }
      }
    } else {
      for (int x = 0; x < m.width; ++x)
        if (XGetPixel(image, x, y) & colour) {
          lit = true;
          break;
        }
    }
  }
  // Only an image fetched for this call is freed; the shared one is kept for the next.
  if (image != m.image) XDestroyImage(image);
  return lit;
}
