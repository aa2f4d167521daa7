#pragma once

// Sound data sources: a sound file turned into 16-bit signed little-endian PCM, channels
// interleaved, read in blocks at byte positions. Sources are made by builders registered per
// file extension; the Ogg Vorbis builder decodes on the fly (from the open file or from a copy
// of it in memory) or decodes a short sound once into memory.

#include "core/base/str.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct OggVorbis_File;

namespace QM50 {

class TFile;

class TSoundDataSource {
 public:
  virtual ~TSoundDataSource() = default;
  // Bytes written; fewer than asked only at the end of the data.
  virtual uint32_t Read(uint8_t* buffer, uint32_t position, uint32_t count) = 0;
  virtual uint64_t GetLength() const = 0;
  virtual int32_t GetRate() const = 0;
  virtual int32_t GetChannels() const = 0;
  virtual double GetDuration() const = 0;
};

class TSoundDataSourceBuilder {
 public:
  virtual std::shared_ptr<TSoundDataSource> Build(const str& name, bool stream) = 0;
  virtual ~TSoundDataSourceBuilder() = default;
};

// Picks the builder by the name's extension, or finds the file by the registered extensions.
std::shared_ptr<TSoundDataSource> CreateSoundDataSource(const str& name, bool stream);
// Stores a builder (not owned) under an extension without the dot, replacing an earlier one.
void RegisterSoundDataSourceBuilder(const str& extension, TSoundDataSourceBuilder* builder);
// The registered extensions in ascending byte order.
std::vector<str> GetSoundDataSourceExtensions();

// A sound read from its file only when it is played. Opening reads the file's format (rate,
// channels, length, duration) and lets the decoder go again; the first Read builds the source
// that plays it, as CreateSoundDataSource(name, stream) would. A sound that is never played so
// holds neither decoded samples nor an open decoder. Each voice that may read the sound holds
// it (Hold/LetGo); once the last has let go, the built source goes too, and the next play
// builds it again from the file. Should the file be gone or have changed by then, that is
// logged once and the sound stays silent.
class TDeferredDataSource : public TSoundDataSource {
 public:
  // Null (with the builder's log line) when the file cannot be opened as sound.
  static std::shared_ptr<TDeferredDataSource> Open(const str& name, bool stream);

  uint32_t Read(uint8_t* buffer, uint32_t position, uint32_t count) override;
  uint64_t GetLength() const override { return mLength; }
  int32_t GetRate() const override { return mRate; }
  int32_t GetChannels() const override { return mChannels; }
  double GetDuration() const override { return mDuration; }
  // A voice that may read the sound holds it until it is done with it.
  void Hold();
  void LetGo();
  // For tests: whether the playing source has been built.
  bool IsBuilt();

 private:
  TDeferredDataSource(const str& name, bool stream, const TSoundDataSource& format);

  str mName;
  bool mStream = false;
  uint64_t mLength = 0;
  int32_t mRate = 0;
  int32_t mChannels = 0;
  double mDuration = 0.0;
  std::mutex mLock;
  std::atomic<int32_t> mHolders{0};
  bool mTried = false;  // stays set once building failed: the sound is then silent for good
  std::shared_ptr<TSoundDataSource> mSource;
};

class TOggDataSource : public TSoundDataSource {
 public:
  TOggDataSource();
  ~TOggDataSource() override;

  uint32_t Read(uint8_t* buffer, uint32_t position, uint32_t count) override;
  uint64_t GetLength() const override { return mLength; }
  int32_t GetRate() const override { return mRate; }
  int32_t GetChannels() const override { return mChannels; }
  double GetDuration() const override { return mDuration; }
  virtual bool Open(const str& name, bool stream);

  // What the decoder reads from: the open file, or a memory copy of the whole file.
  struct Reader {
    TFile* file = nullptr;
    int64_t size = 0;  // of the file, for checking seeks
    std::vector<uint8_t> data;
    size_t pos = 0;
  };

 private:
  void Clear();
  // Decodes from the current place into buffer (null: discards); stops at the end of the
  // stream or at an error other than a short run of holes. Returns the bytes decoded.
  uint32_t Decode(uint8_t* buffer, uint32_t count);

  str mName;
  bool mStream = false;
  // Set once the decoder reported the end or an error: the library must not be asked for more
  // after an error (it can divide by zero on the next packet), so reads there give nothing.
  bool mEnded = false;
  // Set once the stream reported an error other than a hole: the library's seeking is not used
  // on it any more (on such streams it can leave the decoder dividing by zero).
  bool mDamaged = false;
  int32_t mRate = 0;
  int32_t mChannels = 0;
  double mDuration = 0.0;
  uint64_t mLength = 0;
  OggVorbis_File* mDecoder = nullptr;
  uint32_t mPosition = 0;
  std::unique_ptr<Reader> mReader;
};

class TMemDataSource : public TSoundDataSource {
 public:
  // Decodes the whole source. Should the memory not be available, the source stays empty
  // (length 0).
  explicit TMemDataSource(std::shared_ptr<TSoundDataSource> source);

  uint32_t Read(uint8_t* buffer, uint32_t position, uint32_t count) override;
  uint64_t GetLength() const override { return mLength; }
  int32_t GetRate() const override { return mRate; }
  int32_t GetChannels() const override { return mChannels; }
  double GetDuration() const override { return mDuration; }

 private:
  // The samples live in pages of their own, so a sound let go gives them back to the system at
  // once, whatever the heap of the thread that decoded it keeps.
  struct TPages {
    size_t size;
    void operator()(uint8_t* pages) const;
  };
  std::unique_ptr<uint8_t, TPages> mData;
  uint32_t mLength = 0;
  int32_t mChannels = 0;
  int32_t mRate = 0;
  double mDuration = 0.0;
};

class TOggDataSourceBuilder : public TSoundDataSourceBuilder {
 public:
  static void Register();
  std::shared_ptr<TSoundDataSource> Build(const str& name, bool stream) override;
};

}  // namespace QM50
