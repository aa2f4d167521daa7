/*
 * Decodes the video stream of an Ogg file with libogg and the Theora library, turns each picture
 * into 32-bit pixels and shows it as a texture in a window. Bytes go from the file into the sync
 * state, come out as pages, are sorted into one logical stream and leave it as packets for the
 * decoder. The window's animation tick pulls a picture with NextFrame and converts it into the
 * locked texture, which Draw puts on screen. Open has to succeed before pictures come, and the
 * ready flags record how far it got, so that Close releases just that much.
 */
#include "core/window/videowindow.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/debuglog.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/window/theoralibrary.h"
#include "core/window/windowstyle.h"

namespace QM50 {

// The factors are scaled by 256, and adding 128 rounds before the shift takes the scale off again.
// Y 16 with both chroma values at 128 gives 0, black; Y 235 gives (298 * 219 + 128) >> 8 = 255,
// white. Values outside the nominal range overshoot, which the clamp catches before the channels
// are packed.
uint32_t YCbCrToColor(int y, int cb, int cr) {
  const int c = 298 * (y - 16);
  const int d = cb - 128;
  const int e = cr - 128;
  const int r = std::clamp((c + 409 * e + 128) >> 8, 0, 255);
  const int g = std::clamp((c - 100 * d - 208 * e + 128) >> 8, 0, 255);
  const int b = std::clamp((c + 516 * d + 128) >> 8, 0, 255);
  return 0xff000000u | (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

// ---------------------------------------------------------------------------------------------
// Decoder

TTheoraDecoder::TTheoraDecoder() {
  std::memset(&mSync, 0, sizeof mSync);
  std::memset(&mPage, 0, sizeof mPage);
  std::memset(&mStream, 0, sizeof mStream);
  std::memset(&mPacket, 0, sizeof mPacket);
  std::memset(&mInfo, 0, sizeof mInfo);
  std::memset(&mComment, 0, sizeof mComment);
  std::memset(&mState, 0, sizeof mState);
  std::memset(&mPicture, 0, sizeof mPicture);
}

TTheoraDecoder::~TTheoraDecoder() { Close(); }

// Moves one block from the file into the sync buffer and returns its byte count. A closed file, a
// refused buffer, a read error and the end of the file all give 0, so callers treat them alike.
int TTheoraDecoder::ReadBlock() {
  if (!mFile.IsOpen()) return 0;
  char* buffer = ogg_sync_buffer(&mSync, kReadSize);
  if (!buffer) return 0;
  const int n = mFile.Read(reinterpret_cast<uint8_t*>(buffer), kReadSize);
  if (n <= 0) return 0;
  // The buffer was requested at full size; libogg has to be told how much of it was really filled,
  // since the last block is usually shorter.
  ogg_sync_wrote(&mSync, n);
  return n;
}

// Hands the complete pages over to the chosen stream. libogg refuses pages with another serial
// number, so those of an audio stream, for instance, drop out here.
void TTheoraDecoder::PagesToStream() {
  while (ogg_sync_pageout(&mSync, &mPage) > 0) ogg_stream_pagein(&mStream, &mPage);
}

float TTheoraDecoder::Open(const str& name) {
  // Dropping the previous movie first lets one decoder open several files in turn.
  Close();
  // A movie that cannot be shown says so: otherwise its window is only a blank area.
  if (!mFile.Open(name, 0)) {
    DebugLog(str::Format("TTheoraDecoder: the movie %s cannot be opened", name));
    return 0.0f;
  }
  std::string why;
  mTheora = TTheoraLibrary::Get(&why);
  if (mTheora == nullptr) {
    DebugLog(str::Format("TTheoraDecoder: the movie %s cannot be shown: %s", name, why.c_str()));
    mFile.Close();
    return 0.0f;
  }
  // Each flag is set right after its structures are initialised, so a Close from any failure below
  // clears what exists and nothing else.
  ogg_sync_init(&mSync);
  mSyncReady = true;
  mTheora->info_init(&mInfo);
  mTheora->comment_init(&mComment);
  mHeadersReady = true;

  // The beginning pages: find the first logical stream that starts with a Theora header.
  int headers = 0;
  // In Ogg the beginning pages of all streams come before any other page, so the first page
  // without that mark ends the search.
  bool beginning = true;
  while (beginning) {
    if (ReadBlock() == 0) break;
    while (ogg_sync_pageout(&mSync, &mPage) > 0) {
      if (!ogg_page_bos(&mPage)) {
        // This page has already been taken out of the sync state; it would be lost if it were not
        // passed on now.
        if (mStreamReady) ogg_stream_pagein(&mStream, &mPage);
        beginning = false;
        break;
      }
      // Each beginning page gets a trial stream with its own serial number, and its first packet
      // is offered to the Theora header parser. Once one has been accepted, later candidates are
      // not parsed, so their headers cannot disturb mInfo.
      ogg_stream_state test;
      ogg_stream_init(&test, ogg_page_serialno(&mPage));
      ogg_stream_pagein(&test, &mPage);
      if (!mStreamReady && ogg_stream_packetout(&test, &mPacket) > 0 &&
          mTheora->decode_header(&mInfo, &mComment, &mPacket) >= 0) {
        // The plain copy hands the trial stream's buffers to mStream, so test must not be cleared
        // on this path.
        mStream = test;
        mStreamReady = true;
        headers = 1;
      } else {
        ogg_stream_clear(&test);
      }
    }
  }
  if (!mStreamReady) {
    if (mFile.GetSize() == 0)
      DebugLog(str::Format("TTheoraDecoder: the movie %s is empty", name));
    else
      DebugLog(str::Format("TTheoraDecoder: the movie %s holds no Theora video (damaged, or not a movie)", name));
    Close();
    return 0.0f;
  }

  // The other two header packets.
  while (headers < 3) {
    int result = 0;
    // A result of 0 means that more pages are needed; a negative one reports a gap in the data,
    // which is treated as damage within the headers.
    while (headers < 3 && (result = ogg_stream_packetout(&mStream, &mPacket)) != 0) {
      if (result < 0 || mTheora->decode_header(&mInfo, &mComment, &mPacket) != 0) {
        DebugLog(str::Format("TTheoraDecoder: damaged Theora headers in %s", name));
        Close();
        return 0.0f;
      }
      ++headers;
    }
    if (headers >= 3) break;
    // Pages already buffered are used up before the file is read again. One page is added at a
    // time, and the packets it completes are taken first.
    if (ogg_sync_pageout(&mSync, &mPage) > 0) {
      ogg_stream_pagein(&mStream, &mPage);
    } else if (ReadBlock() == 0) {
      DebugLog(str::Format("TTheoraDecoder: end of file inside the Theora headers of %s", name));
      Close();
      return 0.0f;
    }
  }

  // The coded frame is the picture rounded up to whole 16-pixel blocks plus its offset (at most
  // 255 pixels): a larger one would have the decoder allocate for nothing shown.
  constexpr uint32_t kMaxFrameSide = kMaxPictureSide + 255 + 16;
  // A zero denominator would divide by zero below, and a zero rate would look like the failure
  // result. The last two tests keep the shown picture inside the coded frame.
  if (mInfo.fps_numerator == 0 || mInfo.fps_denominator == 0 || mInfo.frame_width == 0 ||
      mInfo.frame_height == 0 || mInfo.frame_width > kMaxPictureSide || mInfo.frame_height > kMaxPictureSide ||
      mInfo.width > kMaxFrameSide || mInfo.height > kMaxFrameSide ||
      mInfo.offset_x + mInfo.frame_width > mInfo.width || mInfo.offset_y + mInfo.frame_height > mInfo.height) {
    DebugLog(str::Format("TTheoraDecoder: unusable picture size or frame rate in %s", name));
    Close();
    return 0.0f;
  }

  mTheora->decode_init(&mState, &mInfo);
  mDecoderReady = true;
  const float fps = static_cast<float>(mInfo.fps_numerator) / static_cast<float>(mInfo.fps_denominator);
  DebugLog(str::Format(
      "Ogg logical stream %lx is Theora %dx%d %.02f fps video; encoded frame content is %dx%d with %dx%d offset",
      static_cast<long>(mStream.serialno), static_cast<int>(mInfo.width), static_cast<int>(mInfo.height), fps,
      static_cast<int>(mInfo.frame_width), static_cast<int>(mInfo.frame_height), static_cast<int>(mInfo.offset_x),
      static_cast<int>(mInfo.offset_y)));
  // Pages read along with the headers may already hold picture packets; moving them on now lets
  // the first NextFrame find them.
  PagesToStream();
  return fps;
}

// Does one step per call: either it takes a packet and decodes it, or it reads one more block and
// moves its pages on. The result points at the decoder's own mPicture, which the next call or
// Close overwrites.
const yuv_buffer* TTheoraDecoder::NextFrame() {
  if (!mDecoderReady) {
    mPicture.y_stride = 0;
    return &mPicture;
  }
  if (ogg_stream_packetout(&mStream, &mPacket) > 0) {
    if (mTheora->decode_packetin(&mState, &mPacket) == 0) mFrameDecoded = true;
  } else {
    if (ReadBlock() == 0) {
      mPicture.y_stride = 0;
      return &mPicture;
    }
    PagesToStream();
  }
  // A damaged packet can leave the decoder without a picture: none is shown rather than planes
  // the decoder no longer holds.
  if (mTheora->decode_YUVout(&mState, &mPicture) != 0) std::memset(&mPicture, 0, sizeof mPicture);
  return &mPicture;
}

// Can be called in any state and repeatedly, since every release depends on its flag and all flags
// are reset afterwards. Zeroing mPicture drops the plane pointers, which belonged to the decoder
// state cleared above.
void TTheoraDecoder::Close() {
  if (mStreamReady) ogg_stream_clear(&mStream);
  if (mDecoderReady) mTheora->clear(&mState);
  if (mHeadersReady) {
    mTheora->comment_clear(&mComment);
    mTheora->info_clear(&mInfo);
  }
  if (mSyncReady) ogg_sync_clear(&mSync);
  mStreamReady = mDecoderReady = mHeadersReady = mSyncReady = mFrameDecoded = false;
  std::memset(&mPicture, 0, sizeof mPicture);
  mFile.Close();
}

// Writes frame_width by frame_height pixels, or nothing at all when there is no usable picture.
// The caller's buffer must have room for that many rows at the given pitch.
void TTheoraDecoder::ConvertPicture(uint32_t* pixels, int32_t pitch) const {
  // Before its first decoded frame the decoder's picture is no picture at all.
  if (!mFrameDecoded || !mPicture.y || !mPicture.u || !mPicture.v) return;
  const int width = static_cast<int>(mInfo.frame_width);
  const int height = static_cast<int>(mInfo.frame_height);
  const int ox = static_cast<int>(mInfo.offset_x);
  const int oy = static_cast<int>(mInfo.offset_y);
  // The decoder's planes may run bottom-up (negative strides); index with signed offsets.
  const ptrdiff_t ys = mPicture.y_stride;
  const ptrdiff_t cs = mPicture.uv_stride;
  const int format = mInfo.pixelformat;
  // The planes must hold the whole picture: a damaged stream can name a picture they do not.
  const int chromaRows = format == OC_PF_420 ? (oy + height + 1) / 2 : oy + height;
  // Halved chroma sizes are rounded up, because an odd last pixel still needs a sample: offset 0
  // and width 5 need (0 + 5 + 1) / 2 = 3 columns.
  const int chromaColumns = (format == OC_PF_420 || format == OC_PF_422) ? (ox + width + 1) / 2 : ox + width;
  if (width <= 0 || height <= 0 || ox < 0 || oy < 0 || ox + width > mPicture.y_width || oy + height > mPicture.y_height ||
      chromaColumns > mPicture.uv_width || chromaRows > mPicture.uv_height)
    return;
  for (int i = 0; i < height; ++i) {
    const int row = oy + i;
    const int chromaRow = format == OC_PF_420 ? row / 2 : row;
    // The luma pointer already includes the horizontal offset, while the chroma pointers start at
    // column 0 and get the offset through the index.
    const unsigned char* y = mPicture.y + row * ys + ox;
    const unsigned char* u = mPicture.u + chromaRow * cs;
    const unsigned char* v = mPicture.v + chromaRow * cs;
    uint32_t* out = pixels + static_cast<ptrdiff_t>(i) * pitch;
    if (format == OC_PF_420 || format == OC_PF_422) {
      for (int j = 0; j < width; ++j) {
        // Pixel pairs are counted from the coded frame's edge, not the picture's: with an offset
        // of 1 the first pixel uses sample 0 and the next two share sample 1.
        const int column = (ox + j) / 2;
        out[j] = YCbCrToColor(y[j], u[column], v[column]);
      }
    } else {
      for (int j = 0; j < width; ++j) out[j] = YCbCrToColor(y[j], u[ox + j], v[ox + j]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Window

TWindow* TVideoWindow::Create() { return new TVideoWindow(); }

// The decoder exists from construction on, so the other methods use it without a null check.
TVideoWindow::TVideoWindow() : mDecoder(std::make_unique<TTheoraDecoder>()) {}

TVideoWindow::~TVideoWindow() {
  mDecoder->Close();
  mDecoder.reset();
  mTexture.reset();
}

void TVideoWindow::Init(TWindowStyle& style) {
  TWindow::Init(style);
  const str name = style.GetString("moviename", str());
  // Without a "size" key the default differs from kMax, so the picture keeps its own size.
  const bool fill = style.GetInt("size", kCenter) == kMax;
  if (name.NotEmpty()) Open(name, fill);
}

// Does nothing while a movie still has its texture; after the end it can start another one.
void TVideoWindow::Open(const str& name, bool fillWindow) {
  if (mTexture) return;
  mMovieName = name;
  const float fps = mDecoder->Open(name);
  if (fps == 0.0f) return;
  // The interval is cut to whole milliseconds: 25 frames per second give 40, and 30 give 33. If
  // the texture cannot be made below, the timer is already set, but OnAnimate then answers false
  // on its first tick.
  SetAnimationTimer(static_cast<int32_t>(1000.0f / fps), 1);
  const theora_info& info = mDecoder->GetInfo();
  mTexture = TTexture::Create(static_cast<int>(info.frame_width), static_cast<int>(info.frame_height), 0, 2);
  if (mTexture)
    mFillWindow = fillWindow;
  else
    DebugLog(str::Format("TVideoWindow: no picture texture for the movie %s; it is not shown", name));
}

bool TVideoWindow::OnAnimate() {
  if (!mTexture) return false;
  const yuv_buffer* picture = mDecoder->NextFrame();
  if (picture->y_stride == 0) {
    // The texture goes before OnMovieEnd runs, so the handler already finds no picture, and a
    // further tick returns at the top without calling it again.
    mTexture.reset();
    OnMovieEnd();
    return false;
  }
  if (!picture->y) return true;
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  // If the lock fails, this picture is skipped and the movie goes on with the next tick.
  if (mTexture->Lock(&pixels, &pitch, TTexture::kLockDiscard)) {
    mDecoder->ConvertPicture(pixels, pitch);
    mTexture->Unlock();
  }
  return true;
}

// Centres the picture in the window: 640x480 in 800x600 gives (80, 60, 720, 540). A picture larger
// than the window starts at 0 and reaches beyond the right and bottom edges.
TRect TVideoWindow::GetPictureRect() const {
  if (!mTexture) return TRect();
  if (mFillWindow) return TRect(0, 0, GetWidth(), GetHeight());
  const auto pw = static_cast<int32_t>(mTexture->GetWidth());
  const auto ph = static_cast<int32_t>(mTexture->GetHeight());
  const auto x = static_cast<int32_t>(std::max(0.0f, static_cast<float>(GetWidth() - pw) / 2.0f));
  const auto y = static_cast<int32_t>(std::max(0.0f, static_cast<float>(GetHeight() - ph) / 2.0f));
  return TRect(x, y, x + pw, y + ph);
}

void TVideoWindow::Draw() {
  if (!mTexture) return;
  TRenderer* renderer = TRenderer::Instance();
  // Begin2d answers whether this call entered 2D mode; End2d is called just in that case, so a
  // mode entered by a caller stays on.
  const bool entered = renderer->Begin2d();
  const TRect rect = GetPictureRect();
  const float w = static_cast<float>(rect.Width());
  const float h = static_cast<float>(rect.Height());
  // The quad's top-left corner goes to the rectangle's (flag 8, offset zero) and the quad is
  // stretched to it; the picture is opaque, so normal blending draws it unblended, and the
  // colour stays white.
  TDrawSpec spec(TVec2(static_cast<float>(rect.left), static_cast<float>(rect.top)), 1.0f, 1.0f,
                 TDrawSpec::kOffsetIsOrigin);
  // The matrix diagonal holds the stretch factors: a 640-pixel texture in an 800-pixel rectangle
  // gets 1.25, and an unstretched picture gets 1.
  spec.transform.Row(0) = TVec3(w / static_cast<float>(mTexture->GetWidth()), 0.0f, 0.0f);
  spec.transform.Row(1) = TVec3(0.0f, h / static_cast<float>(mTexture->GetHeight()), 0.0f);
  mTexture->Draw(spec);
  if (entered) renderer->End2d();
}

}  // namespace QM50
