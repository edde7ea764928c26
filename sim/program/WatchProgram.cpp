/*
 * Builds the simulated watch from the parsed options and wires its parts together: the constructor
 * makes the optional home-folder memory, the watch, a responder seeded from the options or the
 * remembered setup, and the feature handlers bound to them. After start, link changes stop
 * advertising while a phone is linked and resume it when the link drops.
 */
#include "sim/program/WatchProgram.h"

#include <filesystem>

#include "logging/LGLog.h"

namespace kavowatch {

namespace {

WatchConfig configFor(const ProgramOptions& options) {
    WatchConfig config;
    config.identifier = options.identifier;
    config.advertising.name = options.name;
    return config;
}

}  // namespace

// Members are built in declaration order, so memory_ exists before responder_ reads the remembered
// setup from it.
WatchProgram::WatchProgram(platform::RunLoop& loop, RadioFactory radios,
                           const ProgramOptions& options, const Script& script)
    : options_(options),
      memory_(options.home ? std::optional<WatchMemory>(*options.home) : std::nullopt),
      watch_(loop, std::move(radios), configFor(options)),
      responder_(watch_, initialState(options, memory_ ? memory_->setup() : std::nullopt)),
      apps_(watch_, responder_.state(), std::filesystem::temp_directory_path()),
      privileges_(watch_),
      finder_(watch_),
      blockList_(watch_),
      numberSync_(watch_, responder_.state().settings),
      notifications_(watch_, responder_.state().settings),
      buddies_(watch_),
      templates_(watch_),
      weather_(watch_) {
    applyScript(script, watch_, responder_);
    if (options.files) {
        watch_.files().keepFilesIn(*options.files);
    }
    if (memory_) {
        // Each setup change is written to the home folder; a failed write is only logged and the
        // watch carries on.
        responder_.onSetupChanged([this](SetupState setup) {
            if (const auto kept = memory_->remember(setup); !kept) {
                LG_WARN("kavowatch: cannot remember the set-up: %s", kept.error().message);
            }
        });
    }
    watch_.observeLink([this](bool up) { linkChanged(up); });
}

void WatchProgram::start() {
    watch_.powerOn();
    advertise();
}

void WatchProgram::linkChanged(bool up) {
    // A linked watch is found through its link, as a real one stops advertising.
    if (up) {
        watch_.stopAdvertising();
    } else {
        advertise();
    }
}

void WatchProgram::advertise() {
    // Worked out anew on every call, so after a set-up or reset the next advertisement follows the
    // new state.
    const Purpose purpose = advertisingPurpose(options_, responder_.state().setup);
    LG_INFO("kavowatch: advertising as \"%s\" for %s", options_.name,
            purpose == Purpose::setupWizard ? "the setup wizard" : "an automatic connection");
    watch_.advertise(static_cast<std::uint8_t>(purpose));
}

}  // namespace kavowatch
