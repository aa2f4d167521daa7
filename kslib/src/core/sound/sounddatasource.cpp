#include "core/sound/sounddatasource.h"

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/settings.h"

#include <sys/mman.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace QM50 {

namespace {

// Builders are registered on the main thread and used on the loader thread.
std::mutex g_registry_mutex;
std::map<str, TSoundDataSourceBuilder*>& Registry() {
  static std::map<str, TSoundDataSourceBuilder*> registry;
  return registry;
}

TSoundDataSourceBuilder* FindBuilder(const str& extension) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  auto it = Registry().find(extension);
  return it == Registry().end() ? nullptr : it->second;
}

// A run of decoder errors this long ends a read even when each one is a recoverable hole.
constexpr int kMaxConsecutiveHoles = 64;

// --- the decoder's reader over an open file ---

size_t FileReadCallback(void* ptr, size_t size, size_t count, void* source) {
  auto* r = static_cast<TOggDataSource::Reader*>(source);
  if (size == 0 || count == 0) return 0;
  const size_t want = std::min<size_t>(size * count, 0x7FFFFFFF);
  const int got = FileRead(r->file, ptr, static_cast<int>(want));
  if (got <= 0) return 0;
  const size_t partial = static_cast<size_t>(got) % size;
  if (partial) FileSeek(r->file, -static_cast<int>(partial), 0);
  return static_cast<size_t>(got) / size;
}

// The target is checked against the file size first, so a failed seek answers -1.
int FileSeekCallback(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<TOggDataSource::Reader*>(source);
  int64_t base;
  int origin;
  switch (whence) {
    case SEEK_SET: base = 0; origin = 1; break;
    case SEEK_CUR: base = FileTell(r->file); origin = 0; break;
    case SEEK_END: base = r->size; origin = 2; break;
    default: return -1;
  }
  const int64_t target = base + offset;
  if (base < 0 || target < 0 || target > r->size) return -1;
  FileSeek(r->file, static_cast<int>(offset), origin);
  return 0;
}

int FileCloseCallback(void* source) {
  auto* r = static_cast<TOggDataSource::Reader*>(source);
  FileClose(r->file);
  r->file = nullptr;
  return 0;
}

long FileTellCallback(void* source) { return FileTell(static_cast<TOggDataSource::Reader*>(source)->file); }

// --- the decoder's reader over a memory copy ---

size_t MemReadCallback(void* ptr, size_t size, size_t count, void* source) {
  auto* r = static_cast<TOggDataSource::Reader*>(source);
  if (size == 0 || count == 0) return 0;
  const size_t left = r->data.size() - r->pos;
  const size_t n = std::min(size * count, left);
  if (n == 0) return 0;
  std::memcpy(ptr, r->data.data() + r->pos, n);
  r->pos += n;
  return n;
}

int MemSeekCallback(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<TOggDataSource::Reader*>(source);
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(r->pos); break;
    case SEEK_END: base = static_cast<int64_t>(r->data.size()); break;
    default: return -1;
  }
  const int64_t target = std::clamp<int64_t>(base + offset, 0, static_cast<int64_t>(r->data.size()));
  r->pos = static_cast<size_t>(target);
  return 0;
}

int MemCloseCallback(void* source) {
  auto* r = static_cast<TOggDataSource::Reader*>(source);
  std::vector<uint8_t>().swap(r->data);
  r->pos = 0;
  return 0;
}

long MemTellCallback(void* source) { return static_cast<long>(static_cast<TOggDataSource::Reader*>(source)->pos); }

}  // namespace

void RegisterSoundDataSourceBuilder(const str& extension, TSoundDataSourceBuilder* builder) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  Registry()[extension] = builder;
}

std::vector<str> GetSoundDataSourceExtensions() {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  std::vector<str> out;
  for (const auto& [ext, builder] : Registry()) out.push_back(ext);
  return out;
}

std::shared_ptr<TSoundDataSource> CreateSoundDataSource(const str& name, bool stream) {
  const std::string_view view = name.View();
  const size_t dot = view.rfind('.');
  if (dot != std::string_view::npos) {
    const str ext(view.data() + dot + 1, static_cast<int>(view.size() - dot - 1));
    if (TSoundDataSourceBuilder* builder = FindBuilder(ext)) return builder->Build(name, stream);
  }
  for (const str& ext : GetSoundDataSourceExtensions()) {
    const str longer = name + "." + ext;
    if (FileExists(longer)) {
      TSoundDataSourceBuilder* builder = FindBuilder(ext);
      return builder ? builder->Build(longer, stream) : nullptr;
    }
  }
  return nullptr;
}

// --- TOggDataSource ---

TOggDataSource::TOggDataSource() = default;

TOggDataSource::~TOggDataSource() { Clear(); }

void TOggDataSource::Clear() {
  if (mDecoder) {
    ov_clear(mDecoder);  // closes the file or frees the memory copy through the close callback
    delete mDecoder;
    mDecoder = nullptr;
  }
  if (mReader) {
    FileClose(mReader->file);
    mReader.reset();
  }
}

bool TOggDataSource::Open(const str& name, bool stream) {
  Clear();
  mName = name;
  mStream = stream;
  mDecoder = new OggVorbis_File();
  mReader = std::make_unique<Reader>();
  TFile* file = FileOpen(name, 0);
  if (!file) file = FileOpen(name + ".ogg", 0);
  if (!file) {
    Clear();
    return false;
  }
  FileSeek(file, 0, 2);
  const int size = FileTell(file);
  FileSeek(file, 0, 1);
  ov_callbacks callbacks;
  if (stream) {
    mReader->file = file;
    mReader->size = size < 0 ? 0 : size;
    callbacks = {FileReadCallback, FileSeekCallback, FileCloseCallback, FileTellCallback};
  } else {
    if (size > 0) {
      mReader->data.resize(static_cast<size_t>(size));
      const int got = FileRead(file, mReader->data.data(), size);
      mReader->data.resize(static_cast<size_t>(std::max(got, 0)));
    }
    FileClose(file);
    callbacks = {MemReadCallback, MemSeekCallback, MemCloseCallback, MemTellCallback};
  }
  // On failure the decoder leaves its source to us: Clear closes the file or frees the copy.
  if (ov_open_callbacks(mReader.get(), mDecoder, nullptr, 0, callbacks) != 0) {
    delete mDecoder;
    mDecoder = nullptr;
    DebugLog("OGG file could not be opened");
    Clear();
    return false;
  }
  const vorbis_info* info = ov_info(mDecoder, -1);
  const ogg_int64_t frames = ov_pcm_total(mDecoder, -1);
  if (!info || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
    DebugLog(str::Format("OGG file %s has %d channels; only mono and stereo sound can be played", name,
                         info ? info->channels : 0));
    Clear();
    return false;
  }
  const uint64_t length = frames > 0 ? static_cast<uint64_t>(frames) * static_cast<uint64_t>(info->channels) * 2 : 0;
  if (frames < 0 || length > 0xFFFFFFFFull) {
    DebugLog(str::Format("OGG file %s has no usable length", name));
    Clear();
    return false;
  }
  mRate = static_cast<int32_t>(info->rate);
  mChannels = info->channels;
  mDuration = ov_time_total(mDecoder, -1);
  if (mDuration < 0) mDuration = 0;
  mLength = length;
  mPosition = 0;
  mEnded = false;
  return true;
}

// A rewind opens the file again instead of seeking, and so does any new position on a stream
// that reported damage, which is then decoded up to from the start: the library's seek over a
// damaged stream can leave the decoder dividing by zero on the next packet.
uint32_t TOggDataSource::Read(uint8_t* buffer, uint32_t position, uint32_t count) {
  if (!mDecoder || mChannels <= 0) return 0;
  if (position != mPosition) {
    if (position == 0 || mDamaged) {
      const uint64_t length = mLength;
      const bool damaged = mDamaged;
      if (!Open(str(mName), mStream) || mLength != length) {
        DebugLog(str::Format("OGG file %s could not be read again from its start", mName));
        Clear();
        return 0;
      }
      mDamaged = damaged;
      if (position > 0 && Decode(nullptr, position) != position) return 0;
    } else {
      mPosition = position;
      mEnded = false;
      if (ov_pcm_seek(mDecoder, position / (2u * static_cast<uint32_t>(mChannels))) != 0) {
        mEnded = true;
        return 0;
      }
    }
  }
  if (mEnded) return 0;
  return Decode(buffer, count);
}

uint32_t TOggDataSource::Decode(uint8_t* buffer, uint32_t count) {
  std::vector<uint8_t> scratch(buffer ? 0 : std::min<uint32_t>(count, 65536));
  uint32_t done = 0;
  int holes = 0;
  while (done < count) {
    uint8_t* out = buffer ? buffer + done : scratch.data();
    const uint32_t room = buffer ? count - done : std::min<uint32_t>(count - done, uint32_t(scratch.size()));
    const int want = static_cast<int>(std::min<uint32_t>(room, 0x40000000));
    int section = 0;
    const long got = ov_read(mDecoder, reinterpret_cast<char*>(out), want, 0, 2, 1, &section);
    if (got == 0) {
      mEnded = true;
      break;
    }
    if (got < 0) {
      // A hole (lost or damaged pages) is skipped; the decoder carries on after it. Any other
      // error ends the data, as the end of the stream does.
      if (got == OV_HOLE && ++holes < kMaxConsecutiveHoles) continue;
      DebugLog(str::Format("OGG file %s is damaged: decoding stopped after %u bytes (error %d)", mName,
                           unsigned(mPosition + done), int(got)));
      mEnded = true;
      mDamaged = true;
      break;
    }
    holes = 0;
    done += static_cast<uint32_t>(got);
  }
  mPosition += done;
  return done;
}

// --- TDeferredDataSource ---

std::shared_ptr<TDeferredDataSource> TDeferredDataSource::Open(const str& name, bool stream) {
  // A streaming source opens the file and reads its headers only, decoding nothing.
  std::shared_ptr<TSoundDataSource> probe = CreateSoundDataSource(name, true);
  if (!probe) return nullptr;
  return std::shared_ptr<TDeferredDataSource>(new TDeferredDataSource(name, stream, *probe));
}

TDeferredDataSource::TDeferredDataSource(const str& name, bool stream, const TSoundDataSource& format)
    : mName(name),
      mStream(stream),
      mLength(format.GetLength()),
      mRate(format.GetRate()),
      mChannels(format.GetChannels()),
      mDuration(format.GetDuration()) {}

// Holding takes no lock: a Play on the main thread never waits for a decode under way on the
// sound thread. The lock is taken once nothing holds the sound, when nothing reads it either.
void TDeferredDataSource::Hold() { mHolders.fetch_add(1); }

void TDeferredDataSource::LetGo() {
  if (mHolders.fetch_sub(1) != 1) return;
  std::shared_ptr<TSoundDataSource> built;
  {
    std::lock_guard<std::mutex> lock(mLock);
    if (mHolders.load() > 0 || !mSource) return;
    built.swap(mSource);
    mTried = false;
  }
  // The decoded samples or the open decoder go outside the lock.
}

bool TDeferredDataSource::IsBuilt() {
  std::lock_guard<std::mutex> lock(mLock);
  return mSource != nullptr;
}

uint32_t TDeferredDataSource::Read(uint8_t* buffer, uint32_t position, uint32_t count) {
  std::lock_guard<std::mutex> lock(mLock);
  if (!mTried) {
    mTried = true;
    std::shared_ptr<TSoundDataSource> source = CreateSoundDataSource(mName, mStream);
    if (!source) {
      DebugLog(str::Format("Sound %s could not be opened to play; it stays silent", mName));
    } else if (source->GetLength() != mLength || source->GetRate() != mRate ||
               source->GetChannels() != mChannels) {
      DebugLog(str::Format("Sound %s changed since it was loaded; it stays silent", mName));
    } else {
      mSource = std::move(source);
    }
  }
  return mSource ? mSource->Read(buffer, position, count) : 0;
}

// --- TMemDataSource ---

TMemDataSource::TMemDataSource(std::shared_ptr<TSoundDataSource> source)
    : mChannels(source->GetChannels()), mRate(source->GetRate()), mDuration(source->GetDuration()) {
  const uint32_t length = static_cast<uint32_t>(source->GetLength());
  const size_t size = length ? length : 1;
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) return;
  mData = std::unique_ptr<uint8_t, TPages>(static_cast<uint8_t*>(pages), TPages{size});
  mLength = length;
  // What the decoder does not deliver stays silent (new pages are zero).
  source->Read(mData.get(), 0, mLength);
}

void TMemDataSource::TPages::operator()(uint8_t* pages) const { munmap(pages, size); }

uint32_t TMemDataSource::Read(uint8_t* buffer, uint32_t position, uint32_t count) {
  if (position >= mLength) return 0;
  if (count > mLength - position) count = mLength - position;
  std::memcpy(buffer, mData.get() + position, count);
  return count;
}

// --- TOggDataSourceBuilder ---

void TOggDataSourceBuilder::Register() {
  static TOggDataSourceBuilder builder;
  RegisterSoundDataSourceBuilder("ogg", &builder);
}

std::shared_ptr<TSoundDataSource> TOggDataSourceBuilder::Build(const str& name, bool stream) {
  auto ogg = std::make_shared<TOggDataSource>();
  if (!ogg->Open(name, stream)) return nullptr;
  if (!stream && (ogg->GetDuration() < 2.0 || GetSettingBool("keepogguncompressed"))) {
    auto mem = std::make_shared<TMemDataSource>(ogg);
    if (mem->GetLength() == ogg->GetLength()) return mem;
    DebugLog(str::Format("Not enough memory to decode %s; it is decoded while playing", name));
  }
  return ogg;
}

}  // namespace QM50
