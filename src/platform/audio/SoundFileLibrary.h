#pragma once

#include <sndfile.h>

#include "platform/foundation/LoadedModule.h"

namespace platform::audio {

// The calls that read sound files, loaded the first time a sound is read.
struct SoundFileLibrary : LibraryTable<SoundFileLibrary> {
    static const char* const kLibrary;
    static constexpr const char* kWhat = "the sound file library";

    decltype(&sf_open) open = nullptr;
    decltype(&sf_close) close = nullptr;
    decltype(&sf_readf_short) readShortFrames = nullptr;
    decltype(&sf_strerror) strerror = nullptr;

    void bind(SymbolBinder& symbol);
};

}  // namespace platform::audio
