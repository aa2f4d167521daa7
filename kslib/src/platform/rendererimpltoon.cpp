// The renderer back end's toon-shading path: its shader pair, their constants, the vertex
// declaration, and the normalisation cube map made from six face images.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/memoryfile.h"
#include "core/render/imagecodec.h"
#include "core/render/surfacetexture.h"
#include "core/render/texture.h"
#include "platform/dxtexturedata.h"
#include "platform/rendererimpl.h"

namespace QM50 {

using namespace host;

namespace {

#define DX_CALL(expr) DeviceCall((expr), __LINE__)

// Vertex stage: position by c0..c3 (world x view x projection, transposed), the normal by
// c4..c6 (the first three rows of the inverse world matrix, i.e. the inverse transpose) and
// normalised; c7 and c8 pass through, the texture coordinate too.
const char* const kToonVertexShader = R"(
out vec3 vNormal;
out vec4 vLight1;
out vec4 vLight2;
out vec2 vTex3;
void main() {
  vec4 p = vec4(aPos, 1.0);
  ksPosition(vec4(dot(p, vc[0]), dot(p, vc[1]), dot(p, vc[2]), dot(p, vc[3])));
  vNormal = normalize(vec3(dot(aNormal, vc[4].xyz), dot(aNormal, vc[5].xyz), dot(aNormal, vc[6].xyz)));
  vLight1 = vc[7];
  vLight2 = vc[8];
  vTex3 = aTex0;
}
)";

// Pixel stage: the normal through the normalisation cube map (stage 0), the lighting term
// looked up in the ramp (stage 2) at (N . L1, N . L2), times the main texture (stage 3), the
// material's diffuse colour (c2) and the light's (c3); opaque.
const char* const kToonPixelShader = R"(
uniform samplerCube s0;
uniform sampler2D s2;
uniform sampler2D s3;
in vec3 vNormal;
in vec4 vLight1;
in vec4 vLight2;
in vec2 vTex3;
void main() {
  vec3 n = texture(s0, vNormal).rgb * 2.0 - 1.0;
  float u = clamp(dot(vLight1.xyz, n), 0.0, 1.0);
  float v = clamp(dot(vLight2.xyz, n), 0.0, 1.0);
  vec3 ramp = texture(s2, vec2(u, v)).rgb;
  vec3 base = texture(s3, vTex3).rgb;
  oColor = vec4(pc[3].rgb * (pc[2].rgb * base) * ramp, 1.0);
}
)";

constexpr int kCubeEdge = 128;

// Face images in the device's face order +x, -x, +y, -y, +z, -z.
const char* const kFaceNames[6] = {"normalize_posx.png", "normalize_negx.png", "normalize_posy.png",
                                   "normalize_negy.png", "normalize_posz.png", "normalize_negz.png"};

// The direction through the centre of texel (x, y) of a face, in the faces' orientation.
TVec3 FaceDirection(int face, int x, int y) {
  const float u = (float(x) + 0.5f) / float(kCubeEdge) * 2.0f - 1.0f;
  const float v = (float(y) + 0.5f) / float(kCubeEdge) * 2.0f - 1.0f;
  switch (face) {
    case 0: return TVec3(1.0f, -v, -u);
    case 1: return TVec3(-1.0f, -v, u);
    case 2: return TVec3(u, 1.0f, v);
    case 3: return TVec3(u, -1.0f, -v);
    case 4: return TVec3(u, -v, 1.0f);
    default: return TVec3(-u, -v, -1.0f);
  }
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// A face as an 8-bit RGB PNG: each texel the unit vector, each component c as (c + 1) / 2 x 255.
bool EncodeFace(int face, std::vector<uint8_t>* out) {
  std::vector<uint8_t> rows(size_t(kCubeEdge) * kCubeEdge * 3);
  for (int y = 0; y < kCubeEdge; ++y)
    for (int x = 0; x < kCubeEdge; ++x) {
      TVec3 d = FaceDirection(face, x, y);
      d.Normalize();
      uint8_t* p = &rows[(size_t(y) * kCubeEdge + size_t(x)) * 3];
      p[0] = uint8_t(std::lround((d.x + 1.0f) * 0.5f * 255.0f));
      p[1] = uint8_t(std::lround((d.y + 1.0f) * 0.5f * 255.0f));
      p[2] = uint8_t(std::lround((d.z + 1.0f) * 0.5f * 255.0f));
    }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, kCubeEdge, kCubeEdge, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kCubeEdge; ++y) png_write_row(png, &rows[size_t(y) * kCubeEdge * 3]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The six face images, made and published as memory files once; they stay for the process.
void PublishFaceImages() {
  static std::vector<uint8_t> faces[6];
  static bool published = false;
  if (published) return;
  published = true;
  for (int f = 0; f < 6; ++f) {
    if (!EncodeFace(f, &faces[f])) {
      DebugLog(str::Format("TRendererImpl: could not make the cube face image %s", kFaceNames[f]));
      continue;
    }
    RegisterMemoryFile(kFaceNames[f], faces[f].data(), int32_t(faces[f].size()));
  }
}

}  // namespace

void TRendererImpl::LoadToonShaders() {
  IDirect3DDevice9* dev = GetDevice();
  if (mToonShaderDevice != dev) ReleaseToonShaders();
  if (!mToonVertexShader && !DX_CALL(dev->CreateVertexShader(kToonVertexShader, &mToonVertexShader))) mToonVertexShader = nullptr;
  if (!mToonPixelShader && !DX_CALL(dev->CreatePixelShader(kToonPixelShader, &mToonPixelShader))) mToonPixelShader = nullptr;
  mToonShaderDevice = dev;
  DX_CALL(dev->SetPixelShader(mToonPixelShader));
  DX_CALL(dev->SetVertexShader(mToonVertexShader));
  const DWORD filter = mRequested.textureFilter == 1 ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  SetSamplerState(0, D3DSAMP_MIPFILTER, filter);
}

void TRendererImpl::ReleaseToonShaders() {
  if (mToonVertexShader) mToonVertexShader->Release();
  if (mToonPixelShader) mToonPixelShader->Release();
  mToonVertexShader = nullptr;
  mToonPixelShader = nullptr;
  mToonShaderDevice = nullptr;
}

void TRendererImpl::SetupToonShading() {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev) return;
  LoadToonShaders();

  // Transforms.
  TMat4 world, view, projection, wvp, transposed, inverse;
  GetWorldMatrix(&world);
  GetViewMatrix(&view);
  GetProjectionMatrix(&projection);
  TMat4::Multiply(wvp, world, view);
  TMat4::Multiply(wvp, wvp, projection);
  wvp.Transposed(transposed);
  world.Inverse(inverse);
  float vc[9][4] = {};
  for (int r = 0; r < 4; ++r) {
    const TVec4& row = transposed.Row(r);
    vc[r][0] = row.x, vc[r][1] = row.y, vc[r][2] = row.z, vc[r][3] = row.w;
  }
  for (int r = 0; r < 3; ++r) {
    const TVec4& row = inverse.Row(r);
    vc[4 + r][0] = row.x, vc[4 + r][1] = row.y, vc[4 + r][2] = row.z, vc[4 + r][3] = row.w;
  }

  // The first light: its reversed direction and its diffuse colour. A slot switched off counts
  // as no light.
  TVec4 diffuse(0, 0, 0, 0);
  if (!mRequested.lights.empty() && mRequested.lights[0].enabled) {
    const TLight& light = mRequested.lights[0];
    for (int r = 7; r <= 8; ++r) {
      vc[r][0] = -light.direction.x, vc[r][1] = -light.direction.y, vc[r][2] = -light.direction.z, vc[r][3] = 1.0f;
    }
    diffuse = light.diffuse;
  }
  DX_CALL(dev->SetVertexShaderConstantF(0, &vc[0][0], 9));
  const TVec4& m = mRequested.material.diffuse;
  const float pc[2][4] = {{m.x, m.y, m.z, 0.4f}, {diffuse.x, diffuse.y, diffuse.z, diffuse.w}};
  DX_CALL(dev->SetPixelShaderConstantF(2, &pc[0][0], 2));

  // Vertex declaration of format 0.
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
      {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END(),
  };
  IDirect3DVertexDeclaration9* declaration = nullptr;
  if (DX_CALL(dev->CreateVertexDeclaration(elements, &declaration))) {
    DX_CALL(dev->SetVertexDeclaration(declaration));
    declaration->Release();
  }

  // Stage 3 takes the main texture as is, linear and wrapping.
  SetTextureStageState(3, D3DTSS_COLORARG1, D3DTA_CURRENT);
  SetTextureStageState(3, D3DTSS_COLOROP, D3DTOP_MODULATE);
  SetTextureStageState(3, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  SetTextureStageState(3, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  SetTextureStageState(3, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  SetSamplerState(3, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  SetSamplerState(3, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  SetSamplerState(3, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  SetSamplerState(3, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  // The ramp is read from (0, 0) unlit to (1, 1) fully lit: wrapping would read the fully lit
  // end from the unlit one.
  if (SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP) & SetSamplerState(2, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP)) {
    mApplied.addressModes[2][0] = mApplied.addressModes[2][1] = 0;
  }

  // Textures: main on stage 3, ramp on stage 2, the cube map on stage 0. A stage without its
  // texture is emptied, so nothing of an earlier draw shows through.
  const std::shared_ptr<TTexture>& base = mRequested.texture;
  const std::shared_ptr<TTexture>& ramp = mRequested.toonRampTexture;
  DX_CALL(dev->SetTexture(3, base ? base->GetD3DTexture() : nullptr));
  DX_CALL(dev->SetTexture(2, ramp ? ramp->GetD3DTexture() : nullptr));
  // The cube map is made by the first toon draw: a game that shows no toon model never pays
  // for it (six faces made and decoded, two copies of 384 KiB).
  if (!mNormalizationCube) CreateNormalizationCubeMap();
  DX_CALL(dev->SetTexture(0, mNormalizationCube));

  // Stage 0 no longer holds the applied texture: the next ordinary draw binds its own again.
  mApplied.texture = TNullTexture::Instance();
  mApplied.boundTexture = mApplied.texture;
}

bool TRendererImpl::FillCubeFace(int face, const TLockedLevel& level) {
  if (face < 0 || face >= 6) return false;
  PublishFaceImages();
  uint32_t* pixels = nullptr;
  uint32_t width = 0, height = 0;
  if (!DecodePngImage(kFaceNames[face], &pixels, &width, &height, nullptr)) return false;
  // The image's rows are read at its own width: a face smaller than the image is not filled.
  bool ok = width <= level.width && height <= level.height;
  if (ok) {
    TFormatMasks masks;
    ok = GetFormatMasks(level.format, &masks) && ConvertToSurface(level, width, height, false, pixels);
  }
  if (!ok)
    DebugLog(str::Format("TRendererImpl: the cube face image %s does not fit face format %d", kFaceNames[face],
                         int(level.format)));
  FreeImagePixels(pixels);
  return ok;
}

void TRendererImpl::CreateNormalizationCubeMap() {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev) return;
  PublishFaceImages();
  D3DFORMAT format = GetAlphaTextureFormat();
  if (format == D3DFMT_UNKNOWN) format = D3DFMT_A8R8G8B8;
  IDirect3DCubeTexture9* cube = nullptr;
  if (!DX_CALL(dev->CreateCubeTexture(kCubeEdge, 1, 0, format, D3DPOOL_MANAGED, &cube, nullptr)) || !cube) return;
  D3DSURFACE_DESC desc;
  cube->GetLevelDesc(0, &desc);
  // The images are decoded straight from their memory files: as texture assets they would be
  // restored (and reloaded through the loader) at every later reset for nothing.
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT locked;
    if (!DX_CALL(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &locked, nullptr, 0))) continue;
    FillCubeFace(f, LevelOf(locked, desc));
    DX_CALL(cube->UnlockRect(D3DCUBEMAP_FACES(f), 0));
  }
  mNormalizationCube = cube;
}

void TRendererImpl::ReleaseNormalizationCubeMap() {
  if (mNormalizationCube) mNormalizationCube->Release();
  mNormalizationCube = nullptr;
}

}  // namespace QM50
