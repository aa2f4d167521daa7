// The device's programmable stages: shaders as GLSL text, their constant registers, vertex
// declarations and cube textures, and the draw through them.
#include "host/d3d9/d3d9_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace host {

namespace {

// Runs draws through shaders supplied as GLSL text. The create and set calls check their arguments
// and keep source text, constants, vertex layouts and cube faces on the CPU side; GL is reached at
// the draw. DrawProgrammable then links the bound pair of shaders on first use, sends the
// constants, uploads textures that changed and streams the vertices. Programs are cached by the
// ids handed out here, which start at 1 and are not reused, so a new shader at a freed one's
// address cannot pick up its program.
std::atomic<uint64_t> gShaderIds{0};

// Stage s of the programmable stages samples from GL unit kUnitBase + s, so the fixed-function
// path keeps its own bindings of unit 0 untouched.
constexpr GLuint kUnitBase = 8;
// These counts must match the array sizes vc[32] and pc[8] in the preludes: they bound the
// constant setters and are the lengths sent with glUniform4fv.
constexpr UINT kVertexRegisters = 32;
constexpr UINT kPixelRegisters = 8;

// The shader's text is appended to this, so it must not bring its own #version. Its main is
// expected to pass the position through ksPosition. Depth 0 becomes -w and depth w stays w. The
// shift of w / width is 1/640 after the divide on a 640 pixel viewport; that range is 2 wide, so
// it is half a pixel. It comes after the flip, so it follows GL's y direction.
const char* const kVertexPrelude = R"(#version 130
uniform vec4 vc[32];
uniform vec4 uVp;
in vec3 aPos;
in vec3 aNormal;
in vec4 aColor;
in vec2 aTex0;
in vec2 aTex1;
in vec2 aTex2;
in vec2 aTex3;
in vec2 aTex4;
// Rows run top down and depth 0..1 on the device; GL turns the rows over and takes depth
// -1..1, and its pixel centres lie half a pixel off the device's.
void ksPosition(vec4 clip) {
  clip.y = -clip.y;
  clip.z = 2.0 * clip.z - clip.w;
  clip.xy += clip.w / uVp.zw;
  gl_Position = clip;
}
#line 1
)";

const char* const kPixelPrelude = R"(#version 130
uniform vec4 pc[8];
out vec4 oColor;
#line 1
)";

// Attribute locations by declaration usage.
int AttributeLocation(const D3DVERTEXELEMENT9& e) {
  // The numbers follow the order of the attribute names DrawProgrammable gives to Link: texture
  // coordinate 4 gets 3 + 4 = 7, aTex4. -1 means the preludes have no input for the element, and
  // CreateVertexDeclaration refuses it.
  switch (e.Usage) {
    case D3DDECLUSAGE_POSITION: return e.UsageIndex == 0 ? 0 : -1;
    case D3DDECLUSAGE_NORMAL: return e.UsageIndex == 0 ? 1 : -1;
    case D3DDECLUSAGE_COLOR: return e.UsageIndex == 0 ? 2 : -1;
    case D3DDECLUSAGE_TEXCOORD: return e.UsageIndex < 5 ? 3 + e.UsageIndex : -1;
    default: return -1;
  }
}

// Size of one element in the vertex; 0 marks a type that CreateVertexDeclaration refuses, so the
// draw meets only the types listed.
UINT ElementBytes(uint8_t type) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR: return 4;
    default: return 0;
  }
}

}  // namespace

struct ShaderProgram {
  // 0 until the pair is linked.
  GLuint id = 0;
  // Uniform locations; -1 when the linked program does not use the uniform, and the draw then
  // skips it.
  GLint vc = -1, pc = -1, viewport = -1;
};

// The GL side of the programmable path, made by the first draw that needs it and owned by the
// device until FreeShaderGl.
struct ShaderGl {
  // Keyed by vertex shader id, then pixel shader id. An entry outlives the shaders it was linked
  // from and goes with FreeShaderGl.
  std::map<std::pair<uint64_t, uint64_t>, ShaderProgram> programs;
  // One set of buffers serves all programs: each draw fills them again with its own vertices and
  // indices.
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLuint samplers[8] = {};
};

ULONG IDirect3DVertexShader9::Release() {
  // The count is kept in a local because the object, and mRefs with it, is gone after the delete.
  // The other Release methods here do the same.
  const ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

ULONG IDirect3DPixelShader9::Release() {
  const ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

ULONG IDirect3DVertexDeclaration9::Release() {
  const ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

ULONG IDirect3DCubeTexture9::Release() {
  const ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const {
  // Level 0 is the only level a cube has, and its faces are square, so mEdge answers for both
  // width and height.
  if (!desc || level != 0) return D3DERR_INVALIDCALL;
  desc->Format = mFormat;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = mUsage;
  desc->Width = mEdge;
  desc->Height = mEdge;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                        DWORD flags) {
  // One face at a time may be locked in the whole cube; mLockedFace is -1 while none is.
  if (!locked || level != 0 || face > D3DCUBEMAP_FACE_NEGATIVE_Z || mLockedFace >= 0) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    const auto edge = static_cast<int32_t>(mEdge);
    if (rect->left < 0 || rect->top < 0 || rect->right > edge || rect->bottom > edge || rect->left >= rect->right ||
        rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    // Counted in texels, not bytes: with an edge of 64, left 8 and top 2 give 2 * 64 + 8 = 136.
    // The pitch stays that of the full face, 256 bytes, also for a partial rectangle.
    offset = static_cast<size_t>(rect->top) * mEdge + static_cast<size_t>(rect->left);
  }
  mLockedFace = static_cast<int>(face);
  // Remembered for UnlockRect, so that a read-only lock does not cause an upload.
  mLockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
  locked->pBits = mFaces[face].data() + offset;
  locked->Pitch = static_cast<int32_t>(mEdge * 4);
  return D3D_OK;
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  if (level != 0 || mLockedFace != static_cast<int>(face)) return D3DERR_INVALIDCALL;
  mLockedFace = -1;
  // The flag covers the whole cube: a write to one face makes the next UploadCubeTexture send all
  // six.
  if (!mLockedReadOnly) mDirty = true;
  return D3D_OK;
}

// The text is not compiled here. A GLSL error shows only when DrawProgrammable first links the
// shader with a partner, as D3DERR_DRIVERINTERNALERROR.
HRESULT IDirect3DDevice9::CreateVertexShader(const char* source, IDirect3DVertexShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!source) return D3DERR_INVALIDCALL;
  auto* s = new IDirect3DVertexShader9();
  s->mId = ++gShaderIds;
  s->mSource = source;
  *shader = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreatePixelShader(const char* source, IDirect3DPixelShader9** shader) {
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!source) return D3DERR_INVALIDCALL;
  auto* s = new IDirect3DPixelShader9();
  s->mId = ++gShaderIds;
  s->mSource = source;
  *shader = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShader(IDirect3DVertexShader9* shader) {
  if (shader == mVertexShader) return D3D_OK;
  // The device holds its own reference to the bound shader. Null unbinds, after which
  // DrawProgrammable refuses to draw.
  if (shader) shader->AddRef();
  if (mVertexShader) mVertexShader->Release();
  mVertexShader = shader;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShader(IDirect3DPixelShader9* shader) {
  if (shader == mPixelShader) return D3D_OK;
  if (shader) shader->AddRef();
  if (mPixelShader) mPixelShader->Release();
  mPixelShader = shader;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexShaderConstantF(UINT startRegister, const float* data, UINT registerCount) {
  // Written as a subtraction because the sum could wrap: 30 + 0xFFFFFFFF is 29 in 32 bits and
  // would pass. The first test keeps the subtraction itself from wrapping. From register 30, 2
  // registers fit and 3 are refused.
  if (!data || startRegister > kVertexRegisters || registerCount > kVertexRegisters - startRegister)
    return D3DERR_INVALIDCALL;
  std::memcpy(mVsConstants[startRegister], data, size_t(registerCount) * 4 * sizeof(float));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetPixelShaderConstantF(UINT startRegister, const float* data, UINT registerCount) {
  if (!data || startRegister > kPixelRegisters || registerCount > kPixelRegisters - startRegister)
    return D3DERR_INVALIDCALL;
  // Only stored; the next programmable draw sends all the registers.
  std::memcpy(mPsConstants[startRegister], data, size_t(registerCount) * 4 * sizeof(float));
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                  IDirect3DVertexDeclaration9** declaration) {
  if (!declaration) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  if (!elements) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> list;
  // The list ends at an element with Stream 0xFF, which the caller must supply. Offsets are not
  // checked here, since the stride is known only at the draw.
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
    if (list.size() >= 16 || e->Stream != 0 || ElementBytes(e->Type) == 0 || AttributeLocation(*e) < 0)
      return D3DERR_INVALIDCALL;
    // Two elements of the same usage and index would claim the same attribute location.
    for (const D3DVERTEXELEMENT9& seen : list)
      if (seen.Usage == e->Usage && seen.UsageIndex == e->UsageIndex) return D3DERR_INVALIDCALL;
    list.push_back(*e);
  }
  auto* d = new IDirect3DVertexDeclaration9();
  d->mElements = std::move(list);
  *declaration = d;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (declaration != mDeclaration) {
    if (declaration) declaration->AddRef();
    if (mDeclaration) mDeclaration->Release();
    mDeclaration = declaration;
  }
  // Set even when the pointer is unchanged, so that setting the bound declaration again turns its
  // use back on if the flag was cleared.
  mUseDeclaration = declaration != nullptr;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DCubeTexture9** texture, void*) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Levels 0 and 1 both give a cube with a single level.
  if (edgeLength == 0 || edgeLength > 4096 || levels > 1 || (usage & ~D3DUSAGE_DYNAMIC) != 0 ||
      (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  auto* t = new IDirect3DCubeTexture9();
  t->mEdge = edgeLength;
  t->mUsage = usage;
  t->mFormat = format;
  // Four bytes a texel for each of six faces, starting at zero: an edge of 256 takes 256 KB a
  // face.
  for (auto& face : t->mFaces) face.assign(static_cast<size_t>(edgeLength) * edgeLength, 0u);
  // Ties the cube to this device's context; UploadCubeTexture compares it.
  t->mShared = mShared;
  *texture = t;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::SetTexture(DWORD stage, IDirect3DCubeTexture9* texture) {
  if (stage >= 8) return D3DERR_INVALIDCALL;
  // A stage holds either a flat texture or a cube. The flat one is let go before the early return
  // below, so that setting the same cube again still clears it.
  if (mTextures[stage]) {
    mTextures[stage]->Release();
    mTextures[stage] = nullptr;
    ++mSerial;
  }
  if (mCubeTextures[stage] == texture) return D3D_OK;
  if (texture) texture->AddRef();
  if (mCubeTextures[stage]) mCubeTextures[stage]->Release();
  mCubeTextures[stage] = texture;
  ++mSerial;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const {
  if (sampler >= 8 || type >= 16 || !value) return D3DERR_INVALIDCALL;
  *value = mSamplerStates[sampler][type];
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const {
  if (stage >= 8 || type >= 32 || !value) return D3DERR_INVALIDCALL;
  *value = mStageStates[stage][type];
  return D3D_OK;
}

// Drops the device's references and clears the constants, but leaves mShaderGl alone, so programs
// already linked stay usable.
void IDirect3DDevice9::ResetProgrammableState() {
  if (mVertexShader) mVertexShader->Release();
  if (mPixelShader) mPixelShader->Release();
  if (mDeclaration) mDeclaration->Release();
  mVertexShader = nullptr;
  mPixelShader = nullptr;
  mDeclaration = nullptr;
  mUseDeclaration = false;
  for (auto*& t : mCubeTextures)
    if (t) {
      t->Release();
      t = nullptr;
    }
  std::memset(mVsConstants, 0, sizeof(mVsConstants));
  std::memset(mPsConstants, 0, sizeof(mPsConstants));
}

// With deleteGlObjects the context must be current; without it no GL call is made and only the
// bookkeeping goes. The pointer ends null, so a later draw builds everything anew.
void IDirect3DDevice9::FreeShaderGl(bool deleteGlObjects) {
  if (!mShaderGl) return;
  if (deleteGlObjects) {
    for (auto& [key, p] : mShaderGl->programs)
      if (p.id) glDeleteProgram(p.id);
    if (mShaderGl->vao) glDeleteVertexArrays(1, &mShaderGl->vao);
    if (mShaderGl->vbo) glDeleteBuffers(1, &mShaderGl->vbo);
    if (mShaderGl->ibo) glDeleteBuffers(1, &mShaderGl->ibo);
    glDeleteSamplers(8, mShaderGl->samplers);
  }
  delete mShaderGl;
  mShaderGl = nullptr;
}

bool IDirect3DDevice9::UploadCubeTexture(IDirect3DCubeTexture9* t) {
  // A cube made by another device has no place in this context.
  if (t->mShared != mShared) return false;
  const auto edge = static_cast<GLsizei>(t->mEdge);
  // The first upload allocates the six faces; later ones overwrite that storage, and only when
  // mDirty is set. The cube is left bound on whichever unit is active, so the caller selects the
  // unit first.
  const bool fresh = t->mGlTexture == 0;
  if (fresh) glGenTextures(1, &t->mGlTexture);
  glBindTexture(GL_TEXTURE_CUBE_MAP, t->mGlTexture);
  if (fresh || t->mDirty) {
    // Unpack settings are context-wide and may have been left otherwise by another upload; the
    // faces are tightly packed rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Device faces and GL targets both run +X, -X, +Y, -Y, +Z, -Z, so one index serves for both.
    for (GLenum f = 0; f < 6; ++f) {
      if (fresh)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA8, edge, edge, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     t->mFaces[f].data());
      else
        glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, 0, 0, edge, edge, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        t->mFaces[f].data());
    }
    if (fresh) {
      // Without this GL expects a full mipmap chain, and the cube would be incomplete under a
      // mipmapping filter. For X8R8G8B8 the top byte has no meaning, so alpha is read as one.
      glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
      if (t->mFormat == D3DFMT_X8R8G8B8) glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    }
    t->mDirty = false;
  }
  return true;
}

HRESULT IDirect3DDevice9::DrawProgrammable(D3DPRIMITIVETYPE type, const void* indices, UINT indexCount,
                                           const void* vertices, UINT numVertices, UINT stride) {
  if (!mVertexShader || !mPixelShader || !mDeclaration || stride == 0) return D3DERR_INVALIDCALL;
  // The last byte of each element must lie within the stride: a FLOAT3 at offset 12 needs 24
  // bytes, so a stride of 20 is refused.
  for (const D3DVERTEXELEMENT9& e : mDeclaration->mElements)
    if (uint64_t(e.Offset) + ElementBytes(e.Type) > stride) return D3DERR_INVALIDCALL;
  // Multiplied in 64 bits, since the product of two 32-bit values can wrap and slip under the
  // limit.
  const uint64_t bytes = uint64_t(numVertices) * stride;
  if (bytes > (256ull << 20)) return D3DERR_INVALIDCALL;
  if (!PrepareGl(nullptr, type == D3DPT_LINELIST || type == D3DPT_LINESTRIP || type == D3DPT_POINTLIST))
    return D3DERR_DRIVERINTERNALERROR;
  if (!mShaderGl) {
    mShaderGl = new ShaderGl();
    glGenVertexArrays(1, &mShaderGl->vao);
    glGenBuffers(1, &mShaderGl->vbo);
    glGenBuffers(1, &mShaderGl->ibo);
    glGenSamplers(8, mShaderGl->samplers);
  }

  // The program of the pair, linked once.
  ShaderProgram& prog = mShaderGl->programs[{mVertexShader->mId, mPixelShader->mId}];
  // The lookup above inserts an empty entry for a new pair. If linking fails it is erased, which
  // ends the life of prog, and the next draw with the pair tries again.
  if (!prog.id) {
    std::string vertexText(kVertexPrelude), pixelText(kPixelPrelude);
    vertexText += mVertexShader->mSource;
    pixelText += mPixelShader->mSource;
    const GLuint p =
        Link(vertexText, pixelText, {"aPos", "aNormal", "aColor", "aTex0", "aTex1", "aTex2", "aTex3", "aTex4"});
    if (!p) {
      mShaderGl->programs.erase({mVertexShader->mId, mPixelShader->mId});
      return D3DERR_DRIVERINTERNALERROR;
    }
    prog.id = p;
    // glUniform1i acts on the program in use, so this must precede the sampler setup. The uniforms
    // are named s0 to s7, and s3 reads unit 11. The values stay with the program, so once is
    // enough.
    glUseProgram(p);
    for (GLint s = 0; s < 8; ++s) {
      const char name[3] = {'s', char('0' + s), 0};
      const GLint at = glGetUniformLocation(p, name);
      if (at >= 0) glUniform1i(at, GLint(kUnitBase) + s);
    }
    prog.vc = glGetUniformLocation(p, "vc");
    prog.pc = glGetUniformLocation(p, "pc");
    prog.viewport = glGetUniformLocation(p, "uVp");
    ++mCounters.shaderPrograms;
  }
  glUseProgram(prog.id);
  // Uniforms belong to a program while the registers belong to the device, so they are sent at
  // each draw: another pair may have run since they changed.
  if (prog.vc >= 0) glUniform4fv(prog.vc, kVertexRegisters, &mVsConstants[0][0]);
  if (prog.pc >= 0) glUniform4fv(prog.pc, kPixelRegisters, &mPsConstants[0][0]);
  // At least 1, because ksPosition divides by the size.
  if (prog.viewport >= 0)
    glUniform4f(prog.viewport, float(mViewport.X), float(mViewport.Y), float(std::max<DWORD>(1, mViewport.Width)),
                float(std::max<DWORD>(1, mViewport.Height)));

  // Textures and sampler states of the stages.
  for (GLuint s = 0; s < 8; ++s) {
    IDirect3DTexture9* flat = mTextures[s];
    IDirect3DCubeTexture9* cube = mCubeTextures[s];
    if (flat) {
      // Made or refreshed on unit 0, where the fixed-function path keeps track of it.
      glActiveTexture(GL_TEXTURE0);
      UploadTexture(flat);
    }
    // Both targets of the unit are set, to 0 where the stage has nothing, so no texture of an
    // earlier draw is sampled. The unit is selected before UploadCubeTexture, which binds the cube
    // as it goes.
    glActiveTexture(GL_TEXTURE0 + kUnitBase + s);
    glBindTexture(GL_TEXTURE_2D, flat ? flat->mGlTexture : 0);
    if (!cube || !UploadCubeTexture(cube)) glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    if (!flat && !cube) continue;
    const DWORD* ss = mSamplerStates[s];
    const GLuint sampler = mShaderGl->samplers[s];
    // A sampler object overrides the texture's own parameters, so the filters and address modes
    // set here leave those of the texture unchanged.
    glBindSampler(kUnitBase + s, sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSU])));
    const bool minLinear = ss[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR;
    // GL joins both filters in one value: MINFILTER linear with MIPFILTER point gives
    // GL_LINEAR_MIPMAP_NEAREST. Without a mip filter the plain value stays and only the base level
    // is read.
    GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  }
  glActiveTexture(GL_TEXTURE0);

  // Vertices by the declaration.
  glBindVertexArray(mShaderGl->vao);
  // glVertexAttribPointer takes the buffer bound at the time of the call, so this must come before
  // the attributes are set.
  glBindBuffer(GL_ARRAY_BUFFER, mShaderGl->vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
  // The vertex array remembers what the previous draw enabled; an attribute missing from this
  // declaration would otherwise still be read with the old layout.
  for (GLuint i = 0; i < 8; ++i) glDisableVertexAttribArray(i);
  for (const D3DVERTEXELEMENT9& e : mDeclaration->mElements) {
    const auto at = static_cast<GLuint>(AttributeLocation(e));
    const auto* offset = reinterpret_cast<const void*>(static_cast<uintptr_t>(e.Offset));
    glEnableVertexAttribArray(at);
    // A colour lies in memory as blue, green, red, alpha; GL_BGRA reorders it and bytes 0..255
    // become 0..1. The float types count up from 0, so FLOAT3, value 2, gives 3 components.
    if (e.Type == D3DDECLTYPE_D3DCOLOR)
      glVertexAttribPointer(at, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride), offset);
    else
      glVertexAttribPointer(at, GLint(e.Type) + 1, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), offset);
  }
  const GLenum mode = PrimitiveMode(type);
  if (indices) {
    // The index buffer binding is part of the vertex array, so it is made after glBindVertexArray.
    // Indices are 16 bits wide, hence two bytes each.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mShaderGl->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * 2, indices, GL_STREAM_DRAW);
    glDrawElements(mode, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, nullptr);
  } else {
    glDrawArrays(mode, 0, static_cast<GLsizei>(numVertices));
  }
  ++mCounters.drawCalls;
  return D3D_OK;
}

}  // namespace host
