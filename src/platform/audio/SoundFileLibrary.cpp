/*
 * Takes the library's path from a build definition and binds the table's four calls to
 * libsndfile's functions of those names.
 */
#include "platform/audio/SoundFileLibrary.h"

namespace platform::audio {

const char* const SoundFileLibrary::kLibrary = KAVO_SNDFILE_LIBRARY;

void SoundFileLibrary::bind(SymbolBinder& symbol) {
    symbol(open, "sf_open");
    symbol(close, "sf_close");
    symbol(readShortFrames, "sf_readf_short");
    symbol(strerror, "sf_strerror");
}

}  // namespace platform::audio
