#pragma once

#include <pulse/error.h>
#include <pulse/simple.h>

#include "platform/foundation/LoadedModule.h"

namespace platform::audio {

// The calls of the sound server's simple API that the sink makes, loaded the first time a
// sound plays.
struct PulseLibrary : LibraryTable<PulseLibrary> {
    static const char* const kLibrary;
    static constexpr const char* kWhat = "the sound server's library";

    decltype(&pa_simple_new) simpleNew = nullptr;
    decltype(&pa_simple_free) simpleFree = nullptr;
    decltype(&pa_simple_write) simpleWrite = nullptr;
    decltype(&pa_simple_drain) simpleDrain = nullptr;
    decltype(&pa_simple_flush) simpleFlush = nullptr;
    decltype(&pa_strerror) strerror = nullptr;

    void bind(SymbolBinder& symbol);
};

}  // namespace platform::audio
