// Draws and clears: the states brought to GL, the target bound, the program chosen and the
// vertices sent.
#include "host/d3d9/d3d9_internal.h"

#include <cmath>
#include <cstring>

namespace host {

namespace {

// General 4x4 inverse by cofactors; a singular matrix gives the identity.
D3DMATRIX Inverse(const D3DMATRIX& in) {
  // The formulas only need the sixteen values in one flat run, m[row * 4 + column]. Each inv entry
  // is a signed 3x3 cofactor already in its transposed place, so no separate transpose step
  // follows.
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
  // The determinant comes from the first row and the four cofactors that belong to it, so it costs
  // four products more.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  D3DMATRIX out;
  // Only a determinant of exactly zero counts as singular; the default-constructed matrix is then
  // handed back as it is.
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
    // A factor without a case of its own counts as one, so the term it weighs goes in unscaled.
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
    // D3DCMP_ALWAYS arrives here together with every value not listed, so an unknown function lets
    // the pixel pass.
    default: return GL_ALWAYS;
  }
}

// Vertices used by primitiveCount primitives of the type; 0 for an unknown type.
uint64_t VerticesFor(D3DPRIMITIVETYPE t, UINT n) {
  // The sums are made in 64 bits, so a huge primitive count cannot wrap round to a small vertex
  // count. Strips and fans share vertices: 4 strip triangles use 6 vertices, 4 listed ones use 12.
  // The test of n keeps an empty strip at 0 instead of 1 or 2.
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

// This is 268,435,456 bytes. Draw holds the vertices and the indices to it separately.
constexpr uint64_t kMaxUploadBytes = 256ull << 20;

}  // namespace

namespace d3d9_internal {

GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_WRAP: return GL_REPEAT;
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    // Every mode other than wrap and mirror is drawn as clamping to the edge texel.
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
    // Fans and unknown types end here alike. The two UP entry points refuse unknown types earlier,
    // since VerticesFor gives 0 for them.
    default: return GL_TRIANGLE_FAN;
  }
}

}  // namespace d3d9_internal

// Binds one of three places: the window itself, the framebuffer object standing for the back
// buffer, or the framebuffer of a render target texture. PrepareGl calls it while mTargetDirty is
// set. It reads mNextCovers, so the caller must have set that for the command about to run.
bool IDirect3DDevice9::BindTarget() {
  const auto flipTo = [this](bool flip) {
    // The early return keeps the viewport and the scissor from being set up again when the row
    // order stays as it was.
    if (mGlFlip == flip) return;
    mGlFlip = flip;
    mStateDirty = true;  // viewport and scissor are turned over with the rows
    if (gClipControl) gClipControl(flip ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
  };
  // A frame is drawn into the window only from a command that covers the whole back buffer:
  // its record alone then draws its pixels again. Drawn over what an earlier frame left, it is
  // drawn in the framebuffer object.
  if (!mRenderTarget && mDirect && mBackAt != kAtWindow && !mNextCovers) LeaveWindow();
  // mDirect is read again here, so that a frame LeaveWindow has taken off the window goes on to
  // the framebuffer object below.
  if (!mRenderTarget && mDirect) {
    // If the back buffer is still elsewhere at this point, the coming command covers all of it.
    // That is why true is passed here, where the framebuffer path passes mNextCovers.
    MoveBackTo(kAtWindow, true);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    flipTo(true);
    mTargetDirty = false;
    return true;
  }
  // Both remaining kinds of target keep row 0 as their top row, so the turning over done for the
  // window is taken back.
  flipTo(false);
  if (!mRenderTarget) {
    if (!EnsureFbo()) return false;
    MoveBackTo(kAtFbo, mNextCovers);
    glBindFramebuffer(GL_FRAMEBUFFER, mFbo);
    // For the automatic depth buffer mDepthRb may still be 0, because it is made late; attaching 0
    // simply leaves the framebuffer without depth.
    const GLuint depth = mDepth == mAutoDepth ? mDepthRb : (mDepth ? mDepth->mRenderbuffer : 0);
    if (mDepth && mDepth != mAutoDepth && !mDepth->mRenderbuffer) return false;
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    mTargetDirty = false;
    return true;
  }
  IDirect3DTexture9* t = mRenderTarget->mTexture;
  KeepBackBufferBefore(t);
  // The upload comes before the framebuffer is set up, because the steps below work on the
  // texture's GL name.
  UploadTexture(t);
  if (t->mReadsOpaque) {
    // A copy of the back buffer drawn into: its own alpha counts again.
    glBindTexture(GL_TEXTURE_2D, t->mGlTexture);
    // The swizzle changes what sampling returns and leaves the stored texels alone. A format with
    // no alpha of its own reads as one, others read their stored alpha.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, t->mFormat == D3DFMT_X8R8G8B8 ? GL_ONE : GL_ALPHA);
    // DrawGl skips the binding when this name matches its texture, so each direct glBindTexture
    // has to be noted here.
    mGl->boundTexture = t->mGlTexture;
    t->mReadsOpaque = false;
  }
  EnsureTextureFbo(t);
  glBindFramebuffer(GL_FRAMEBUFFER, t->mFbo);
  // The automatic depth buffer belongs to the back buffer and is not attached to a texture; depth
  // then stays 0.
  GLuint depth = 0;
  if (mDepth && mDepth != mAutoDepth) {
    // A depth surface gets its storage the first time it is used with a texture target, in its own
    // size, and keeps it for later bindings.
    if (!mDepth->mRenderbuffer) {
      glGenRenderbuffers(1, &mDepth->mRenderbuffer);
      glBindRenderbuffer(GL_RENDERBUFFER, mDepth->mRenderbuffer);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(mDepth->mWidth),
                            static_cast<GLsizei>(mDepth->mHeight));
    }
    depth = mDepth->mRenderbuffer;
  }
  // Attached even when depth is 0, because the texture's framebuffer may still hold the depth
  // buffer of an earlier binding.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  mTargetDirty = false;
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Brings GL in line with the device before a draw or a clear. clearFlags is null for a draw, and
// thin marks lines and points. Two flags save work: mTargetDirty for the binding and mStateDirty
// for the states. On false nothing may be drawn.
bool IDirect3DDevice9::PrepareGl(const DWORD* clearFlags, bool thin) {
  if (!OnRenderThread() || !MakeCurrent()) return false;
  if (mShared->DeleteQueued() >= kDriverHoldsBytes) mDriverMayHoldDeleted = true;
  // Decided before the target is bound, so that a command that needs the framebuffer object is not
  // begun in the window.
  if (!mRenderTarget && !mReplaying && NeedsFbo(clearFlags, thin)) {
    mFrameNeedsFbo = true;
    if (mDirect) LeaveWindow();
  }
  // Must come before mStateDirty is tested, since binding sets that flag when the row order
  // changes.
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
  // The depth bookkeeping above stands before this return, because a draw with unchanged states
  // writes depth too.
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
    // The lower bound of 1 keeps the division valid when the back buffer size is 0.
    const double sx = double(view.picture.right - view.picture.left) / double(std::max<int64_t>(1, view.backWidth));
    const double sy = double(view.picture.bottom - view.picture.top) / double(std::max<int64_t>(1, view.backHeight));
    // The picture is measured from the top and GL's viewport from the bottom. For 800 x 600 shown
    // at 1600 x 1200 with picture.top 0, a viewport with Y 0 and Height 300 gives bottom 600, and
    // so starts at 1200 - 600 = 600 from below.
    const double bottom = view.picture.top + (double(mViewport.Y) + double(mViewport.Height)) * sy;
    gViewportFloat(0, static_cast<GLfloat>(view.picture.left + double(mViewport.X) * sx), static_cast<GLfloat>(view.height - bottom),
                   static_cast<GLfloat>(double(mViewport.Width) * sx), static_cast<GLfloat>(double(mViewport.Height) * sy));
  } else {
    // The right and bottom edges are summed in 64 bits, since X + Width of two DWORDs could wrap.
    const GlBox vp = targetBox(mViewport.X, mViewport.Y, int64_t(mViewport.X) + mViewport.Width, int64_t(mViewport.Y) + mViewport.Height);
    glViewport(vp.x, vp.y, vp.width, vp.height);
  }
  glDepthRange(mViewport.MinZ, mViewport.MaxZ);
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    glEnable(GL_BLEND);
    const GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]), dst = BlendFactor(rs[D3DRS_DESTBLEND]);
    // Without separate alpha factors the colour pair weighs the alpha channel as well.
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
  // With the depth test off GL writes no depth in a draw whatever this mask says. glClear does
  // obey it, which is why ClearNow turns it on for itself.
  glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  // The y axis is turned over on the way to GL (row 0 of every target of the device's own is
  // its top row), which turns the winding over too: culling Direct3D's clockwise faces culls
  // GL's counter-clockwise ones. (In the window clip control turns both over once more.)
  if (rs[D3DRS_CULLMODE] == D3DCULL_CW || rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // D3DCULL_CW makes clockwise GL's front, so the counter-clockwise faces are the back ones
    // dropped; D3DCULL_CCW does the reverse.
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
  // A sampler object takes the place of the filter and wrap settings stored in whichever texture
  // is bound to unit 0, so one object serves all textures. The alpha swizzle is not sampler state
  // and stays with the texture.
  glBindSampler(0, mGl->sampler);
  glSamplerParameteri(mGl->sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSU])));
  glSamplerParameteri(mGl->sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSV])));
  const bool magLinear = ss[D3DSAMP_MAGFILTER] == D3DTEXF_LINEAR;
  const bool minLinear = ss[D3DSAMP_MINFILTER] == D3DTEXF_LINEAR;
  // GL folds the filter within a level and the choice between levels into one value. Linear
  // MINFILTER with point MIPFILTER becomes GL_LINEAR_MIPMAP_NEAREST; a MIPFILTER that is neither
  // point nor linear keeps the plain filter, which reads the base level only.
  GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
  if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  glSamplerParameteri(mGl->sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(mGl->sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  return true;
}

// Both UP entry points end here. The arguments are checked, the states and the command are
// recorded, and the draw is then either held back or passed to DrawNow. A lost device is answered
// before the checks, so bad arguments succeed there too.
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
  // The sizes follow from the attributes DrawGl sets up: 12 + 12 + 8 = 32 for position, normal and
  // texture coordinates, 12 + 4 + 8 = 24 with a colour instead of the normal, and 16 + 4 + 8 = 28
  // with a four-part position.
  UINT expected = 0;
  switch (mFvf) {
    case kFvfLit: expected = 32; break;
    case kFvfColored: expected = 24; break;
    case kFvfScreen: expected = 28; break;
    default: return D3DERR_INVALIDCALL;
  }
  if (stride != expected) return D3DERR_INVALIDCALL;
  // Multiplied in 64 bits so that the limit test sees the true size: 9,000,000 vertices of 32
  // bytes make 288,000,000 and are refused.
  const uint64_t bytes = uint64_t(numVertices) * stride;
  if (bytes > kMaxUploadBytes || uint64_t(indexCount) * 2 > kMaxUploadBytes) return D3DERR_INVALIDCALL;
  if (!OnRenderThread()) return D3DERR_DRIVERINTERNALERROR;
  RecordState();
  const DrawArgs args{uint32_t(type), indexCount, numVertices, stride};
  // Taken after RecordState, which may add to the frame, so that it marks the start of the draw's
  // own record.
  const size_t commandAt = mFrame.size();
  // True means the command is only kept for later; false means it has to be drawn now, whether or
  // not it was recorded.
  if (Record(kCmdDraw, &args, sizeof args, indices, size_t(indexCount) * 2, vertices, size_t(bytes))) {
    // Held back: the textures it reads stay alive until it is drawn or dropped.
    for (IDirect3DTexture9* t : mTextures)
      if (t) {
        t->AddRef();
        // mHeld owns the reference just added, so whatever empties it has to release each texture
        // once.
        mHeld.push_back(t);
      }
    ++mCounters.drawCalls;
    return D3D_OK;
  }
  // Tells the code below which record is being carried out; SIZE_MAX stands for none, and it is
  // put back as soon as the draw returns.
  mExecAt = mRecording ? commandAt : SIZE_MAX;
  // A recorded draw is drawn from its record, where a batch it begins can read it.
  const void* drawn = mRecording ? mFrame.data() + commandAt + sizeof(CommandHead) + sizeof args + size_t(indexCount) * 2 : vertices;
  // A record holds its head, the arguments, the indices and then the vertices, so 6 indices put
  // the vertices 12 bytes after the arguments. The pointer into mFrame is good only while mFrame
  // does not grow. The indices are still read from the caller's memory.
  const HRESULT hr = DrawNow(type, indices, indexCount, drawn, numVertices, stride);
  mExecAt = SIZE_MAX;
  if (SUCCEEDED(hr)) ++mCounters.drawCalls;
  return hr;
}

// Picks the cheapest way that gives the same picture: joining a batch, clearing to one colour,
// trimming indexed quads, or a plain draw. The order matters, since a gathered draw must return
// before FlushBatch ends the batch it joins.
HRESULT IDirect3DDevice9::DrawNow(D3DPRIMITIVETYPE type, const void* indices, UINT indexCount, const void* vertices,
                                  UINT numVertices, UINT stride) {
  if (CanGather(type, indices)) return Gather(vertices, numVertices, stride);
  // What was gathered so far came first and must reach the target before this draw.
  FlushBatch();
  IDirect3DTexture9* t = mTextures[0];
  D3DCOLOR fill = 0;
  if (mSwitches.drawShortcuts && !indices && FillsTarget(type, vertices, numVertices, stride, &fill)) {
    // One colour over the whole target: cleared to it (the same pixels, no pass over them).
    const HRESULT hr = ClearNow(0, nullptr, D3DCLEAR_TARGET, fill, 0.0f, 0);
    if (SUCCEEDED(hr)) {
      // ClearNow counts no draw, so the fill is counted here as the draw it stands for.
      ++mCounters.executedDraws;
      ++mCounters.clearedFills;
    }
    return hr;
  }
  if (mSwitches.drawShortcuts && indices && type == D3DPT_TRIANGLELIST && t && !t->IsRenderTarget() &&
      (mFvf == kFvfScreen || mFvf == kFvfColored) && MakeCurrent()) {
    // Indexed quads (particles): trimmed on a copy of their vertices.
    if (!t->mGlTexture || t->mDirty) {
      glActiveTexture(GL_TEXTURE0);
      UploadTexture(t);
    }
    // Trimming rewrites vertices, and those passed in may be the caller's or lie in the frame's
    // record, so it works on a copy. The vector is kept in mGl so that its storage is used again.
    std::vector<uint8_t>& copy = mGl->trimVertices;
    const auto* v = static_cast<const uint8_t*>(vertices);
    copy.assign(v, v + size_t(numVertices) * stride);
    // DrawGl reads mUnblended twice, for the alpha test and for blending. It holds for this one
    // draw and is reset below, or later draws would lose their blending.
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
  // Set for this one draw and read by BindTarget. It comes after the upload above, because the
  // answer can depend on the texture's coverage.
  mNextCovers = !indices && BackBufferOpen() && CoversBackBuffer(type, vertices, numVertices, stride);
  const HRESULT hr = DrawGl(type, indices, indexCount, vertices, numVertices, stride, 0, nullptr);
  mNextCovers = false;
  return hr;
}

// Sends one draw to GL: states first, then the program, its constants, the vertex data and the
// call itself. With layers, each vertex has one byte naming its layer in layerArray, and the
// texture of stage 0 is not bound.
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
  // A skipped draw reports success before any GL work and is not counted as executed.
  if (mSwitches.skipDraws && !layers && mSwitches.skipDraws(mTextures[0])) return D3D_OK;
  if (!PrepareGl(nullptr, type == D3DPT_LINELIST || type == D3DPT_LINESTRIP || type == D3DPT_POINTLIST))
    return D3DERR_DRIVERINTERNALERROR;
  // Vertices already in screen space are never lit, whatever the lighting state says.
  if (mRenderStates[D3DRS_LIGHTING] && !(bits & kRhw)) bits |= kLighting;
  if (mRenderStates[D3DRS_SHADEMODE] == D3DSHADE_FLAT) bits |= kFlat;
  if (layers) bits |= kLayered;
  IDirect3DTexture9* tex = mTextures[0];
  const DWORD* ts = mStageStates[0];
  // Gathers what shapes the program's code. Specular counts only with lighting on. An alphaFunc of
  // 0 means no alpha test, which no D3DCMP value can be mistaken for, as those start at 1.
  StageSetup stage{ts[D3DTSS_COLOROP],
                   ts[D3DTSS_COLORARG1],
                   ts[D3DTSS_COLORARG2],
                   ts[D3DTSS_ALPHAOP],
                   ts[D3DTSS_ALPHAARG1],
                   ts[D3DTSS_ALPHAARG2],
                   tex != nullptr,
                   (bits & kLighting) && mRenderStates[D3DRS_SPECULARENABLE] != 0,
                   mRenderStates[D3DRS_ALPHATESTENABLE] && !(mSwitches.drawShortcuts && AlphaTestChangesNothing(mRenderStates, mUnblended))
                       ? mRenderStates[D3DRS_ALPHAFUNC]
                       : 0,
                   layers != nullptr};
  // Each input has its own bits, from the vertex flags in bits 0 to 4 up to layered in bit 35. A
  // texture adds 32, and D3DCMP_GREATER, which is 5, adds 5 << 7 = 640. Whatever newly changes the
  // generated program must enter the key too, or two different setups would share one program.
  const uint64_t key = uint64_t(bits & 31) | uint64_t(stage.texture) << 5 | uint64_t(stage.specular) << 6 |
                       uint64_t(stage.alphaFunc & 15) << 7 | uint64_t(stage.colorOp & 15) << 11 |
                       uint64_t(stage.colorArg1 & 15) << 15 | uint64_t(stage.colorArg2 & 15) << 19 |
                       uint64_t(stage.alphaOp & 15) << 23 | uint64_t(stage.alphaArg1 & 15) << 27 |
                       uint64_t(stage.alphaArg2 & 15) << 31 | uint64_t(stage.layered) << 35;
  // The lookup adds an empty entry for a new key. An entry with neither id nor vp is not built
  // yet, so after a failed build the next draw with this key tries again.
  Program& prog = mGl->programs[key];
  if (!prog.id && !prog.vp) {
    if (!(mGl->assembly && !mSwitches.glslOnly && Assembly(bits) && BuildAssembly(bits, stage, prog, mSwitches.brokenAssembly))) {
      prog.id = BuildProgram(bits, stage);
      if (!prog.id) return D3DERR_DRIVERINTERNALERROR;
      ++mCounters.glslStagePrograms;
      glUseProgram(prog.id);
      // A uniform's value stays with its program, so the texture unit is set just once, after the
      // build.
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
    // The array binding is separate from GL_TEXTURE_2D on the same unit, so boundTexture stays
    // true.
    glBindTexture(GL_TEXTURE_2D_ARRAY, layerArray);
  } else if (tex) {
    UploadTexture(tex);
    if (mGl->boundTexture != tex->mGlTexture) {
      glBindTexture(GL_TEXTURE_2D, tex->mGlTexture);
      mGl->boundTexture = tex->mGlTexture;
    }
  }
  // Constants belong to a program, not to the context. Each program remembers the serial it was
  // last filled for, and is refilled on its next use if mSerial has moved on meanwhile.
  if (prog.serial != mSerial) {
    prog.serial = mSerial;
    D3DMATRIX wvp;
    Multiply(wvp, mWorld, mView);
    // Vectors are rows and stand on the left, so world comes first and projection last. The result
    // is also an input here, which Multiply has to allow.
    Multiply(wvp, wvp, mProjection);
    const float vpX = float(mViewport.X), vpY = float(mViewport.Y);
    const float vpW = float(std::max<DWORD>(1, mViewport.Width)), vpH = float(std::max<DWORD>(1, mViewport.Height));
    const DWORD* rs = mRenderStates;
    const DWORD tf = rs[D3DRS_TEXTUREFACTOR];
    // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 gives red
    // 1.0 and alpha 128 / 255, about 0.502.
    const float tfR = float((tf >> 16) & 0xFF) / 255.0f, tfG = float((tf >> 8) & 0xFF) / 255.0f, tfB = float(tf & 0xFF) / 255.0f,
                tfA = float(tf >> 24) / 255.0f;
    // Stays on the 0 to 255 scale, unlike the colours, and is sent with its successor: a reference
    // of 128 goes out as 128 and 129.
    const float alphaRef = float(rs[D3DRS_ALPHAREF] & 0xFF);
    if (prog.vp) {
      if (bits & kRhw) {
        // Scale and offset from screen pixels to clip space. Direct3D 9 puts pixel centres on
        // whole numbers, hence the 0.5: with a viewport 800 wide at X 0, x = -0.5 lands on -1 and
        // x = 799.5 on 1. Y is not negated, as row 0 lies at GL's lower end.
        gAssembly.local(GL_VERTEX_PROGRAM_ARB, 0, 2.0f / vpW, 2.0f / vpH, 2.0f * (0.5f - vpX) / vpW - 1.0f,
                        2.0f * (0.5f - vpY) / vpH - 1.0f);
      } else {
        // Each parameter takes one column of the matrix, so that a dot product with the position
        // as a row gives one clip coordinate.
        for (GLuint i = 0; i < 4; ++i)
          gAssembly.local(GL_VERTEX_PROGRAM_ARB, i, wvp.m[0][i], wvp.m[1][i], wvp.m[2][i], wvp.m[3][i]);
        // Half a pixel in clip units, as the whole viewport is 2 units wide.
        gAssembly.local(GL_VERTEX_PROGRAM_ARB, 4, 1.0f / vpW, 1.0f / vpH, 0.0f, 0.0f);
      }
      gAssembly.local(GL_FRAGMENT_PROGRAM_ARB, 0, tfR, tfG, tfB, tfA);
      gAssembly.local(GL_FRAGMENT_PROGRAM_ARB, 1, alphaRef, alphaRef + 1.0f, 0.0f, 0.0f);
    } else {
      // Sent untransposed: the rows of the Direct3D matrix become GLSL's columns, so matrix times
      // column vector gives what row vector times matrix gives in Direct3D.
      glUniformMatrix4fv(prog.U("uWVP"), 1, GL_FALSE, &wvp.m[0][0]);
      glUniform4f(prog.U("uVp"), vpX, vpY, vpW, vpH);
      glUniform4f(prog.U("uTFactor"), tfR, tfG, tfB, tfA);
      glUniform2f(prog.U("uAlphaRange"), alphaRef, alphaRef + 1.0f);
      if (bits & kLighting) {
        glUniformMatrix4fv(prog.U("uWorld"), 1, GL_FALSE, &mWorld.m[0][0]);
        // Normals need the inverse transpose to stay at right angles to their surface. A world
        // scale of 2 along x scales their x by 0.5.
        const D3DMATRIX wit = Transpose(Inverse(mWorld));
        glUniformMatrix4fv(prog.U("uWorldIT"), 1, GL_FALSE, &wit.m[0][0]);
        const D3DMATRIX iv = Inverse(mView);
        // The last row of the inverted view matrix is the camera's position in the world.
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
        // Lights that are on are packed without gaps, in index order, and those past the eighth
        // are left out. With lights 0 and 3 on, they fill slots 0 and 1.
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
          // Theta and Phi are whole cone angles, so each is halved. As cosines they can be
          // compared with a dot product: a Phi of 90 degrees gives cos 45, about 0.707.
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
        // All eight slots are sent each time; those from n on hold zeros.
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
  // New storage on every draw lets the driver leave the data of earlier draws alone instead of
  // waiting for them.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), vertices, GL_STREAM_DRAW);
  // With a buffer bound, GL takes the pointer argument as a byte offset into it.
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
    // The vertex array object remembers which arrays were on, so the one this format lacks must be
    // turned off, or GL would fetch through an earlier draw's pointer.
    glDisableVertexAttribArray(2);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, st, at(24));
  } else {
    // The four-part position pushes the colour from byte 12 to 16; the texture coordinates follow
    // its 4 bytes, at 16 or 20.
    const size_t colorAt = (bits & kRhw) ? 16 : 12;
    glDisableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // A D3DCOLOR lies in memory as blue, green, red, alpha. GL_BGRA puts the channels in order,
    // and normalizing turns 255 into 1.0.
    glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, st, at(colorAt));
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, st, at(colorAt + 4));
  }
  if (layers) {
    if (!mGl->layerVbo) glGenBuffers(1, &mGl->layerVbo);
    // The attributes set above keep the buffer that was bound when they were set, so binding
    // another one here does not disturb them.
    glBindBuffer(GL_ARRAY_BUFFER, mGl->layerVbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(numVertices), layers, GL_STREAM_DRAW);
    glEnableVertexAttribArray(4);
    // Not normalized, so a byte of 3 reaches the program as 3.0.
    glVertexAttribPointer(4, 1, GL_UNSIGNED_BYTE, GL_FALSE, 1, at(0));
  } else {
    glDisableVertexAttribArray(4);
  }
  const GLenum mode = PrimitiveMode(type);
  // An opaque draw under "source alpha over" blending replaces what it covers: drawn unblended.
  const bool unblend = mUnblended && mRenderStates[D3DRS_ALPHABLENDENABLE];
  if (unblend) {
    glDisable(GL_BLEND);
    ++mCounters.unblendedDraws;
  }
  if (indices) {
    // This binding is stored in the vertex array object, so it has to come after
    // glBindVertexArray.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mGl->ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indexCount) * 2, indices, GL_STREAM_DRAW);
    glDrawElements(mode, static_cast<GLsizei>(indexCount), GL_UNSIGNED_SHORT, nullptr);
  } else {
    glDrawArrays(mode, 0, static_cast<GLsizei>(numVertices));
  }
  // Put back at once, because mStateDirty is clear and PrepareGl would not turn blending on again
  // for the next draw.
  if (unblend) glEnable(GL_BLEND);
  ++mCounters.executedDraws;
  // The texture's pixels have changed, so its serial moves on with every draw into it.
  if (mRenderTarget) mRenderTarget->mTexture->mContentSerial = NextContentSerial();
  return D3D_OK;
}

HRESULT IDirect3DDevice9::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
  const uint64_t n = VerticesFor(type, primitiveCount);
  // The limit is 16,777,215 vertices, which also makes the narrowing to UINT below lossless. On a
  // lost device even a refused count is answered with success.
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
  // Checked before the draw because GL would otherwise fetch outside the uploaded vertices. With 4
  // vertices, index 3 passes and index 4 refuses the whole call.
  for (uint64_t i = 0; i < n; ++i)
    if (idx[i] >= numVertices) return D3DERR_INVALIDCALL;
  return Draw(type, primitiveCount, indices, static_cast<UINT>(n), vertices, numVertices, stride);
}

HRESULT IDirect3DDevice9::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  // Arguments are checked before the lost device is looked at, so a bad clear fails even then,
  // unlike in Draw.
  if ((count > 0 && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  if (mLost) return D3D_OK;
  if (!OnRenderThread() || !MakeCurrent()) return D3DERR_DRIVERINTERNALERROR;
  RecordState();
  const ClearArgs args{count, flags, color, z, stencil};
  const size_t commandAt = mFrame.size();
  // A held clear needs no references as a held draw does, since it reads no textures.
  if (Record(kCmdClear, &args, sizeof args, rects, size_t(count) * sizeof(D3DRECT), nullptr, 0)) return D3D_OK;
  mExecAt = mRecording ? commandAt : SIZE_MAX;
  const HRESULT hr = ClearNow(count, rects, flags, color, z, stencil);
  mExecAt = SIZE_MAX;
  return hr;
}

// Serves Clear and also DrawNow, which turns a one-colour fill into a clear. It settles first
// whether the depth buffer has to exist, then prepares GL, clears box by box and notes what the
// depth buffer now holds.
HRESULT IDirect3DDevice9::ClearNow(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  FlushBatch();
  const bool depthFlags = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
  if (depthFlags && mAutoDepthGivenBack && NeedsAutoDepth() && !mAutoDepthFailed && !ClearsWholeBackBuffer(count, rects)) {
    // The depth buffer given back held its values throughout; a clear of part of it is made on
    // the buffer made again, which keeps them elsewhere.
    MakeAutoDepth();
    // The new buffer still has to be attached by BindTarget, and making it disturbed GL's states.
    mStateDirty = mTargetDirty = true;
  }
  if (!(flags & D3DCLEAR_TARGET) && NeedsAutoDepth()) {
    // Only the depth buffer, not made yet: it will start with these values. The back buffer's
    // colour is not touched (nor moved, nor bound).
    if (flags & D3DCLEAR_ZBUFFER) mAutoDepthZ = std::clamp(z, 0.0f, 1.0f);
    // The stencil has 8 bits, so a value of 0x1FF is kept as 0xFF.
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
      // One rectangle must cover everything by itself. Several that only cover it together do not
      // count, and the old contents are then kept.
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
    // These parts are settled by the values just kept, so only the colour is left for GL.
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
    // glClear obeys the write masks, so a draw state with depth writes off would otherwise make
    // this clear do nothing.
    glDepthMask(GL_TRUE);
    glClearDepth(std::clamp(z, 0.0f, 1.0f));
  }
  if (flags & D3DCLEAR_STENCIL) {
    mask |= GL_STENCIL_BUFFER_BIT;
    glStencilMask(0xFF);
    glClearStencil(static_cast<GLint>(stencil & 0xFF));
  }
  // glClear pays no heed to the viewport but does obey the scissor, so the scissor is what limits
  // each clear.
  glEnable(GL_SCISSOR_TEST);
  const int vx1 = static_cast<int>(mViewport.X), vy1 = static_cast<int>(mViewport.Y);
  const int vx2 = vx1 + static_cast<int>(mViewport.Width), vy2 = vy1 + static_cast<int>(mViewport.Height);
  auto clearBox = [&](int x1, int y1, int x2, int y2) {
    // Cut to the viewport: a rectangle from 50,50 to 200,200 in a viewport from 100,100 to 300,300
    // clears 100,100 to 200,200. One lying wholly outside turns inside out and is dropped below.
    x1 = std::max(x1, vx1);
    y1 = std::max(y1, vy1);
    x2 = std::min(x2, vx2);
    y2 = std::min(y2, vy2);
    if (x2 <= x1 || y2 <= y1) return;
    // The window counts rows bottom up, and may show the back buffer scaled.
    const GlBox box = mGlFlip ? mGl->window.Map(x1, y1, x2, y2) : OwnTargetBox(x1, y1, x2, y2);
    // Scaling into a smaller window can leave a thin box with no pixels.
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
      // After a clear of only a part, the buffer holds mixed values and no single value can stand
      // for it.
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
  // Held in 64 bits so that the signed rectangle edges compare correctly with the unsigned sizes.
  const auto w = static_cast<int64_t>(mPp.BackBufferWidth), h = static_cast<int64_t>(mPp.BackBufferHeight);
  // A clear is cut to the viewport, so a smaller viewport rules out a whole clear whatever the
  // rectangles say.
  if (mViewport.X != 0 || mViewport.Y != 0 || mViewport.Width != mPp.BackBufferWidth || mViewport.Height != mPp.BackBufferHeight)
    return false;
  if (count == 0) return true;
  for (DWORD i = 0; i < count; ++i)
    if (rects[i].x1 <= 0 && rects[i].y1 <= 0 && rects[i].x2 >= w && rects[i].y2 >= h) return true;
  return false;
}

}  // namespace host
