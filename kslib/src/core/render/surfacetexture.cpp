/*
 * Implements textures read from image files or created in memory, with pixel access, copying and
 * saving, and one shared null texture. Load, LoadMasked and Create build a TSurfaceTexture around
 * a data object from the render back end, which does the pixel and device work. File textures may
 * be handed out before their image is read; many methods therefore call LoadNowIfNeeded first.
 * Pixel work runs under the renderer mutex, and a successful Lock keeps that mutex until Unlock.
 */
#include "core/render/surfacetexture.h"

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/render/imagecodec.h"
#include "core/render/textureoptions.h"
#include "core/render/proxytexture.h"
#include "core/render/renderer.h"
#include "core/base/threadnumber.h"
#include "core/render/renderdevice.h"

namespace QM50 {

namespace {

// Null while no renderer lives; callers then work without locking.
TMutex* RendererMutex() {
  TRendererState* state = TRenderer::GetState();
  return state ? &state->mutex : nullptr;
}

// Holds the renderer mutex for a scope. The pointer is kept so that the mutex locked is the one
// unlocked. CopyTo and Save hold this and then call Lock, which takes the same mutex again on the
// same thread, so the mutex must be re-entrant.
class TRendererLock {
 public:
  TRendererLock() : mMutex(RendererMutex()) {
    if (mMutex) mMutex->Lock();
  }
  ~TRendererLock() {
    if (mMutex) mMutex->Unlock();
  }
  TRendererLock(const TRendererLock&) = delete;
  TRendererLock& operator=(const TRendererLock&) = delete;

 private:
  TMutex* mMutex;
};

// The mutex alone does not keep the main thread out of its own frame, because that thread already
// holds it and may take it again. The copy methods use this test to refuse such calls.
bool InDrawOnMainThread() {
  TRendererState* state = TRenderer::GetState();
  return state && (state->inDraw || state->inRenderTarget) && GetThreadNumber() == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Shared by every texture

const void* TTexture::TypeTag() { return reinterpret_cast<const void*>(&TTexture::TypeTag); }
const char* TTexture::GetClassName() const { return "TTexture"; }
// A class is identified by the address of its TypeTag function. Each level compares its own tag
// and then asks its base, so a TSurfaceTexture also answers to TTexture.
bool TTexture::IsKindOf(const void* classId) const { return classId == TypeTag() || TAsset::IsKindOf(classId); }

std::shared_ptr<TTexture> TTexture::FromAsset(const std::shared_ptr<TAsset>& asset) { return AssetCast<TTexture>(asset); }

// Registered assets come first, so that users of one name share a texture. Otherwise the load is
// not urgent, and the texture returned may not have its pixels yet.
std::shared_ptr<TTexture> TTexture::Get(const str& name) {
  if (TAssetManager* manager = TAssetManager::Get()) {
    if (std::shared_ptr<TTexture> texture = FromAsset(manager->Find(name))) return texture;
  }
  return TSurfaceTexture::Load(name, false);
}

std::shared_ptr<TTexture> TTexture::GetMasked(const str& image, const str& mask) {
  return TSurfaceTexture::LoadMasked(image, mask, false);
}

// Copies through two locks: the source read-only, the target read-write; clipped to both.
void TTexture::CopyTo(int32_t x, int32_t y, const TRect* source, const std::shared_ptr<TTexture>& target) {
  // Copying onto itself would need two locks on one texture, and TSurfaceTexture::Lock refuses the
  // second.
  if (!target || target.get() == this) return;
  TRendererLock lock;
  if (InDrawOnMainThread()) return;
  TRect area = source ? *source : TRect(0, 0, int32_t(GetWidth()), int32_t(GetHeight()));
  if (area.left < 0) area.left = 0;
  if (area.top < 0) area.top = 0;
  if (area.right > int32_t(GetWidth())) area.right = int32_t(GetWidth());
  if (area.bottom > int32_t(GetHeight())) area.bottom = int32_t(GetHeight());
  // A negative target position cuts the source instead: with x = -3 and columns 0 to 10, left
  // becomes 3 and the copy starts at target column 0.
  if (x < 0) {
    area.left -= x;
    x = 0;
  }
  if (y < 0) {
    area.top -= y;
    y = 0;
  }
  // Shortens the area to the room left in the target: for a width of 8 and x = 5, columns 0 to 10
  // become 0 to 3. With x beyond the target, right falls below left and the next test returns.
  if (area.right - area.left + x > int32_t(target->GetWidth())) area.right = area.left + int32_t(target->GetWidth()) - x;
  if (area.bottom - area.top + y > int32_t(target->GetHeight())) area.bottom = area.top + int32_t(target->GetHeight()) - y;
  if (area.right <= area.left || area.bottom <= area.top) return;
  uint32_t* from = nullptr;
  int32_t fromPitch = 0;
  if (!Lock(&from, &fromPitch, kLockRead)) return;
  uint32_t* to = nullptr;
  int32_t toPitch = 0;
  if (target->Lock(&to, &toPitch, kLockReadWrite)) {
    for (int32_t row = area.top; row < area.bottom; ++row) {
      for (int32_t column = area.left; column < area.right; ++column) {
        // Both pitches count pixels, not bytes, as they index uint32_t arrays directly.
        to[size_t(y + row - area.top) * size_t(toPitch) + size_t(x + column - area.left)] =
            from[size_t(row) * size_t(fromPitch) + size_t(column)];
      }
    }
    target->Unlock();
  }
  // Reached also when the target could not be locked, so the source never stays locked.
  Unlock();
}

bool TTexture::Save(const str& file, float quality) {
  TRendererLock lock;
  const bool jpeg = file.Find(str(".jpg")) >= 0;
  if (!jpeg && file.Find(str(".png")) < 0) {
    DebugLog(str::Printf("%s::Save only supports .jpg and .png files", GetClassName()));
    return false;
  }
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (!Lock(&pixels, &pitch, kLockRead)) return false;
  // The lock's pitch is in pixels of four bytes and the encoders take bytes: 256 becomes 1024.
  const bool ok = jpeg ? EncodeJpegImage(file, quality, GetWidth(), GetHeight(), pitch * 4, pixels)
                       : EncodePngImage(file, quality, GetWidth(), GetHeight(), pitch * 4, pixels);
  Unlock();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// TSurfaceTexture

const void* TSurfaceTexture::TypeTag() { return reinterpret_cast<const void*>(&TSurfaceTexture::TypeTag); }
const char* TSurfaceTexture::GetClassName() const { return "TSurfaceTexture"; }
bool TSurfaceTexture::IsKindOf(const void* classId) const {
  return classId == TypeTag() || TTexture::IsKindOf(classId);
}

TSurfaceTexture::TSurfaceTexture() : mData(TRenderBackEnd::Get()->MakeTextureData()) { JoinLive(); }

TSurfaceTexture::~TSurfaceTexture() {
  LeaveLive();
  // A successful Lock still holds the renderer mutex, so a texture destroyed while locked must
  // give it back or other threads would wait on it.
  if (mData->mStateFlags & TTextureData::kLocked) Unlock();
  // An unnamed texture is registered under a name made from its address. The entry has to go,
  // since a later texture may be placed at the same address.
  if (mData->mName.IsEmpty()) {
    if (TAssetManager* manager = TAssetManager::Get()) manager->Unregister(MakeAnonymousName(this));
  }
}

// New and the destructor both call this, so it must give the same string for the same object for
// as long as that lives.
str TSurfaceTexture::MakeAnonymousName(const void* texture) {
  return str::Printf("%x:tex:r", unsigned(reinterpret_cast<uintptr_t>(texture)));
}

// The qualifier is needed: inside the class the plain name finds this member, which would call
// itself.
str TSurfaceTexture::FindImageFile(const str& name) { return QM50::FindImageFile(name); }

void TSurfaceTexture::RegisterKinds() {
  auto maker = [](const str& name) -> std::shared_ptr<TAsset> { return TTexture::Get(name); };
  for (const char* extension : {"jpg", "png", "jp2", "pvr"}) TAssetManager::RegisterKind(extension, maker);
}

namespace {
// Registers the image extensions during static initialisation, so no start-up code has to call
// RegisterKinds.
struct TKindRegistrar {
  TKindRegistrar() { TSurfaceTexture::RegisterKinds(); }
} gKindRegistrar;
}  // namespace

// An unregistered texture cannot be found by name, so its only owners are those given the pointer.
std::shared_ptr<TSurfaceTexture> TSurfaceTexture::New(const str& name, bool unregistered) {
  std::shared_ptr<TSurfaceTexture> texture(new TSurfaceTexture);
  if (!unregistered) {
    if (TAssetManager* manager = TAssetManager::Get()) {
      manager->Register(name.IsEmpty() ? MakeAnonymousName(texture.get()) : name, texture, false);
    }
  }
  return texture;
}

std::shared_ptr<TSurfaceTexture> TSurfaceTexture::CastFrom(const std::shared_ptr<TTexture>& texture) {
  return AssetCast<TSurfaceTexture>(texture);
}

// Follows proxies, one behind another if need be, down to the surface texture. Other kinds, such
// as TNullTexture, give null. A chain of proxies must not lead back to itself.
std::shared_ptr<TSurfaceTexture> TSurfaceTexture::Resolve(const std::shared_ptr<TTexture>& texture) {
  if (std::shared_ptr<TSurfaceTexture> surface = CastFrom(texture)) return surface;
  if (std::shared_ptr<TProxyTexture> proxy = AssetCast<TProxyTexture>(texture)) return Resolve(proxy->GetTarget());
  return nullptr;
}

std::shared_ptr<TSurfaceTexture> TSurfaceTexture::Load(const str& name, bool urgent) {
  // Checked before anything is created, so a missing file leaves no entry with the asset manager.
  if (FindImageFile(name).IsEmpty()) return nullptr;
  if (TAssetManager* manager = TAssetManager::Get()) {
    if (std::shared_ptr<TAsset> asset = manager->Find(name)) return AssetCast<TSurfaceTexture>(asset);
  }
  // With this option the texture is neither registered nor requested here; the first method that
  // needs it loads it through LoadNowIfNeeded.
  const bool noQueue = ParseTextureOptions(name).noQueue;
  std::shared_ptr<TSurfaceTexture> texture = New(name, noQueue);
  texture->mData->mName = name;
  texture->mData->mFlags |= TTextureData::kAlphaFromFile;
  if (!noQueue) {
    texture->RequestLoad(urgent);
    // Only an urgent request is checked for failure; otherwise the caller gets the texture
    // whatever becomes of the load.
    if (urgent && texture->GetLoadState() == kFailed) return nullptr;
  }
  return texture;
}

std::shared_ptr<TSurfaceTexture> TSurfaceTexture::LoadMasked(const str& name, const str& mask, bool urgent) {
  if (FindImageFile(name).IsEmpty() || FindImageFile(mask).IsEmpty()) return nullptr;
  // The key joins both names, as in "a.jpg?mask=b.png", so one picture under two masks makes two
  // assets. mName keeps the plain file name, which Load passes to the decoder.
  const str key = name + str("?mask=") + mask;
  if (TAssetManager* manager = TAssetManager::Get()) {
    if (std::shared_ptr<TAsset> asset = manager->Find(key)) return AssetCast<TSurfaceTexture>(asset);
  }
  std::shared_ptr<TSurfaceTexture> texture = New(key, false);
  texture->mData->mFlags |= TTextureData::kAlpha;
  texture->mData->mName = name;
  texture->mData->mMaskName = mask;
  // Without urgent no load is requested here; it waits for the first use.
  if (urgent) {
    texture->RequestLoadNow();
    if (texture->GetLoadState() == kFailed) return nullptr;
  }
  return texture;
}

std::shared_ptr<TSurfaceTexture> TSurfaceTexture::Create(int32_t width, int32_t height, bool alpha, int32_t kind,
                                                         bool unregistered, bool cleared) {
  // Negative sizes become 0 before the cast, since -1 would otherwise turn into 4294967295.
  if (ImageByteSize(uint32_t(width > 0 ? width : 0), uint32_t(height > 0 ? height : 0)) == 0) return nullptr;
  std::shared_ptr<TSurfaceTexture> texture = New(str(), unregistered);
  TTextureData& data = *texture->mData;
  if (alpha) data.mFlags |= TTextureData::kAlpha;
  data.mStateFlags |= TTextureData::kCreatedInMemory;
  // Kind 5 joins kinds 2 and 4. Any value not listed, 0 included, gives a texture with none of
  // these flags.
  switch (kind) {
    case 1: data.mFlags |= TTextureData::kRenderTarget; break;
    case 2: data.mFlags |= TTextureData::kDynamic; break;
    case 3: data.mFlags |= TTextureData::kSlow; break;
    case 4: data.mFlags |= TTextureData::kKeepPixels; break;
    case 5: data.mFlags |= TTextureData::kKeepPixels | TTextureData::kDynamic; break;
    default: break;
  }
  if (!data.Create(uint32_t(width), uint32_t(height), cleared)) return nullptr;
  data.UpdateUVRegion();
  texture->OnLoaded();
  // Marks the texture as loaded so that LoadNowIfNeeded does not look for an image file it does
  // not have.
  texture->SetLoadState(kLoaded);
  return texture;
}

// Acts on kNotLoaded only, so a load that failed is not tried again at every call. The cast lets
// const getters trigger the load.
void TSurfaceTexture::LoadNowIfNeeded() const {
  if (GetLoadState() == kNotLoaded) const_cast<TSurfaceTexture*>(this)->RequestLoadNow();
}

bool TSurfaceTexture::Load() {
  if (!LoadTextureImage(*mData, mData->mName, mData->mMaskName)) return false;
  mData->UpdateUVRegion();
  OnLoaded();
  return true;
}

void TSurfaceTexture::Release() { mData->Release(); }

void TSurfaceTexture::Restore() {
  mData->Restore();
  // Textures that do not keep their pixels are read from their file again, through the ordinary
  // request. Those without a file name or with kKeepPixels rely on mData->Restore alone.
  if (!(mData->mFlags & TTextureData::kKeepPixels) && mData->mName.NotEmpty()) RequestLoad(false);
}

void TSurfaceTexture::Draw(const TDrawSpec& spec) {
  LoadNowIfNeeded();
  // Slow textures are never drawn; nor is a picture whose file failed to decode at its first draw.
  if ((mData->mFlags & TTextureData::kSlow) || mData->PixelsFailed()) return;
  TTexture::Draw(spec);
}

// On success the renderer mutex stays held until Unlock, so the caller must unlock soon and on the
// same thread. A second Lock before that returns false.
bool TSurfaceTexture::Lock(uint32_t** pixels, int32_t* pitch, int mode) {
  if (mData->mStateFlags & TTextureData::kLocked) return false;
  // Only thread 0 loads on demand here; on other threads the lock works with what mData already
  // holds.
  if (GetThreadNumber() == 0) LoadNowIfNeeded();
  // Render targets can be locked for reading only; Clear therefore fills them through the
  // renderer.
  if ((mData->mFlags & TTextureData::kRenderTarget) && mode != kLockRead) return false;
  TMutex* mutex = RendererMutex();
  if (mutex) mutex->Lock();
  if (mData->Lock(pixels, pitch, mode)) {
    mData->mStateFlags |= TTextureData::kLocked;
    return true;
  }
  // A failed lock gives the mutex back at once, as the caller will not call Unlock.
  if (mutex) mutex->Unlock();
  return false;
}

void TSurfaceTexture::Unlock() {
  // Without this test a stray Unlock would release a mutex that no Lock had taken.
  if (!(mData->mStateFlags & TTextureData::kLocked)) return;
  mData->mStateFlags &= uint8_t(~TTextureData::kLocked);
  mData->Unlock();
  // Comes last, so that other threads waiting for the mutex find the data already unlocked.
  if (TMutex* mutex = RendererMutex()) mutex->Unlock();
}

bool TSurfaceTexture::IsLocked() const { return (mData->mStateFlags & TTextureData::kLocked) != 0; }

uint32_t TSurfaceTexture::GetWidth() const {
  // A width of 0 means the size is not known yet; a known size is returned without forcing a load.
  if (mData->mWidth == 0) LoadNowIfNeeded();
  return mData->mWidth;
}

uint32_t TSurfaceTexture::GetHeight() const {
  if (mData->mHeight == 0) LoadNowIfNeeded();
  return mData->mHeight;
}

str TSurfaceTexture::GetName() const { return mData->mName; }

bool TSurfaceTexture::IsSlow() const {
  LoadNowIfNeeded();
  return (mData->mFlags & TTextureData::kSlow) != 0;
}

// Needs no load: Create sets this flag and leaves the texture loaded.
bool TSurfaceTexture::IsRenderTarget() const { return (mData->mFlags & TTextureData::kRenderTarget) != 0; }

bool TSurfaceTexture::HasAlpha() const {
  LoadNowIfNeeded();
  return (mData->mFlags & TTextureData::kAlpha) != 0;
}

bool TSurfaceTexture::IsNoRotate() const { return (mData->mStateFlags & TTextureData::kNoRotate) != 0; }

void TSurfaceTexture::Clear() {
  LoadNowIfNeeded();
  if (mData->mFlags & TTextureData::kRenderTarget) {
    // Uses the surface size rather than the picture size, so surface pixels outside the picture
    // are cleared too.
    TRenderer::Instance()->FillRect(TRect(0, 0, int32_t(mData->mSurfaceWidth), int32_t(mData->mSurfaceHeight)),
                                    TVec4(0, 0, 0, 0), shared_from_this());
    return;
  }
  mData->Clear();
}

// Unlike the base version this locks no pixels itself: it resolves the target to its surface and
// leaves the transfer to mData. The target's GetWidth and GetHeight load it first if its size is
// unknown.
void TSurfaceTexture::CopyTo(int32_t x, int32_t y, const TRect* source, const std::shared_ptr<TTexture>& target) {
  LoadNowIfNeeded();
  TRendererLock lock;
  std::shared_ptr<TSurfaceTexture> surface = Resolve(target);
  if (!surface || InDrawOnMainThread()) return;
  TRect area = source ? *source : TRect(0, 0, int32_t(GetWidth()), int32_t(GetHeight()));
  if (area.left < 0) area.left = 0;
  if (area.top < 0) area.top = 0;
  if (area.right > int32_t(GetWidth())) area.right = int32_t(GetWidth());
  if (area.bottom > int32_t(GetHeight())) area.bottom = int32_t(GetHeight());
  if (x < 0) {
    area.left -= x;
    x = 0;
  }
  if (y < 0) {
    area.top -= y;
    y = 0;
  }
  if (area.Width() + x > int32_t(surface->GetWidth())) area.right = area.left + int32_t(surface->GetWidth()) - x;
  // For a surface 64 high and y = 60, rows 0 to 10 are cut to 0 to 4.
  if (area.Height() + y > int32_t(surface->GetHeight())) area.bottom = area.top + int32_t(surface->GetHeight()) - y;
  if (area.right <= area.left || area.bottom <= area.top) return;
  mData->CopyTo(x, y, &area, surface);
}

bool TSurfaceTexture::Save(const str& file, float quality) {
  TRendererLock lock;
  // Needed because the base version goes through Lock, which loads only on thread 0; a save from
  // another thread would otherwise find no pixels.
  LoadNowIfNeeded();
  return TTexture::Save(file, quality);
}

bool TSurfaceTexture::GetUVRegion(float* uOffset, float* vOffset, float* uScale, float* vScale, bool* rotated) const {
  // False leaves the outputs untouched, so callers must test the result before using them. Each
  // pointer may be null.
  if (!(mData->mFlags & TTextureData::kPartial)) return false;
  if (uOffset) *uOffset = mData->mUOffset;
  if (vOffset) *vOffset = mData->mVOffset;
  if (uScale) *uScale = mData->mUScale;
  if (vScale) *vScale = mData->mVScale;
  if (rotated) *rotated = false;
  return true;
}

void TSurfaceTexture::GetSurfaceSize(int32_t* width, int32_t* height) const {
  LoadNowIfNeeded();
  if (width) *width = int32_t(mData->mSurfaceWidth);
  if (height) *height = int32_t(mData->mSurfaceHeight);
}

host::IDirect3DTexture9* TSurfaceTexture::GetD3DTexture() {
  return TRenderBackEnd::Get()->GetDeviceTexture(mData.get());
}

// ---------------------------------------------------------------------------------------------
// TNullTexture

const void* TNullTexture::TypeTag() { return reinterpret_cast<const void*>(&TNullTexture::TypeTag); }
const char* TNullTexture::GetClassName() const { return "TNullTexture"; }
bool TNullTexture::IsKindOf(const void* classId) const { return classId == TypeTag() || TTexture::IsKindOf(classId); }

std::shared_ptr<TNullTexture> TNullTexture::Instance() {
  // Built at the first call, which the language makes thread-safe; callers all get the same object
  // and may compare pointers.
  static const std::shared_ptr<TNullTexture> instance(new TNullTexture);
  return instance;
}

}  // namespace QM50
