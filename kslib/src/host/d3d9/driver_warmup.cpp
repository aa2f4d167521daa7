#include "host/d3d9/driver_warmup.h"

#include "host/d3d9/d3d9_internal.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace host {

namespace {

using QueryExtensions = const char* (*)(Display*, int);

struct WarmUp {
  std::mutex lock;
  std::thread thread;
  Display* display = nullptr;  // the warm-up's own connection, kept until the end
  void* gl = nullptr;
  bool started = false;
  std::atomic<bool> done{false};      // the thread has nothing more to do
  std::atomic<bool> compiled{false};  // it drew in a context of its own
};

// The driver's entry points the compiler warm-up uses, looked up in the library it loaded.
struct GlEntries {
  decltype(&glXChooseFBConfig) chooseConfig = nullptr;
  decltype(&glXGetVisualFromFBConfig) visualOf = nullptr;
  decltype(&glXCreateNewContext) createContext = nullptr;
  decltype(&glXMakeContextCurrent) makeCurrent = nullptr;
  decltype(&glXDestroyContext) destroyContext = nullptr;
  decltype(&glGenTextures) genTextures = nullptr;
  decltype(&glBindTexture) bindTexture = nullptr;
  decltype(&glTexImage2D) texImage = nullptr;
  decltype(&glTexParameteri) texParameter = nullptr;
  decltype(&glEnable) enable = nullptr;
  decltype(&glBlendFunc) blendFunc = nullptr;
  decltype(&glBegin) begin = nullptr;
  decltype(&glEnd) end = nullptr;
  decltype(&glTexCoord2f) texCoord = nullptr;
  decltype(&glVertex2f) vertex = nullptr;
  decltype(&glFinish) finish = nullptr;
  decltype(&glDeleteTextures) deleteTextures = nullptr;

  explicit GlEntries(void* gl) {
    Find(gl, chooseConfig, "glXChooseFBConfig");
    Find(gl, visualOf, "glXGetVisualFromFBConfig");
    Find(gl, createContext, "glXCreateNewContext");
    Find(gl, makeCurrent, "glXMakeContextCurrent");
    Find(gl, destroyContext, "glXDestroyContext");
    Find(gl, genTextures, "glGenTextures");
    Find(gl, bindTexture, "glBindTexture");
    Find(gl, texImage, "glTexImage2D");
    Find(gl, texParameter, "glTexParameteri");
    Find(gl, enable, "glEnable");
    Find(gl, blendFunc, "glBlendFunc");
    Find(gl, begin, "glBegin");
    Find(gl, end, "glEnd");
    Find(gl, texCoord, "glTexCoord2f");
    Find(gl, vertex, "glVertex2f");
    Find(gl, finish, "glFinish");
    Find(gl, deleteTextures, "glDeleteTextures");
  }
  bool Complete() const {
    return chooseConfig && visualOf && createContext && makeCurrent && destroyContext && genTextures && bindTexture &&
           texImage && texParameter && enable && blendFunc && begin && end && texCoord && vertex && finish && deleteTextures;
  }

 private:
  template <typename F>
  static void Find(void* gl, F& entry, const char* name) {
    entry = reinterpret_cast<F>(dlsym(gl, name));
  }
};

// Draws one blended, textured quad in a context of the warm-up's own, into a small window that
// is never shown. A software driver compiles each drawing state into machine code when it is
// first drawn, and its first compile in a process also sets up the compiler itself, which costs
// several times a later compile; paid here, beside the start, the device's first frames compile
// only their own states. Asks only what every GLX display offers (a window-capable RGB
// configuration); anything missing leaves the warm-up at the driver's loading.
bool WarmUpShaderCompiler(void* gl, Display* display) {
  const GlEntries e(gl);
  if (!e.Complete()) return false;
  const int screen = DefaultScreen(display);
  const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DOUBLEBUFFER, True,
                        GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
  int count = 0;
  GLXFBConfig* configs = e.chooseConfig(display, screen, wanted, &count);
  if (!configs) return false;
  const GLXFBConfig config = count > 0 ? configs[0] : nullptr;
  XFree(configs);
  XVisualInfo* visual = config ? e.visualOf(display, config) : nullptr;
  if (!visual) return false;
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, RootWindow(display, visual->screen), visual->visual, AllocNone);
  const Window window = XCreateWindow(display, RootWindow(display, visual->screen), 0, 0, 16, 16, 0, visual->depth,
                                      InputOutput, visual->visual, CWColormap, &attributes);
  XFree(visual);
  GLXContext context = e.createContext(display, config, GLX_RGBA_TYPE, nullptr, True);
  const bool drew = context && e.makeCurrent(display, window, window, context);
  if (drew) {
    GLuint texture = 0;
    e.genTextures(1, &texture);
    e.bindTexture(GL_TEXTURE_2D, texture);
    const unsigned pixels[16] = {};
    e.texImage(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    e.texParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    e.enable(GL_TEXTURE_2D);
    e.enable(GL_BLEND);
    e.blendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    e.begin(GL_QUADS);
    e.texCoord(0, 0);
    e.vertex(-1, -1);
    e.texCoord(1, 0);
    e.vertex(1, -1);
    e.texCoord(1, 1);
    e.vertex(1, 1);
    e.texCoord(0, 1);
    e.vertex(-1, 1);
    e.end();
    e.finish();
    e.deleteTextures(1, &texture);
    e.makeCurrent(display, None, None, nullptr);
  }
  if (context) e.destroyContext(display, context);
  XDestroyWindow(display, window);
  XFreeColormap(display, attributes.colormap);
  XSync(display, False);
  return drew;
}

// Never destroyed: a thread still running at exit must not meet a destroyed object.
WarmUp& State() {
  static WarmUp* state = new WarmUp;
  return *state;
}

// Whether the video library will open an X11 display: its default driver, or the first of the
// drivers named (a list separated by commas, tried in order).
bool VideoUsesX11() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  const char* drivers = std::getenv("SDL_VIDEODRIVER");
  if (!drivers || !*drivers) return true;
  const char* end = std::strchr(drivers, ',');
  const size_t length = end ? static_cast<size_t>(end - drivers) : std::strlen(drivers);
  return length == 3 && std::strncmp(drivers, "x11", 3) == 0;
}

void Run(WarmUp* w) {
  const char* library = std::getenv("SDL_VIDEO_GL_DRIVER");
  void* gl = dlopen(library && *library ? library : "libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!gl) return;
  auto query = reinterpret_cast<QueryExtensions>(dlsym(gl, "glXQueryExtensionsString"));
  Display* display = query ? XOpenDisplay(nullptr) : nullptr;
  if (display) query(display, DefaultScreen(display));
  d3d9_internal::PinGraphicsLibraries();
  if (display) w->compiled.store(WarmUpShaderCompiler(gl, display));
  w->gl = gl;
  w->display = display;
  w->done.store(true);
}

}  // namespace

void StartGraphicsDriverWarmUp() {
  WarmUp& w = State();
  std::lock_guard<std::mutex> guard(w.lock);
  if (w.started || !VideoUsesX11()) return;
  w.started = true;
  // Xlib is used from two threads from now on (each on its own connection).
  XInitThreads();
  w.thread = std::thread(Run, &w);
}

bool GraphicsDriverWarmUpCompiled() { return State().compiled.load(); }

void EndGraphicsDriverWarmUpIfDone() {
  if (State().done.load()) EndGraphicsDriverWarmUp();
}

void EndGraphicsDriverWarmUp() {
  WarmUp& w = State();
  std::lock_guard<std::mutex> guard(w.lock);
  if (!w.thread.joinable()) return;
  w.thread.join();
  if (w.display) XCloseDisplay(w.display);
  if (w.gl) dlclose(w.gl);
  w.display = nullptr;
  w.gl = nullptr;
}

}  // namespace host
