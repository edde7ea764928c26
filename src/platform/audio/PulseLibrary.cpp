#include "platform/audio/PulseLibrary.h"

namespace platform::audio {

const char* const PulseLibrary::kLibrary = KAVO_PULSE_SIMPLE_LIBRARY;

void PulseLibrary::bind(SymbolBinder& symbol) {
    symbol(simpleNew, "pa_simple_new");
    symbol(simpleFree, "pa_simple_free");
    symbol(simpleWrite, "pa_simple_write");
    symbol(simpleDrain, "pa_simple_drain");
    symbol(simpleFlush, "pa_simple_flush");
    // libpulse's, which the simple API's library brings along.
    symbol(strerror, "pa_strerror");
}

}  // namespace platform::audio
