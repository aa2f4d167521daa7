#pragma once

// What the device's source files share: the GL entry points found with the first context, the
// bookkeeping shared between the device and its resources, the programs drawing the
// texture-stage set-ups, the frame record's commands, the limits of the batches and the
// device's GL state. Private to this folder: only the device's own files include it.

#include "host/d3d9/d3d9.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace host {

// The helpers the device's files share; each file keeps its own others to itself.
namespace d3d9_internal {

void Log(const char* what, const char* detail);

// Sanitizer builds keep the graphics libraries loaded now loaded for good (else nothing).
void PinGraphicsLibraries();

extern PFNGLCLIPCONTROLPROC gClipControl;
// The assembly-program entry points (see Assembly), found with the first context.
struct AssemblyGl {
  PFNGLGENPROGRAMSARBPROC gen = nullptr;
  PFNGLBINDPROGRAMARBPROC bind = nullptr;
  PFNGLPROGRAMSTRINGARBPROC string = nullptr;
  PFNGLDELETEPROGRAMSARBPROC remove = nullptr;
  PFNGLPROGRAMLOCALPARAMETER4FARBPROC local = nullptr;
  bool Found() const { return gen && bind && string && remove && local; }
};
extern AssemblyGl gAssembly;
// A viewport of fractional pixels: the back buffer's viewports, scaled into the window.
extern PFNGLVIEWPORTINDEXEDFPROC gViewportFloat;
extern bool gViewportFloatRefused;  // a test's stand-in for a GL without them

inline bool IsTextureFormat(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

inline int SamplesOf(D3DMULTISAMPLE_TYPE t) { return t >= D3DMULTISAMPLE_2_SAMPLES ? static_cast<int>(t) : 0; }

extern std::atomic<bool> gNoVerticalSyncForTest;

struct Program {
  GLuint id = 0;          // a GLSL program
  GLuint vp = 0, fp = 0;  // or a pair of assembly programs (see AssemblyVertexSource)
  uint64_t serial = 0;
  std::map<std::string, GLint> uniforms;
  GLint U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    const GLint loc = glGetUniformLocation(id, name);
    uniforms.emplace(name, loc);
    return loc;
  }
};

// The fragment shader of one texture-stage set-up: the stage-0 combiner, the specular sum and
// the alpha test are written out for it, so no per-pixel work depends on uniforms.
struct StageSetup {
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  bool texture, specular;
  DWORD alphaFunc;  // 0: no alpha test
  bool layered;     // the texture is a layer of an array texture, named per vertex
};

enum ProgramBits { kRhw = 1, kNormal = 2, kColor = 4, kLighting = 8, kFlat = 16, kLayered = 32 };

// A compiled GLSL shader of the kind; 0 (logged) when GL refuses it.
GLuint Compile(GLenum kind, const std::string& source);

// A GLSL program of the two stages' texts, the attributes bound to locations 0, 1, ... in
// order and the colour written to "oColor"; 0 (logged) when GL refuses it.
GLuint Link(const std::string& vertexText, const std::string& pixelText, std::initializer_list<const char*> attributes);

// The GL wrap mode of a texture address mode, and the GL primitive of a primitive type.
GLenum AddressMode(DWORD a);
GLenum PrimitiveMode(D3DPRIMITIVETYPE t);

// The GLSL program of a set-up; 0 (logged) when GL refuses it.
GLuint BuildProgram(int bits, const StageSetup& stage);

// The set-ups without lighting, flat shading or array textures are drawn with assembly programs:
// the GLSL compiler's library of built-in functions, which the first GLSL program loads, takes
// some 5 MiB for as long as the context lives, and the 2D scenes need nothing of it. The programs
// do the arithmetic of kVertexSource and FragmentSource (the position lands on the same subpixel).
inline bool Assembly(int bits) { return !(bits & (kLighting | kFlat | kLayered)); }

// A fragment program no driver takes: what the device sends in place of each of its own when
// tests have the driver refuse them (DeviceTestSwitches::brokenAssembly).
inline constexpr char kRefusedFragmentProgram[] = "!!ARBfp1.0\nNOT AN INSTRUCTION;\nEND\n";

// An assembly program of the target from its text; 0 (logged) when the driver refuses it.
// Fragment programs get kFragmentProgramPadding unread moves (see the definition for why).
GLuint LoadAssembly(GLenum target, const std::string& text);
inline constexpr int kFragmentProgramPadding = 14;

// Builds the assembly pair of a set-up into prog; false (prog untouched) where the driver
// refuses it (broken: a fragment program no driver takes, for tests).
bool BuildAssembly(int bits, const StageSetup& stage, Program& prog, bool broken);

inline void Multiply(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[i][k] * b.m[k][j];
      r.m[i][j] = v;
    }
  out = r;
}

inline constexpr DWORD kFvfLit = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
inline constexpr DWORD kFvfColored = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
inline constexpr DWORD kFvfScreen = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The frame record: commands of a head and a body, each padded to 8 bytes.
enum CommandKind : uint32_t { kCmdState = 1, kCmdDraw = 2, kCmdClear = 3, kCmdTextures = 4 };
struct CommandHead {
  uint32_t kind, bytes;
};
struct DrawArgs {
  uint32_t type, indexCount, numVertices, stride;  // then the indices, then the vertices
};
struct ClearArgs {
  DWORD count, flags;
  D3DCOLOR color;
  float z;
  DWORD stencil;  // then the rectangles
};
struct StateRecord {
  DeviceDrawState state;
  uint64_t contents[8];  // the content serials of the bound textures
};
// A change of the bound textures alone (the common change between 2D draws) is recorded as
// the textures and their serials, not as all the states.
struct TexturesRecord {
  IDirect3DTexture9* textures[8];
  uint64_t contents[8];
};
inline constexpr size_t kTexturesAt = offsetof(DeviceDrawState, mTextures);
inline constexpr size_t kTexturesEnd = kTexturesAt + sizeof(DeviceDrawState::mTextures);
inline constexpr size_t kNoState = SIZE_MAX;

// The bound read framebuffer's pixels into memory, once GL has finished every command before:
// the software driver can hand out a target's pixels while a swap of the window still reads
// it, older than the frame drawn into it (seen with a frame scaled into the window at Present).
inline void ReadSettledPixels(GLint w, GLint h, void* pixels) {
  glFinish();
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
}

// Deleted textures of this many bytes together have the driver let go of them at the next frame
// (LetDriverDropDeleted): fewer cost more in waiting than they give back.
inline constexpr size_t kDriverHoldsBytes = size_t(1) << 20;

// Batches: textures that may share an array texture (one level, alpha, not drawn into, small),
// at most this many in one batch, at most this many vertices, at most this many arrays.
inline constexpr int kBatchTextures = 8;
inline constexpr UINT kMaxLayerEdge = 256;
inline constexpr UINT kMaxLayerPixels = 128 * 128;
inline constexpr UINT kMaxBatchVertices = 1u << 20;
inline constexpr size_t kMaxLayerArrays = 16;
inline constexpr size_t kMaxLayerArraysOfASize = 4;

inline std::atomic<uint64_t> gContentSerial{0};
inline uint64_t NextContentSerial() { return gContentSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

// Whether the alpha test refuses no fragment that would change the target: for a draw opaque
// throughout (alpha 255 passes), or one refusing only alpha 0 under "source alpha" blending
// (where a fragment of alpha 0 leaves its pixel as it was anyway).
bool AlphaTestChangesNothing(const DWORD* rs, bool opaque);

}  // namespace d3d9_internal

// The device's files use the helpers above as their own.
using namespace d3d9_internal;

// ---------------------------------------------------------------------------------------------
// Shared bookkeeping between the device and its resources. Resources may be created and
// released on any thread; GL objects are made and deleted only on the device's thread, so a
// resource released elsewhere queues its GL names here.

struct DeviceShared {
  std::mutex lock;
  bool alive = true;
  IDirect3DDevice9* device = nullptr;  // while alive
  std::thread::id owner;               // the device's thread
  std::set<IDirect3DTexture9*> textures;
  std::vector<GLuint> deadTextures, deadFramebuffers, deadRenderbuffers;
  size_t deadBytes = 0;  // the pixels of the queued textures (their first level)

  // Deletes what was queued; returns the bytes of the textures deleted.
  size_t DeleteQueued() {
    std::vector<GLuint> t, f, r;
    size_t bytes = 0;
    {
      std::lock_guard<std::mutex> g(lock);
      t.swap(deadTextures);
      f.swap(deadFramebuffers);
      r.swap(deadRenderbuffers);
      std::swap(bytes, deadBytes);
    }
    if (!t.empty()) glDeleteTextures(static_cast<GLsizei>(t.size()), t.data());
    if (!f.empty()) glDeleteFramebuffers(static_cast<GLsizei>(f.size()), f.data());
    if (!r.empty()) glDeleteRenderbuffers(static_cast<GLsizei>(r.size()), r.data());
    return bytes;
  }
};

// An array texture whose layers hold copies of textures of one size, for batches of draws
// that read several textures (see the device's class comment). A layer holds the texture whose
// GL name and upload serial it records.
struct LayerArray {
  GLuint texture = 0;
  UINT width = 0, height = 0;
  GLuint names[kBatchTextures] = {};
  uint64_t serials[kBatchTextures] = {};
  uint64_t lastUse = 0;
};

// A rectangle of a target in GL's terms: x, y of its lower left corner, and its size.
struct GlBox {
  GLint x, y;
  GLsizei width, height;
};


inline GLint ClampToGl(int64_t v) {
  return static_cast<GLint>(std::clamp<int64_t>(v, std::numeric_limits<GLint>::min() / 2, std::numeric_limits<GLint>::max() / 2));
}

// A rectangle of one of the device's own targets (rows top down, as GL counts them there).
inline GlBox OwnTargetBox(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return {ClampToGl(left), ClampToGl(top), ClampToGl(std::max<int64_t>(0, right - left)), ClampToGl(std::max<int64_t>(0, bottom - top))};
}

// The window's drawable and where the back buffer shows in it (the rectangle Present shows it
// in: in full screen scaled to fit, between black bars), taken as a frame starts: a frame drawn
// into the window is drawn there.
struct WindowView {
  int width = 0, height = 0;
  RECT picture{0, 0, 0, 0};
  int64_t backWidth = 0, backHeight = 0;

  // Whether the window shows the back buffer other than pixel for pixel.
  bool Scaled() const {
    return width != backWidth || height != backHeight || picture.left != 0 || picture.top != 0 || picture.right != backWidth ||
           picture.bottom != backHeight;
  }
  // Whether a viewport can be drawn in the window: scaled, its edges may land between window
  // pixels, which only a GL taking fractional viewports can give (rounded to whole pixels, the
  // picture would move against the back buffer's).
  bool Expresses(const D3DVIEWPORT9& vp) const {
    if (!Scaled() || gViewportFloat) return true;
    const int64_t pw = picture.right - picture.left, ph = picture.bottom - picture.top;
    const int64_t x1 = vp.X, y1 = vp.Y, x2 = x1 + vp.Width, y2 = y1 + vp.Height;
    return backWidth > 0 && backHeight > 0 && (x1 * pw) % backWidth == 0 && (x2 * pw) % backWidth == 0 &&
           (y1 * ph) % backHeight == 0 && (y2 * ph) % backHeight == 0;
  }
  // Where a rectangle of the back buffer lands in the window: scaled into the picture, a window
  // pixel taken when its centre lies inside, rows counted bottom up.
  GlBox Map(int64_t left, int64_t top, int64_t right, int64_t bottom) const {
    // The first window pixel whose centre lies at or past edge e of n back-buffer pixels shown
    // over p: ceil(e * p / n - 1/2), in integers. Unscaled it is e itself.
    const auto edge = [](int64_t e, int64_t n, int64_t p) {
      const int64_t num = 2 * e * p - n, den = 2 * n;
      return num >= 0 ? (num + den - 1) / den : -((-num) / den);
    };
    const int64_t w = std::max<int64_t>(1, backWidth), h = std::max<int64_t>(1, backHeight);
    const int64_t pw = picture.right - picture.left, ph = picture.bottom - picture.top;
    const int64_t x1 = picture.left + edge(left, w, pw), x2 = picture.left + edge(right, w, pw);
    const int64_t y1 = picture.top + edge(top, h, ph), y2 = picture.top + edge(bottom, h, ph);
    return {ClampToGl(x1), ClampToGl(height - y2), ClampToGl(std::max<int64_t>(0, x2 - x1)), ClampToGl(std::max<int64_t>(0, y2 - y1))};
  }
};

struct GlState {
  WindowView window;
  GLuint vao = 0, vbo = 0, ibo = 0, sampler = 0, layerVbo = 0;
  std::map<uint64_t, Program> programs;
  bool assembly = false;  // the driver takes assembly programs (see Assembly)
  GLuint copyVp = 0, copyFp = 0;  // the back buffer's copy into the window (CopyBackBufferToWindow)
  bool copyRefused = false;
  GLuint boundTexture = 0;
  bool ready = false;
  std::vector<LayerArray> layerArrays;
  uint64_t layerClock = 0;
  std::vector<uint8_t> trimVertices;  // the copy of an indexed draw's vertices TrimDraw changes
  std::vector<uint32_t> trimNamed;
};

struct IDirect3DDevice9::DrawBatch {
  bool pending = false;
  DeviceDrawState state;  // the states of the gathered draws (stage 0's texture: the first one's)
  UINT stride = 0, numVertices = 0;
  IDirect3DTexture9* textures[kBatchTextures] = {};  // each holds a reference while gathered
  int textureCount = 0;
  std::vector<uint8_t> vertices;
  // Where in the frame record the vertices of its one draw start, read from there (SIZE_MAX:
  // they are in vertices).
  size_t verticesInRecord = SIZE_MAX;
  std::vector<uint8_t> layers;  // per vertex: the index of its texture in textures (once two)
  bool opaque = false;          // every gathered draw is opaque throughout (TrimDraw)
  bool covers = false;          // its first quad covers the back buffer (CoversBackBuffer)
  size_t recordAt = SIZE_MAX;   // where its first draw is in the frame record
};

}  // namespace host
