// Textures and surfaces: their memory copies, their GL textures, render targets and the copies
// out of them.
#include "host/d3d9/d3d9_internal.h"

#include <cmath>
#include <cstring>
#include <string>

namespace host {

namespace {

// What a texture's pixels cover: the box of its texels of non-zero alpha and whether all are
// opaque (see IDirect3DTexture9::mCover).
struct Coverage {
  // While this is false the other fields say nothing about the pixels: a texture without a memory
  // copy to measure ends up here.
  bool known = false, opaque = false;
  // Left, top, right and bottom, the last two exclusive. With known set, all zeros means that no
  // texel has any alpha.
  UINT box[4] = {};
};

// Expects rows of w texels with no padding between them and the alpha in the top byte of each. It
// narrows each row from both ends, so the texels between the first and last visible ones are read
// only while the image may still be opaque.
Coverage MeasureCoverage(const uint32_t* pixels, UINT w, UINT h, D3DFORMAT format) {
  Coverage c;
  // The top byte of this format is not alpha, so the whole area counts as opaque without reading a
  // pixel, and null pixels are accepted.
  if (format == D3DFMT_X8R8G8B8) {
    c = {true, true, {0, 0, w, h}};
    return c;
  }
  if (!pixels) return c;
  // The box starts inside out, so that the first visible row sets every edge through min and max.
  // If no row is visible, right stays 0 and the test at the end leaves the box empty.
  UINT left = w, top = h, right = 0, bottom = 0;
  bool opaque = true;
  for (UINT y = 0; y < h; ++y) {
    const uint32_t* row = pixels + size_t(y) * w;
    UINT x = 0;
    while (x < w && (row[x] >> 24) == 0) ++x;
    // A row of zero alpha leaves the box as it is but rules out opacity for the whole image.
    if (x == w) {
      opaque = false;
      continue;
    }
    // Needs no lower bound: the texel at x has alpha, so this scan stops there at the latest.
    UINT last = w - 1;
    while ((row[last] >> 24) == 0) --last;
    left = std::min(left, x);
    right = std::max(right, last + 1);
    top = std::min(top, y);
    // Rows are visited downwards, so the latest visible row is the lowest and needs no max.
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
  // In an 8x8 image whose visible texels are (2,3) and (5,4), left is 2, top 3, right 6 and bottom
  // 5.
  if (right > left) {
    c.box[0] = left;
    c.box[1] = top;
    c.box[2] = right;
    c.box[3] = bottom;
  }
  return c;
}

}  // namespace

IDirect3DTexture9::~IDirect3DTexture9() { FreeGl(); }

// Makes no GL call: the names are queued on the shared lists under the lock, so the last Release
// may come on a thread that has no GL context current.
void IDirect3DTexture9::FreeGl() {
  if (!mShared) return;
  std::lock_guard<std::mutex> g(mShared->lock);
  // Taken out of the set even when the device is gone, since the walks over that set would
  // otherwise reach a destroyed texture.
  mShared->textures.erase(this);
  if (mShared->alive) {
    if (mGlTexture) {
      mShared->deadTextures.push_back(mGlTexture);
      // Counts level 0 at four bytes a texel, without the mip levels: 256x128 adds 131072.
      mShared->deadBytes += size_t(mWidth) * mHeight * 4;
    }
    if (mFbo) mShared->deadFramebuffers.push_back(mFbo);
  }
  // Cleared so that a second call cannot queue the same names again.
  mGlTexture = mFbo = 0;
}

IDirect3DCubeTexture9::~IDirect3DCubeTexture9() {
  if (!mShared) return;
  std::lock_guard<std::mutex> g(mShared->lock);
  if (mShared->alive && mGlTexture) {
    mShared->deadTextures.push_back(mGlTexture);
    // Six faces of four bytes a texel: an edge of 64 adds 98304.
    mShared->deadBytes += size_t(mEdge) * mEdge * 4 * 6;
  }
  mGlTexture = 0;
}

ULONG IDirect3DTexture9::Release() {
  // The count is kept in a local because the members are gone once the object has been deleted.
  const ULONG left = --mRefs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const {
  if (!desc || level >= mLevels) return D3DERR_INVALIDCALL;
  desc->Format = mFormat;
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = mUsage;
  // Each level halves the size, down to 1: level 7 of a 256x64 texture is 2 wide, and its height,
  // 64 >> 7 = 0, is raised to 1.
  desc->Width = std::max<UINT>(1, mWidth >> level);
  desc->Height = std::max<UINT>(1, mHeight >> level);
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  return D3D_OK;
}

// Each call makes a new surface object, so two surfaces of the same texture have different
// addresses. The texture reference taken here is given back by the surface's destructor, which
// keeps mTexture valid for the surface's whole life.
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

// The refill must produce the pixels the texture holds now: the memory copy may be freed at once,
// and a later lock then hands out what the refill makes.
void IDirect3DTexture9::SetRefill(Refill refill) {
  mRefill = std::move(refill);
  DropCopyIfRefillable();
}

// Replaces the content without making it yet. The dirty flag has UploadTexture call MakeCopyAgain,
// which runs the refill; a lock that comes first does the same.
void IDirect3DTexture9::DeferPixels(Refill refill) {
  if (IsRenderTarget() || mLocked || !refill) return;
  mRefill = std::move(refill);
  mPixelsDeferred = true;
  mDirty = true;
  mContentSerial = NextContentSerial();
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint32_t>().swap(mPixels);
}

// Frees the copy only when it can be made again and nothing needs it: a locked copy has a pointer
// into it outside, and a dirty one holds pixels that GL has not received yet.
void IDirect3DTexture9::DropCopyIfRefillable() {
  if (!mRefill || mLocked || mDirty || !mGlTexture || mPool != D3DPOOL_MANAGED ||
      (mUsage & (D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET)))
    return;
  std::vector<uint32_t>().swap(mPixels);
}

// On true, a texture that is no render target has its full memory copy. A render target also gives
// true, though it has no copy. False leaves mPixels empty, so a later call tries the refill again.
bool IDirect3DTexture9::MakeCopyAgain() {
  if (!mPixels.empty() || IsRenderTarget()) return true;
  std::vector<uint32_t> again(static_cast<size_t>(mWidth) * mHeight, 0u);
  if (!mRefill || !mRefill(again.data(), mWidth, mHeight)) {
    if (mPixelsDeferred) {
      // Its first pixels: it holds transparent black for good instead of retrying every draw.
      Log("a texture's pixels could not be made; it stays transparent", nullptr);
      // The refill may have written part of the pixels before it failed.
      std::fill(again.begin(), again.end(), 0u);
      mPixels.swap(again);
      mRefill = nullptr;
      mPixelsDeferred = false;
      // Has UploadTexture and NoteCoverage heed the alpha of these zeros even in a format without
      // alpha, which would otherwise show opaque black. With the refill gone as well,
      // DropCopyIfRefillable keeps this copy.
      mPixelsFailed = true;
      return true;
    }
    const std::string which = " (" + std::to_string(mWidth) + "x" + std::to_string(mHeight) +
                              (mRefill ? ", its refill failed)" : ", nothing to make them from)");
    Log("a texture's pixels could not be made again; the lock is refused", which.c_str());
    return false;
  }
  mPixels.swap(again);
  mPixelsDeferred = false;
  return true;
}

// Hands out a pointer into mPixels, valid until UnlockRect, which may free the copy. One lock at a
// time, on level 0 only; a render target has no copy to lock.
HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level != 0 || mLocked || IsRenderTarget()) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(mWidth) ||
        rect->bottom > static_cast<int32_t>(mHeight) || rect->left >= rect->right || rect->top >= rect->bottom)
      return D3DERR_INVALIDCALL;
    // Counted in texels: left 3, top 2 in a texture 16 wide gives 2 * 16 + 3 = 35. The pitch stays
    // that of the full row, 64 bytes.
    offset = static_cast<size_t>(rect->top) * mWidth + static_cast<size_t>(rect->left);
  }
  if (!(flags & D3DLOCK_READONLY) && mShared) {
    // Commands held back on the device's thread read the pixels as they are now.
    IDirect3DDevice9* dev = nullptr;
    {
      // The guard ends with this block, so Diverge and FlushBatch run without the mutex held. On a
      // thread other than the owner dev stays null and nothing is flushed from here.
      std::lock_guard<std::mutex> g(mShared->lock);
      if (mShared->alive && mShared->owner == std::this_thread::get_id()) dev = mShared->device;
    }
    if (dev) {
      dev->Diverge();
      dev->FlushBatch();
    }
  }
  // After those draws: a draw of this texture lets a copy made before it go again.
  if (!MakeCopyAgain()) return D3DERR_INVALIDCALL;
  // Discarding clears the copy to zeros rather than leaving the old pixels. Without dynamic usage
  // the flag has no effect and the old pixels stay.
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
    // The dirty flag covers the whole texture: a lock of a small rectangle still sends all of
    // level 0 again at the next upload.
    mDirty = true;
    mContentSerial = NextContentSerial();
    // Written pixels are no longer those the refill makes.
    mRefill = nullptr;
  }
  // Matters after a read-only lock, which may have had the copy made again just for reading. After
  // a written one the refill is gone and the copy stays.
  DropCopyIfRefillable();
  return D3D_OK;
}

IDirect3DSurface9::~IDirect3DSurface9() {
  if (mTexture) mTexture->Release();
  // Only a depth surface that owns its renderbuffer queues it, and only while the device lives;
  // the name is not deleted here.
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
  // A texture level reports the usage its texture was created with, in place of the value derived
  // from the kind.
  if (mTexture) desc->Usage = mTexture->mUsage;
  desc->Width = mWidth;
  desc->Height = mHeight;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  return D3D_OK;
}

// A texture level follows its texture's lock rules. A plain surface locks as a whole, without a
// rectangle and without keeping a lock state, and the other kinds have no pixels in memory to hand
// out.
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

// Sets up the object and its memory copy without any GL call; the GL texture is made by the first
// UploadTexture.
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
  // A full chain has 1 + floor(log2(longer side)) levels: 256x64 gives 1 + 8 = 9, and so does
  // 300x200. Any other request yields a single level, whatever count was asked for.
  t->mLevels = (usage & D3DUSAGE_AUTOGENMIPMAP) || levels == 0 ? 1 + static_cast<DWORD>(std::log2(std::max(width, height))) : 1;
  // Starts transparent black. A render target gets no copy, as its pixels live in GL.
  if (!(usage & D3DUSAGE_RENDERTARGET)) t->mPixels.assign(static_cast<size_t>(width) * height, 0u);
  t->mShared = mShared;
  t->mContentSerial = NextContentSerial();
  {
    std::lock_guard<std::mutex> g(mShared->lock);
    // Lets the device's totals find the texture; FreeGl takes it out again. The set holds no
    // reference.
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
  // Has the destructor queue the renderbuffer, if one has been made by then; none is made here.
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
  // The pixels live in this vector for the surface's whole life, and GetRenderTargetData writes
  // into it.
  s->mPixels.assign(static_cast<size_t>(width) * height, 0u);
  *surface = s;
  return D3D_OK;
}

HRESULT IDirect3DDevice9::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) {
  if (!surface || swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (mSwitches.failBackBuffer) return D3DERR_NOTAVAILABLE;
  // The surface carries just the kind, format and size. Its kind tells SetRenderTarget,
  // StretchRect and GetRenderTargetData to work on the device's back buffer.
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
  // A null mRenderTarget stands for the back buffer.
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
    // The new reference comes before the old one is released: setting the same surface again could
    // otherwise destroy it in between.
    surface->AddRef();
    if (mRenderTarget) mRenderTarget->Release();
    mRenderTarget = surface;
  } else {
    return D3DERR_INVALIDCALL;
  }
  UINT w, h;
  TargetSize(&w, &h);
  // Viewport and scissor go back to the whole of the new target, so a caller wanting smaller ones
  // must set them after the target.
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

// Null is accepted and leaves the device without a depth surface. As in SetRenderTarget, the new
// surface is referenced before the old one is released.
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

void IDirect3DDevice9::NoteCoverage(IDirect3DTexture9* t) {
  // A texture whose pixels failed holds transparent black whatever its format says.
  const Coverage c = t->IsRenderTarget() || t->mPixels.empty()
                         ? Coverage{}
                         : MeasureCoverage(t->mPixels.data(), t->mWidth, t->mHeight,
                                           t->mPixelsFailed ? D3DFMT_A8R8G8B8 : t->mFormat);
  // An unmeasured texture gets false and an empty box here, so nothing of an earlier measurement
  // survives.
  t->mCoverageKnown = c.known;
  t->mOpaque = c.opaque;
  std::copy(std::begin(c.box), std::end(c.box), t->mCover);
}

// Brings the GL texture up to date with the memory copy, creating it first if needed. Returns
// false only when a dirty texture's pixels cannot be made, and then no GL call has been made.
bool IDirect3DDevice9::UploadTexture(IDirect3DTexture9* t) {
  // A texture whose copy went with an earlier GL texture (the device that held it ended).
  if (t->mDirty && !t->MakeCopyAgain()) return false;
  if (!t->mGlTexture) {
    glGenTextures(1, &t->mGlTexture);
    glBindTexture(GL_TEXTURE_2D, t->mGlTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Read as 32-bit values, the texels are 0xAARRGGBB, which is what GL_BGRA with the reversed
    // packed type describes, so no conversion is needed. A render target passes null and gets
    // storage alone.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(t->mWidth), static_cast<GLsizei>(t->mHeight), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, t->mPixels.empty() ? nullptr : t->mPixels.data());
    // GL would otherwise expect levels down to 1x1, and a texture with one level would be
    // incomplete under a mipmapping filter.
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
    // Must come before DropCopyIfRefillable: once the copy is freed there is nothing left to
    // measure.
    NoteCoverage(t);
    mGl->boundTexture = t->mGlTexture;
    t->DropCopyIfRefillable();
    return true;
  }
  // The size is fixed at creation, so the existing storage is overwritten in place, and the mip
  // levels are built again from the new level 0.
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
  // A dirty render target gets here without an upload: its pixels in GL stay as they are.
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

void IDirect3DDevice9::GetTextureTotals(size_t* textures, size_t* bytes) const {
  size_t count = 0, total = 0;
  ForEachTextureForTest([&](const IDirect3DTexture9*, UINT width, UINT height, bool inGl, size_t copyBytes) {
    ++count;
    // A texture counts once for GL, at level 0 only, and once more for its memory copy.
    total += (inGl ? size_t(width) * size_t(height) * 4 : 0) + copyBytes;
  });
  if (textures) *textures = count;
  if (bytes) *bytes = total;
}

// The visitor runs with the shared mutex held, which is not recursive: it must not create a
// texture or release the last reference to one.
void IDirect3DDevice9::ForEachTextureForTest(
    const std::function<void(const IDirect3DTexture9*, UINT, UINT, bool, size_t)>& visit) const {
  std::lock_guard<std::mutex> g(mShared->lock);
  for (const IDirect3DTexture9* t : mShared->textures)
    visit(t, t->mWidth, t->mHeight, t->mGlTexture != 0, t->GetMemoryCopyBytesForTest());
}

// Copies a whole target into a plain surface of the same size. The arguments are checked before
// the device's state, so a wrong kind or size is refused as invalid even when the device is lost.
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
    // Without a GL texture nothing has been drawn into it, and it would start transparent black,
    // so zeros are the right answer.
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
  // The read binding, and possibly EnsureTextureFbo, replaced the framebuffer of the current
  // target, so it has to be bound again before the next draw.
  mTargetDirty = true;
  return D3D_OK;
}

// Supports one case: the whole back buffer into a render texture of the same size. Rectangles are
// refused, and the filter is ignored because nothing is scaled.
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
  // The scissor test also clips a blit, and a leftover scissor would leave part of the copy
  // unwritten.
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
  // The pixels changed inside GL and there is no memory copy to measure, so the old box and
  // opacity no longer hold.
  t->mCoverageKnown = false;
  mStateDirty = true;   // the scissor and masks were changed for the copy
  mTargetDirty = true;  // the framebuffer bound is no longer the target's
  return D3D_OK;
}

// Needs t->mGlTexture to exist already. When it makes the framebuffer it leaves it bound for both
// reading and drawing, so callers bind what they need afterwards and mark the target dirty.
void IDirect3DDevice9::EnsureTextureFbo(IDirect3DTexture9* t) {
  if (t->mFbo) return;
  glGenFramebuffers(1, &t->mFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t->mFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->mGlTexture, 0);
}

}  // namespace host
