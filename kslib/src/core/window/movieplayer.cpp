/*
 * Keeps one maker function for the whole program; Make returns null until it is set.
 */
#include "core/window/movieplayer.h"

namespace QM50 {

namespace {
TMoviePlayer::TMaker gMaker = nullptr;
}  // namespace

void TMoviePlayer::SetMaker(TMaker maker) { gMaker = maker; }

TMoviePlayer* TMoviePlayer::Make(const str& name) { return gMaker ? gMaker(name) : nullptr; }

}  // namespace QM50
