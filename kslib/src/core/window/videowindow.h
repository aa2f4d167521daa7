#pragma once

#include <theora/theora.h>

#include <cstdint>
#include <memory>

#include "core/file/file.h"
#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/window/window.h"

namespace QM50 {

class TTexture;

struct TTheoraLibrary;

// The decoding state of one Ogg Theora file (video only).
class TTheoraDecoder {
 public:
  // Every read from the file asks for this many bytes.
  static constexpr int kReadSize = 0x20000;
  // Pictures beyond this size on either side are refused as damaged.
  static constexpr uint32_t kMaxPictureSide = 4096;

  TTheoraDecoder();
  ~TTheoraDecoder();
  TTheoraDecoder(const TTheoraDecoder&) = delete;
  TTheoraDecoder& operator=(const TTheoraDecoder&) = delete;

  // Reads the headers; the frame rate, or 0 when the file is missing or holds no Theora
  // stream.
  float Open(const str& name);
  // Decodes at most one packet and returns the current picture; a Y stride of 0 marks the end
  // of the stream.
  const yuv_buffer* NextFrame();
  void Close();

  // Converts the displayed part of the current picture (picture offsets applied) into opaque
  // 32-bit pixels, rows pitch pixels apart.
  void ConvertPicture(uint32_t* pixels, int32_t pitch) const;

  const theora_info& GetInfo() const { return mInfo; }
  const yuv_buffer& GetPicture() const { return mPicture; }

 private:
  int ReadBlock();
  void PagesToStream();

  ogg_sync_state mSync;
  ogg_page mPage;
  ogg_stream_state mStream;
  ogg_packet mPacket;
  const TTheoraLibrary* mTheora = nullptr;  // opened with the first movie
  theora_info mInfo;
  theora_comment mComment;
  theora_state mState;
  yuv_buffer mPicture;
  TFile mFile;
  bool mSyncReady = false;
  bool mStreamReady = false;
  bool mHeadersReady = false;
  bool mDecoderReady = false;
  bool mFrameDecoded = false;  // the decoder has decoded a frame since the file was opened
};

// One Y'CbCr sample as an opaque packed colour (alpha in the top byte, then red, green, blue):
// studio-swing BT.601 in integer arithmetic, each channel clamped to 0..255.
uint32_t YCbCrToColor(int y, int cb, int cr);

// Plays an Ogg Theora file in a window: one decoded packet per animation tick at the stream's
// frame rate, converted into a texture that is drawn centred at its own size or stretched over
// the window. At the end the texture goes, the animation stops and OnMovieEnd runs once.
class TVideoWindow : public TWindow {
 public:
  // A new movie window; the class id is this factory.
  static TWindow* Create();
  static TWindowClassId ClassId() { return &TVideoWindow::Create; }

  TVideoWindow();
  ~TVideoWindow() override;

  const char* GetClassName() const override { return "TVideoWindow"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return IsKindOf(id); }
  // Style keys: "moviename" (the file; none plays nothing) and "size" (kMax stretches the
  // picture over the window).
  void Init(TWindowStyle& style) override;
  void Draw() override;
  bool OnAnimate() override;
  // Called once when the stream has ended.
  virtual void OnMovieEnd() {}

  void Open(const str& name, bool fillWindow);

  // Where the picture goes in window coordinates; empty without a picture.
  TRect GetPictureRect() const;
  const std::shared_ptr<TTexture>& GetFrameTexture() const { return mTexture; }
  const str& GetMovieName() const { return mMovieName; }

 private:
  str mMovieName;
  bool mFillWindow = false;
  std::shared_ptr<TTexture> mTexture;
  std::unique_ptr<TTheoraDecoder> mDecoder;
};

}  // namespace QM50
