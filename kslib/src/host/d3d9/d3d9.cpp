#include "host/d3d9/d3d9.h"

#include "host/win32/window.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

namespace host {

namespace {

void Log(const char* what, const char* detail) { std::fprintf(stderr, "host device: %s%s\n", what, detail ? detail : ""); }

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds keep the graphics drivers loaded for good: they hold allocations reachable
// only from their own data, which the leak checker reports (without names) once a driver is
// unloaded.
int PinGraphicsLibrary(dl_phdr_info* info, size_t, void*) {
  const char* name = info->dlpi_name;
  if (!name || !*name) return 0;
  static const char* const kinds[] = {"dri", "mesa", "gallium", "LLVM", "libGL", "libEGL", "glapi", "libdrm"};
  for (const char* k : kinds) {
    if (std::strstr(name, k)) {
      dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
      break;
    }
  }
  return 0;
}
void PinGraphicsLibraries() { dl_iterate_phdr(PinGraphicsLibrary, nullptr); }
#else
void PinGraphicsLibraries() {}
#endif

// Window events after which the window no longer shows the last frame.
int WatchWindowEvents(void* device, SDL_Event* e) {
  if (e->type != SDL_WINDOWEVENT) return 1;
  switch (e->window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED: break;
    default: return 1;
  }
  auto* dev = static_cast<IDirect3DDevice9*>(device);
  SDL_Window* w = GetSdlWindow(dev->Window());
  if (w && SDL_GetWindowID(w) == e->window.windowID) dev->RequestRepaint();
  return 1;
}

PFNGLCLIPCONTROLPROC gClipControl = nullptr;
// The assembly-program entry points (see Assembly), found with the first context.
struct AssemblyGl {
  PFNGLGENPROGRAMSARBPROC gen = nullptr;
  PFNGLBINDPROGRAMARBPROC bind = nullptr;
  PFNGLPROGRAMSTRINGARBPROC string = nullptr;
  PFNGLDELETEPROGRAMSARBPROC remove = nullptr;
  PFNGLPROGRAMLOCALPARAMETER4FARBPROC local = nullptr;
  bool Found() const { return gen && bind && string && remove && local; }
} gAssembly;
// A viewport of fractional pixels: the back buffer's viewports, scaled into the window.
PFNGLVIEWPORTINDEXEDFPROC gViewportFloat = nullptr;
bool gViewportFloatRefused = false;  // a test's stand-in for a GL without them

bool IsTextureFormat(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

int SamplesOf(D3DMULTISAMPLE_TYPE t) { return t >= D3DMULTISAMPLE_2_SAMPLES ? static_cast<int>(t) : 0; }

std::atomic<DWORD> gMaxPrimitivesForTest{0};
std::atomic<DWORD> gTextureCapsForTest{0};
std::atomic<bool> gNoVerticalSyncForTest{false};

}  // namespace

void IDirect3D9::SetCapsForTest(DWORD maxPrimitiveCount, DWORD textureCaps) {
  gMaxPrimitivesForTest = maxPrimitiveCount;
  gTextureCapsForTest = textureCaps;
}

void IDirect3D9::SetNoVerticalSyncForTest(bool on) { gNoVerticalSyncForTest = on; }

IDirect3D9* Direct3DCreate9(UINT) {
  if (!InitVideo()) return nullptr;
  return new IDirect3D9();
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const {
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return D3DERR_NOTAVAILABLE;
  mode->Width = static_cast<UINT>(dm.w);
  mode->Height = static_cast<UINT>(dm.h);
  mode->RefreshRate = static_cast<UINT>(dm.refresh_rate);
  mode->Format = D3DFMT_X8R8G8B8;
  return D3D_OK;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const {
  if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
  *caps = D3DCAPS9{};
  caps->DeviceType = type;
  caps->AdapterOrdinal = adapter;
  caps->Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP;
  caps->AlphaCmpCaps = 0xFF;
  caps->ZCmpCaps = 0xFF;
  caps->MaxTextureWidth = 8192;
  caps->MaxTextureHeight = 8192;
  caps->MaxPrimitiveCount = gMaxPrimitivesForTest ? gMaxPrimitivesForTest.load() : 0xFFFFF;
  caps->TextureCaps = gTextureCapsForTest.load();
  caps->MaxVertexIndex = 0xFFFFFF;
  caps->MaxSimultaneousTextures = 8;
  caps->MaxActiveLights = 8;
  caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
  return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE rtype,
                                      D3DFORMAT checkFormat) const {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  if (adapterFormat != D3DFMT_X8R8G8B8) return D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return checkFormat == D3DFMT_D24S8 ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
  return IsTextureFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT, bool, D3DMULTISAMPLE_TYPE ms,
                                               DWORD* qualityLevels) const {
  if (adapter != 0) return D3DERR_INVALIDCALL;
  // Every GL 3 implementation offers at least four samples.
  const bool ok = ms == D3DMULTISAMPLE_NONE || ms == D3DMULTISAMPLE_2_SAMPLES || ms == D3DMULTISAMPLE_4_SAMPLES;
  if (qualityLevels) *qualityLevels = ok ? 1 : 0;
  return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

int IDirect3D9::MaxSamples() { return 4; }

HRESULT IDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pp,
                                 IDirect3DDevice9** device) {
  if (!device || !pp || adapter != 0) return D3DERR_INVALIDCALL;
  *device = nullptr;
  HWND window = pp->hDeviceWindow ? pp->hDeviceWindow : focusWindow;
  SDL_Window* sdl = GetSdlWindow(window);
  if (!sdl) return D3DERR_INVALIDCALL;
  if (pp->BackBufferFormat == D3DFMT_UNKNOWN) pp->BackBufferFormat = D3DFMT_X8R8G8B8;
  if (pp->BackBufferWidth == 0 || pp->BackBufferHeight == 0) {
    RECT rc;
    GetClientRect(window, &rc);
    if (pp->BackBufferWidth == 0) pp->BackBufferWidth = static_cast<UINT>(std::max(1, rc.right));
    if (pp->BackBufferHeight == 0) pp->BackBufferHeight = static_cast<UINT>(std::max(1, rc.bottom));
  }
  auto* dev = new IDirect3DDevice9();
  dev->mWindow = window;
  dev->mPp = *pp;
  dev->mPp.hDeviceWindow = window;
  dev->mBehavior = behaviorFlags;
  dev->mContext = SDL_GL_CreateContext(sdl);
  if (!dev->mContext) {
    Log("no GL context: ", SDL_GetError());
    delete dev;
    return D3DERR_NOTAVAILABLE;
  }
  PinGraphicsLibraries();
  int alphaBits = 0;
  dev->mWindowAlpha = SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &alphaBits) == 0 && alphaBits >= 8;
  // The window's rows count bottom up: drawn there, GL turns the picture over itself (clip
  // control), rasterizing it as the mirror image of the picture drawn in the device's own
  // targets, windings and edges through pixel centres included.
  if (!gClipControl && SDL_GL_ExtensionSupported("GL_ARB_clip_control"))
    gClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
  if (!gViewportFloat && !gViewportFloatRefused && SDL_GL_ExtensionSupported("GL_ARB_viewport_array"))
    gViewportFloat = reinterpret_cast<PFNGLVIEWPORTINDEXEDFPROC>(SDL_GL_GetProcAddress("glViewportIndexedf"));
  if (!dev->BuildBackBuffer()) {
    delete dev;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  SDL_AddEventWatch(WatchWindowEvents, dev);
  *device = dev;
  return D3D_OK;
}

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

namespace {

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

const char* const kVertexSource = R"(
in vec4 aPos;
in vec3 aNormal;
in vec4 aColor;
in vec2 aUV;
uniform mat4 uWVP;
uniform mat4 uWorld;
uniform mat4 uWorldIT;
uniform vec4 uVp;
uniform vec3 uEye;
uniform int uLightCount;
uniform int uLType[8];
uniform vec4 uLDiffuse[8];
uniform vec4 uLSpecular[8];
uniform vec4 uLAmbient[8];
uniform vec4 uLAtt[8];
uniform vec4 uLSpot[8];
uniform vec3 uLPos[8];
uniform vec3 uLDir[8];
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatSpecular;
uniform vec4 uMatEmissive;
uniform float uMatPower;
uniform vec4 uAmbient;
#ifdef LAYERED
in float aLayer;
flat out float vLayer;
#endif
SHADE out vec4 vColor;
SHADE out vec4 vSpec;
out vec2 vUV;
void main() {
#ifdef RHW
  float w = aPos.w != 0.0 ? 1.0 / aPos.w : 1.0;
  vec2 ndc = 2.0 * (aPos.xy + 0.5 - uVp.xy) / uVp.zw - 1.0;
  gl_Position = vec4(ndc * w, (2.0 * aPos.z - 1.0) * w, w);
#else
  vec4 clip = uWVP * vec4(aPos.xyz, 1.0);
  clip.y = -clip.y;
  clip.z = 2.0 * clip.z - clip.w;
  clip.xy += clip.w / uVp.zw;
  gl_Position = clip;
#endif
#ifdef COLOR
  vec4 diffuse = aColor;
#else
  vec4 diffuse = vec4(1.0);
#endif
  vec4 spec = vec4(0.0);
#ifdef LIGHTING
#ifdef COLOR
  vec4 matDiffuse = aColor;
#else
  vec4 matDiffuse = uMatDiffuse;
#endif
  vec3 P = (uWorld * vec4(aPos.xyz, 1.0)).xyz;
#ifdef NORMAL
  vec3 N = normalize(mat3(uWorldIT) * aNormal);
#else
  vec3 N = vec3(0.0);
#endif
  vec3 V = normalize(uEye - P);
  vec3 dsum = vec3(0.0);
  vec3 asum = vec3(0.0);
  vec3 ssum = vec3(0.0);
  for (int i = 0; i < uLightCount; ++i) {
    vec3 L;
    float att = 1.0;
    if (uLType[i] == 3) {
      L = -normalize(uLDir[i]);
    } else {
      vec3 d = uLPos[i] - P;
      float dist = length(d);
      if (dist > uLAtt[i].w) continue;
      L = d / max(dist, 1e-6);
      float den = uLAtt[i].x + uLAtt[i].y * dist + uLAtt[i].z * dist * dist;
      att = den > 0.0 ? 1.0 / den : 1.0;
      if (uLType[i] == 2) {
        float rho = dot(-L, normalize(uLDir[i]));
        if (rho <= uLSpot[i].y) att = 0.0;
        else if (rho < uLSpot[i].x)
          att *= pow((rho - uLSpot[i].y) / max(uLSpot[i].x - uLSpot[i].y, 1e-6), uLSpot[i].z);
      }
    }
    float nl = max(dot(N, L), 0.0);
    asum += att * uLAmbient[i].rgb;
    dsum += att * nl * uLDiffuse[i].rgb;
    if (nl > 0.0 && uMatPower > 0.0)
      ssum += att * pow(max(dot(N, normalize(V + L)), 0.0), uMatPower) * uLSpecular[i].rgb;
  }
  vec3 rgb = uMatEmissive.rgb + uMatAmbient.rgb * (uAmbient.rgb + asum) + matDiffuse.rgb * dsum;
  diffuse = vec4(clamp(rgb, 0.0, 1.0), matDiffuse.a);
  spec = vec4(clamp(uMatSpecular.rgb * ssum, 0.0, 1.0), 0.0);
#endif
  vColor = diffuse;
  vSpec = spec;
  vUV = aUV;
#ifdef LAYERED
  vLayer = aLayer;
#endif
}
)";

// The fragment shader of one texture-stage set-up: the stage-0 combiner, the specular sum and
// the alpha test are written out for it, so no per-pixel work depends on uniforms.
struct StageSetup {
  DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  bool texture, specular;
  DWORD alphaFunc;  // 0: no alpha test
  bool layered;     // the texture is a layer of an array texture, named per vertex
};

// What a combiner argument reads, named in a program's language: the texel, one, the current
// colour, the texture factor.
struct ArgNames {
  const char *texel, *one, *color, *factor;
};
constexpr ArgNames kGlslArgs{"t", "vec4(1.0)", "vColor", "uTFactor"};

std::string ArgExpr(DWORD arg, DWORD op, bool texture, const ArgNames& n = kGlslArgs) {
  switch (arg & 15) {
    case D3DTA_TEXTURE:
      // Without a texture the argument passes the current colour through: selecting it gives
      // the current colour, modulating by it changes nothing.
      if (texture) return n.texel;
      return (op == D3DTOP_MODULATE || op == D3DTOP_MODULATE2X) ? n.one : n.color;
    case D3DTA_TFACTOR: return n.factor;
    default: return n.color;
  }
}

std::string OpExpr(DWORD op, DWORD a1, DWORD a2, bool texture) {
  const std::string x = ArgExpr(a1, op, texture), y = ArgExpr(a2, op, texture);
  switch (op) {
    case D3DTOP_SELECTARG1: return x;
    case D3DTOP_SELECTARG2: return y;
    case D3DTOP_MODULATE: return "(" + x + " * " + y + ")";
    case D3DTOP_MODULATE2X: return "(2.0 * " + x + " * " + y + ")";
    case D3DTOP_ADD: return "(" + x + " + " + y + ")";
    default: return "vColor";
  }
}

// Whether an operation can leave the range 0..1 (its inputs are all within it).
bool Unbounded(DWORD op) { return op == D3DTOP_MODULATE2X || op == D3DTOP_ADD; }

std::string FragmentSource(const StageSetup& st) {
  std::string src = std::string("SHADE in vec4 vColor;\nSHADE in vec4 vSpec;\nin vec2 vUV;\n") +
                    (st.layered ? "flat in float vLayer;\nuniform sampler2DArray uTex;\n" : "uniform sampler2D uTex;\n") +
                    "uniform vec4 uTFactor;\nuniform vec2 uAlphaRange;\nout vec4 oColor;\nvoid main() {\n";
  if (st.texture) src += st.layered ? "  vec4 t = texture(uTex, vec3(vUV, vLayer));\n" : "  vec4 t = texture(uTex, vUV);\n";
  if (st.colorOp == D3DTOP_DISABLE) {
    src += "  vec4 c = vColor;\n";
  } else {
    src += "  vec4 c;\n  c.rgb = " + OpExpr(st.colorOp, st.colorArg1, st.colorArg2, st.texture) + ".rgb;\n";
    src += "  c.a = " + (st.alphaOp == D3DTOP_DISABLE ? std::string("vColor") : OpExpr(st.alphaOp, st.alphaArg1, st.alphaArg2, st.texture)) +
           ".a;\n";
    // Products and selections of values within 0..1 stay there (and the colour buffer clamps
    // what rounding puts a hair outside): only sums and doubled products are clamped.
    if (Unbounded(st.colorOp) || (st.alphaOp != D3DTOP_DISABLE && Unbounded(st.alphaOp))) src += "  c = clamp(c, 0.0, 1.0);\n";
  }
  if (st.specular) src += "  c.rgb = min(c.rgb + vSpec.rgb, vec3(1.0));\n";
  // The alpha test compares the 8-bit alpha int(y), y = alpha * 255 + 0.5 >= 0, with the
  // reference r. int(y) is the floor of y, so each comparison is one on y against r or r + 1
  // (uAlphaRange), with no conversion per pixel.
  static const char* const tests[] = {"",
                                      "false",
                                      "y < uAlphaRange.x",
                                      "y >= uAlphaRange.x && y < uAlphaRange.y",
                                      "y < uAlphaRange.y",
                                      "y >= uAlphaRange.y",
                                      "y < uAlphaRange.x || y >= uAlphaRange.y",
                                      "y >= uAlphaRange.x",
                                      "true"};
  if (st.alphaFunc >= D3DCMP_NEVER && st.alphaFunc < D3DCMP_ALWAYS)
    src += std::string("  float y = c.a * 255.0 + 0.5;\n  if (!(") + tests[st.alphaFunc] + ")) discard;\n";
  src += "  oColor = c;\n}\n";
  return src;
}

enum ProgramBits { kRhw = 1, kNormal = 2, kColor = 4, kLighting = 8, kFlat = 16, kLayered = 32 };

GLuint Compile(GLenum kind, const std::string& source) {
  GLuint sh = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  GLint ok = 0;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char info[1024] = {};
    glGetShaderInfoLog(sh, sizeof(info) - 1, nullptr, info);
    Log("shader: ", info);
    glDeleteShader(sh);
    return 0;
  }
  return sh;
}

GLuint BuildProgram(int bits, const StageSetup& stage) {
  std::string head = "#version 130\n";
  if (bits & kRhw) head += "#define RHW 1\n";
  if (bits & kNormal) head += "#define NORMAL 1\n";
  if (bits & kColor) head += "#define COLOR 1\n";
  if (bits & kLighting) head += "#define LIGHTING 1\n";
  head += (bits & kFlat) ? "#define SHADE flat\n" : "#define SHADE smooth\n";
  if (bits & kLayered) head += "#define LAYERED 1\n";
  const GLuint vs = Compile(GL_VERTEX_SHADER, head + kVertexSource);
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, head + FragmentSource(stage));
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glBindAttribLocation(p, 0, "aPos");
  glBindAttribLocation(p, 1, "aNormal");
  glBindAttribLocation(p, 2, "aColor");
  glBindAttribLocation(p, 3, "aUV");
  glBindAttribLocation(p, 4, "aLayer");
  glBindFragDataLocation(p, 0, "oColor");
  glLinkProgram(p);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char info[1024] = {};
    glGetProgramInfoLog(p, sizeof(info) - 1, nullptr, info);
    Log("program: ", info);
    glDeleteProgram(p);
    return 0;
  }
  return p;
}

// The set-ups without lighting, flat shading or array textures are drawn with assembly programs:
// the GLSL compiler's library of built-in functions, which the first GLSL program loads, takes
// some 5 MiB for as long as the context lives, and the 2D scenes need nothing of it. The programs
// do the arithmetic of kVertexSource and FragmentSource (the position lands on the same subpixel).
bool Assembly(int bits) { return !(bits & (kLighting | kFlat | kLayered)); }

// local[0..3]: the rows of the world-view-projection product (non-RHW), local[4]: one over the
// viewport's size; RHW: local[0] the viewport's scale (xy) and offset (zw) to clip space.
std::string AssemblyVertexSource(int bits) {
  std::string src = "!!ARBvp1.0\nPARAM c = {0.0, 1.0, 2.0, -1.0};\nATTRIB p = vertex.attrib[0];\nTEMP t, o;\n";
  if (bits & kRhw) {
    src += "PARAM s = program.local[0];\n"
           "ABS t.x, p.w;\nSGE t.y, c.x, t.x;\nADD t.z, p.w, t.y;\nRCP t.w, t.z;\n"  // w = 1 / rhw, 1 for 0
           "MAD o.xy, p, s, s.zwzw;\nMAD o.z, p.z, c.z, c.w;\nMUL o.xyz, o, t.w;\nMOV o.w, t.w;\n";
  } else {
    src += "PARAM m[5] = { program.local[0..4] };\nMOV t, p;\nMOV t.w, c.y;\n"
           "DP4 o.x, m[0], t;\nDP4 o.y, m[1], t;\nDP4 o.z, m[2], t;\nDP4 o.w, m[3], t;\n"
           "MOV o.y, -o.y;\nMAD o.z, o.z, c.z, -o.w;\nMAD o.xy, o.w, m[4], o;\n";
  }
  src += "MOV result.position, o;\n";
  src += (bits & kColor) ? "MOV result.color, vertex.attrib[2];\n" : "MOV result.color, c.y;\n";
  src += "MOV result.texcoord[0], vertex.attrib[3];\nEND\n";
  return src;
}

// One combiner operation into the components of r that mask names (".xyz" or ".w").
std::string AssemblyOp(DWORD op, DWORD a1, DWORD a2, bool texture, const char* mask) {
  static constexpr ArgNames kNames{"t", "k.x", "fragment.color", "f"};
  const std::string x = ArgExpr(a1, op, texture, kNames), y = ArgExpr(a2, op, texture, kNames);
  const std::string r = std::string("r") + mask;
  switch (op) {
    case D3DTOP_SELECTARG1: return "MOV " + r + ", " + x + ";\n";
    case D3DTOP_SELECTARG2: return "MOV " + r + ", " + y + ";\n";
    case D3DTOP_MODULATE: return "MUL " + r + ", " + x + ", " + y + ";\n";
    case D3DTOP_MODULATE2X: return "ADD " + r + ", " + x + ", " + x + ";\nMUL " + r + ", r, " + y + ";\n";
    case D3DTOP_ADD: return "ADD " + r + ", " + x + ", " + y + ";\n";
    default: return "MOV " + r + ", fragment.color;\n";
  }
}

// local[0]: the texture factor; local[1]: the alpha test's range (as uAlphaRange).
std::string AssemblyFragmentSource(const StageSetup& st) {
  std::string src =
      "!!ARBfp1.0\nPARAM k = {1.0, 0.0, 0.5, 255.0};\nPARAM f = program.local[0];\nPARAM a = program.local[1];\n"
      "TEMP t, r, y;\n";
  if (st.texture) src += "TEX t, fragment.texcoord[0], texture[0], 2D;\n";
  if (st.colorOp == D3DTOP_DISABLE) {
    src += "MOV r, fragment.color;\n";
  } else {
    src += AssemblyOp(st.colorOp, st.colorArg1, st.colorArg2, st.texture, ".xyz");
    src += st.alphaOp == D3DTOP_DISABLE ? "MOV r.w, fragment.color;\n"
                                        : AssemblyOp(st.alphaOp, st.alphaArg1, st.alphaArg2, st.texture, ".w");
    if (Unbounded(st.colorOp) || (st.alphaOp != D3DTOP_DISABLE && Unbounded(st.alphaOp))) src += "MOV_SAT r, r;\n";
  }
  if (st.alphaFunc >= D3DCMP_NEVER && st.alphaFunc < D3DCMP_ALWAYS) {
    // y = alpha * 255 + 0.5 against the range, as FragmentSource; y.y the test's outcome (0 or
    // 1), and the fragment is discarded when it is 0.
    src += "MAD y.x, r.w, k.w, k.z;\n";
    switch (st.alphaFunc) {
      case D3DCMP_NEVER: src += "MOV y.y, k.y;\n"; break;
      case D3DCMP_LESS: src += "SLT y.y, y.x, a.x;\n"; break;
      case D3DCMP_EQUAL: src += "SGE y.y, y.x, a.x;\nSLT y.z, y.x, a.y;\nMUL y.y, y.y, y.z;\n"; break;
      case D3DCMP_LESSEQUAL: src += "SLT y.y, y.x, a.y;\n"; break;
      case D3DCMP_GREATER: src += "SGE y.y, y.x, a.y;\n"; break;
      case D3DCMP_NOTEQUAL: src += "SLT y.y, y.x, a.x;\nSGE y.z, y.x, a.y;\nMAX y.y, y.y, y.z;\n"; break;
      default: src += "SGE y.y, y.x, a.x;\n"; break;  // greater or equal
    }
    src += "SUB y.y, y.y, k.z;\nKIL y.y;\n";
  }
  src += "MOV result.color, r;\nEND\n";
  return src;
}

// A fragment program no driver takes: what the device sends in place of each of its own when
// tests have the driver refuse them (SetBrokenAssemblyForTest).
constexpr char kRefusedFragmentProgram[] = "!!ARBfp1.0\nNOT AN INSTRUCTION;\nEND\n";

GLuint LoadAssembly(GLenum target, const std::string& source) {
  GLuint id = 0;
  gAssembly.gen(1, &id);
  gAssembly.bind(target, id);
  gAssembly.string(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(source.size()), source.data());
  GLint errorAt = -1;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &errorAt);
  if (errorAt != -1) {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB));
    std::string error = text ? text : "";
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r')) error.pop_back();
    Log("assembly program: ", (error + " at " + std::to_string(errorAt)).c_str());
    gAssembly.remove(1, &id);
    return 0;
  }
  return id;
}

// Builds the assembly pair of a set-up into prog; false (prog untouched) where the driver
// refuses it (broken: a fragment program no driver takes, for tests).
bool BuildAssembly(int bits, const StageSetup& stage, Program& prog, bool broken) {
  const GLuint vp = LoadAssembly(GL_VERTEX_PROGRAM_ARB, AssemblyVertexSource(bits));
  const GLuint fp =
      vp ? LoadAssembly(GL_FRAGMENT_PROGRAM_ARB, broken ? kRefusedFragmentProgram : AssemblyFragmentSource(stage)) : 0;
  if (!fp) {
    if (vp) gAssembly.remove(1, &vp);
    return false;
  }
  prog.vp = vp;
  prog.fp = fp;
  return true;
}

void Multiply(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[i][k] * b.m[k][j];
      r.m[i][j] = v;
    }
  out = r;
}

// General 4x4 inverse by cofactors; a singular matrix gives the identity.
D3DMATRIX Inverse(const D3DMATRIX& in) {
  const float* m = &in.m[0][0];
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  D3DMATRIX out;
  if (det == 0.0f) return out;
  for (int i = 0; i < 16; ++i) (&out.m[0][0])[i] = inv[i] / det;
  return out;
}

D3DMATRIX Transpose(const D3DMATRIX& a) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

GLenum BlendFactor(DWORD f) {
  switch (f) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    default: return GL_ONE;
  }
}

GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_WRAP: return GL_REPEAT;
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    default: return GL_CLAMP_TO_EDGE;
  }
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLE_FAN;
  }
}

// Vertices used by primitiveCount primitives of the type; 0 for an unknown type.
uint64_t VerticesFor(D3DPRIMITIVETYPE t, UINT n) {
  switch (t) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return uint64_t(n) * 2;
    case D3DPT_LINESTRIP: return n ? uint64_t(n) + 1 : 0;
    case D3DPT_TRIANGLELIST: return uint64_t(n) * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n ? uint64_t(n) + 2 : 0;
    default: return 0;
  }
}

constexpr DWORD kFvfLit = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
constexpr DWORD kFvfColored = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr DWORD kFvfScreen = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr uint64_t kMaxUploadBytes = 256ull << 20;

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
constexpr size_t kTexturesAt = offsetof(DeviceDrawState, mTextures);
constexpr size_t kTexturesEnd = kTexturesAt + sizeof(DeviceDrawState::mTextures);
constexpr size_t kNoState = SIZE_MAX;

// The bound read framebuffer's pixels into memory, once GL has finished every command before:
// the software driver can hand out a target's pixels while a swap of the window still reads
// it, older than the frame drawn into it (seen with a frame scaled into the window at Present).
void ReadSettledPixels(GLint w, GLint h, void* pixels) {
  glFinish();
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
}

// Visits the textures each command of a frame record sets on the stages, with the content
// serials they held when recorded, until visit returns true; whether it did.
template <typename Visit>
bool FindInRecordTextures(const std::vector<uint8_t>& record, Visit visit) {
  for (size_t at = 0; at < record.size();) {
    CommandHead ch;
    std::memcpy(&ch, record.data() + at, sizeof ch);
    const uint8_t* body = record.data() + at + sizeof ch;
    at += ch.bytes;
    TexturesRecord r{};
    if (ch.kind == kCmdState) {
      std::memcpy(r.textures, body + kTexturesAt, sizeof r.textures);
      std::memcpy(r.contents, body + sizeof(DeviceDrawState), sizeof r.contents);
    } else if (ch.kind == kCmdTextures) {
      std::memcpy(&r, body, sizeof r);
    } else {
      continue;
    }
    if (visit(r)) return true;
  }
  return false;
}
// A frame larger than this is drawn without comparing it.
constexpr size_t kMaxFrameRecordBytes = 64u << 20;
// Frames begun without the device's own back buffer in use before it is given back to GL.
constexpr uint32_t kFboIdleFrames = 120;
// Deleted textures of this many bytes together have the driver let go of them at the next frame
// (LetDriverDropDeleted): fewer cost more in waiting than they give back.
constexpr size_t kDriverHoldsBytes = size_t(1) << 20;
// The pairs of clears LetDriverDropDeleted sends to take up the driver's second batch again.
constexpr int kDriverNudges = 8;

// Batches: textures that may share an array texture (one level, alpha, not drawn into, small),
// at most this many in one batch, at most this many vertices, at most this many arrays.
constexpr int kBatchTextures = 8;
constexpr UINT kMaxLayerEdge = 256;
constexpr UINT kMaxLayerPixels = 128 * 128;
constexpr UINT kMaxBatchVertices = 1u << 20;
constexpr size_t kMaxLayerArrays = 16;
constexpr size_t kMaxLayerArraysOfASize = 4;

std::atomic<uint64_t> gContentSerial{0};
uint64_t NextContentSerial() { return gContentSerial.fetch_add(1, std::memory_order_relaxed) + 1; }

// What a texture's pixels cover: the box of its texels of non-zero alpha and whether all are
// opaque (see IDirect3DTexture9::mCover).
struct Coverage {
  bool known = false, opaque = false;
  UINT box[4] = {};
};

Coverage MeasureCoverage(const uint32_t* pixels, UINT w, UINT h, D3DFORMAT format) {
  Coverage c;
  if (format == D3DFMT_X8R8G8B8) {
    c = {true, true, {0, 0, w, h}};
    return c;
  }
  if (!pixels) return c;
  UINT left = w, top = h, right = 0, bottom = 0;
  bool opaque = true;
  for (UINT y = 0; y < h; ++y) {
    const uint32_t* row = pixels + size_t(y) * w;
    UINT x = 0;
    while (x < w && (row[x] >> 24) == 0) ++x;
    if (x == w) {
      opaque = false;
      continue;
    }
    UINT last = w - 1;
    while ((row[last] >> 24) == 0) --last;
    left = std::min(left, x);
    right = std::max(right, last + 1);
    top = std::min(top, y);
    bottom = y + 1;
    if (opaque)
      for (UINT i = 0; i < w; ++i)
        if ((row[i] >> 24) != 0xFF) {
          opaque = false;
          break;
        }
  }
  c.known = true;
  c.opaque = opaque && w > 0 && h > 0;
  if (right > left) {
    c.box[0] = left;
    c.box[1] = top;
    c.box[2] = right;
    c.box[3] = bottom;
  }
  return c;
}

// Whether the fragment's alpha is the texture's alpha (times the vertex colour's when
// *withColor is set) under the stage-0 set-up.
bool AlphaFromTexture(const DWORD* ts, bool* withColor) {
  if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) return false;
  const DWORD op = ts[D3DTSS_ALPHAOP], a1 = ts[D3DTSS_ALPHAARG1] & 15, a2 = ts[D3DTSS_ALPHAARG2] & 15;
  const auto colour = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
  if ((op == D3DTOP_SELECTARG1 && a1 == D3DTA_TEXTURE) || (op == D3DTOP_SELECTARG2 && a2 == D3DTA_TEXTURE)) {
    *withColor = false;
    return true;
  }
  if (op == D3DTOP_MODULATE && ((a1 == D3DTA_TEXTURE && colour(a2)) || (a2 == D3DTA_TEXTURE && colour(a1)))) {
    *withColor = true;
    return true;
  }
  return false;
}

// A quad of a triangle list: six vertex references r[0..5] drawing either the fan (0, 1, 2),
// (0, 2, 3) of corners 0..3 or the strip (0, 1, 2), (1, 3, 2). Gives the corners in order
// around the quad and the two references that repeat a corner (and which one).
template <typename Same>
bool QuadOf(const UINT (&r)[6], const Same& same, UINT (&corner)[4], UINT (&repeat)[2][2]) {
  if (same(r[3], r[0]) && same(r[4], r[2])) {
    corner[0] = r[0], corner[1] = r[1], corner[2] = r[2], corner[3] = r[5];
    repeat[0][0] = r[3], repeat[0][1] = r[0], repeat[1][0] = r[4], repeat[1][1] = r[2];
    return true;
  }
  if (same(r[3], r[1]) && same(r[5], r[2])) {
    corner[0] = r[0], corner[1] = r[1], corner[2] = r[4], corner[3] = r[2];
    repeat[0][0] = r[3], repeat[0][1] = r[1], repeat[1][0] = r[5], repeat[1][1] = r[2];
    return true;
  }
  return false;
}

// Moves the quad's corners onto the texel box [bu0, bu1] x [bv0, bv1] (texture coordinates)
// where the quad maps its texture coordinates affinely onto its positions (a parallelogram of
// one colour, whose corners sit on an axis-aligned box of texture coordinates within 0..1).
// posFloats: 3 (x, y, z) or 4 (x, y, z, rhw, which must be the same at every corner).
bool TrimQuad(uint8_t* const (&c)[4], int posFloats, size_t colorAt, size_t uvAt, float bu0, float bv0, float bu1,
              float bv1) {
  float p[4][4], uv[4][2];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(p[i], c[i], sizeof(float) * size_t(posFloats));
    std::memcpy(uv[i], c[i] + uvAt, sizeof uv[i]);
    if (std::memcmp(c[i] + colorAt, c[0] + colorAt, 4) != 0) return false;
  }
  if (posFloats == 4 && (p[1][3] != p[0][3] || p[2][3] != p[0][3] || p[3][3] != p[0][3])) return false;
  const float u0 = std::min(uv[0][0], uv[2][0]), u1 = std::max(uv[0][0], uv[2][0]);
  const float v0 = std::min(uv[0][1], uv[2][1]), v1 = std::max(uv[0][1], uv[2][1]);
  if (!(u0 >= 0.0f && u1 <= 1.0f && v0 >= 0.0f && v1 <= 1.0f && u0 < u1 && v0 < v1)) return false;
  // Corner 1 and corner 3 each differ from corner 0 in one coordinate, corner 2 in both.
  int du = -1, dv = -1;
  for (int i : {1, 3}) {
    const bool sameU = uv[i][0] == uv[0][0], sameV = uv[i][1] == uv[0][1];
    if (sameV && !sameU) du = i;
    if (sameU && !sameV) dv = i;
  }
  if (du < 0 || dv < 0 || du == dv || uv[2][0] != uv[du][0] || uv[2][1] != uv[dv][1]) return false;
  // A parallelogram: corner 2 is corner 1 + corner 3 - corner 0.
  for (int k = 0; k < posFloats; ++k) {
    const float expect = p[1][k] + p[3][k] - p[0][k];
    const float scale = std::max({std::fabs(p[0][k]), std::fabs(p[1][k]), std::fabs(p[2][k]), std::fabs(p[3][k]), 1.0f});
    if (std::fabs(p[2][k] - expect) > scale * 1e-5f) return false;
  }
  const float nu0 = std::max(u0, bu0), nu1 = std::min(u1, bu1), nv0 = std::max(v0, bv0), nv1 = std::min(v1, bv1);
  if (nu0 >= nu1 || nv0 >= nv1) return false;  // nothing visible: left as it is
  if (nu0 == u0 && nu1 == u1 && nv0 == v0 && nv1 == v1) return false;
  double a[4], b[4];  // the position's change per unit of u and of v
  for (int k = 0; k < posFloats; ++k) {
    a[k] = (double(p[du][k]) - p[0][k]) / (double(uv[du][0]) - uv[0][0]);
    b[k] = (double(p[dv][k]) - p[0][k]) / (double(uv[dv][1]) - uv[0][1]);
  }
  for (int i = 0; i < 4; ++i) {
    const float nu = uv[i][0] == u0 ? nu0 : nu1, nv = uv[i][1] == v0 ? nv0 : nv1;
    float q[4];
    for (int k = 0; k < posFloats; ++k)
      q[k] = float(double(p[0][k]) + a[k] * (double(nu) - uv[0][0]) + b[k] * (double(nv) - uv[0][1]));
    if (posFloats == 4) q[3] = p[0][3];
    std::memcpy(c[i], q, sizeof(float) * size_t(posFloats));
    const float nuv[2] = {nu, nv};
    std::memcpy(c[i] + uvAt, nuv, sizeof nuv);
  }
  return true;
}


// Whether the alpha test refuses no fragment that would change the target: for a draw opaque
// throughout (alpha 255 passes), or one refusing only alpha 0 under "source alpha" blending
// (where a fragment of alpha 0 leaves its pixel as it was anyway).
bool AlphaTestChangesNothing(const DWORD* rs, bool opaque) {
  const DWORD ref = rs[D3DRS_ALPHAREF] & 0xFF, func = rs[D3DRS_ALPHAFUNC];
  if (opaque)
    return func == D3DCMP_ALWAYS || (func == D3DCMP_GREATEREQUAL) || (func == D3DCMP_GREATER && ref < 255) ||
           (func == D3DCMP_NOTEQUAL && ref != 255) || (func == D3DCMP_LESSEQUAL && ref == 255) || (func == D3DCMP_EQUAL && ref == 255);
  return func == D3DCMP_GREATEREQUAL && ref <= 1 && rs[D3DRS_ALPHABLENDENABLE] && !rs[D3DRS_SEPARATEALPHABLENDENABLE] &&
         rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA &&
         (rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA || rs[D3DRS_DESTBLEND] == D3DBLEND_ONE) &&
         !(rs[D3DRS_ZENABLE] && rs[D3DRS_ZWRITEENABLE]);
}

}  // namespace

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

static GLint ClampToGl(int64_t v) {
  return static_cast<GLint>(std::clamp<int64_t>(v, std::numeric_limits<GLint>::min() / 2, std::numeric_limits<GLint>::max() / 2));
}

// A rectangle of one of the device's own targets (rows top down, as GL counts them there).
static GlBox OwnTargetBox(int64_t left, int64_t top, int64_t right, int64_t bottom) {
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
  std::vector<uint8_t> layers;  // per vertex: the index of its texture in textures
  bool opaque = false;          // every gathered draw is opaque throughout (TrimDraw)
  bool covers = false;          // its first quad covers the back buffer (CoversBackBuffer)
  size_t recordAt = SIZE_MAX;   // where its first draw is in the frame record
};

// ---------------------------------------------------------------------------------------------
// Textures and surfaces.

IDirect3DTexture9::~IDirect3DTexture9() { FreeGl(); }

void IDirect3DTexture9::FreeGl() {
  if (!mShared) return;
  std::lock_guard<std::mutex> g(mShared->lock);
  mShared->textures.erase(this);
  if (mShared->alive) {
    if (mGlTexture) {
      mShared->deadTextures.push_back(mGlTexture);
      mShared->deadBytes += size_t(mWidth) * mHeight * 4;
    }
    if (mFbo) mShared->deadFramebuffers.push_back(mFbo);
  }
  mGlTexture = mFbo = 0;
}

IDirect3DCubeTexture9::~IDirect3DCubeTexture9() {
  if (!mShared) return;
  std::lock_guard<std::mutex> g(mShared->lock);
  if (mShared->alive && mGlTexture) {
    mShared->deadTextures.push_back(mGlTexture);
    mShared->deadBytes += size_t(mEdge) * mEdge * 4 * 6;
  }
  mGlTexture = 0;
}

ULONG IDirect3DTexture9::Release() {
  const ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const {
  if (!desc || level >= mLevels) return D3DERR_INVALIDCALL;
  desc->Format = mFormat;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = mUsage;
  desc->Width = std::max<UINT>(1, mWidth >> level);
  desc->Height = std::max<UINT>(1, mHeight >> level);
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  return D3D_OK;
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface || level != 0) return D3DERR_INVALIDCALL;
  auto* s = new IDirect3DSurface9();
  s->mKind = IDirect3DSurface9::kTextureLevel;
  s->mFormat = mFormat;
  s->mWidth = mWidth;
  s->mHeight = mHeight;
  s->mTexture = this;
  AddRef();
  *surface = s;
  return D3D_OK;
}

void IDirect3DTexture9::SetRefill(Refill refill) {
  mRefill = std::move(refill);
  DropCopyIfRefillable();
}

void IDirect3DTexture9::DeferPixels(Refill refill) {
  if (IsRenderTarget() || mLocked || !refill) return;
  mRefill = std::move(refill);
  mPixelsDeferred = true;
  mDirty = true;
  mContentSerial = NextContentSerial();
  std::vector<uint32_t>().swap(mPixels);
}

void IDirect3DTexture9::DropCopyIfRefillable() {
  if (!mRefill || mLocked || mDirty || !mGlTexture || mPool != D3DPOOL_MANAGED ||
      (mUsage & (D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET)))
    return;
  std::vector<uint32_t>().swap(mPixels);
}

bool IDirect3DTexture9::MakeCopyAgain() {
  if (!mPixels.empty() || IsRenderTarget()) return true;
  std::vector<uint32_t> again(static_cast<size_t>(mWidth) * mHeight, 0u);
  if (!mRefill || !mRefill(again.data(), mWidth, mHeight)) {
    if (mPixelsDeferred) {
      // Its first pixels: it holds transparent black for good instead of retrying every draw.
      Log("a texture's pixels could not be made; it stays transparent", nullptr);
      std::fill(again.begin(), again.end(), 0u);
      mPixels.swap(again);
      mRefill = nullptr;
      mPixelsDeferred = false;
      mPixelsFailed = true;
      return true;
    }
    Log("a texture's pixels could not be made again; the lock is refused", nullptr);
    return false;
  }
  mPixels.swap(again);
  mPixelsDeferred = false;
  return true;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level != 0 || mLocked || IsRenderTarget()) return D3DERR_INVALIDCALL;
  if (!MakeCopyAgain()) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(mWidth) ||
        rect->bottom > static_cast<int32_t>(mHeight) || rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    offset = static_cast<size_t>(rect->top) * mWidth + static_cast<size_t>(rect->left);
  }
  if (!(flags & D3DLOCK_READONLY) && mShared) {
    // Commands held back on the device's thread read the pixels as they are now.
    IDirect3DDevice9* dev = nullptr;
    {
      std::lock_guard<std::mutex> g(mShared->lock);
      if (mShared->alive && mShared->owner == std::this_thread::get_id()) dev = mShared->device;
    }
    if (dev) {
      dev->Diverge();
      dev->FlushBatch();
    }
  }
  // The flush may have uploaded this texture and let its copy go again (it was not locked yet).
  if (!MakeCopyAgain()) return D3DERR_INVALIDCALL;
  if ((flags & D3DLOCK_DISCARD) && (mUsage & D3DUSAGE_DYNAMIC)) std::fill(mPixels.begin(), mPixels.end(), 0u);
  mLocked = true;
  mLockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
  locked->pBits = mPixels.data() + offset;
  locked->Pitch = static_cast<int32_t>(mWidth * 4);
  return D3D_OK;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level) {
  if (level != 0 || !mLocked) return D3DERR_INVALIDCALL;
  mLocked = false;
  if (!mLockedReadOnly) {
    mDirty = true;
    mContentSerial = NextContentSerial();
    // Written pixels are no longer those the refill makes.
    mRefill = nullptr;
  }
  DropCopyIfRefillable();
  return D3D_OK;
}

IDirect3DSurface9::~IDirect3DSurface9() {
  if (mTexture) mTexture->Release();
  if (mOwnDepth && mRenderbuffer && mShared) {
    std::lock_guard<std::mutex> g(mShared->lock);
    if (mShared->alive) mShared->deadRenderbuffers.push_back(mRenderbuffer);
  }
}

ULONG IDirect3DSurface9::Release() {
  const ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = mFormat;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = mKind == kDepth ? D3DUSAGE_DEPTHSTENCIL : (mKind == kBackBuffer ? D3DUSAGE_RENDERTARGET : 0);
  if (mTexture) desc->Usage = mTexture->mUsage;
  desc->Width = mWidth;
  desc->Height = mHeight;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (mKind == kTextureLevel) return mTexture->LockRect(0, locked, rect, flags);
  if (mKind != kPlain || !locked || rect) return D3DERR_INVALIDCALL;
  locked->pBits = mPixels.data();
  locked->Pitch = static_cast<int32_t>(mWidth * 4);
  return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect() {
  if (mKind == kTextureLevel) return mTexture->UnlockRect(0);
  return mKind == kPlain ? D3D_OK : D3DERR_INVALIDCALL;
}

// ---------------------------------------------------------------------------------------------
// The device.

namespace {

void SetDefaultStates(DWORD (&rs)[256], DWORD (&tss)[8][32], DWORD (&ss)[8][16], bool autoDepth) {
  std::fill(&rs[0], &rs[0] + 256, 0u);
  rs[D3DRS_ZENABLE] = autoDepth ? 1 : 0;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = 1;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  for (int s = 0; s < 8; ++s) {
    std::fill(&tss[s][0], &tss[s][0] + 32, 0u);
    tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    tss[s][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    tss[s][D3DTSS_COLORARG2] = D3DTA_CURRENT;
    tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    std::fill(&ss[s][0], &ss[s][0] + 16, 0u);
    ss[s][D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    ss[s][D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    ss[s][D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    ss[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    ss[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
  }
}

}  // namespace

IDirect3DDevice9::~IDirect3DDevice9() {
  SDL_DelEventWatch(WatchWindowEvents, this);
  ReleaseHeld();
  ReleaseShownTextures();
  DropBatch();
  ResetProgrammableState();
  for (auto*& t : mTextures)
    if (t) {
      t->Release();
      t = nullptr;
    }
  if (mRenderTarget) mRenderTarget->Release();
  if (mDepth) mDepth->Release();
  if (mAutoDepth) mAutoDepth->Release();
  mRenderTarget = mDepth = mAutoDepth = nullptr;
  if (mContext) {
    if (MakeCurrent() && mShared) {
      mShared->DeleteQueued();
      std::lock_guard<std::mutex> g(mShared->lock);
      for (IDirect3DTexture9* t : mShared->textures) {
        if (t->mGlTexture) glDeleteTextures(1, &t->mGlTexture);
        if (t->mFbo) glDeleteFramebuffers(1, &t->mFbo);
        t->mGlTexture = t->mFbo = 0;
        t->mDirty = true;
        t->mReadsOpaque = false;
      }
      mShared->alive = false;
      FreeShaderGl(true);
      if (mGl) {
        for (auto& [bits, p] : mGl->programs) {
          if (p.id) glDeleteProgram(p.id);
          if (p.vp) gAssembly.remove(1, &p.vp);
          if (p.fp) gAssembly.remove(1, &p.fp);
        }
        if (mGl->copyVp) gAssembly.remove(1, &mGl->copyVp);
        if (mGl->copyFp) gAssembly.remove(1, &mGl->copyFp);
        if (mGl->vao) glDeleteVertexArrays(1, &mGl->vao);
        if (mGl->vbo) glDeleteBuffers(1, &mGl->vbo);
        if (mGl->ibo) glDeleteBuffers(1, &mGl->ibo);
        if (mGl->sampler) glDeleteSamplers(1, &mGl->sampler);
        if (mGl->layerVbo) glDeleteBuffers(1, &mGl->layerVbo);
        for (const LayerArray& a : mGl->layerArrays) glDeleteTextures(1, &a.texture);
      }
      FreeBackBuffer();
    }
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(mContext));
  }
  FreeShaderGl(false);
  if (mShared) {
    std::lock_guard<std::mutex> g(mShared->lock);
    mShared->alive = false;
    mShared->device = nullptr;
  }
  if (mCursor) {
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_FreeCursor(static_cast<SDL_Cursor*>(mCursor));
  }
}

bool IDirect3DDevice9::MakeCurrent() {
  SDL_Window* sdl = GetSdlWindow(mWindow);
  if (!sdl || !mContext) return false;
  if (SDL_GL_GetCurrentContext() == mContext) return true;
  return SDL_GL_MakeCurrent(sdl, static_cast<SDL_GLContext>(mContext)) == 0;
}

void IDirect3DDevice9::FreeBackBuffer() {
  if (mDepthRb || mResolveRb) mDriverMayHoldDeleted = true;
  if (mFbo) glDeleteFramebuffers(1, &mFbo);
  if (mResolveFbo) glDeleteFramebuffers(1, &mResolveFbo);
  DeleteBackBufferColor();
  if (mDepthRb) glDeleteRenderbuffers(1, &mDepthRb);
  if (mResolveRb) glDeleteRenderbuffers(1, &mResolveRb);
  mFbo = mResolveFbo = mDepthRb = mResolveRb = 0;
}

bool IDirect3DDevice9::AttachBackBufferColor(int samples) {
  const auto w = static_cast<GLsizei>(mPp.BackBufferWidth);
  const auto h = static_cast<GLsizei>(mPp.BackBufferHeight);
  if (samples > 0) {
    glGenRenderbuffers(1, &mColorRb);
    glBindRenderbuffer(GL_RENDERBUFFER, mColorRb);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mColorRb);
  } else {
    glGenTextures(1, &mColorTex);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, mColorTex);
    if (mGl) mGl->boundTexture = mColorTex;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mColorTex, 0);
  }
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void IDirect3DDevice9::DeleteBackBufferColor() {
  if (mColorRb || mColorTex) mDriverMayHoldDeleted = true;
  if (mColorRb) glDeleteRenderbuffers(1, &mColorRb);
  if (mColorTex) {
    glDeleteTextures(1, &mColorTex);
    if (mGl && mGl->boundTexture == mColorTex) mGl->boundTexture = 0;
  }
  mColorRb = mColorTex = 0;
}

void IDirect3DDevice9::CopyBackBufferToWindow(int x0, int y0, int x1, int y1, bool linear) {
  // Drawn as a textured quad with the device's own kind of program: the driver's copy between
  // framebuffers has a program of its own built for it, and with it driver code and memory no
  // frame needs (2.5 MiB here). The blit stays for a multisampled back buffer and a GL without
  // assembly programs. (x0, y0) to (x1, y1): the window's rectangle, GL rows (bottom up); the
  // back buffer's rows are turned over on the way.
  GlState& gl = *mGl;
  if (mColorTex && gl.assembly && !mGlslOnly && !gl.copyRefused && !gl.copyVp) {
    gl.copyVp = LoadAssembly(GL_VERTEX_PROGRAM_ARB,
                             "!!ARBvp1.0\nMOV result.position, vertex.attrib[0];\n"
                             "MOV result.texcoord[0], vertex.attrib[3];\nEND\n");
    gl.copyFp = gl.copyVp ? LoadAssembly(GL_FRAGMENT_PROGRAM_ARB, mBrokenAssembly ? kRefusedFragmentProgram
                                                                                    : "!!ARBfp1.0\nTEX result.color, fragment.texcoord[0], texture[0], 2D;\nEND\n")
                          : 0;
    if (!gl.copyFp) {
      if (gl.copyVp) gAssembly.remove(1, &gl.copyVp);
      gl.copyVp = 0;
      gl.copyRefused = true;
    }
  }
  if (!mColorTex || !gl.copyVp || mGlslOnly) {
    const auto w = static_cast<GLint>(mPp.BackBufferWidth);
    const auto h = static_cast<GLint>(mPp.BackBufferHeight);
    glBlitFramebuffer(0, 0, w, h, x0, y1, x1, y0, GL_COLOR_BUFFER_BIT, linear ? GL_LINEAR : GL_NEAREST);
    ++mWindowBlits;
    mStateDirty = mTargetDirty = true;
    return;
  }
  glUseProgram(0);
  glEnable(GL_VERTEX_PROGRAM_ARB);
  glEnable(GL_FRAGMENT_PROGRAM_ARB);
  gAssembly.bind(GL_VERTEX_PROGRAM_ARB, gl.copyVp);
  gAssembly.bind(GL_FRAGMENT_PROGRAM_ARB, gl.copyFp);
  if (mGlFlip && gClipControl) gClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  mGlFlip = false;
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glViewport(x0, y0, x1 - x0, y1 - y0);
  glActiveTexture(GL_TEXTURE0);
  glBindSampler(0, 0);
  glBindTexture(GL_TEXTURE_2D, mColorTex);
  gl.boundTexture = mColorTex;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
  // x, y, u, v: the back buffer's top row (texture row 0) at the rectangle's top.
  const float quad[16] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};
  glBindVertexArray(gl.vao);
  glBindBuffer(GL_ARRAY_BUFFER, gl.vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(size_t(8)));
  for (GLuint unused : {1u, 2u, 4u}) glDisableVertexAttribArray(unused);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  mStateDirty = mTargetDirty = true;
}

bool IDirect3DDevice9::BuildBackBuffer() {
  if (!MakeCurrent()) return false;
  mOwner = std::this_thread::get_id();
  if (!mShared) mShared = std::make_shared<DeviceShared>();
  {
    std::lock_guard<std::mutex> g(mShared->lock);
    mShared->device = this;
    mShared->owner = mOwner;
  }
  // A new back buffer holds nothing shown: the next frame is drawn.
  ReleaseHeld();
  ReleaseShownTextures();
  mShownValid = false;
  mBackAt = kAtNothing;
  mBackBufferReady = false;
  mLastFrameNeededFbo = false;
  mDirect = false;
  if (!mGl) mGl = std::make_unique<GlState>();
  if (!mBatch) mBatch = std::make_unique<DrawBatch>();
  FreeBackBuffer();
  const auto w = static_cast<GLsizei>(mPp.BackBufferWidth);
  const auto h = static_cast<GLsizei>(mPp.BackBufferHeight);
  const int samples = SamplesOf(mPp.MultiSampleType);
  glGenFramebuffers(1, &mFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  bool ok = AttachBackBufferColor(samples);
  // The depth buffer comes with the first depth-tested draw (MakeAutoDepth).
  mAutoDepthZ = 1.0f;
  mAutoDepthStencil = 0;
  mAutoDepthFailed = false;
  mAutoDepthDrawn = mAutoStencilDrawn = mAutoDepthGivenBack = false;
  mFboIdleFrames = 0;
  if (ok && samples > 0) {
    glGenFramebuffers(1, &mResolveFbo);
    glGenRenderbuffers(1, &mResolveRb);
    glBindRenderbuffer(GL_RENDERBUFFER, mResolveRb);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, mResolveFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, mResolveRb);
    ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  }
  if (!ok) {
    Log("back buffer incomplete", nullptr);
    FreeBackBuffer();
    return false;
  }
  mBackBufferReady = true;
  // Without multisampling the framebuffer object is made again when a frame needs it: a frame
  // drawn straight into the window holds none.
  if (samples == 0) FreeFbo();
  const int interval = mPp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
  mPacePeriod = 0.0;
  const bool refused = SDL_GL_SetSwapInterval(interval) != 0 || (interval == 1 && gNoVerticalSyncForTest.load());
  if (refused && interval == 1) {
    Log("no vertical sync: ", gNoVerticalSyncForTest.load() ? "refused for the test" : SDL_GetError());
    // The interval is kept as the device promised it: Present waits for the next refresh of
    // the display (60 Hz when the display does not say), instead of drawing as fast as it can.
    int hz = 0;
    SDL_DisplayMode mode;
    SDL_Window* sdl = GetSdlWindow(mWindow);
    const int display = sdl ? SDL_GetWindowDisplayIndex(sdl) : 0;
    if (SDL_GetCurrentDisplayMode(display >= 0 ? display : 0, &mode) == 0) hz = mode.refresh_rate;
    if (hz <= 0 || hz > 1000) hz = 60;
    mPacePeriod = 1.0 / hz;
    mNextPresent = std::chrono::steady_clock::now();
  }
  {
    int hz = 0;
    SDL_DisplayMode mode;
    SDL_Window* sdl = GetSdlWindow(mWindow);
    const int display = sdl ? SDL_GetWindowDisplayIndex(sdl) : 0;
    if (SDL_GetCurrentDisplayMode(display >= 0 ? display : 0, &mode) == 0) hz = mode.refresh_rate;
    mRefreshPeriod = 1.0 / ((hz <= 0 || hz > 1000) ? 60 : hz);
  }
  // A reset leaves the device as new: default states, the back buffer and its depth buffer as
  // targets, no textures.
  SetDefaultStates(mRenderStates, mStageStates, mSamplerStates, true);
  mWorld = mView = mProjection = D3DMATRIX();
  mLights.clear();
  mLightOn.clear();
  mMaterial = D3DMATERIAL9();
  mFvf = 0;
  for (auto*& t : mTextures)
    if (t) {
      t->Release();
      t = nullptr;
    }
  ResetProgrammableState();
  if (mRenderTarget) mRenderTarget->Release();
  if (mDepth) mDepth->Release();
  mRenderTarget = nullptr;
  if (!mAutoDepth) {
    mAutoDepth = new IDirect3DSurface9();
    mAutoDepth->mKind = IDirect3DSurface9::kDepth;
    mAutoDepth->mFormat = D3DFMT_D24S8;
    mAutoDepth->mShared = mShared;
  }
  mAutoDepth->mWidth = mPp.BackBufferWidth;
  mAutoDepth->mHeight = mPp.BackBufferHeight;
  mDepth = mAutoDepth;
  mDepth->AddRef();
  mViewport = D3DVIEWPORT9{0, 0, mPp.BackBufferWidth, mPp.BackBufferHeight, 0.0f, 1.0f};
  mScissor = RECT{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  mStateDirty = mTargetDirty = true;
  ++mSerial;
  ++mLightSerial;
  StartFrameRecord();
  if (!mGl->ready) {
    mGl->ready = true;
    glGenVertexArrays(1, &mGl->vao);
    glGenBuffers(1, &mGl->vbo);
    glGenBuffers(1, &mGl->ibo);
    glGenSamplers(1, &mGl->sampler);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    const bool assembly =
        SDL_GL_ExtensionSupported("GL_ARB_vertex_program") && SDL_GL_ExtensionSupported("GL_ARB_fragment_program");
    if (assembly && !gAssembly.Found()) {
      gAssembly.gen = reinterpret_cast<PFNGLGENPROGRAMSARBPROC>(SDL_GL_GetProcAddress("glGenProgramsARB"));
      gAssembly.bind = reinterpret_cast<PFNGLBINDPROGRAMARBPROC>(SDL_GL_GetProcAddress("glBindProgramARB"));
      gAssembly.string = reinterpret_cast<PFNGLPROGRAMSTRINGARBPROC>(SDL_GL_GetProcAddress("glProgramStringARB"));
      gAssembly.remove = reinterpret_cast<PFNGLDELETEPROGRAMSARBPROC>(SDL_GL_GetProcAddress("glDeleteProgramsARB"));
      gAssembly.local =
          reinterpret_cast<PFNGLPROGRAMLOCALPARAMETER4FARBPROC>(SDL_GL_GetProcAddress("glProgramLocalParameter4fARB"));
    }
    mGl->assembly = assembly && gAssembly.Found();
  }
  return true;
}

HRESULT IDirect3DDevice9::TestCooperativeLevel() {
  if (!mLost) return D3D_OK;
  if (mLostTests > 0) {
    --mLostTests;
    return D3DERR_DEVICELOST;
  }
  return D3DERR_DEVICENOTRESET;
}

HRESULT IDirect3DDevice9::Reset(D3DPRESENT_PARAMETERS* pp) {
  if (!pp || mInScene) return D3DERR_INVALIDCALL;
  if (mLost && mLostTests > 0) return D3DERR_DEVICELOST;
  D3DPRESENT_PARAMETERS next = *pp;
  if (next.BackBufferFormat == D3DFMT_UNKNOWN) next.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (next.BackBufferWidth == 0) next.BackBufferWidth = mPp.BackBufferWidth;
  if (next.BackBufferHeight == 0) next.BackBufferHeight = mPp.BackBufferHeight;
  next.hDeviceWindow = mWindow;
  DropBatch();
  mPp = next;
  *pp = next;
  if (!BuildBackBuffer()) {
    mLost = true;
    mLostTests = 0;
    return D3DERR_OUTOFVIDEOMEMORY;
  }
  mLost = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDeviceCaps(D3DCAPS9* caps) const {
  IDirect3D9 d3d;
  return d3d.GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

void IDirect3DDevice9::TargetSize(UINT* w, UINT* h) const {
  if (mRenderTarget) {
    *w = mRenderTarget->mWidth;
    *h = mRenderTarget->mHeight;
  } else {
    *w = mPp.BackBufferWidth;
    *h = mPp.BackBufferHeight;
  }
}

HRESULT IDirect3DDevice9::GetViewport(D3DVIEWPORT9* vp) const {
  if (!vp) return D3DERR_INVALIDCALL;
  *vp = mViewport;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetViewport(const D3DVIEWPORT9* vp) {
  if (!vp) return D3DERR_INVALIDCALL;
  UINT tw, th;
  TargetSize(&tw, &th);
  if (static_cast<uint64_t>(vp->X) + vp->Width > tw || static_cast<uint64_t>(vp->Y) + vp->Height > th)
    return D3DERR_INVALIDCALL;
  mViewport = *vp;
  mStateDirty = true;
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= 256 || (mFailState && state == mFailState)) return D3DERR_INVALIDCALL;
  if (mRenderStates[state] != value) {
    mRenderStates[state] = value;
    mStateDirty = true;
    ++mSerial;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const {
  if (state >= 256 || !value) return D3DERR_INVALIDCALL;
  *value = mRenderStates[state];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= 8 || type >= 32) return D3DERR_INVALIDCALL;
  if (mStageStates[stage][type] != value) {
    mStageStates[stage][type] = value;
    ++mSerial;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= 8 || type >= 16) return D3DERR_INVALIDCALL;
  if (mSamplerStates[sampler][type] != value) {
    mSamplerStates[sampler][type] = value;
    mStateDirty = true;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (!matrix) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD: mWorld = *matrix; break;
    case D3DTS_VIEW: mView = *matrix; break;
    case D3DTS_PROJECTION: mProjection = *matrix; break;
    default: return D3DERR_INVALIDCALL;
  }
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const {
  if (!matrix) return D3DERR_INVALIDCALL;
  switch (state) {
    case D3DTS_WORLD: *matrix = mWorld; break;
    case D3DTS_VIEW: *matrix = mView; break;
    case D3DTS_PROJECTION: *matrix = mProjection; break;
    default: return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || index > 1023) return D3DERR_INVALIDCALL;
  if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  if (mLights.size() > index && std::memcmp(&mLights[index], light, sizeof *light) == 0) return D3D_OK;
  // The lights are not part of the recorded states: commands held back are drawn first.
  Diverge();
  if (mLights.size() <= index) {
    mLights.resize(index + 1);
    mLightOn.resize(index + 1, false);
  }
  mLights[index] = *light;
  ++mSerial;
  ++mLightSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::LightEnable(DWORD index, bool enable) {
  if (index > 1023) return D3DERR_INVALIDCALL;
  if (mLights.size() <= index) {
    // Enabling a light never set gives the default light, as the interface documents.
    D3DLIGHT9 def;
    def.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
    def.Direction = D3DVECTOR{0, 0, 1};
    Diverge();
    mLights.resize(index + 1, def);
    mLightOn.resize(index + 1, false);
  }
  if (mLightOn[index] == enable) return D3D_OK;
  Diverge();
  mLightOn[index] = enable;
  ++mSerial;
  ++mLightSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  mMaterial = *material;
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetScissorRect(const RECT* rect) {
  if (!rect) return D3DERR_INVALIDCALL;
  mScissor = *rect;
  mStateDirty = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetFVF(DWORD fvf) {
  if (fvf != kFvfLit && fvf != kFvfColored && fvf != kFvfScreen) return D3DERR_INVALIDCALL;
  mFvf = fvf;
  mUseDeclaration = false;
  return D3D_OK;
}


HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DTexture9* texture) {
  if (stage >= 8) return D3DERR_INVALIDCALL;
  if (mCubeTextures[stage]) {
    mCubeTextures[stage]->Release();
    mCubeTextures[stage] = nullptr;
    ++mSerial;
  }
  if (mTextures[stage] == texture) return D3D_OK;
  if (texture) texture->AddRef();
  if (mTextures[stage]) mTextures[stage]->Release();
  mTextures[stage] = texture;
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DTexture9** texture, void*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (width == 0 || height == 0 || width > 8192 || height > 8192 || !IsTextureFormat(format)) return D3DERR_INVALIDCALL;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  auto* t = new IDirect3DTexture9();
  t->mWidth = width;
  t->mHeight = height;
  t->mUsage = usage;
  t->mFormat = format;
  t->mPool = pool;
  t->mLevels = (usage & D3DUSAGE_AUTOGENMIPMAP) || levels == 0 ? 1 + static_cast<DWORD>(std::log2(std::max(width, height))) : 1;
  if (!(usage & D3DUSAGE_RENDERTARGET)) t->mPixels.assign(static_cast<size_t>(width) * height, 0u);
  t->mShared = mShared;
  t->mContentSerial = NextContentSerial();
  {
    std::lock_guard<std::mutex> g(mShared->lock);
    mShared->textures.insert(t);
  }
  *texture = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, bool,
                                                    IDirect3DSurface9** surface, void*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_D16 && format != D3DFMT_D24S8 && format != D3DFMT_D24X8 && format != D3DFMT_D32)
    return D3DERR_INVALIDCALL;
  auto* s = new IDirect3DSurface9();
  s->mKind = IDirect3DSurface9::kDepth;
  s->mFormat = format;
  s->mWidth = width;
  s->mHeight = height;
  s->mOwnDepth = true;
  s->mShared = mShared;
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                      IDirect3DSurface9** surface, void*) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (width == 0 || height == 0 || width > 8192 || height > 8192 || !IsTextureFormat(format) || pool == D3DPOOL_MANAGED)
    return D3DERR_INVALIDCALL;
  auto* s = new IDirect3DSurface9();
  s->mKind = IDirect3DSurface9::kPlain;
  s->mFormat = format;
  s->mWidth = width;
  s->mHeight = height;
  s->mPixels.assign(static_cast<size_t>(width) * height, 0u);
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (!surface || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (mFailBackBuffer) return D3DERR_NOTAVAILABLE;
  auto* s = new IDirect3DSurface9();
  s->mKind = IDirect3DSurface9::kBackBuffer;
  s->mFormat = mPp.BackBufferFormat;
  s->mWidth = mPp.BackBufferWidth;
  s->mHeight = mPp.BackBufferHeight;
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
  if (!surface || index != 0) return D3DERR_INVALIDCALL;
  if (!mRenderTarget) return GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, surface);
  mRenderTarget->AddRef();
  *surface = mRenderTarget;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (index != 0 || !surface) return D3DERR_INVALIDCALL;
  FlushBatch();  // the gathered draws go to the target they were given
  if (surface->mKind == IDirect3DSurface9::kBackBuffer) {
    if (mRenderTarget) mRenderTarget->Release();
    mRenderTarget = nullptr;
  } else if (surface->mKind == IDirect3DSurface9::kTextureLevel && surface->mTexture->IsRenderTarget()) {
    // What a render texture holds depends on earlier frames: frames drawing into one are drawn.
    Incomparable();
    surface->AddRef();
    if (mRenderTarget) mRenderTarget->Release();
    mRenderTarget = surface;
  } else {
    return D3DERR_INVALIDCALL;
  }
  UINT w, h;
  TargetSize(&w, &h);
  mViewport = D3DVIEWPORT9{0, 0, w, h, 0.0f, 1.0f};
  mScissor = RECT{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  mTargetDirty = mStateDirty = true;
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetDepthStencilSurface(IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = mDepth;
  if (!mDepth) return D3DERR_NOTFOUND;
  mDepth->AddRef();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  if (surface && surface->mKind != IDirect3DSurface9::kDepth) return D3DERR_INVALIDCALL;
  FlushBatch();
  if (surface && surface != mAutoDepth) Incomparable();
  if (surface) surface->AddRef();
  if (mDepth) mDepth->Release();
  mDepth = surface;
  mTargetDirty = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** query) {
  if (query) *query = nullptr;
  return D3DERR_NOTAVAILABLE;
}

void IDirect3DDevice9::NoteCoverage(IDirect3DTexture9* t) {
  // A texture whose pixels failed holds transparent black whatever its format says.
  const Coverage c = t->IsRenderTarget() || t->mPixels.empty()
                         ? Coverage{}
                         : MeasureCoverage(t->mPixels.data(), t->mWidth, t->mHeight,
                                           t->mPixelsFailed ? D3DFMT_A8R8G8B8 : t->mFormat);
  t->mCoverageKnown = c.known;
  t->mOpaque = c.opaque;
  std::copy(std::begin(c.box), std::end(c.box), t->mCover);
}

bool IDirect3DDevice9::UploadTexture(IDirect3DTexture9* t) {
  // A texture whose copy went with an earlier GL texture (the device that held it ended).
  if (t->mDirty && !t->MakeCopyAgain()) return false;
  if (!t->mGlTexture) {
    glGenTextures(1, &t->mGlTexture);
    glBindTexture(GL_TEXTURE_2D, t->mGlTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(t->mWidth), static_cast<GLsizei>(t->mHeight), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, t->mPixels.empty() ? nullptr : t->mPixels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->mLevels - 1));
    if (t->mFormat == D3DFMT_X8R8G8B8 && !t->mPixelsFailed) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    if (t->IsRenderTarget()) {
      // A new render target starts transparent black.
      std::vector<uint32_t> zero(static_cast<size_t>(t->mWidth) * t->mHeight, 0u);
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(t->mWidth), static_cast<GLsizei>(t->mHeight), GL_BGRA,
                      GL_UNSIGNED_INT_8_8_8_8_REV, zero.data());
    }
    if (t->mLevels > 1) glGenerateMipmap(GL_TEXTURE_2D);
    t->mDirty = false;
    t->mGlSerial = NextContentSerial();
    NoteCoverage(t);
    mGl->boundTexture = t->mGlTexture;
    t->DropCopyIfRefillable();
    return true;
  }
  if (t->mDirty && !t->IsRenderTarget()) {
    glBindTexture(GL_TEXTURE_2D, t->mGlTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(t->mWidth), static_cast<GLsizei>(t->mHeight), GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, t->mPixels.data());
    if (t->mLevels > 1) glGenerateMipmap(GL_TEXTURE_2D);
    mGl->boundTexture = t->mGlTexture;
    t->mGlSerial = NextContentSerial();
    NoteCoverage(t);
  }
  t->mDirty = false;
  t->DropCopyIfRefillable();
  return true;
}

size_t IDirect3DDevice9::GetTextureMemoryCopyBytesForTest() const {
  std::lock_guard<std::mutex> g(mShared->lock);
  size_t bytes = 0;
  for (const IDirect3DTexture9* t : mShared->textures) bytes += t->GetMemoryCopyBytesForTest();
  return bytes;
}

void IDirect3DDevice9::ForEachTextureForTest(
    const std::function<void(const IDirect3DTexture9*, UINT, UINT, bool, size_t)>& visit) const {
  std::lock_guard<std::mutex> g(mShared->lock);
  for (const IDirect3DTexture9* t : mShared->textures)
    visit(t, t->mWidth, t->mHeight, t->mGlTexture != 0, t->GetMemoryCopyBytesForTest());
}

bool IDirect3DDevice9::BindTarget() {
  const auto flipTo = [this](bool flip) {
    if (mGlFlip == flip) return;
    mGlFlip = flip;
    mStateDirty = true;  // viewport and scissor are turned over with the rows
    if (gClipControl) gClipControl(flip ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  };
  // A frame is drawn into the window only from a command that covers the whole back buffer:
  // its record alone then draws its pixels again. Drawn over what an earlier frame left, it is
  // drawn in the framebuffer object.
  if (!mRenderTarget && mDirect && mBackAt != kAtWindow && !mNextCovers) LeaveWindow();
  if (!mRenderTarget && mDirect) {
    MoveBackTo(kAtWindow, true);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    flipTo(true);
    mTargetDirty = false;
    return true;
  }
  flipTo(false);
  if (!mRenderTarget) {
    if (!EnsureFbo()) return false;
    MoveBackTo(kAtFbo, mNextCovers);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    const GLuint depth = mDepth == mAutoDepth ? mDepthRb : (mDepth ? mDepth->mRenderbuffer : 0);
    if (mDepth && mDepth != mAutoDepth && !mDepth->mRenderbuffer) return false;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    mTargetDirty = false;
    return true;
  }
  IDirect3DTexture9* t = mRenderTarget->mTexture;
  KeepBackBufferBefore(t);
  UploadTexture(t);
  if (t->mReadsOpaque) {
    // A copy of the back buffer drawn into: its own alpha counts again.
    glBindTexture(GL_TEXTURE_2D, t->mGlTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, t->mFormat == D3DFMT_X8R8G8B8 ? GL_ONE : GL_ALPHA);
    mGl->boundTexture = t->mGlTexture;
    t->mReadsOpaque = false;
  }
  EnsureTextureFbo(t);
  glBindFramebuffer(GL_FRAMEBUFFER, t->mFbo);
  GLuint depth = 0;
  if (mDepth && mDepth != mAutoDepth) {
    if (!mDepth->mRenderbuffer) {
      glGenRenderbuffers(1, &mDepth->mRenderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, mDepth->mRenderbuffer);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(mDepth->mWidth),
                            static_cast<GLsizei>(mDepth->mHeight));
    }
    depth = mDepth->mRenderbuffer;
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  mTargetDirty = false;
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool IDirect3DDevice9::NeedsAutoDepth() const {
  return !mRenderTarget && mDepth == mAutoDepth && mAutoDepth && !mDepthRb && mBackBufferReady;
}

bool IDirect3DDevice9::MakeAutoDepth() {
  const auto w = static_cast<GLsizei>(mPp.BackBufferWidth);
  const auto h = static_cast<GLsizei>(mPp.BackBufferHeight);
  if (!EnsureFbo()) {
    mAutoDepthFailed = true;
    return false;
  }
  glGenRenderbuffers(1, &mDepthRb);
  glBindRenderbuffer(GL_RENDERBUFFER, mDepthRb);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, SamplesOf(mPp.MultiSampleType), GL_DEPTH24_STENCIL8, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, mDepthRb);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    Log("no depth buffer: the back buffer with one is incomplete", nullptr);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    glDeleteRenderbuffers(1, &mDepthRb);
    mDepthRb = 0;
    mAutoDepthFailed = true;
    return false;
  }
  // It holds what the clears asked of it so far (1 and 0 when there was none).
  mAutoDepthDrawn = mAutoStencilDrawn = mAutoDepthGivenBack = false;
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearDepth(mAutoDepthZ);
  glClearStencil(static_cast<GLint>(mAutoDepthStencil));
  glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

bool IDirect3DDevice9::PrepareGl(const DWORD* clearFlags, bool thin) {
  if (!OnRenderThread() || !MakeCurrent()) return false;
  if (mShared->DeleteQueued() >= kDriverHoldsBytes) mDriverMayHoldDeleted = true;
  if (!mRenderTarget && !mReplaying && NeedsFbo(clearFlags, thin)) {
    mFrameNeedsFbo = true;
    if (mDirect) LeaveWindow();
  }
  if (mTargetDirty && !BindTarget()) return false;
  // The back buffer's depth buffer is made by the first depth-tested draw: a game drawing only
  // in 2D never holds one (3 MiB at 1024 x 768).
  // A clear of the window needs none: the depth values it gives are kept for when it is made.
  if (mRenderStates[D3DRS_ZENABLE] && !(clearFlags && mDirect) && NeedsAutoDepth() && !mAutoDepthFailed) {
    MakeAutoDepth();
    mStateDirty = true;  // the making changed the masks and the scissor test
  }
  // A draw writing depth leaves the back buffer's depth buffer holding values of its own.
  if (!clearFlags && !mRenderTarget && mDepth == mAutoDepth && mDepthRb && mRenderStates[D3DRS_ZENABLE] &&
      mRenderStates[D3DRS_ZWRITEENABLE])
    mAutoDepthDrawn = true;
  if (!mStateDirty) return true;
  mStateDirty = false;
  const DWORD* rs = mRenderStates;
  // Rows of the window count bottom up, those of the device's own targets top down; the
  // window may show the back buffer scaled (WindowView::Map).
  const auto targetBox = [this](int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return mGlFlip ? mGl->window.Map(left, top, right, bottom) : OwnTargetBox(left, top, right, bottom);
  };
  if (mGlFlip && gViewportFloat && mGl->window.Scaled()) {
    // Scaled into the window's picture, edges between pixels included.
    const WindowView& view = mGl->window;
    const double sx = double(view.picture.right - view.picture.left) / double(std::max<int64_t>(1, view.backWidth));
    const double sy = double(view.picture.bottom - view.picture.top) / double(std::max<int64_t>(1, view.backHeight));
    const double bottom = view.picture.top + (double(mViewport.Y) + double(mViewport.Height)) * sy;
    gViewportFloat(0, static_cast<GLfloat>(view.picture.left + double(mViewport.X) * sx), static_cast<GLfloat>(view.height - bottom),
                   static_cast<GLfloat>(double(mViewport.Width) * sx), static_cast<GLfloat>(double(mViewport.Height) * sy));
  } else {
    const GlBox vp = targetBox(mViewport.X, mViewport.Y, int64_t(mViewport.X) + mViewport.Width, int64_t(mViewport.Y) + mViewport.Height);
    glViewport(vp.x, vp.y, vp.width, vp.height);
  }
  glDepthRange(mViewport.MinZ, mViewport.MaxZ);
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    const GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]), dst = BlendFactor(rs[D3DRS_DESTBLEND]);
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE])
      glBlendFuncSeparate(src, dst, BlendFactor(rs[D3DRS_SRCBLENDALPHA]), BlendFactor(rs[D3DRS_DESTBLENDALPHA]));
    else
      glBlendFunc(src, dst);
    glBlendEquation(GL_FUNC_ADD);
  } else {
    glDisable(GL_BLEND);
  }
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (rs[D3DRS_ZENABLE]) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  // The y axis is turned over on the way to GL (row 0 of every target of the device's own is
  // its top row), which turns the winding over too: culling Direct3D's clockwise faces culls
  // GL's counter-clockwise ones. (In the window clip control turns both over once more.)
  if (rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_CW : GL_CCW);
  } else {
    glDisable(GL_CULL_FACE);
  }
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    glEnable(GL_SCISSOR_TEST);
    const GlBox box = targetBox(mScissor.left, mScissor.top, mScissor.right, mScissor.bottom);
    glScissor(box.x, box.y, box.width, box.height);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                   : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                           : GL_FILL);
  const DWORD* ss = mSamplerStates[0];
  glBindSampler(0, mGl->sampler);
  glSamplerParameteri(mGl->sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSU])));
  glSamplerParameteri(mGl->sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSV])));
  const bool magLinear = ss[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR;
  const bool minLinear = ss[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR;
  GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(mGl->sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(mGl->sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  return true;
}

HRESULT IDirect3DDevice9::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* indices, UINT indexCount,
                               const void* vertices, UINT numVertices, UINT stride) {
  if (mLost) return D3D_OK;  // draws on a lost device succeed and do nothing
  if (!mInScene || !vertices || numVertices == 0 || primitiveCount == 0) return D3DERR_INVALIDCALL;
  if (mUseDeclaration) {
    // The programmable stages are drawn as they come: the commands held before are drawn
    // first, and the frame is not compared.
    if (!OnRenderThread()) return D3DERR_DRIVERINTERNALERROR;
    Incomparable();
    FlushBatch();
    return DrawProgrammable(type, indices, indexCount, vertices, numVertices, stride);
  }
  UINT expected = 0;
  switch (mFvf) {
    case kFvfLit: expected = 32; break;
    case kFvfColored: expected = 24; break;
    case kFvfScreen: expected = 28; break;
    default: return D3DERR_INVALIDCALL;
  }
  if (stride != expected) return D3DERR_INVALIDCALL;
  const uint64_t bytes = uint64_t(numVertices) * stride;
  if (bytes > kMaxUploadBytes || uint64_t(indexCount) * 2 > kMaxUploadBytes) return D3DERR_INVALIDCALL;
  if (!OnRenderThread()) return D3DERR_DRIVERINTERNALERROR;
  RecordState();
  const DrawArgs args{uint32_t(type), indexCount, numVertices, stride};
  const size_t commandAt = mFrame.size();
  if (Record(kCmdDraw, &args, sizeof args, indices, size_t(indexCount) * 2, vertices, size_t(bytes))) {
    // Held back: the textures it reads stay alive until it is drawn or dropped.
    for (IDirect3DTexture9* t : mTextures)
      if (t) {
        t->AddRef();
        mHeld.push_back(t);
      }
    ++mDrawCalls;
    return D3D_OK;
  }
  mExecAt = mRecording ? commandAt : SIZE_MAX;
  const HRESULT hr = DrawNow(type, indices, indexCount, vertices, numVertices, stride);
  mExecAt = SIZE_MAX;
  if (SUCCEEDED(hr)) ++mDrawCalls;
  return hr;
}

HRESULT IDirect3DDevice9::DrawNow(D3DPRIMITIVETYPE type, const void* indices, UINT indexCount, const void* vertices,
                                  UINT numVertices, UINT stride) {
  if (CanGather(type, indices)) return Gather(vertices, numVertices, stride);
  FlushBatch();
  IDirect3DTexture9* t = mTextures[0];
  D3DCOLOR fill = 0;
  if (mShortcuts && !indices && FillsTarget(type, vertices, numVertices, stride, &fill)) {
    // One colour over the whole target: cleared to it (the same pixels, no pass over them).
    const HRESULT hr = ClearNow(0, nullptr, D3DCLEAR_TARGET, fill, 0.0f, 0);
    if (SUCCEEDED(hr)) {
      ++mExecutedDraws;
      ++mClearedFills;
    }
    return hr;
  }
  if (mShortcuts && indices && type == D3DPT_TRIANGLELIST && t && !t->IsRenderTarget() &&
      (mFvf == kFvfScreen || mFvf == kFvfColored) && MakeCurrent()) {
    // Indexed quads (particles): trimmed on a copy of their vertices.
    if (!t->mGlTexture || t->mDirty) {
      glActiveTexture(GL_TEXTURE0);
      UploadTexture(t);
    }
    std::vector<uint8_t>& copy = mGl->trimVertices;
    const auto* v = static_cast<const uint8_t*>(vertices);
    copy.assign(v, v + size_t(numVertices) * stride);
    mUnblended = TrimDraw(copy.data(), numVertices, stride, static_cast<const uint16_t*>(indices), indexCount, t);
    const HRESULT hr = DrawGl(type, indices, indexCount, copy.data(), numVertices, stride, 0, nullptr);
    mUnblended = false;
    return hr;
  }
  if (!indices && t && BackBufferOpen() && !t->IsRenderTarget() && (!t->mGlTexture || t->mDirty) && MakeCurrent()) {
    // Uploaded now, so that its coverage is known.
    glActiveTexture(GL_TEXTURE0);
    UploadTexture(t);
  }
  mNextCovers = !indices && BackBufferOpen() && CoversBackBuffer(type, vertices, numVertices, stride);
  const HRESULT hr = DrawGl(type, indices, indexCount, vertices, numVertices, stride, 0, nullptr);
  mNextCovers = false;
  return hr;
}

bool IDirect3DDevice9::CanGather(D3DPRIMITIVETYPE type, const void* indices) const {
  // Lit draws read the lights, which are kept apart from the states the batch holds.
  return mBatch && !mReplaying && type == D3DPT_TRIANGLELIST && !indices && mTextures[0] && !mTextures[0]->IsRenderTarget() &&
         (mFvf == kFvfScreen || (mFvf == kFvfColored && !mRenderStates[D3DRS_LIGHTING]));
}

HRESULT IDirect3DDevice9::Gather(const void* vertices, UINT numVertices, UINT stride) {
  if (!MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  DrawBatch& b = *mBatch;
  IDirect3DTexture9* t = mTextures[0];
  const auto layerable = [](const IDirect3DTexture9* x) {
    return x->mLevels == 1 && x->mFormat == D3DFMT_A8R8G8B8 && !x->IsRenderTarget() && x->mWidth <= kMaxLayerEdge &&
           x->mHeight <= kMaxLayerEdge && x->mWidth * x->mHeight <= kMaxLayerPixels;
  };
  int slot = -1;
  if (b.pending) {
    for (int i = 0; i < b.textureCount; ++i)
      if (b.textures[i] == t) slot = i;
    const auto* live = reinterpret_cast<const uint8_t*>(static_cast<const DeviceDrawState*>(this));
    const auto* held = reinterpret_cast<const uint8_t*>(&b.state);
    constexpr size_t kStage0End = kTexturesAt + sizeof(IDirect3DTexture9*);
    bool joins = stride == b.stride && b.numVertices + numVertices <= kMaxBatchVertices &&
                 std::memcmp(live, held, kTexturesAt) == 0 &&
                 std::memcmp(live + kStage0End, held + kStage0End, sizeof(DeviceDrawState) - kStage0End) == 0;
    if (joins && slot < 0) {
      const IDirect3DTexture9* first = b.textures[0];
      joins = b.textureCount < kBatchTextures && layerable(t) && layerable(first) && t->mWidth == first->mWidth &&
              t->mHeight == first->mHeight;
    }
    // A gathered texture whose pixels changed since: the draws before see the old pixels.
    if (joins && slot >= 0 && t->mDirty) joins = false;
    if (!joins) {
      FlushBatch();
      slot = -1;
    }
  }
  if (!t->mGlTexture || t->mDirty) {
    glActiveTexture(GL_TEXTURE0);
    UploadTexture(t);
  }
  if (!b.pending) {
    b.pending = true;
    std::memcpy(static_cast<void*>(&b.state), static_cast<const DeviceDrawState*>(this), sizeof(DeviceDrawState));
    b.stride = stride;
    b.numVertices = 0;
    b.textureCount = 0;
    b.vertices.clear();
    b.layers.clear();
    b.opaque = true;
    // Drawn first, before the draws that join it.
    b.covers = BackBufferOpen() && CoversBackBuffer(D3DPT_TRIANGLELIST, vertices, numVertices, stride);
    b.recordAt = mExecAt;
  }
  if (slot < 0) {
    slot = b.textureCount++;
    b.textures[slot] = t;
    t->AddRef();
  }
  const auto* v = static_cast<const uint8_t*>(vertices);
  const size_t at = b.vertices.size();
  b.vertices.insert(b.vertices.end(), v, v + size_t(numVertices) * stride);
  if (mShortcuts) {
    b.opaque = TrimDraw(b.vertices.data() + at, numVertices, stride, nullptr, 0, t) && b.opaque;
  } else {
    b.opaque = false;
  }
  b.layers.insert(b.layers.end(), numVertices, uint8_t(slot));
  b.numVertices += numVertices;
  if (mRenderTarget) mRenderTarget->mTexture->mContentSerial = NextContentSerial();
  return D3D_OK;
}

bool IDirect3DDevice9::FillsTarget(D3DPRIMITIVETYPE type, const void* vertices, UINT numVertices, UINT stride,
                                    D3DCOLOR* color) const {
  const DWORD* rs = mRenderStates;
  const DWORD* ts = mStageStates[0];
  const bool screen = mFvf == kFvfScreen;
  if (mTextures[0] || mUseDeclaration || numVertices != 4 || (type != D3DPT_TRIANGLEFAN && type != D3DPT_TRIANGLESTRIP) ||
      !(screen || (mFvf == kFvfColored && !rs[D3DRS_LIGHTING])))
    return false;
  // What reaches the target is the vertex colour as it is: no texture, no factor, no doubling.
  const auto passes = [](DWORD op, DWORD a1, DWORD a2) {
    const auto plain = [](DWORD a) { return (a & 15) == D3DTA_TEXTURE || (a & 15) == D3DTA_DIFFUSE || (a & 15) == D3DTA_CURRENT; };
    switch (op) {
      case D3DTOP_DISABLE: return true;
      case D3DTOP_SELECTARG1: return plain(a1);
      case D3DTOP_SELECTARG2: return plain(a2);
      case D3DTOP_MODULATE:
        return ((a1 & 15) == D3DTA_TEXTURE && plain(a2)) || ((a2 & 15) == D3DTA_TEXTURE && plain(a1));
      default: return false;
    }
  };
  if (!passes(ts[D3DTSS_COLOROP], ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2]) ||
      (ts[D3DTSS_COLOROP] != D3DTOP_DISABLE && !passes(ts[D3DTSS_ALPHAOP], ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2])))
    return false;
  // The colour replaces what was there, everywhere in the viewport.
  const bool replaces = !rs[D3DRS_ALPHABLENDENABLE] ||
                        (rs[D3DRS_SRCBLEND] == D3DBLEND_ONE && rs[D3DRS_DESTBLEND] == D3DBLEND_ZERO &&
                         (!rs[D3DRS_SEPARATEALPHABLENDENABLE] ||
                          (rs[D3DRS_SRCBLENDALPHA] == D3DBLEND_ONE && rs[D3DRS_DESTBLENDALPHA] == D3DBLEND_ZERO)));
  const long vx = long(mViewport.X), vy = long(mViewport.Y), vw = long(mViewport.Width), vh = long(mViewport.Height);
  const bool scissorWhole = !rs[D3DRS_SCISSORTESTENABLE] || (mScissor.left <= vx && mScissor.top <= vy &&
                                                             mScissor.right >= vx + vw && mScissor.bottom >= vy + vh);
  if (!replaces || rs[D3DRS_ALPHATESTENABLE] || rs[D3DRS_ZENABLE] || rs[D3DRS_FILLMODE] != D3DFILL_SOLID || !scissorWhole ||
      vw <= 0 || vh <= 0)
    return false;
  const auto* v = static_cast<const uint8_t*>(vertices);
  const size_t colorAt = screen ? 16 : 12;
  const uint8_t* corners[4];
  for (UINT i = 0; i < 4; ++i) {
    corners[i] = v + size_t(i) * stride;
    if (std::memcmp(corners[i] + colorAt, v + colorAt, 4) != 0) return false;
  }
  if (!RectangleCovers(type == D3DPT_TRIANGLEFAN, corners)) return false;
  std::memcpy(color, v + colorAt, 4);
  return true;
}

bool IDirect3DDevice9::RectangleCovers(bool fan, const uint8_t* const (&corners)[4]) const {
  const DWORD* rs = mRenderStates;
  const bool screen = mFvf == kFvfScreen;
  const long vx = long(mViewport.X), vy = long(mViewport.Y), vw = long(mViewport.Width), vh = long(mViewport.Height);
  if (vw <= 0 || vh <= 0) return false;
  // The corners in target pixels (pixel centres at whole numbers).
  double x[4], y[4];
  D3DMATRIX wvp;
  if (!screen) {
    Multiply(wvp, mWorld, mView);
    Multiply(wvp, wvp, mProjection);
  }
  for (UINT i = 0; i < 4; ++i) {
    float p[3];
    std::memcpy(p, corners[i], sizeof p);
    if (screen) {
      if (!(p[2] >= 0.0f && p[2] <= 1.0f)) return false;
      x[i] = p[0];
      y[i] = p[1];
      continue;
    }
    double c[4];
    for (int k = 0; k < 4; ++k)
      c[k] = double(p[0]) * wvp.m[0][k] + double(p[1]) * wvp.m[1][k] + double(p[2]) * wvp.m[2][k] + wvp.m[3][k];
    if (!(c[3] > 0.0 && c[2] >= 0.0 && c[2] <= c[3])) return false;
    x[i] = double(vx) + (c[0] / c[3] + 1.0) * 0.5 * double(vw);
    y[i] = double(vy) + (1.0 - c[1] / c[3]) * 0.5 * double(vh);
  }
  // An axis-aligned rectangle, its corners in order around it (fan) or zigzag (strip).
  const auto side = [&](UINT a, UINT b) { return (x[a] == x[b]) != (y[a] == y[b]); };
  const auto across = [&](UINT a, UINT b) { return x[a] != x[b] && y[a] != y[b]; };
  const bool rectangle = fan ? side(0, 1) && side(1, 2) && side(2, 3) && side(3, 0) && across(0, 2)
                             : side(0, 1) && side(0, 2) && across(0, 3) && across(1, 2) && side(3, 1);
  if (!rectangle) return false;
  // Culling: clockwise on the target (y down) is a positive area; a strip's second triangle
  // is taken turned, so the first one's winding is the draw's.
  const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
  const DWORD cull = rs[D3DRS_CULLMODE];
  if ((cull == D3DCULL_CCW && !(area > 0.0)) || (cull == D3DCULL_CW && !(area < 0.0))) return false;
  const double x0 = std::min({x[0], x[1], x[2], x[3]}), x1 = std::max({x[0], x[1], x[2], x[3]});
  const double y0 = std::min({y[0], y[1], y[2], y[3]}), y1 = std::max({y[0], y[1], y[2], y[3]});
  // Every pixel centre inside: one on the left or top edge is drawn, one on the right or
  // bottom edge is not.
  return x0 <= double(vx) && x1 > double(vx + vw - 1) && y0 <= double(vy) && y1 > double(vy + vh - 1);
}

bool IDirect3DDevice9::CoversBackBuffer(D3DPRIMITIVETYPE type, const void* vertices, UINT numVertices, UINT stride) const {
  const DWORD* rs = mRenderStates;
  const IDirect3DTexture9* t = mTextures[0];
  const bool screen = mFvf == kFvfScreen;
  if (mRenderTarget || mUseDeclaration || !vertices || !(screen || (mFvf == kFvfColored && !rs[D3DRS_LIGHTING])))
    return false;
  // The viewport and the scissor are the whole back buffer; no depth test.
  UINT tw = 0, th = 0;
  TargetSize(&tw, &th);
  if (mViewport.X != 0 || mViewport.Y != 0 || mViewport.Width != tw || mViewport.Height != th || rs[D3DRS_ZENABLE] ||
      rs[D3DRS_FILLMODE] != D3DFILL_SOLID ||
      (rs[D3DRS_SCISSORTESTENABLE] && (mScissor.left > 0 || mScissor.top > 0 || mScissor.right < long(tw) ||
                                       mScissor.bottom < long(th))))
    return false;
  // An opaque texture, read whole: every texel it can sample is opaque. A render target reads
  // opaque as a copy of the back buffer (its alpha read as one) or when it keeps no alpha.
  const bool opaque = t && (t->IsRenderTarget() ? t->mReadsOpaque || t->mFormat == D3DFMT_X8R8G8B8
                                                : t->mCoverageKnown && t->mOpaque);
  if (!opaque || t->mDirty || !t->mGlTexture || (t->mLevels > 1 && mSamplerStates[0][D3DSAMP_MIPFILTER] != D3DTEXF_NONE))
    return false;
  // The first quad.
  const auto* v = static_cast<const uint8_t*>(vertices);
  const auto vertex = [&](UINT i) { return v + size_t(i) * stride; };
  const uint8_t* corners[4];
  bool fan = true;
  UINT count = 4;
  if ((type == D3DPT_TRIANGLEFAN || type == D3DPT_TRIANGLESTRIP) && numVertices == 4) {
    for (UINT i = 0; i < 4; ++i) corners[i] = vertex(i);
    fan = type == D3DPT_TRIANGLEFAN;
  } else if (type == D3DPT_TRIANGLELIST && numVertices >= 6) {
    const UINT r[6] = {0, 1, 2, 3, 4, 5};
    UINT corner[4], repeat[2][2];
    if (!QuadOf(r, [&](UINT a, UINT b) { return std::memcmp(vertex(a), vertex(b), stride) == 0; }, corner, repeat))
      return false;
    for (UINT i = 0; i < 4; ++i) corners[i] = vertex(corner[i]);
    count = 6;
  } else {
    return false;
  }
  // Source alpha 1 throughout: the texture's, times the vertices' where they count.
  const size_t colorAt = screen ? 16 : 12;
  bool withColor = false;
  bool alphaOne = AlphaFromTexture(mStageStates[0], &withColor);
  for (UINT i = 0; i < count && alphaOne && withColor; ++i) alphaOne = vertex(i)[colorAt + 3] == 0xFF;
  // Blending that leaves nothing of the target: the target's factor zero, or one minus a source
  // alpha of 1; the source's factor reads nothing of the target.
  const auto keepsNothing = [alphaOne](DWORD src, DWORD dst) {
    const bool srcPlain = src == D3DBLEND_ZERO || src == D3DBLEND_ONE || src == D3DBLEND_SRCCOLOR ||
                          src == D3DBLEND_INVSRCCOLOR || src == D3DBLEND_SRCALPHA || src == D3DBLEND_INVSRCALPHA;
    return srcPlain && (dst == D3DBLEND_ZERO || (dst == D3DBLEND_INVSRCALPHA && alphaOne));
  };
  if (rs[D3DRS_ALPHABLENDENABLE] &&
      (!keepsNothing(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND]) ||
       (rs[D3DRS_SEPARATEALPHABLENDENABLE] && !keepsNothing(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA]))))
    return false;
  if (rs[D3DRS_ALPHATESTENABLE] && !(alphaOne && AlphaTestChangesNothing(rs, true))) return false;
  return RectangleCovers(fan, corners);
}

bool IDirect3DDevice9::TrimDraw(uint8_t* vertices, UINT numVertices, UINT stride, const uint16_t* indices, UINT indexCount,
                                 const IDirect3DTexture9* t) {
  const DWORD* rs = mRenderStates;
  // Only "source alpha" blending (over or added) leaves a target pixel as it was under a
  // fragment of alpha 0, and only a fragment of alpha 1 replaces it under "over".
  const bool srcAlpha = rs[D3DRS_ALPHABLENDENABLE] && !rs[D3DRS_SEPARATEALPHABLENDENABLE] &&
                        rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA;
  bool withColor = false;
  // Lit vertices take their colour from the lights, not from the vertex.
  if (!srcAlpha || !t->mCoverageKnown || !AlphaFromTexture(mStageStates[0], &withColor) ||
      rs[D3DRS_FILLMODE] != D3DFILL_SOLID || (rs[D3DRS_ZENABLE] && rs[D3DRS_ZWRITEENABLE]) ||
      (mFvf == kFvfColored && rs[D3DRS_LIGHTING]))
    return false;
  const bool screen = mFvf == kFvfScreen;
  const size_t colorAt = screen ? 16 : 12, uvAt = colorAt + 4;
  if (t->mOpaque && rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA) {
    if (!withColor) return true;
    for (UINT i = 0; i < numVertices; ++i)
      if (vertices[size_t(i) * stride + colorAt + 3] != 0xFF) return false;
    return true;
  }
  // Point sampling is left alone: a sample point on a texel's edge may fall to either side
  // when the corners move, and the two texels can differ widely.
  const DWORD* ss = mSamplerStates[0];
  if (t->mOpaque || (t->mLevels > 1 && ss[D3DSAMP_MIPFILTER] != D3DTEXF_NONE) || ss[D3DSAMP_MAGFILTER] != D3DTEXF_LINEAR ||
      ss[D3DSAMP_MINFILTER] != D3DTEXF_LINEAR ||
      (rs[D3DRS_DESTBLEND] != D3DBLEND_INVSRCALPHA && rs[D3DRS_DESTBLEND] != D3DBLEND_ONE))
    return false;
  // Filtering reads the texels within one of a sample point: a sample more than a texel away
  // from the box reads only texels of alpha 0. A wrapping texture reads the far edge near an
  // edge: an axis whose box reaches an edge is kept whole.
  const float w = float(t->mWidth), h = float(t->mHeight);
  float bu0 = (float(t->mCover[0]) - 1.0f) / w, bu1 = (float(t->mCover[2]) + 1.0f) / w;
  float bv0 = (float(t->mCover[1]) - 1.0f) / h, bv1 = (float(t->mCover[3]) + 1.0f) / h;
  if (ss[D3DSAMP_ADDRESSU] == D3DTADDRESS_WRAP && (t->mCover[0] == 0 || t->mCover[2] == t->mWidth)) {
    bu0 = 0.0f;
    bu1 = 1.0f;
  }
  if (ss[D3DSAMP_ADDRESSV] == D3DTADDRESS_WRAP && (t->mCover[1] == 0 || t->mCover[3] == t->mHeight)) {
    bv0 = 0.0f;
    bv1 = 1.0f;
  }
  const auto vertex = [&](UINT i) { return vertices + size_t(i) * stride; };
  // Indexed: how many indices name each vertex (a vertex named outside its quad stays put).
  std::vector<uint32_t>& named = mGl->trimNamed;
  if (indices) {
    named.assign(numVertices, 0);
    for (UINT i = 0; i < indexCount; ++i) ++named[indices[i]];
  }
  const UINT refs = indices ? indexCount : numVertices;
  for (UINT q = 0; q + 6 <= refs; q += 6) {
    UINT r[6], corner[4], repeat[2][2];
    for (UINT k = 0; k < 6; ++k) r[k] = indices ? indices[q + k] : q + k;
    const bool found =
        indices ? QuadOf(r, [](UINT x, UINT y) { return x == y; }, corner, repeat)
                : QuadOf(r, [&](UINT x, UINT y) { return std::memcmp(vertex(x), vertex(y), stride) == 0; }, corner, repeat);
    if (!found) continue;
    if (indices) {
      bool shared = false;
      for (UINT c : corner) shared = shared || named[c] != UINT(std::count(std::begin(r), std::end(r), c));
      if (shared) continue;
    }
    uint8_t* const c[4] = {vertex(corner[0]), vertex(corner[1]), vertex(corner[2]), vertex(corner[3])};
    if (!TrimQuad(c, screen ? 4 : 3, colorAt, uvAt, bu0, bv0, bu1, bv1)) continue;
    if (!indices)
      for (const auto& rep : repeat) std::memcpy(vertex(rep[0]), vertex(rep[1]), stride);
    ++mTrimmedQuads;
  }
  return false;
}

void IDirect3DDevice9::DropBatch() {
  if (!mBatch) return;
  DrawBatch& b = *mBatch;
  for (int i = 0; i < b.textureCount; ++i) b.textures[i]->Release();
  b.textureCount = 0;
  b.numVertices = 0;
  b.pending = false;
}

void IDirect3DDevice9::FlushBatch() {
  if (!mBatch || !mBatch->pending) return;
  DrawBatch& b = *mBatch;
  if (!OnRenderThread() || !MakeCurrent()) return DropBatch();
  b.pending = false;
  auto* live = static_cast<DeviceDrawState*>(this);
  const bool swap = std::memcmp(static_cast<const void*>(live), &b.state, sizeof(DeviceDrawState)) != 0;
  DeviceDrawState saved;
  if (swap) {
    std::memcpy(static_cast<void*>(&saved), live, sizeof saved);
    std::memcpy(static_cast<void*>(live), &b.state, sizeof saved);
    mStateDirty = mTargetDirty = true;
    ++mSerial;
  }
  const GLuint array = b.textureCount > 1 ? PrepareLayers(b) : 0;
  if (b.textureCount == 1 || array) {
    mUnblended = b.opaque;
    mNextCovers = b.covers;
    const size_t execAt = mExecAt;
    mExecAt = b.recordAt;
    DrawGl(D3DPT_TRIANGLELIST, nullptr, 0, b.vertices.data(), b.numVertices, b.stride, array, array ? b.layers.data() : nullptr);
    mExecAt = execAt;
    mUnblended = mNextCovers = false;
  }
  if (swap) {
    std::memcpy(static_cast<void*>(live), &saved, sizeof saved);
    mStateDirty = mTargetDirty = true;
    ++mSerial;
  }
  DropBatch();
}

GLuint IDirect3DDevice9::PrepareLayers(DrawBatch& b) {
  const UINT w = b.textures[0]->mWidth, h = b.textures[0]->mHeight;
  auto& arrays = mGl->layerArrays;
  // The array of this size that already holds the most of the batch's textures.
  const auto holds = [&](const LayerArray& a, const IDirect3DTexture9* t) {
    for (int l = 0; l < kBatchTextures; ++l)
      if (a.names[l] == t->mGlTexture && a.serials[l] == t->mGlSerial) return l;
    return -1;
  };
  LayerArray* best = nullptr;
  int bestHits = -1;
  size_t ofSize = 0;
  for (LayerArray& a : arrays) {
    if (a.width != w || a.height != h) continue;
    ++ofSize;
    int hits = 0;
    for (int i = 0; i < b.textureCount; ++i) hits += holds(a, b.textures[i]) >= 0;
    if (hits > bestHits || (hits == bestHits && a.lastUse < best->lastUse)) {
      best = &a;
      bestHits = hits;
    }
  }
  if (!best || (bestHits < b.textureCount && ofSize < kMaxLayerArraysOfASize)) {
    // A new array; past the limit the least recently used one of any size is made anew.
    LayerArray* a = nullptr;
    if (arrays.size() < kMaxLayerArrays) {
      arrays.emplace_back();
      a = &arrays.back();
      glGenTextures(1, &a->texture);
    } else {
      a = &*std::min_element(arrays.begin(), arrays.end(), [](const LayerArray& x, const LayerArray& y) { return x.lastUse < y.lastUse; });
      const GLuint name = a->texture;
      *a = LayerArray();
      a->texture = name;
    }
    a->width = w;
    a->height = h;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, a->texture);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA8, GLsizei(w), GLsizei(h), kBatchTextures, 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, 0);
    best = a;
  }
  LayerArray& a = *best;
  a.lastUse = ++mGl->layerClock;
  // Each texture's layer: the one holding it, else one no texture of the batch holds.
  int layerOf[kBatchTextures];
  bool taken[kBatchTextures] = {};
  for (int i = 0; i < b.textureCount; ++i) {
    layerOf[i] = holds(a, b.textures[i]);
    if (layerOf[i] >= 0) taken[layerOf[i]] = true;
  }
  for (int i = 0; i < b.textureCount; ++i) {
    if (layerOf[i] >= 0) continue;
    int l = 0;
    while (taken[l]) ++l;
    taken[l] = true;
    layerOf[i] = l;
    const IDirect3DTexture9* t = b.textures[i];
    glCopyImageSubData(t->mGlTexture, GL_TEXTURE_2D, 0, 0, 0, 0, a.texture, GL_TEXTURE_2D_ARRAY, 0, 0, 0, l, GLsizei(w),
                       GLsizei(h), 1);
    a.names[l] = t->mGlTexture;
    a.serials[l] = t->mGlSerial;
  }
  bool same = true;
  for (int i = 0; i < b.textureCount; ++i) same = same && layerOf[i] == i;
  if (!same)
    for (uint8_t& l : b.layers) l = uint8_t(layerOf[l]);
  return a.texture;
}

HRESULT IDirect3DDevice9::DrawGl(D3DPRIMITIVETYPE type, const void* indices, UINT indexCount, const void* vertices,
                                 UINT numVertices, UINT stride, GLuint layerArray, const uint8_t* layers) {
  int bits = 0;
  switch (mFvf) {
    case kFvfLit: bits = kNormal; break;
    case kFvfColored: bits = kColor; break;
    case kFvfScreen: bits = kRhw | kColor; break;
    default: return D3DERR_INVALIDCALL;
  }
  const uint64_t bytes = uint64_t(numVertices) * stride;
  if (mSkipDraw && !layers && mSkipDraw(mTextures[0])) return D3D_OK;
  if (!PrepareGl(nullptr, type == D3DPT_LINELIST || type == D3DPT_LINESTRIP || type == D3DPT_POINTLIST))
    return D3DERR_DRIVERINTERNALERROR;
  if (mRenderStates[D3DRS_LIGHTING] && !(bits & kRhw)) bits |= kLighting;
  if (mRenderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT) bits |= kFlat;
  if (layers) bits |= kLayered;
  IDirect3DTexture9* tex = mTextures[0];
  const DWORD* ts = mStageStates[0];
  StageSetup stage{ts[D3DTSS_COLOROP],
                   ts[D3DTSS_COLORARG1],
                   ts[D3DTSS_COLORARG2],
                   ts[D3DTSS_ALPHAOP],
                   ts[D3DTSS_ALPHAARG1],
                   ts[D3DTSS_ALPHAARG2],
                   tex != nullptr,
                   (bits & kLighting) && mRenderStates[D3DRS_SPECULARENABLE] != 0,
                   mRenderStates[D3DRS_ALPHATESTENABLE] && !(mShortcuts && AlphaTestChangesNothing(mRenderStates, mUnblended))
                       ? mRenderStates[D3DRS_ALPHAFUNC]
                       : 0,
                   layers != nullptr};
  const uint64_t key = uint64_t(bits & 31) | uint64_t(stage.texture) << 5 | uint64_t(stage.specular) << 6 |
                       uint64_t(stage.alphaFunc & 15) << 7 | uint64_t(stage.colorOp & 15) << 11 |
                       uint64_t(stage.colorArg1 & 15) << 15 | uint64_t(stage.colorArg2 & 15) << 19 |
                       uint64_t(stage.alphaOp & 15) << 23 | uint64_t(stage.alphaArg1 & 15) << 27 |
                       uint64_t(stage.alphaArg2 & 15) << 31 | uint64_t(stage.layered) << 35;
  Program& prog = mGl->programs[key];
  if (!prog.id && !prog.vp) {
    if (!(mGl->assembly && !mGlslOnly && Assembly(bits) && BuildAssembly(bits, stage, prog, mBrokenAssembly))) {
      prog.id = BuildProgram(bits, stage);
      if (!prog.id) return D3DERR_DRIVERINTERNALERROR;
      ++mGlslStagePrograms;
      glUseProgram(prog.id);
      glUniform1i(prog.U("uTex"), 0);
    }
  }
  if (prog.vp) {
    // No GLSL program in use: the assembly programs bound draw (GLSL ones take their place).
    glUseProgram(0);
    glEnable(GL_VERTEX_PROGRAM_ARB);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    gAssembly.bind(GL_VERTEX_PROGRAM_ARB, prog.vp);
    gAssembly.bind(GL_FRAGMENT_PROGRAM_ARB, prog.fp);
  } else {
    glUseProgram(prog.id);
  }

  glActiveTexture(GL_TEXTURE0);
  if (layers) {
    glBindTexture(GL_TEXTURE_2D_ARRAY, layerArray);
  } else if (tex) {
    UploadTexture(tex);
    if (mGl->boundTexture != tex->mGlTexture) {
      glBindTexture(GL_TEXTURE_2D, tex->mGlTexture);
      mGl->boundTexture = tex->mGlTexture;
    }
  }
  if (prog.serial != mSerial) {
    prog.serial = mSerial;
    D3DMATRIX wvp;
    Multiply(wvp, mWorld, mView);
    Multiply(wvp, wvp, mProjection);
    const float vpX = float(mViewport.X), vpY = float(mViewport.Y);
    const float vpW = float(std::max<DWORD>(1, mViewport.Width)), vpH = float(std::max<DWORD>(1, mViewport.Height));
    const DWORD* rs = mRenderStates;
    const DWORD tf = rs[D3DRS_TEXTUREFACTOR];
    const float tfR = float((tf >> 16) & 0xFF) / 255.0f, tfG = float((tf >> 8) & 0xFF) / 255.0f, tfB = float(tf & 0xFF) / 255.0f,
                tfA = float(tf >> 24) / 255.0f;
    const float alphaRef = float(rs[D3DRS_ALPHAREF] & 0xFF);
    if (prog.vp) {
      if (bits & kRhw) {
        gAssembly.local(GL_VERTEX_PROGRAM_ARB, 0, 2.0f / vpW, 2.0f / vpH, 2.0f * (0.5f - vpX) / vpW - 1.0f,
                        2.0f * (0.5f - vpY) / vpH - 1.0f);
      } else {
        for (GLuint i = 0; i < 4; ++i)
          gAssembly.local(GL_VERTEX_PROGRAM_ARB, i, wvp.m[0][i], wvp.m[1][i], wvp.m[2][i], wvp.m[3][i]);
        gAssembly.local(GL_VERTEX_PROGRAM_ARB, 4, 1.0f / vpW, 1.0f / vpH, 0.0f, 0.0f);
      }
      gAssembly.local(GL_FRAGMENT_PROGRAM_ARB, 0, tfR, tfG, tfB, tfA);
      gAssembly.local(GL_FRAGMENT_PROGRAM_ARB, 1, alphaRef, alphaRef + 1.0f, 0.0f, 0.0f);
    } else {
      glUniformMatrix4fv(prog.U("uWVP"), 1, GL_FALSE, &wvp.m[0][0]);
      glUniform4f(prog.U("uVp"), vpX, vpY, vpW, vpH);
      glUniform4f(prog.U("uTFactor"), tfR, tfG, tfB, tfA);
      glUniform2f(prog.U("uAlphaRange"), alphaRef, alphaRef + 1.0f);
      if (bits & kLighting) {
        glUniformMatrix4fv(prog.U("uWorld"), 1, GL_FALSE, &mWorld.m[0][0]);
        const D3DMATRIX wit = Transpose(Inverse(mWorld));
        glUniformMatrix4fv(prog.U("uWorldIT"), 1, GL_FALSE, &wit.m[0][0]);
        const D3DMATRIX iv = Inverse(mView);
        glUniform3f(prog.U("uEye"), iv.m[3][0], iv.m[3][1], iv.m[3][2]);
        const DWORD amb = rs[D3DRS_AMBIENT];
        glUniform4f(prog.U("uAmbient"), float((amb >> 16) & 0xFF) / 255.0f, float((amb >> 8) & 0xFF) / 255.0f,
                    float(amb & 0xFF) / 255.0f, float(amb >> 24) / 255.0f);
        auto color = [&](const char* n, const D3DCOLORVALUE& c) { glUniform4f(prog.U(n), c.r, c.g, c.b, c.a); };
        color("uMatDiffuse", mMaterial.Diffuse);
        color("uMatAmbient", mMaterial.Ambient);
        color("uMatSpecular", mMaterial.Specular);
        color("uMatEmissive", mMaterial.Emissive);
        glUniform1f(prog.U("uMatPower"), mMaterial.Power);
        int n = 0;
        GLint types[8] = {};
        float dif[32] = {}, spe[32] = {}, amb4[32] = {}, att[32] = {}, spot[32] = {}, pos[24] = {}, dir[24] = {};
        for (size_t i = 0; i < mLights.size() && n < 8; ++i) {
          if (!mLightOn[i]) continue;
          const D3DLIGHT9& l = mLights[i];
          types[n] = GLint(l.Type);
          const D3DCOLORVALUE* cs[3] = {&l.Diffuse, &l.Specular, &l.Ambient};
          float* outs[3] = {dif, spe, amb4};
          for (int k = 0; k < 3; ++k) {
            outs[k][n * 4 + 0] = cs[k]->r;
            outs[k][n * 4 + 1] = cs[k]->g;
            outs[k][n * 4 + 2] = cs[k]->b;
            outs[k][n * 4 + 3] = cs[k]->a;
          }
          att[n * 4 + 0] = l.Attenuation0;
          att[n * 4 + 1] = l.Attenuation1;
          att[n * 4 + 2] = l.Attenuation2;
          att[n * 4 + 3] = l.Range;
          spot[n * 4 + 0] = std::cos(l.Theta * 0.5f);
          spot[n * 4 + 1] = std::cos(l.Phi * 0.5f);
          spot[n * 4 + 2] = l.Falloff;
          pos[n * 3 + 0] = l.Position.x;
          pos[n * 3 + 1] = l.Position.y;
          pos[n * 3 + 2] = l.Position.z;
          dir[n * 3 + 0] = l.Direction.x;
          dir[n * 3 + 1] = l.Direction.y;
          dir[n * 3 + 2] = l.Direction.z;
          ++n;
        }
        glUniform1i(prog.U("uLightCount"), n);
        glUniform1iv(prog.U("uLType"), 8, types);
        glUniform4fv(prog.U("uLDiffuse"), 8, dif);
        glUniform4fv(prog.U("uLSpecular"), 8, spe);
        glUniform4fv(prog.U("uLAmbient"), 8, amb4);
        glUniform4fv(prog.U("uLAtt"), 8, att);
        glUniform4fv(prog.U("uLSpot"), 8, spot);
        glUniform3fv(prog.U("uLPos"), 8, pos);
        glUniform3fv(prog.U("uLDir"), 8, dir);
      }
    }
  }

  glBindVertexArray(mGl->vao);
  glBindBuffer(GL_ARRAY_BUFFER, mGl->vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
  const auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
  const GLsizei st = static_cast<GLsizei>(stride);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(3);
  if (bits & kRhw) {
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, st, at(0));
  } else {
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, st, at(0));
  }
  if (bits & kNormal) {
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, st, at(12));
    glDisableVertexAttribArray(2);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, st, at(24));
  } else {
    const size_t colorAt = (bits & kRhw) ? 16 : 12;
    glDisableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, st, at(colorAt));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, st, at(colorAt + 4));
  }
  if (layers) {
    if (!mGl->layerVbo) glGenBuffers(1, &mGl->layerVbo);
    glBindBuffer(GL_ARRAY_BUFFER, mGl->layerVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(numVertices), layers, GL_STREAM_DRAW);
    glEnableVertexAttribArray(4);
    glVertexAttribPointer(4, 1, GL_UNSIGNED_BYTE, GL_FALSE, 1, at(0));
  } else {
    glDisableVertexAttribArray(4);
  }
  const GLenum mode = PrimitiveMode(type);
  // An opaque draw under "source alpha over" blending replaces what it covers: drawn unblended.
  const bool unblend = mUnblended && mRenderStates[D3DRS_ALPHABLENDENABLE];
  if (unblend) {
    glDisable(GL_BLEND);
    ++mUnblendedDraws;
  }
  if (indices) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mGl->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * 2, indices, GL_STREAM_DRAW);
    glDrawElements(mode, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, nullptr);
  } else {
    glDrawArrays(mode, 0, static_cast<GLsizei>(numVertices));
  }
  if (unblend) glEnable(GL_BLEND);
  ++mExecutedDraws;
  if (mRenderTarget) mRenderTarget->mTexture->mContentSerial = NextContentSerial();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
  const uint64_t n = VerticesFor(type, primitiveCount);
  if (n == 0 || n > 0xFFFFFFu) return mLost ? D3D_OK : D3DERR_INVALIDCALL;
  return Draw(type, primitiveCount, nullptr, 0, vertices, static_cast<UINT>(n), stride);
}

HRESULT IDirect3DDevice9::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                                 const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride) {
  const uint64_t n = VerticesFor(type, primitiveCount);
  if (n == 0 || n > 0xFFFFFFu || !indices || indexFormat != D3DFMT_INDEX16 || minIndex != 0)
    return mLost ? D3D_OK : D3DERR_INVALIDCALL;
  // Every index must name one of the vertices given.
  const auto* idx = static_cast<const uint16_t*>(indices);
  for (uint64_t i = 0; i < n; ++i)
    if (idx[i] >= numVertices) return D3DERR_INVALIDCALL;
  return Draw(type, primitiveCount, indices, static_cast<UINT>(n), vertices, numVertices, stride);
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
  if (!renderTarget || !destination || destination->mKind != IDirect3DSurface9::kPlain) return D3DERR_INVALIDCALL;
  if (renderTarget->mWidth != destination->mWidth || renderTarget->mHeight != destination->mHeight) return D3DERR_INVALIDCALL;
  if (mLost) return D3DERR_DEVICELOST;
  if (!OnRenderThread() || !MakeCurrent()) return D3DERR_INVALIDCALL;
  Diverge();  // the target must hold what was drawn so far
  FlushBatch();
  GLuint source = 0;
  const auto w = static_cast<GLint>(renderTarget->mWidth);
  const auto h = static_cast<GLint>(renderTarget->mHeight);
  if (renderTarget->mKind == IDirect3DSurface9::kBackBuffer) {
    if (w != static_cast<GLint>(mPp.BackBufferWidth) || h != static_cast<GLint>(mPp.BackBufferHeight)) return D3DERR_INVALIDCALL;
    return ReadBackBuffer(destination->mPixels.data(), w, h) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  } else if (renderTarget->mKind == IDirect3DSurface9::kTextureLevel && renderTarget->mTexture->IsRenderTarget()) {
    IDirect3DTexture9* t = renderTarget->mTexture;
    if (!t->mGlTexture) {
      std::fill(destination->mPixels.begin(), destination->mPixels.end(), 0u);
      return D3D_OK;
    }
    EnsureTextureFbo(t);
    source = t->mFbo;
  } else {
    return D3DERR_INVALIDCALL;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  ReadSettledPixels(w, h, destination->mPixels.data());
  mTargetDirty = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                      const RECT* destinationRect, D3DTEXTUREFILTERTYPE) {
  if (!source || !destination || sourceRect || destinationRect || source->mKind != IDirect3DSurface9::kBackBuffer ||
      destination->mKind != IDirect3DSurface9::kTextureLevel || !destination->mTexture->IsRenderTarget())
    return D3DERR_INVALIDCALL;
  if (source->mWidth != destination->mWidth || source->mHeight != destination->mHeight) return D3DERR_INVALIDCALL;
  if (mLost) return D3DERR_DEVICELOST;
  if (!OnRenderThread() || !MakeCurrent()) return D3DERR_INVALIDCALL;
  Diverge();  // the back buffer must hold what was drawn so far
  FlushBatch();
  IDirect3DTexture9* t = destination->mTexture;
  if (!t->mGlTexture && !UploadTexture(t)) return D3DERR_INVALIDCALL;
  EnsureTextureFbo(t);
  const auto w = static_cast<GLint>(source->mWidth);
  const auto h = static_cast<GLint>(source->mHeight);
  // The back buffer is read from the framebuffer object, as a read of it is: a frame drawn so
  // far into the window, or the shown frame's record, is brought there first.
  const GLuint from = BackBufferReadFbo(w, h);
  if (!from) return D3DERR_INVALIDCALL;
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t->mFbo);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The back buffer's alpha is not what the screen shows: the copy reads opaque until it is
  // next drawn into. (A masked clear of its alpha would have the driver build shaders for it.)
  glBindTexture(GL_TEXTURE_2D, t->mGlTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  mGl->boundTexture = t->mGlTexture;
  t->mReadsOpaque = true;
  t->mContentSerial = NextContentSerial();
  t->mGlSerial = NextContentSerial();
  t->mCoverageKnown = false;
  mStateDirty = true;   // the scissor and masks were changed for the copy
  mTargetDirty = true;  // the framebuffer bound is no longer the target's
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if ((count > 0 && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  if (mLost) return D3D_OK;
  if (!OnRenderThread() || !MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  RecordState();
  const ClearArgs args{count, flags, color, z, stencil};
  const size_t commandAt = mFrame.size();
  if (Record(kCmdClear, &args, sizeof args, rects, size_t(count) * sizeof(D3DRECT), nullptr, 0)) return D3D_OK;
  mExecAt = mRecording ? commandAt : SIZE_MAX;
  const HRESULT hr = ClearNow(count, rects, flags, color, z, stencil);
  mExecAt = SIZE_MAX;
  return hr;
}

HRESULT IDirect3DDevice9::ClearNow(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  FlushBatch();
  const bool depthFlags = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
  if (depthFlags && mAutoDepthGivenBack && NeedsAutoDepth() && !mAutoDepthFailed && !ClearsWholeBackBuffer(count, rects)) {
    // The depth buffer given back held its values throughout; a clear of part of it is made on
    // the buffer made again, which keeps them elsewhere.
    MakeAutoDepth();
    mStateDirty = mTargetDirty = true;
  }
  if (!(flags & D3DCLEAR_TARGET) && NeedsAutoDepth()) {
    // Only the depth buffer, not made yet: it will start with these values. The back buffer's
    // colour is not touched (nor moved, nor bound).
    if (flags & D3DCLEAR_ZBUFFER) mAutoDepthZ = std::clamp(z, 0.0f, 1.0f);
    if (flags & D3DCLEAR_STENCIL) mAutoDepthStencil = stencil & 0xFF;
    return D3D_OK;
  }
  {
    // A clear of the whole back buffer's colour needs none of what it held before.
    UINT tw = 0, th = 0;
    TargetSize(&tw, &th);
    bool covers = !mRenderTarget && (flags & D3DCLEAR_TARGET) && mViewport.X == 0 && mViewport.Y == 0 &&
                  mViewport.Width == tw && mViewport.Height == th;
    if (covers && count > 0) {
      covers = false;
      for (DWORD i = 0; i < count && !covers; ++i)
        covers = rects[i].x1 <= 0 && rects[i].y1 <= 0 && rects[i].x2 >= static_cast<int64_t>(tw) &&
                 rects[i].y2 >= static_cast<int64_t>(th);
    }
    mNextCovers = covers;
  }
  const bool prepared = PrepareGl(&flags);
  mNextCovers = false;
  if (!prepared) return D3DERR_DRIVERINTERNALERROR;
  if (NeedsAutoDepth()) {
    // The depth buffer is not made yet: it will start with these values.
    if (flags & D3DCLEAR_ZBUFFER) mAutoDepthZ = std::clamp(z, 0.0f, 1.0f);
    if (flags & D3DCLEAR_STENCIL) mAutoDepthStencil = stencil & 0xFF;
    flags &= ~DWORD(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    if (!(flags & D3DCLEAR_TARGET)) return D3D_OK;
  }
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    mask |= GL_COLOR_BUFFER_BIT;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(static_cast<float>((color >> 16) & 0xFF) / 255.0f, static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(color & 0xFF) / 255.0f, static_cast<float>((color >> 24) & 0xFF) / 255.0f);
  }
  if (flags & D3DCLEAR_ZBUFFER) {
    mask |= GL_DEPTH_BUFFER_BIT;
    glDepthMask(GL_TRUE);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
  }
  if (flags & D3DCLEAR_STENCIL) {
    mask |= GL_STENCIL_BUFFER_BIT;
    glStencilMask(0xFF);
    glClearStencil(static_cast<GLint>(stencil & 0xFF));
  }
  glEnable(GL_SCISSOR_TEST);
  const int vx1 = static_cast<int>(mViewport.X), vy1 = static_cast<int>(mViewport.Y);
  const int vx2 = vx1 + static_cast<int>(mViewport.Width), vy2 = vy1 + static_cast<int>(mViewport.Height);
  auto clearBox = [&](int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, vx1);
    y1 = std::max(y1, vy1);
    x2 = std::min(x2, vx2);
    y2 = std::min(y2, vy2);
    if (x2 <= x1 || y2 <= y1) return;
    // The window counts rows bottom up, and may show the back buffer scaled.
    const GlBox box = mGlFlip ? mGl->window.Map(x1, y1, x2, y2) : OwnTargetBox(x1, y1, x2, y2);
    if (box.width <= 0 || box.height <= 0) return;
    glScissor(box.x, box.y, box.width, box.height);
    glClear(mask);
  };
  if (count == 0) {
    clearBox(vx1, vy1, vx2, vy2);
  } else {
    for (DWORD i = 0; i < count; ++i) clearBox(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  mStateDirty = true;  // masks and scissor were changed for the clear
  if (mRenderTarget && (flags & D3DCLEAR_TARGET)) mRenderTarget->mTexture->mContentSerial = NextContentSerial();
  if (!mRenderTarget && mDepth == mAutoDepth && mDepthRb && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
    // What the back buffer's depth buffer holds: one value throughout after a clear of all of it.
    const bool whole = ClearsWholeBackBuffer(count, rects);
    if (flags & D3DCLEAR_ZBUFFER) {
      if (whole) mAutoDepthZ = std::clamp(z, 0.0f, 1.0f);
      mAutoDepthDrawn = !whole;
    }
    if (flags & D3DCLEAR_STENCIL) {
      if (whole) mAutoDepthStencil = stencil & 0xFF;
      mAutoStencilDrawn = !whole;
    }
  }
  return D3D_OK;
}

bool IDirect3DDevice9::ClearsWholeBackBuffer(DWORD count, const D3DRECT* rects) const {
  const auto w = static_cast<int64_t>(mPp.BackBufferWidth), h = static_cast<int64_t>(mPp.BackBufferHeight);
  if (mViewport.X != 0 || mViewport.Y != 0 || mViewport.Width != mPp.BackBufferWidth || mViewport.Height != mPp.BackBufferHeight)
    return false;
  if (count == 0) return true;
  for (DWORD i = 0; i < count; ++i)
    if (rects[i].x1 <= 0 && rects[i].y1 <= 0 && rects[i].x2 >= w && rects[i].y2 >= h) return true;
  return false;
}

HRESULT IDirect3DDevice9::BeginScene() {
  if (mInScene || !OnRenderThread()) return D3DERR_INVALIDCALL;
  if (mLost) return D3DERR_DEVICELOST;
  if (!MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  // A second scene in one frame (drawing over the first, or drawing without ever presenting):
  // the frame is drawn as it comes and not compared.
  if (mSceneInFrame) Incomparable();
  mSceneInFrame = true;
  mTargetDirty = true;
  mInScene = true;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::EndScene() {
  if (!mInScene) return D3DERR_INVALIDCALL;
  FlushBatch();
  mInScene = false;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::Present(const RECT*, const RECT*, HWND, const void*) {
  if (mLost) return D3DERR_DEVICELOST;
  if (mInScene) return D3DERR_INVALIDCALL;
  SDL_Window* sdl = GetSdlWindow(mWindow);
  if (!sdl || !MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(sdl, &dw, &dh);
  // Every command repeated the frame on screen and none is missing: the back buffer already
  // holds this frame. It is shown again only when the window lost what it showed.
  const bool same = mHolding && mFrame.size() == mShown.size();
  const bool repaint = mRepaint.exchange(false) || dw != mShownWidth || dh != mShownHeight;
  if (same) {
    ReleaseHeld();
    mHolding = false;
    if (!repaint) {
      ++mSkippedFrames;
      // The caller's frame rate stays that of the display.
      if (mPacePeriod > 0.0) {
        PaceTo(mPacePeriod);
      } else if (mPp.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE) {
        PaceTo(mRefreshPeriod);
      }
      StartFrameRecord();
      return D3D_OK;
    }
  } else {
    Diverge();  // a frame that stopped short of the one shown: draw what was held
    FlushBatch();
  }
  const auto w = static_cast<GLint>(mPp.BackBufferWidth);
  const auto h = static_cast<GLint>(mPp.BackBufferHeight);
  // In full screen the picture keeps its proportions: black bars where it does not reach.
  const RECT pic = GetClientPictureRect(mWindow, dw, dh);
  const bool bars = pic.left > 0 || pic.top > 0 || pic.right < dw || pic.bottom < dh;
  // The window was resized (or its picture moved) under a frame drawn into it: shown through
  // the framebuffer object. Nothing of the frame needed it: the next frame is decided afresh.
  const WindowView& view = mGl->window;
  if (mDirect && (dw != view.width || dh != view.height || pic.left != view.picture.left || pic.top != view.picture.top ||
                  pic.right != view.picture.right || pic.bottom != view.picture.bottom)) {
    mDirect = false;
    mTargetDirty = true;
  }
  // Shown from the window when it was drawn there, or when it is shown again and its record
  // draws it there; else copied from the framebuffer object.
  const bool fromWindow = mDirect && (mBackAt == kAtWindow || (same && mBackAt == kAtRecord));
  if (fromWindow) {
    MoveBackTo(kAtWindow, false);
    if (bars) {
      // The frame covered the picture alone: the bars about it are cleared, each on its own
      // (the picture is not drawn over).
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glEnable(GL_SCISSOR_TEST);
      const RECT around[4] = {{0, 0, dw, pic.top}, {0, pic.bottom, dw, dh}, {0, pic.top, pic.left, pic.bottom},
                              {pic.right, pic.top, dw, pic.bottom}};
      for (const RECT& r : around) {
        if (r.right <= r.left || r.bottom <= r.top) continue;
        glScissor(r.left, dh - r.bottom, r.right - r.left, r.bottom - r.top);
        glClear(GL_COLOR_BUFFER_BIT);
      }
      glDisable(GL_SCISSOR_TEST);
    }
  } else {
    const GLuint source = BackBufferReadFbo(w, h);
    if (!source) return D3DERR_DRIVERINTERNALERROR;
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    if (bars) {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    const GLint pw = pic.right - pic.left, ph = pic.bottom - pic.top;
    if (!mSkipPresentCopy) CopyBackBufferToWindow(pic.left, dh - pic.bottom, pic.right, dh - pic.top, pw != w || ph != h);
  }
  if (mPacePeriod > 0.0) PaceTo(mPacePeriod);
  SDL_GL_SwapWindow(sdl);
  if (mPacePeriod <= 0.0) {
    // The driver waited for the display: a frame left out later waits from here.
    mNextPresent = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(mRefreshPeriod));
  }
  mStateDirty = mTargetDirty = true;
  mShownWidth = dw;
  mShownHeight = dh;
  ++mPresentedFrames;
  if (!same) {
    mShown.swap(mFrame);
    mShownValid = mRecording;
  }
  if (fromWindow) {
    // The window's back buffer holds nothing known after the swap: the frame's record draws
    // its pixels again when they are asked for.
    ++mWindowFrames;
    if (!same) {
      KeepShownTextures();
      mShownShortcuts = mShortcuts;
    }
    mBackAt = kAtRecord;
  }
  StartFrameRecord();
  return D3D_OK;
}

void IDirect3DDevice9::PaceTo(double period) {
  // Wait for the next interval; a frame that came late starts the count again from now rather
  // than hurrying to catch up.
  const auto now = std::chrono::steady_clock::now();
  if (mNextPresent > now) std::this_thread::sleep_until(mNextPresent);
  const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(period));
  mNextPresent = std::max(mNextPresent, now) + step;
}

// ---------------------------------------------------------------------------------------------
// The frame record.

void IDirect3DDevice9::StartFrameRecord() {
  mFrame.clear();
  mLastStateAt = mLastTexturesAt = kNoState;
  mSceneInFrame = false;
  // With a discarded back buffer a frame cannot depend on what an earlier frame left in it, so
  // a repeated frame makes the same picture. Frames are recorded even when not compared: the
  // record draws a frame shown from the window again.
  mRecording = mPp.SwapEffect == D3DSWAPEFFECT_DISCARD;
  mHolding = mRecording && mCompareFrames && mShownValid;
  DecideWindowDrawing();
}

void IDirect3DDevice9::LetDriverDropDeleted() {
  // A threaded software driver keeps each batch of drawing it has finished, and with it a
  // reference to every buffer and texture the batch drew into or read, until it takes that batch
  // up again; it always takes up the first idle batch, so one left from a busy moment (two
  // batches in flight) can keep deleted storage alive for good: a 3 MiB buffer, a texture of a
  // scene left. After everything is finished, two tiny clears sent one after the other take up
  // the first batch and, while it is still being drawn, the second: each lets go of what it held.
  // Only two, so no batch is made for them (one made then is kept, with whatever it draws later).
  // Elsewhere this is a few waits and clears of one pixel.
  mDriverMayHoldDeleted = false;
  GLuint fbo = 0, rb = 0;
  glGenFramebuffers(1, &fbo);
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1, 1);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The second clear misses the second batch when the first was drawn before it came (this
    // thread paused between them): the pair is sent a few times.
    for (int attempt = 0; attempt < kDriverNudges; ++attempt) {
      glFinish();
      for (int i = 0; i < 2; ++i) {
        glClear(GL_COLOR_BUFFER_BIT);
        glFlush();
      }
    }
    // The frame's drawing starts with every batch idle: begun while the clears were still being
    // drawn, it would have the driver make a batch for it, which, idle after, kept the frame's
    // storage.
    glFinish();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteRenderbuffers(1, &rb);
  mStateDirty = mTargetDirty = true;
}

void IDirect3DDevice9::DecideWindowDrawing() {
  CountFboIdleFrame();
  if (mDriverMayHoldDeleted && mGl && mGl->ready) LetDriverDropDeleted();
  mLastFrameNeededFbo = mFrameNeedsFbo;
  mFrameNeedsFbo = false;
  bool direct = gClipControl && mWindowDrawingAllowed && mRecording && mBackBufferReady && SamplesOf(mPp.MultiSampleType) == 0 &&
                !mLastFrameNeededFbo;
  SDL_Window* sdl = GetSdlWindow(mWindow);
  if (mGl) {
    WindowView& view = mGl->window;
    view.width = view.height = 0;
    if (sdl) SDL_GL_GetDrawableSize(sdl, &view.width, &view.height);
    view.picture = GetClientPictureRect(mWindow, view.width, view.height);
    view.backWidth = mPp.BackBufferWidth;
    view.backHeight = mPp.BackBufferHeight;
    // Of any size: in full screen the frame is drawn scaled into the picture Present shows.
    direct = direct && sdl && view.picture.right > view.picture.left && view.picture.bottom > view.picture.top;
  } else {
    direct = false;
  }
  if (direct != mDirect) {
    mDirect = direct;
    mTargetDirty = true;
  }
}

void IDirect3DDevice9::SetFractionalViewportsForTest(bool on) {
  gViewportFloatRefused = !on;
  gViewportFloat = on && SDL_GL_GetCurrentContext() && SDL_GL_ExtensionSupported("GL_ARB_viewport_array")
                       ? reinterpret_cast<PFNGLVIEWPORTINDEXEDFPROC>(SDL_GL_GetProcAddress("glViewportIndexedf"))
                       : nullptr;
}

bool IDirect3DDevice9::NeedsFbo(const DWORD* clearFlags, bool thin) const {
  // The window has no depth buffer of the device's (nor a depth surface of the caller's); the
  // depth values a clear gives the one not made yet are kept aside.
  if (clearFlags) {
    const bool depth = (*clearFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
    return depth && mDepth && (mDepth != mAutoDepth || mDepthRb);
  }
  if (mRenderStates[D3DRS_ZENABLE]) return true;
  if (mGl && !mGl->window.Expresses(mViewport)) return true;
  if (thin && mGl && mGl->window.Scaled()) return true;
  if (mWindowAlpha || !mRenderStates[D3DRS_ALPHABLENDENABLE]) return false;
  const auto readsDestAlpha = [](DWORD f) { return f == D3DBLEND_DESTALPHA || f == D3DBLEND_INVDESTALPHA; };
  return readsDestAlpha(mRenderStates[D3DRS_SRCBLEND]) || readsDestAlpha(mRenderStates[D3DRS_DESTBLEND]) ||
         (mRenderStates[D3DRS_SEPARATEALPHABLENDENABLE] &&
          (readsDestAlpha(mRenderStates[D3DRS_SRCBLENDALPHA]) || readsDestAlpha(mRenderStates[D3DRS_DESTBLENDALPHA])));
}

void IDirect3DDevice9::LeaveWindow() {
  // What was drawn into the window so far moves to the framebuffer object when it is next
  // drawn into or read.
  mFrameNeedsFbo = true;
  if (!mDirect) return;
  mDirect = false;
  mTargetDirty = true;
}

void IDirect3DDevice9::CountFboIdleFrame() {
  // The device's own back buffer (3 MiB at 1024 x 768) is given back to GL after a couple of
  // seconds' worth of frames that did without it (drawn straight into the window, nothing read
  // from it, none shown from it); a frame or a read that needs it makes it again, its pixels
  // drawn again from the shown frame's record. Multisampled, every frame is drawn there.
  if (!mFbo || mFrameNeedsFbo || mBackAt == kAtFbo || mResolveFbo || SamplesOf(mPp.MultiSampleType) != 0) {
    mFboIdleFrames = 0;
    return;
  }
  if (++mFboIdleFrames < kFboIdleFrames) return;
  mFboIdleFrames = 0;
  FreeFbo();
  // Its depth buffer goes too when it holds one value throughout: made again with it by the next
  // depth-tested draw.
  if (mDepthRb && !mAutoDepthDrawn && !mAutoStencilDrawn) {
    glDeleteRenderbuffers(1, &mDepthRb);
    mDepthRb = 0;
    mAutoDepthGivenBack = true;
  }
}

bool IDirect3DDevice9::EnsureFbo() {
  mFboIdleFrames = 0;
  if (mFbo) return true;
  if (!mBackBufferReady) return false;
  glGenFramebuffers(1, &mFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
  mTargetDirty = true;
  if (AttachBackBufferColor(SamplesOf(mPp.MultiSampleType))) return true;
  Log("back buffer incomplete", nullptr);
  FreeFbo();
  return false;
}

void IDirect3DDevice9::FreeFbo() {
  if (mFbo) glDeleteFramebuffers(1, &mFbo);
  DeleteBackBufferColor();
  mFbo = 0;
  if (mBackAt == kAtFbo) mBackAt = kAtNothing;
  mTargetDirty = true;
}

void IDirect3DDevice9::MoveBackTo(BackAt to, bool covering) {
  if (mBackAt == to) return;
  const BackAt from = mBackAt;
  mBackAt = to;
  if (covering || from == kAtNothing) return;
  const auto w = static_cast<GLint>(mPp.BackBufferWidth);
  const auto h = static_cast<GLint>(mPp.BackBufferHeight);
  if (from == kAtRecord) {
    // Drawn again from the shown frame's record, into the target bound for `to`.
    glBindFramebuffer(GL_FRAMEBUFFER, to == kAtWindow ? 0 : mFbo);
    ReplayShown();
    mTargetDirty = true;
    return;
  }
  if (!mFbo) return;
  // The window keeps no alpha, or shows the back buffer scaled (a copy back would lose
  // pixels): the frame's commands drawn so far are drawn again in the framebuffer object
  // instead of copied. Every command drawn into the window is in the record: a frame stops
  // recording only as it leaves the window.
  const WindowView& view = mGl->window;
  const bool scaled = view.Scaled();
  if (from == kAtWindow && !mReplaying && ((!mWindowAlpha && mRecording) || scaled)) {
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    ReplayAside(mFrame.data(), std::min(mExecAt, mFrame.size()), mShortcuts);
    mTargetDirty = true;
    return;
  }
  // Copied between the framebuffer object and the window's picture, rows turned over.
  const RECT& pic = view.picture;
  const GLint top = view.height - pic.top, bottom = view.height - pic.bottom;
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, from == kAtWindow ? 0 : mFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to == kAtWindow ? 0 : mFbo);
  if (from == kAtWindow)
    glBlitFramebuffer(pic.left, top, pic.right, bottom, 0, 0, w, h, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
  else
    CopyBackBufferToWindow(pic.left, bottom, pic.right, top, scaled);
  mStateDirty = mTargetDirty = true;
}

void IDirect3DDevice9::KeepBackBufferBefore(const IDirect3DTexture9* t) {
  // The back buffer held only by a record that reads t (the shown frame's, or the window's
  // frame under way, drawn again when it leaves) would be drawn again with what t holds next:
  // it is drawn into the framebuffer object now, while t holds what the record drew.
  const std::vector<uint8_t>* record = mBackAt == kAtRecord ? &mShown : mBackAt == kAtWindow ? &mFrame : nullptr;
  const auto reads = [t](const TexturesRecord& r) {
    return std::find(std::begin(r.textures), std::end(r.textures), t) != std::end(r.textures);
  };
  if (!record || !FindInRecordTextures(*record, reads) || !EnsureFbo()) return;
  MoveBackTo(kAtFbo, false);
}

void IDirect3DDevice9::ReplayShown() {
  if (!mShownValid || mShown.empty()) return;
  // The textures read must still hold what they held when the frame was shown.
  const bool changed = FindInRecordTextures(mShown, [](const TexturesRecord& r) {
    for (int i = 0; i < 8; ++i)
      if (r.textures[i] && r.textures[i]->mContentSerial.load(std::memory_order_relaxed) != r.contents[i]) return true;
    return false;
  });
  if (changed) Log("the shown frame is drawn again with a texture changed since it was shown", nullptr);
  ReplayAside(mShown.data(), mShown.size(), mShownShortcuts);
}

void IDirect3DDevice9::ReplayAside(const uint8_t* record, size_t end, bool shortcuts) {
  // Drawn with the states recorded, not gathered (this may run inside a draw), and not counted
  // as the caller's draws.
  DeviceDrawState live;
  std::memcpy(static_cast<void*>(&live), static_cast<const DeviceDrawState*>(this), sizeof live);
  const uint64_t counts[4] = {mExecutedDraws, mTrimmedQuads, mUnblendedDraws, mClearedFills};
  const bool wasDirect = mDirect, liveShortcuts = mShortcuts;
  const size_t execAt = mExecAt;
  mDirect = mBackAt == kAtWindow;
  mShortcuts = shortcuts;
  mReplaying = true;
  ReplayRecord(record, end);
  mReplaying = false;
  mDirect = wasDirect;
  mShortcuts = liveShortcuts;
  mExecAt = execAt;
  std::memcpy(static_cast<void*>(static_cast<DeviceDrawState*>(this)), &live, sizeof live);
  mExecutedDraws = counts[0];
  mTrimmedQuads = counts[1];
  mUnblendedDraws = counts[2];
  mClearedFills = counts[3];
  mStateDirty = mTargetDirty = true;
  ++mSerial;
}

void IDirect3DDevice9::KeepShownTextures() {
  std::vector<IDirect3DTexture9*> keep;
  FindInRecordTextures(mShown, [&keep](const TexturesRecord& r) {
    for (IDirect3DTexture9* t : r.textures)
      if (t) keep.push_back(t);
    return false;
  });
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  for (IDirect3DTexture9* t : keep) t->AddRef();
  ReleaseShownTextures();
  mShownTextures.swap(keep);
}

void IDirect3DDevice9::ReleaseShownTextures() {
  for (IDirect3DTexture9* t : mShownTextures) t->Release();
  mShownTextures.clear();
}


void IDirect3DDevice9::RecordState() {
  if (!mRecording) return;
  TexturesRecord tex;
  for (int i = 0; i < 8; ++i) {
    tex.textures[i] = mTextures[i];
    tex.contents[i] = mTextures[i] ? mTextures[i]->mContentSerial.load(std::memory_order_relaxed) : 0;
  }
  const auto* live = reinterpret_cast<const uint8_t*>(static_cast<const DeviceDrawState*>(this));
  if (mLastStateAt != kNoState) {
    // Every state is compared, whichever setter changed it.
    const uint8_t* last = mFrame.data() + mLastStateAt + sizeof(CommandHead);
    if (std::memcmp(last, live, kTexturesAt) == 0 &&
        std::memcmp(last + kTexturesEnd, live + kTexturesEnd, sizeof(DeviceDrawState) - kTexturesEnd) == 0) {
      const uint8_t* lastTextures = mLastTexturesAt != kNoState ? mFrame.data() + mLastTexturesAt + sizeof(CommandHead) : nullptr;
      TexturesRecord stateTextures;
      if (!lastTextures) {
        std::memcpy(stateTextures.textures, last + kTexturesAt, sizeof stateTextures.textures);
        std::memcpy(stateTextures.contents, last + sizeof(DeviceDrawState), sizeof stateTextures.contents);
        lastTextures = reinterpret_cast<const uint8_t*>(&stateTextures);
      }
      if (std::memcmp(lastTextures, &tex, sizeof tex) == 0) return;
      const size_t at = mFrame.size();
      if (Record(kCmdTextures, &tex, sizeof tex, nullptr, 0, nullptr, 0) || mRecording) mLastTexturesAt = at;
      return;
    }
  }
  const size_t at = mFrame.size();
  if (Record(kCmdState, live, sizeof(DeviceDrawState), tex.contents, sizeof tex.contents, nullptr, 0) || mRecording) {
    mLastStateAt = at;
    mLastTexturesAt = kNoState;
  }
}

bool IDirect3DDevice9::Record(uint32_t kind, const void* head, size_t headBytes, const void* a, size_t aBytes, const void* b,
                              size_t bBytes) {
  if (!mRecording) return false;
  const size_t total = (sizeof(CommandHead) + headBytes + aBytes + bBytes + 7) & ~size_t(7);
  const size_t at = mFrame.size();
  if (at + total > kMaxFrameRecordBytes) {
    // Too much to compare: this frame is drawn and the next one too.
    Incomparable();
    return false;
  }
  const CommandHead ch{kind, uint32_t(total)};
  const auto put = [&](const void* p, size_t n) {
    if (n) mFrame.insert(mFrame.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  put(&ch, sizeof ch);
  put(head, headBytes);
  put(a, aBytes);
  put(b, bBytes);
  mFrame.resize(at + total, 0);
  if (!mHolding) return false;
  if (mShown.size() >= at + total && std::memcmp(mShown.data() + at, mFrame.data() + at, total) == 0) return true;
  Diverge(at);
  return false;
}

void IDirect3DDevice9::Diverge(size_t end) {
  // Nothing recorded yet: the back buffer holds all there is, and the frame may still repeat.
  if (!mHolding || (end == SIZE_MAX && mFrame.empty())) return;
  mHolding = false;
  end = std::min(end, mFrame.size());
  if (end == 0) return ReleaseHeld();
  // Draw the held commands with the states they were given, then come back to the current ones.
  DeviceDrawState live;
  std::memcpy(static_cast<void*>(&live), static_cast<const DeviceDrawState*>(this), sizeof live);
  ReplayRecord(mFrame.data(), end);
  std::memcpy(static_cast<void*>(static_cast<DeviceDrawState*>(this)), &live, sizeof live);
  mStateDirty = mTargetDirty = true;
  ++mSerial;
  ReleaseHeld();
}

void IDirect3DDevice9::ReplayRecord(const uint8_t* base, size_t end) {
  const size_t execAt = mExecAt;
  for (size_t at = 0; at < end;) {
    if (base == mFrame.data()) mExecAt = at;
    CommandHead ch;
    std::memcpy(&ch, base + at, sizeof ch);
    const uint8_t* body = base + at + sizeof ch;
    if (ch.kind == kCmdState) {
      std::memcpy(static_cast<void*>(static_cast<DeviceDrawState*>(this)), body, sizeof(DeviceDrawState));
      mStateDirty = mTargetDirty = true;
      ++mSerial;
    } else if (ch.kind == kCmdTextures) {
      std::memcpy(static_cast<void*>(mTextures), body, sizeof mTextures);
      ++mSerial;
    } else if (ch.kind == kCmdDraw) {
      DrawArgs d;
      std::memcpy(&d, body, sizeof d);
      const uint8_t* idx = body + sizeof d;
      const uint8_t* verts = idx + size_t(d.indexCount) * 2;
      DrawNow(D3DPRIMITIVETYPE(d.type), d.indexCount ? idx : nullptr, d.indexCount, verts, d.numVertices, d.stride);
    } else if (ch.kind == kCmdClear) {
      ClearArgs c;
      std::memcpy(&c, body, sizeof c);
      ClearNow(c.count, c.count ? reinterpret_cast<const D3DRECT*>(body + sizeof c) : nullptr, c.flags, c.color, c.z, c.stencil);
    }
    at += ch.bytes;
  }
  mExecAt = execAt;
}

void IDirect3DDevice9::Incomparable() {
  Diverge();
  mRecording = false;
  // A frame not recorded cannot be drawn again once shown: it is kept in the framebuffer object.
  LeaveWindow();
}

void IDirect3DDevice9::ReleaseHeld() {
  for (IDirect3DTexture9* t : mHeld) t->Release();
  mHeld.clear();
}

bool IDirect3DDevice9::ShowCursor(bool show) {
  const bool was = mCursorShown;
  mCursorShown = show;
  SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
  return was;
}

HRESULT IDirect3DDevice9::SetCursorFromPixels(const uint32_t* argb, int width, int height, int hotX, int hotY) {
  if (!argb || width <= 0 || height <= 0 || width > 256 || height > 256) return D3DERR_INVALIDCALL;
  SDL_Surface* s = SDL_CreateRGBSurfaceFrom(const_cast<uint32_t*>(argb), width, height, 32, width * 4, 0x00FF0000u, 0x0000FF00u,
                                            0x000000FFu, 0xFF000000u);
  if (!s) return E_OUTOFMEMORY;
  SDL_Cursor* c = SDL_CreateColorCursor(s, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
  SDL_FreeSurface(s);
  // A video driver without cursors (the offscreen one) shows none; the image still counts as set.
  if (c) SDL_SetCursor(c);
  if (mCursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(mCursor));
  mCursor = c;
  mImageCursor = true;
  return D3D_OK;
}

void IDirect3DDevice9::SetSystemArrowCursor() {
  mImageCursor = false;
  SDL_SetCursor(SDL_GetDefaultCursor());
  if (mCursor) SDL_FreeCursor(static_cast<SDL_Cursor*>(mCursor));
  mCursor = nullptr;
}

HRESULT IDirect3DDevice9::SetDialogBoxMode(bool enable) {
  // Other windows drawn over the device need a lockable back buffer without multisampling.
  if (enable && (!(mPp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) || mPp.MultiSampleType != D3DMULTISAMPLE_NONE))
    return D3DERR_INVALIDCALL;
  mDialogBoxMode = enable;
  return D3D_OK;
}

void IDirect3DDevice9::ForceDeviceLostForTest(int lostTests) {
  DropBatch();
  mLost = true;
  mLostTests = std::max(0, lostTests);
}

bool IDirect3DDevice9::ReadBackBufferForTest(std::vector<uint32_t>* pixels, UINT* width, UINT* height) {
  if (!pixels || !OnRenderThread() || !MakeCurrent()) return false;
  Diverge();
  FlushBatch();
  const auto w = static_cast<int>(mPp.BackBufferWidth);
  const auto h = static_cast<int>(mPp.BackBufferHeight);
  pixels->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
  if (!ReadBackBuffer(pixels->data(), w, h)) return false;
  if (width) *width = static_cast<UINT>(w);
  if (height) *height = static_cast<UINT>(h);
  return true;
}

bool IDirect3DDevice9::ReadBackBuffer(uint32_t* pixels, int w, int h) {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  mTargetDirty = true;
  if (mBackAt == kAtWindow && (mWindowAlpha || !mRecording) && !mGl->window.Scaled()) {
    // Drawn so far into the window, pixel for pixel, whose rows count bottom up.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    ReadSettledPixels(w, h, pixels);
    const auto row = static_cast<size_t>(w);
    for (int y = 0; y < h / 2; ++y)
      std::swap_ranges(pixels + row * static_cast<size_t>(y), pixels + row * static_cast<size_t>(y + 1),
                       pixels + row * static_cast<size_t>(h - 1 - y));
    return true;
  }
  // Elsewhere (the shown frame's record included, or the window, which keeps no alpha: drawn
  // again from the frame's record) it is read from the framebuffer object.
  const GLuint source = BackBufferReadFbo(w, h);
  if (!source) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  ReadSettledPixels(w, h, pixels);
  return true;
}

uint32_t IDirect3DDevice9::BackBufferReadFbo(int w, int h) {
  if (!EnsureFbo()) return 0;
  MoveBackTo(kAtFbo, false);
  if (!mResolveFbo) return mFbo;
  glDisable(GL_SCISSOR_TEST);
  mStateDirty = true;  // the scissor comes back with the next draw's states
  glBindFramebuffer(GL_READ_FRAMEBUFFER, mFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, mResolveFbo);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  return mResolveFbo;
}

void IDirect3DDevice9::EnsureTextureFbo(IDirect3DTexture9* t) {
  if (t->mFbo) return;
  glGenFramebuffers(1, &t->mFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t->mFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->mGlTexture, 0);
}

}  // namespace host
