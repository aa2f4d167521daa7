#pragma once

#include <theora/theora.h>

#include <string>

namespace QM50 {

// The functions the movie decoder uses, each named by what follows "theora_".
#define KS_THEORA_FUNCTIONS(X)                                                                        \
  X(info_init) X(info_clear) X(comment_init) X(comment_clear) X(decode_header) X(decode_init)         \
  X(decode_packetin) X(decode_YUVout) X(clear)

// The movie decoding library, opened the first time a movie is opened rather than at start: it
// links a drawing library with its fonts and X rendering (eleven libraries in all) that a run
// without a movie never uses, and loading them cost every start a few milliseconds.
struct TTheoraLibrary {
#define KS_THEORA_MEMBER(name) decltype(&theora_##name) name = nullptr;
  KS_THEORA_FUNCTIONS(KS_THEORA_MEMBER)
#undef KS_THEORA_MEMBER

  // The library, opened on the first call (from any thread); null when it cannot be opened or
  // lacks a function, with the reason in *why.
  static const TTheoraLibrary* Get(std::string* why = nullptr);
};

}  // namespace QM50
