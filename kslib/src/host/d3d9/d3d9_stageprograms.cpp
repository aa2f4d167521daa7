// The programs drawing the texture-stage set-ups: the GLSL pair written out for each set-up,
// and the assembly pair that draws the set-ups needing nothing of GLSL.
#include "host/d3d9/d3d9_internal.h"

#include <string>

namespace host {

namespace {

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

}  // namespace

namespace d3d9_internal {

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
  return Link(head + kVertexSource, head + FragmentSource(stage), {"aPos", "aNormal", "aColor", "aUV", "aLayer"});
}

GLuint Link(const std::string& vertexText, const std::string& pixelText, std::initializer_list<const char*> attributes) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, vertexText);
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, pixelText);
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  GLuint at = 0;
  for (const char* name : attributes) glBindAttribLocation(p, at++, name);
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

GLuint LoadAssembly(GLenum target, const std::string& text) {
  std::string source = text;
  const size_t firstLine = source.find('\n');
  if (target == GL_FRAGMENT_PROGRAM_ARB && firstLine != std::string::npos) {
    // The software rasteriser (Mesa 22) reads, for each draw with a texture, a field only GLSL
    // programs have; in an assembly program the same place holds its instruction array, and the
    // read lands some 340 bytes past the array's start: beyond the end of a program of under
    // eight instructions, a fault when the array ends a mapped page. Moves to a temporary nothing
    // reads (dropped by the compiler) keep the read inside the array.
    std::string pad = "TEMP ksPad;\n";
    for (int i = 0; i < kFragmentProgramPadding; ++i) pad += "MOV ksPad, {0.0};\n";
    source.insert(firstLine + 1, pad);
  }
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

}  // namespace d3d9_internal

}  // namespace host
