#pragma once

// Screen checks: regions of what the X display shows of the running game, compared with reference
// pictures kept beside the tests (tests/game/play/screens/<w>x<h>-<screen>-<region>.png), so that a
// pointer, picture, button or line of text that is not drawn fails a test.
//
// A region is given in game points and read from the display where the game's picture lies (full
// screen: scaled between bars; a window: at its place on the display), averaged into cells of a
// few game points a side: a reference stays small, and the scaling's blur and the thin streaks of
// the rain carry little weight in a cell. Each capture reads the display three times, at least a
// few presented frames apart (once when the screen rests as read), and keeps the median of each
// cell: a rain streak seldom covers the same cell in two of the three reads. Boxes of a region
// that move for good (sparks, a flickering glow, rain on glass) are masked: left out of the compare
// and transparent in the reference.
//
// The compare is per region: the mean absolute difference of the cells' channels, and the count of
// cells that differ by more than kFarStep on a channel; each within the region's tolerance. A
// failed compare writes what was read and where it differed beside the test binary
// (<w>x<h>-<screen>-<region>-read.png, -diff.png: the far cells red).
//
// With KS_RENEW_SCREENS=1 in the environment a region whose read no longer passes (or that has no
// reference) has what was read written as its new reference instead of failing (`make
// renew-screens`); a renewal shows in review as the pictures that changed.
//
// Include it last: it brings Xlib's headers (through x_screen.h).

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/str.h"
#include "core/file/fileindex.h"
#include "core/render/imagecodec.h"
#include "support/game_run.h"
#include "support/run_steps.h"
// Last: Xlib's macros.
#include "support/x_screen.h"

namespace screen_check {

// A box of game points, right and bottom edges outside.
struct box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A region of a screen: its name, its box, the side of its cells in game points, the boxes left
// out, and its tolerance (the largest mean difference, and the largest share of cells that may
// differ by more than kFarStep).
struct region {
  const char* name;
  box area;
  int cell = 4;
  std::vector<box> masks = {};
  double max_mean = 2.0;
  double max_far_share = 0.003;
};

// A cell differing from its reference by more than this on a channel counts as far off.
constexpr int kFarStep = 32;

// Where the game's picture lies on the display: game point (x, y) shows at
// (left + x * scale, top + y * scale).
struct placement {
  double left = 0.0, top = 0.0, scale = 1.0;
};

// The picture's placement: in full screen the scaled picture between bars (screen_run's shape);
// in a window the window's client at its place on the display, unscaled.
inline placement PicturePlacement(bool full_screen, float scale, int left, int top) {
  if (full_screen) return {double(left), double(top), double(scale)};
  placement p;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_Window* sdl = host::GetSdlWindow(host::DXUTGetHWND());
  if (sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11) {
    int x = 0, y = 0;
    ::Window child = 0;
    Display* d = info.info.x11.display;
    XTranslateCoordinates(d, info.info.x11.window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    p.left = x;
    p.top = y;
  }
  return p;
}

// A region read into cells: opaque 0xAARRGGBB, a masked cell 0 (transparent).
struct cells {
  int w = 0, h = 0;
  std::vector<uint32_t> px;
};

inline bool Masked(const region& r, int gx0, int gy0, int gx1, int gy1) {
  for (const box& m : r.masks)
    if (gx0 < m.x1 && m.x0 < gx1 && gy0 < m.y1 && m.y0 < gy1) return true;
  return false;
}

// The region of a display read into cells: each the average of the display pixels that show its
// game points.
inline cells ReadCells(const ScreenPicture& s, const placement& p, const region& r) {
  cells c;
  c.w = (r.area.x1 - r.area.x0 + r.cell - 1) / r.cell;
  c.h = (r.area.y1 - r.area.y0 + r.cell - 1) / r.cell;
  c.px.assign(size_t(c.w) * size_t(c.h), 0u);
  auto dx = [&](int gx) { return std::clamp(int(p.left + gx * p.scale + 0.5), 0, s.w); };
  auto dy = [&](int gy) { return std::clamp(int(p.top + gy * p.scale + 0.5), 0, s.h); };
  for (int cy = 0; cy < c.h; ++cy)
    for (int cx = 0; cx < c.w; ++cx) {
      const int gx0 = r.area.x0 + cx * r.cell, gy0 = r.area.y0 + cy * r.cell;
      const int gx1 = std::min(gx0 + r.cell, r.area.x1), gy1 = std::min(gy0 + r.cell, r.area.y1);
      if (Masked(r, gx0, gy0, gx1, gy1)) continue;
      const int x0 = dx(gx0), y0 = dy(gy0), x1 = std::max(dx(gx1), x0 + 1), y1 = std::max(dy(gy1), y0 + 1);
      uint64_t sum[3] = {0, 0, 0}, n = 0;
      for (int y = y0; y < std::min(y1, s.h); ++y)
        for (int x = x0; x < std::min(x1, s.w); ++x) {
          const uint32_t v = s.At(x, y);
          for (int k = 0; k < 3; ++k) sum[k] += (v >> (8 * k)) & 0xFFu;
          ++n;
        }
      if (n == 0) continue;
      uint32_t v = 0xFF000000u;
      for (int k = 0; k < 3; ++k) v |= uint32_t((sum[k] + n / 2) / n) << (8 * k);
      c.px[size_t(cy) * size_t(c.w) + size_t(cx)] = v;
    }
  return c;
}

// The median of each cell's channels over three reads of the same region.
inline cells Median(const cells& a, const cells& b, const cells& c) {
  cells m = a;
  for (size_t i = 0; i < m.px.size(); ++i) {
    if (a.px[i] == 0) continue;
    uint32_t v = 0xFF000000u;
    for (int k = 0; k < 3; ++k) {
      int ch[3] = {int((a.px[i] >> (8 * k)) & 0xFFu), int((b.px[i] >> (8 * k)) & 0xFFu), int((c.px[i] >> (8 * k)) & 0xFFu)};
      std::sort(ch, ch + 3);
      v |= uint32_t(ch[1]) << (8 * k);
    }
    m.px[i] = v;
  }
  return m;
}

// How a read differs from its reference: the mean absolute difference of the compared cells'
// channels, and the cells compared and far off.
struct difference {
  double mean = 0.0;
  int compared = 0, far = 0;
  cells map;  // the read with its far cells red
};

inline difference Compare(const cells& read, const cells& reference) {
  difference d;
  d.map = read;
  uint64_t sum = 0;
  for (size_t i = 0; i < read.px.size(); ++i) {
    const uint32_t a = read.px[i], b = reference.px[i];
    // A cell masked in either is left out.
    if ((a >> 24) == 0 || (b >> 24) == 0) continue;
    int most = 0;
    for (int k = 0; k < 3; ++k) {
      const int step = std::abs(int((a >> (8 * k)) & 0xFFu) - int((b >> (8 * k)) & 0xFFu));
      sum += uint64_t(step);
      most = std::max(most, step);
    }
    ++d.compared;
    if (most > kFarStep) {
      ++d.far;
      d.map.px[i] = 0xFFFF0000u;
    }
  }
  d.mean = d.compared > 0 ? double(sum) / (3.0 * d.compared) : 0.0;
  return d;
}

inline bool Renewing() {
  const char* v = std::getenv("KS_RENEW_SCREENS");
  return v != nullptr && *v != 0 && std::strcmp(v, "0") != 0;
}

// Cells written as a PNG file at path through the game's own encoder (through the player's folder).
inline bool WriteCells(const cells& c, const std::string& path) {
  if (c.px.empty()) return false;
  const QM50::str user("user:screen-check.png");
  if (!QM50::EncodePngImage(user, 0, uint32_t(c.w), uint32_t(c.h), c.w * 4, c.px.data())) return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  return std::filesystem::copy_file(QM50::ResolveFileNameEx(user, true, nullptr).c_str(), path,
                                    std::filesystem::copy_options::overwrite_existing, error);
}

// A reference read through the game's own decoder; empty when it is missing or unreadable.
inline cells ReadReference(const std::string& path) {
  cells c;
  uint32_t* px = nullptr;
  uint32_t w = 0, h = 0;
  if (!QM50::DecodePngImage(QM50::str("::") + path.c_str(), &px, &w, &h, nullptr)) return c;
  c.w = int(w);
  c.h = int(h);
  c.px.assign(px, px + size_t(w) * size_t(h));
  QM50::FreeImagePixels(px);
  return c;
}

// The checks of one run on one display: Ask names a screen and its regions once the screen stands
// as it should; Step, called at the start of every draw callback, reads the display three times
// and compares (or renews) each region; Pending holds until then. The results are checks of the
// run once it has ended (Report).
class TScreenChecks {
 public:
  // folder: where the references lie; size: the display's name in the files ("1920x1080").
  TScreenChecks(std::string folder, std::string size) : mFolder(std::move(folder)), mSize(std::move(size)) {}

  // Where the picture lies, asked as each capture begins (a switch to a window moves it).
  void PlaceWith(placement (*place)()) { mPlace = place; }

  void Ask(const char* screen, std::vector<region> regions) {
    mScreen = screen;
    mRegions = std::move(regions);
    mReads.clear();
    mPending = true;
  }
  bool Pending() const { return mPending; }

  void Step() {
    if (!mPending) return;
    const uint64_t presented = game_run::Presented();
    mQuiet = presented == mLastPresented ? mQuiet + 1 : 0;
    mLastPresented = presented;
    if (!mReads.empty()) {
      // The next read once the screen has moved on a few frames or come to rest since; once it
      // rests as last read, that read stands for the ones still to come.
      const bool moved = presented >= mPresentedAtRead + 4;
      const bool resting = mQuiet >= 8;
      if (!moved && !resting) return;
      if (resting && presented == mPresentedAtRead) {
        while (mReads.size() < 3) mReads.push_back(mReads.back());
        return Finish();
      }
    }
    SyncWithServer();
    const ScreenPicture s = ReadScreen();
    if (s.px.empty()) {
      mPending = false;
      mFailures.push_back(std::string(mScreen) + ": the display could not be read");
      return;
    }
    const placement p = mPlace ? mPlace() : placement{};
    std::vector<cells> read;
    for (const region& r : mRegions) read.push_back(ReadCells(s, p, r));
    mReads.push_back(std::move(read));
    mPresentedAtRead = presented;
    if (mReads.size() == 3) Finish();
  }

  // Each region's compare as a check of the run, with what it measured.
  void Report(TRunChecks& check) const {
    for (const std::string& line : mLines) std::fprintf(stderr, "%s\n", line.c_str());
    for (const std::string& failure : mFailures) check(false, failure.c_str());
  }
  // The screens compared (or renewed), in the order they came.
  const std::vector<std::string>& Screens() const { return mScreens; }

 private:
  void Finish() {
    mPending = false;
    mScreens.push_back(mScreen);
    for (size_t i = 0; i < mRegions.size(); ++i) {
      const region& r = mRegions[i];
      const cells read = Median(mReads[0][i], mReads[1][i], mReads[2][i]);
      const std::string name = mSize + "-" + mScreen + "-" + r.name;
      const std::string path = mFolder + "/" + name + ".png";
      const cells reference = ReadReference(path);
      const bool same_size = reference.w == read.w && reference.h == read.h;
      const difference d = same_size ? Compare(read, reference) : difference{};
      const int allowed = int(r.max_far_share * d.compared);
      const bool passes = same_size && d.compared > 0 && d.mean <= r.max_mean && d.far <= allowed;
      // A renewal writes only the references the read no longer matches, so that a review sees
      // the pictures that changed and no others.
      if (Renewing()) {
        if (passes) continue;
        if (WriteCells(read, path))
          mLines.push_back("renewed " + path);
        else
          mFailures.push_back("could not write " + path);
        continue;
      }
      if (!same_size) {
        mFailures.push_back(name + ": " + (reference.px.empty() ? "no reference " : "the reference has another size: ") +
                            path + " (make renew-screens writes it)");
        WriteCells(read, std::string(KS_TEST_BINARY_DIR) + "/" + name + "-read.png");
        continue;
      }
      char line[512];
      std::snprintf(line, sizeof line, "%s: mean difference %.2f (at most %.2f), %d of %d cells far off (at most %d)",
                    name.c_str(), d.mean, r.max_mean, d.far, d.compared, allowed);
      mLines.push_back(line);
      if (passes) continue;
      mFailures.push_back(std::string(line) + "; what was read: " + name + "-read.png, where: " + name + "-diff.png");
      WriteCells(read, std::string(KS_TEST_BINARY_DIR) + "/" + name + "-read.png");
      WriteCells(d.map, std::string(KS_TEST_BINARY_DIR) + "/" + name + "-diff.png");
    }
  }

  std::string mFolder, mSize;
  placement (*mPlace)() = nullptr;
  const char* mScreen = "";
  std::vector<region> mRegions;
  std::vector<std::vector<cells>> mReads;
  bool mPending = false;
  uint64_t mPresentedAtRead = 0, mLastPresented = 0;
  int mQuiet = 0;  // draw callbacks in a row in which the device presented nothing
  std::vector<std::string> mLines, mFailures, mScreens;
};

}  // namespace screen_check
