// The peer the game's menu and first scene are held against: a plain SDL2 program with an
// OpenGL context and nothing of the SDK but its image decoders, holding the same pictures as GL
// textures (the decoded pixels freed once uploaded) and drawing them each frame at a given pace.
// "menu": the main menu's pictures (the sky, the water's frames, the lightning's frames and
// glows, the clouds and their lit versions, the logo, the buttons' plates and the Play glint's
// frames, the rain drop and the splash), drawn as the menu shows them between strikes: the sky,
// a water frame, seven clouds, the logo, seven plates, 240 rain drops and 30 splashes (the
// particles' rates times their lives). "cabin": every picture of the cabin's folder held, the
// background and the other pictures drawn at the top left. Each iteration runs the peer in a
// child process for 2 s of settling and 4 s of measure and reports its share of a core (every
// thread, the software GL driver's too), its frames a second and its resident memory (VmRSS)
// at the end, and the pictures it holds (their number and MiB of pixels). KS_PEER_FPS sets the pace (60, the game's own pace). Runs on the X display
// named by DISPLAY, else on an Xvfb display of its own. "screen": 0 in a 1024 x 768 window; 1
// full screen, each frame drawn into a 1024 x 768 framebuffer and scaled to the display between
// black bars; 2 full screen, the pictures drawn scaled straight to the display between black
// bars.
// KS_PEER_PICTURES names the folder where the still-screen benchmark listed the pictures the
// game held on each screen (its KS_BENCH_PICTURES): the peer then holds exactly those, "menu"
// the menu's list and "cabin" the scene's, one picture a line (a file the game holds twice is
// held twice): in GL those the game holds in GL, as decoded pixels those the game keeps a memory
// copy of, and for a line naming no file (made in memory) or one that cannot be read a picture
// of its size made in memory, nothing read for it. The menu draws as before those of its
// pictures the list names (it loads no other). The cabin draws what the game drew in its
// measure when the benchmark listed that too ("scene_window.draws" for screen 0,
// "scene_full_screen.draws" otherwise): each picture as many times a frame as the game drew
// it, whole, at the top left (a text draw, a few glyphs of its atlas in the game, draws the
// whole atlas here); otherwise every picture held in GL. Each side's pictures and their MiB are
// printed (pictures, picture_mib; game_pictures, game_picture_mib as the game's list has them),
// same_pictures 1 when they agree and the label says whether the peer held the game's set; the
// cabin's draws a frame on each side (draws_per_frame, game_draws_per_frame); and the game's
// CPU a frame and share of a core on the same screen drawn the same way (game_ms_per_frame,
// game_core_pct, from "<screen>_window.frame" or "<screen>_full_screen.frame") beside the
// peer's, with their ratio (peer_to_game).
// "cabin" 2: the way a player comes to the cabin, as the game's scene measure does: the peer
// holds and draws the menu's pictures for 2 s, lets them all go (GL textures deleted, kept
// pixels freed, the heap trimmed), then holds and draws the cabin's; the measure follows its own
// 2 s of settling.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base/str.h"
#include "core/file/fileindex.h"
#include "core/render/imagecodec.h"
#include "process_memory.h"
#include "support/xvfb_display.h"

namespace {

double Clock(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Picture {
  GLuint texture = 0;
  int width = 0, height = 0;
};

int gLoaded = 0;
double gLoadedMiB = 0;
int gListed = 0;          // the pictures the game's list says it held
double gListedMiB = 0;    // and their MiB (in GL and as memory copies)
std::map<std::string, Picture> gByFile;  // the first picture of each file, for the menu's draws
std::vector<GLuint> gTextures;           // every texture made
std::vector<uint32_t*> gKeptPixels;      // decoded pixels kept as the game keeps its copies
std::vector<uint32_t*> gMadeCopies;      // memory copies of pictures made in memory
std::multimap<std::pair<int, int>, Picture> gMadeInGl;  // the made pictures in GL by size

Picture Upload(int width, int height, const uint32_t* pixels) {
  Picture p;
  glGenTextures(1, &p.texture);
  glBindTexture(GL_TEXTURE_2D, p.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  gTextures.push_back(p.texture);
  ++gLoaded;
  gLoadedMiB += double(width) * height * 4 / (1024.0 * 1024.0);
  p.width = width;
  p.height = height;
  return p;
}

// A picture file decoded: uploaded to GL when inGl, its pixels kept when keep; false when the
// file cannot be read (nothing held then).
bool Decode(const std::string& file, bool inGl, bool keep, Picture* p) {
  uint32_t* pixels = nullptr;
  uint32_t w = 0, h = 0;
  const QM50::str name(file.c_str());
  const bool ok = file.size() > 4 && file.compare(file.size() - 4, 4, ".jpg") == 0
                      ? QM50::DecodeJpegImage(name, &pixels, &w, &h)
                      : QM50::DecodePngImage(name, &pixels, &w, &h, nullptr);
  if (!ok) return false;
  *p = Picture();
  if (inGl) *p = Upload(int(w), int(h), pixels);
  p->width = int(w);
  p->height = int(h);
  if (keep) {
    gKeptPixels.push_back(pixels);
    gLoadedMiB += double(w) * h * 4 / (1024.0 * 1024.0);
    if (!inGl) ++gLoaded;
  } else {
    QM50::FreeImagePixels(pixels);
  }
  return true;
}

// A picture made in memory at the size the game's list gives: a blank texture when inGl, a
// blank copy when keep.
Picture Made(int width, int height, bool inGl, bool keep) {
  Picture p;
  if (width <= 0 || height <= 0) return p;
  if (inGl) {
    const std::vector<uint32_t> blank(size_t(width) * size_t(height), 0u);
    p = Upload(width, height, blank.data());
  }
  if (keep) {
    if (auto* pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), 4))) {
      gMadeCopies.push_back(pixels);
      gLoadedMiB += double(width) * height * 4 / (1024.0 * 1024.0);
      if (!inGl) ++gLoaded;
    }
  }
  return p;
}

// The peer's own picture of a file (without the game's list): read once, in GL.
Picture Load(const std::string& file) {
  const auto known = gByFile.find(file);
  if (known != gByFile.end()) return known->second;
  Picture p;
  if (Decode(file, true, false, &p)) gByFile[file] = p;
  return p;
}

// A picture the game's list named, if it did (none loaded otherwise).
Picture Listed(const std::string& file) {
  const auto known = gByFile.find(file);
  return known == gByFile.end() ? Picture() : known->second;
}

// The game's list of a screen (see the file's comment); the pictures held in GL in order. Each
// line is one picture the game holds, so a file the game holds twice is held twice here; a line
// naming no file ("-", made in memory) or a file that cannot be read gets a picture of its size
// made in memory, in GL and as a copy as the game holds it, and nothing more is read for it.
std::vector<Picture> LoadList(const std::string& path) {
  std::vector<Picture> inGl;
  std::ifstream list(path);
  int gl = 0, copy = 0, width = 0, height = 0;
  std::string file;
  while (list >> gl >> copy >> width >> height >> file) {
    // The game's pictures that hold pixels (in GL or as a copy); one decoded at its first draw
    // and not drawn yet holds none, and the peer holds nothing for it either.
    if (!gl && !copy) continue;
    ++gListed;
    gListedMiB += double(width) * height * 4 * ((gl ? 1 : 0) + (copy ? 1 : 0)) / (1024.0 * 1024.0);
    Picture p;
    if (file == "-" || !Decode(file, gl != 0, copy != 0, &p)) {
      p = Made(width, height, gl != 0, copy != 0);
      if (p.texture) gMadeInGl.emplace(std::make_pair(width, height), p);
    } else {
      gByFile.emplace(file, p);
    }
    if (gl && p.texture) inGl.push_back(p);
  }
  return inGl;
}

// One picture drawn a frame as often as the game drew it (perFrame, maybe a fraction: drawn on
// as many frames), blended when it has alpha.
struct Drawn {
  Picture picture;
  double perFrame = 0;
  bool blend = true;
};
double gGameDraws = 0, gPeerDraws = 0;  // draws a frame: the game's (its list) and the peer's

// The scene's draws a frame as the game's list has them (see the file's comment), each matched
// with the picture held for it: a file's, or one made in memory at the size; a draw of a picture
// the peer does not hold is left out (and counted apart), nothing is read for it.
std::vector<Drawn> ReadDraws(const std::string& path) {
  std::vector<Drawn> drawn;
  std::ifstream list(path);
  double perFrame = 0;
  int width = 0, height = 0, alpha = 0;
  std::string file;
  std::map<std::pair<int, int>, int> madeUsed;  // made pictures of a size taken so far
  while (list >> perFrame >> width >> height >> alpha >> file) {
    gGameDraws += perFrame;
    Picture p;
    if (file != "-") {
      p = Listed(file);
    } else {
      const auto range = gMadeInGl.equal_range({width, height});
      int skip = madeUsed[{width, height}]++;
      for (auto i = range.first; i != range.second; ++i)
        if (skip-- == 0) p = i->second;
    }
    if (!p.texture) continue;
    drawn.push_back({p, perFrame, alpha != 0});
    gPeerDraws += perFrame;
  }
  return drawn;
}

void DrawAt(const Picture& p, float x, float y, float alpha = 1.0f, float scale = 1.0f) {
  if (!p.texture) return;
  glBindTexture(GL_TEXTURE_2D, p.texture);
  glColor4f(1, 1, 1, alpha);
  const float w = float(p.width) * scale, h = float(p.height) * scale;
  glBegin(GL_QUADS);
  glTexCoord2f(0, 0);
  glVertex2f(x, y);
  glTexCoord2f(1, 0);
  glVertex2f(x + w, y);
  glTexCoord2f(1, 1);
  glVertex2f(x + w, y + h);
  glTexCoord2f(0, 1);
  glVertex2f(x, y + h);
  glEnd();
}
void DrawCentred(const Picture& p, float x, float y, float alpha = 1.0f, float scale = 1.0f) {
  DrawAt(p, x - float(p.width) * scale / 2, y - float(p.height) * scale / 2, alpha, scale);
}

std::string Numbered(const char* stem, int n) {
  char b[256];
  std::snprintf(b, sizeof b, "%s%04d.png", stem, n);
  return b;
}

// Every picture held let go: GL's textures, the kept pixels, the heap given back.
void DropAll() {
  if (!gTextures.empty()) glDeleteTextures(GLsizei(gTextures.size()), gTextures.data());
  gTextures.clear();
  gByFile.clear();
  gMadeInGl.clear();
  for (uint32_t* pixels : gKeptPixels) QM50::FreeImagePixels(pixels);
  gKeptPixels.clear();
  for (uint32_t* pixels : gMadeCopies) std::free(pixels);
  gMadeCopies.clear();
  gLoaded = 0;
  gLoadedMiB = 0;
  gListed = 0;
  gListedMiB = 0;
  glFinish();
  malloc_trim(0);
}

// The child: the window, the pictures, the frames; writes "cpu fps rss" to out. With
// menuFirst the menu is held and drawn for the first 2 s, then the cabin (from cabinList).
int RunPeer(bool menu, double fps, const std::string& list, int out, int screen, bool menuFirst = false,
            const std::string& cabinList = std::string()) {
  // The decoders read through the SDK's file index: the project folder's "assets" mounted.
  if (chdir(KS_SOURCE_DIR) != 0) return 3;
  QM50::FileIndexInitLocks();
  QM50::FileIndexBuild();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 4;
  // Full screen: the window made at the display's size. Made at 1024 x 768 and left to the
  // switch, the window covers the display while GL goes on drawing into a 1024 x 768 buffer.
  int width = 1024, height = 768;
  SDL_DisplayMode desktop;
  if (screen > 0 && SDL_GetDesktopDisplayMode(0, &desktop) == 0) width = desktop.w, height = desktop.h;
  SDL_Window* window = SDL_CreateWindow("picture peer", 0, 0, width, height,
                                        SDL_WINDOW_OPENGL | (screen > 0 ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (!window) return 5;
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (!context) return 6;
  SDL_GL_SetSwapInterval(0);
  // Full screen: the 1024 x 768 picture scaled evenly to the display, centred between bars.
  int dw = 1024, dh = 768;
  SDL_GL_GetDrawableSize(window, &dw, &dh);
  // GL's first viewport is the size of the buffer it draws into: a buffer smaller than the
  // window would leave part of each frame undrawn and the figures too low.
  GLint first[4] = {};
  glGetIntegerv(GL_VIEWPORT, first);
  if (first[2] != dw || first[3] != dh) return 8;
  const double scale = std::min(dw / 1024.0, dh / 768.0);
  const int pw = int(1024 * scale + 0.5), ph = int(768 * scale + 0.5);
  const int px = (dw - pw) / 2, py = (dh - ph) / 2;
  GLuint fbo = 0, colour = 0;
  if (screen == 1) {
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1024, 768);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return 7;
  }
  if (screen == 2)
    glViewport(px, py, pw, ph);
  else
    glViewport(0, 0, 1024, 768);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, 1024, 768, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

  std::vector<Picture> held;
  Picture sky, logo, plate, drop, splash;
  std::vector<Picture> water, clouds;
  // The cabin's draws as the game drew them, when its benchmark listed them beside the list.
  const std::string cabinSource = menuFirst ? cabinList : list;
  const std::string drawsPath =
      cabinSource.empty() ? std::string()
                          : std::filesystem::path(cabinSource).parent_path().string() + "/scene" +
                                (screen == 0 ? "_window" : "_full_screen") + ".draws";
  std::vector<Drawn> gameDraws;
  const auto holdPictures = [&](bool forMenu, const std::string& fromList) {
    held.clear();
    water.clear();
    clouds.clear();
    sky = logo = plate = drop = splash = Picture();
    // The game's own list first: the menu's named pictures below are then those already held.
    const std::vector<Picture> listed = fromList.empty() ? std::vector<Picture>() : LoadList(fromList);
    if (!fromList.empty() && !forMenu) {
      held = listed;  // the cabin draws what GL holds, or what the game drew when it says
      if (!drawsPath.empty() && std::filesystem::exists(drawsPath)) gameDraws = ReadDraws(drawsPath);
    } else if (forMenu) {
      // With the game's list the menu draws what it holds and loads nothing more.
      const auto menuPicture = [&](const std::string& file) { return fromList.empty() ? Load(file) : Listed(file); };
      sky = menuPicture("windows/menu/menu_sky.jpg");
      logo = menuPicture("windows/menu/logo.png");
      plate = menuPicture("windows/menu/button.png");
      drop = menuPicture("misc/menu/raindrop.png");
      splash = menuPicture("misc/menu/splash.png");
      for (int i = 0; i < 8; ++i) water.push_back(menuPicture(Numbered("windows/menu/water", i)));
      for (const char* c : {"cloud_far1", "cloud_far2", "cloud_near"})
        clouds.push_back(menuPicture(std::string("windows/menu/") + c + ".png"));
      for (const char* c : {"cloud_far1_lit", "cloud_far2_lit", "cloud_near_lit", "glow_sky", "glow_sea", "button_over",
                            "button_down", "play_mask", "bolt_step"})
        held.push_back(menuPicture(std::string("windows/menu/") + c + ".png"));
      for (int i = 0; i < 4; ++i) held.push_back(menuPicture(Numbered("windows/menu/lightning", i)));
      for (int i = 0; i < 12; ++i) held.push_back(menuPicture(Numbered("windows/menu/play_glint", i)));
    } else {
      std::vector<std::string> files;
      for (const auto& e : std::filesystem::directory_iterator("assets/scenes/airship1")) {
        const std::string f = e.path().string().substr(7);
        if (f.size() > 4 && (f.compare(f.size() - 4, 4, ".png") == 0 || f.compare(f.size() - 4, 4, ".jpg") == 0))
          files.push_back(f);
      }
      std::sort(files.begin(), files.end());
      for (const std::string& f : files) {
        Picture p = Load(f);
        if (f.find("background") != std::string::npos)
          sky = p;
        else
          held.push_back(p);
      }
    }
  };
  if (menuFirst) menu = true;
  holdPictures(menu, list);

  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  struct Drop {
    float x, y, age;
  };
  std::vector<Drop> drops(240), splashes(30);
  for (Drop& d : drops) d = {unit(random) * 1240 - 40, unit(random) * 820 - 60, unit(random)};
  for (Drop& d : splashes) d = {unit(random) * 1024, 650 + unit(random) * 110, unit(random) * 0.32f};

  const double period = 1.0 / std::max(1.0, fps);
  double start = Clock(CLOCK_MONOTONIC);
  double measureStart = 0, cpuStart = 0, last = start, next = start;
  long frames = 0;
  bool measuring = false;
  int frame = 0;
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    const double now = Clock(CLOCK_MONOTONIC);
    const float dt = float(now - last);
    last = now;
    if (screen == 2) {
      // The bars: the whole display cleared, then the picture's part.
      glViewport(0, 0, dw, dh);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glViewport(px, py, pw, ph);
    }
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (menu) {
      glDisable(GL_BLEND);
      DrawCentred(sky, 512, 384);
      glEnable(GL_BLEND);
      DrawCentred(water[size_t(frame / 6) % water.size()], 512, 704);
      for (int c = 0; c < 7; ++c) {
        const float x = std::fmod(float(now) * (c < 4 ? 8.0f : 18.0f) + float(c) * 400.0f, 1500.0f) - 240.0f;
        DrawCentred(clouds[size_t(c < 4 ? c % 2 : 2)], x, c < 4 ? 150.0f : 300.0f, c < 4 ? 0.75f : 0.9f);
      }
      DrawCentred(logo, 512, 100);
      for (int b = 0; b < 7; ++b) DrawAt(plate, b == 6 ? 744.0f : 382.0f, b == 6 ? 700.0f : 236.0f + 54.0f * float(b));
      for (Drop& d : drops) {
        d.y += 880.0f * dt;
        d.x -= 170.0f * dt;
        if (d.y > 800) d = {unit(random) * 1240 - 40, -60.0f + unit(random) * 40, 0};
        DrawCentred(drop, d.x, d.y, 0.5f);
      }
      for (Drop& d : splashes) {
        d.age += dt;
        if (d.age > 0.32f) d = {unit(random) * 1024, 650 + unit(random) * 110, 0};
        DrawCentred(splash, d.x, d.y, 0.7f * (1 - d.age / 0.32f), 0.4f);
      }
    } else {
      glDisable(GL_BLEND);
      DrawAt(sky, 0, 0);
      glEnable(GL_BLEND);
      if (!gameDraws.empty()) {
        for (const Drawn& d : gameDraws) {
          const long times = long(std::floor(double(frame + 1) * d.perFrame)) - long(std::floor(double(frame) * d.perFrame));
          if (!d.blend) glDisable(GL_BLEND);
          for (long i = 0; i < times; ++i) DrawAt(d.picture, 0, 0);
          if (!d.blend) glEnable(GL_BLEND);
        }
      } else {
        for (const Picture& p : held) DrawAt(p, 0, 0);
      }
    }
    if (screen == 1) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
      glBlitFramebuffer(0, 0, 1024, 768, px, py, px + pw, py + ph, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    SDL_GL_SwapWindow(window);
    ++frame;
    if (menuFirst && now - start > 2.0) {
      // On to the cabin: the menu's pictures go, the cabin's come, and the settling begins.
      menuFirst = menu = false;
      DropAll();
      holdPictures(false, cabinList);
      start = Clock(CLOCK_MONOTONIC);
    } else if (!measuring && now - start > 2.0) {
      measuring = true;
      measureStart = now;
      cpuStart = Clock(CLOCK_PROCESS_CPUTIME_ID);
      frames = 0;
    } else if (measuring) {
      ++frames;
      if (now - measureStart > 4.0) break;
    }
    next += period;
    const double wait = next - Clock(CLOCK_MONOTONIC);
    if (wait > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    else
      next = Clock(CLOCK_MONOTONIC);
  }
  const double wall = Clock(CLOCK_MONOTONIC) - measureStart;
  char line[200];
  const int n = std::snprintf(line, sizeof line, "%.4f %.2f %.2f %d %.2f %d %.2f %.2f %.2f\n",
                              (Clock(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / wall, double(frames) / wall,
                              bench_memory::ResidentMiB(), gLoaded, gLoadedMiB, gListed, gListedMiB, gPeerDraws,
                              gGameDraws);
  bench_memory::DumpMemory(std::string("peer_") + (menu ? "menu" : cabinList.empty() ? "cabin" : "menu_cabin"));
  const bool written = write(out, line, size_t(n)) == n;
  if (fbo) glDeleteFramebuffers(1, &fbo);
  if (colour) glDeleteRenderbuffers(1, &colour);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return written ? 0 : 1;
}

using Display = RunDisplay;

void BM_PicturePeer(benchmark::State& state) {
  static Display display;
  if (display.name.empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  const bool menu = state.range(0) == 0, menuFirst = state.range(0) == 2;
  const char* folder = getenv("KS_PEER_PICTURES");
  const std::string list =
      folder ? std::string(folder) + (menu || menuFirst ? "/menu.pictures" : "/scene.pictures") : std::string();
  const std::string cabinList = folder && menuFirst ? std::string(folder) + "/scene.pictures" : std::string();
  for (const std::string& l : {list, cabinList})
    if (!l.empty() && !std::filesystem::exists(l)) {
      state.SkipWithError(("no list " + l + ": run bench_still_screen with KS_BENCH_PICTURES first").c_str());
      return;
    }
  const int screen = static_cast<int>(state.range(1));
  // The game's frame on the same screen, drawn the same way (in a window or full screen), as the
  // still-screen benchmark wrote it beside its lists: CPU ms a frame, share of a core.
  double gameMs = 0, gameCore = 0;
  if (folder) {
    std::ifstream frame(std::string(folder) + (menu ? "/menu" : "/scene") + (screen == 0 ? "_window" : "_full_screen") +
                        ".frame");
    if (!(frame >> gameMs >> gameCore)) gameMs = gameCore = 0;
  }
  const char* f = getenv("KS_PEER_FPS");
  const double fps = f ? std::atof(f) : 60.0;
  std::string held;  // whether the peer held the game's pictures
  for (auto _ : state) {
    const double t0 = Clock(CLOCK_MONOTONIC);
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      setenv("DISPLAY", display.name.c_str(), 1);
      std::_Exit(RunPeer(menu, fps, list, fds[1], screen, menuFirst, cabinList));
    }
    close(fds[1]);
    std::string text;
    char buf[128];
    ssize_t n = 0;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double cpu = 0, rate = 0, rss = 0, mib = 0, listedMiB = 0, peerDraws = 0, gameDraws = 0;
    int pictures = 0, listed = 0;
    if (std::sscanf(text.c_str(), "%lf %lf %lf %d %lf %d %lf %lf %lf", &cpu, &rate, &rss, &pictures, &mib, &listed,
                    &listedMiB, &peerDraws, &gameDraws) != 9)
      return state.SkipWithError(WIFEXITED(status) && WEXITSTATUS(status) == 8
                                     ? "the peer's GL buffer is smaller than its window"
                                     : ("the peer ended without its figures, status " + std::to_string(status)).c_str());
    state.SetIterationTime(Clock(CLOCK_MONOTONIC) - t0);
    state.counters["core_pct"] = cpu * 100.0;
    state.counters["fps"] = rate;
    state.counters["ms_per_frame"] = rate > 0 ? cpu * 1000.0 / rate : 0.0;
    state.counters["rss_mib"] = rss;
    state.counters["pictures"] = pictures;
    state.counters["picture_mib"] = mib;
    // The game's side, as its list has it (the last screen's list when the peer holds two).
    state.counters["game_pictures"] = listed;
    state.counters["game_picture_mib"] = listedMiB;
    // 1 when the peer holds what the game held: as many pictures, the same MiB of pixels.
    const bool same = !list.empty() && pictures == listed && std::abs(mib - listedMiB) < 0.01;
    state.counters["same_pictures"] = same ? 1 : 0;
    char what[200];
    if (list.empty())
      std::snprintf(what, sizeof what, ", its own set (no game list to compare)");
    else if (same)
      std::snprintf(what, sizeof what, ", holding the game's set");
    else
      std::snprintf(what, sizeof what, ", NOT THE GAME'S SET: %d pictures %.2f MiB against the game's %d, %.2f MiB",
                    pictures, mib, listed, listedMiB);
    held = what;
    // The cabin drawn as the game drew it: each side's draws a frame.
    if (gameDraws > 0) {
      held += ", drawn as the game drew it";
      state.counters["draws_per_frame"] = peerDraws;
      state.counters["game_draws_per_frame"] = gameDraws;
    }
    if (gameMs > 0) {
      state.counters["game_ms_per_frame"] = gameMs;
      state.counters["game_core_pct"] = gameCore;
      state.counters["peer_to_game"] = rate > 0 ? cpu * 1000.0 / rate / gameMs : 0.0;
    }
  }
  state.SetLabel(display.label +
                 (menu ? ", the menu's pictures" : menuFirst ? ", the menu's pictures, then the cabin's" : ", the cabin's pictures") +
                 (list.empty() ? "" : ", as the game held them") +
                 (screen == 0 ? "" : screen == 1 ? ", full screen through a framebuffer" : ", full screen scaled straight") +
                 held +
                 (gameMs > 0 ? std::string(", game's frame beside it") : list.empty() ? std::string()
                                                                           : std::string(", no game frame figures")));
}

}  // namespace

BENCHMARK(BM_PicturePeer)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->ArgNames({"cabin", "screen"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
