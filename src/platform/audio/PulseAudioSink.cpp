/*
 * Plays each sound on a worker thread that the first start() launches. The caller's side changes
 * sound_, paused_, generation_ and quit_ under mutex_ and wakes the worker through changed_. Each
 * start() or stop() bumps generation_. The worker copies the sound and its generation before
 * playing, and treats a changed generation as being superseded: it flushes what the server still
 * holds and reports nothing. A sound that ends or fails is reported through report(), which posts
 * to the loop. The completion runs only when that generation is still the one start() recorded in
 * finishedGeneration_.
 */
#include "platform/audio/PulseAudioSink.h"

#include <algorithm>
#include <string>
#include <utility>

#include "platform/audio/PulseLibrary.h"
#include "platform/foundation/LogSink.h"

namespace platform::audio {

namespace {

// Written in pieces this long, so that pause and stop are heard within one.
constexpr double kPieceSeconds = 0.05;

}  // namespace

// The connection to the server, made for the first sound and again when the format changes.
// The server's library is loaded for the first one too.
struct PulseAudioSink::Stream {
    // Set by a successful library lookup in open(); simple is non-null only after it is set, so
    // close() never calls through a null table.
    const PulseLibrary* pulse = nullptr;
    pa_simple* simple = nullptr;
    // The format the open connection was made for, compared with the next sound's so that a
    // matching sound reuses the connection.
    int rate = 0;
    int channels = 0;

    ~Stream() { close(); }
    // Frees and nulls the connection, so a second close, such as the destructor's after an
    // explicit one, does nothing.
    void close() {
        if (simple != nullptr) {
            pulse->simpleFree(simple);
            simple = nullptr;
        }
    }
    // Nothing, or why the server cannot be had.
    std::optional<std::string> open(const std::string& name, int wantRate, int wantChannels) {
        // Same rate and channels as the open connection: kept, so back-to-back sounds of one
        // format share one connection.
        if (simple != nullptr && rate == wantRate && channels == wantChannels) {
            return std::nullopt;
        }
        close();
        // The shared table loads the library once; a failed load stays an error result, and its
        // message becomes the reason returned.
        const auto& library = PulseLibrary::shared();
        if (!library) {
            return library.error().message;
        }
        pulse = &*library;
        pa_sample_spec spec{};
        // Always signed 16-bit little-endian, matching Sound's int16_t samples; only rate and
        // channel count come from the sound.
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = static_cast<std::uint32_t>(wantRate);
        spec.channels = static_cast<std::uint8_t>(wantChannels);
        int error = 0;
        // pa_simple_new's arguments in order: default server, the application name, playback,
        // default device, the stream's name, the spec, and default channel map and buffer
        // attributes.
        simple = pulse->simpleNew(nullptr, name.c_str(), PA_STREAM_PLAYBACK, nullptr, "alarm",
                                  &spec, nullptr, nullptr, &error);
        // On failure rate and channels keep their old values but simple stays null, so the next
        // open() tries again instead of reusing.
        if (simple == nullptr) {
            return std::string(pulse->strerror(error));
        }
        rate = wantRate;
        channels = wantChannels;
        return std::nullopt;
    }
};

PulseAudioSink::PulseAudioSink(RunLoop& loop, std::string applicationName)
    : loop_(loop), applicationName_(std::move(applicationName)) {}

// Sets quit_ and drops the sound under the lock, then wakes the worker. Both of its waits return
// on quit_; a piece already being written finishes first, and join() waits for that.
PulseAudioSink::~PulseAudioSink() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        sound_.reset();
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

// Replaces whatever plays. A worker inside an older sound sees the new generation at its next
// piece, flushes and reports nothing, and the old completion is dropped without a call.
void PulseAudioSink::start(std::shared_ptr<const Sound> sound, Finished finished) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        sound_ = std::move(sound);
        generation = ++generation_;
        paused_ = false;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    // Set outside the lock: only the loop thread touches finished_ and finishedGeneration_, and
    // report()'s posted task reads them there too.
    finished_ = std::move(finished);
    finishedGeneration_ = generation;
    changed_.notify_all();
}

void PulseAudioSink::pause() {
    {
        std::lock_guard lock(mutex_);
        // The worker looks at paused_ only between pieces, so no new piece is written after the
        // one in progress.
        paused_ = true;
    }
    changed_.notify_all();
}

void PulseAudioSink::resume() {
    {
        std::lock_guard lock(mutex_);
        paused_ = false;
    }
    changed_.notify_all();
}

void PulseAudioSink::stop() {
    {
        std::lock_guard lock(mutex_);
        sound_.reset();
        ++generation_;
        paused_ = false;
    }
    // Cleared without a call; the generation bump makes the worker flush and skip its report.
    finished_ = {};
    changed_.notify_all();
}

void PulseAudioSink::report(std::uint64_t generation, std::optional<Error> error) {
    // The weak pointer skips a sink destroyed meanwhile. A generation other than the last one
    // start() recorded means a later start() or stop() came, and the stale result is dropped.
    // exchange() empties finished_ before the call, so a completion that starts a new sound keeps
    // the new one.
    loop_.post([weak = weak_.weakPtr(), generation, error = std::move(error)] {
        auto* self = weak.get();
        if (self == nullptr || self->finishedGeneration_ != generation || !self->finished_) {
            return;
        }
        std::exchange(self->finished_, {})(error);
    });
}

void PulseAudioSink::run() {
    Stream stream;
    // Only the first failure in a row is logged; a connection that opens resets it.
    bool serverMissing = false;
    std::unique_lock lock(mutex_);
    while (true) {
        // A null sound_ (stopped or finished) keeps the worker asleep, as does a pause.
        changed_.wait(lock, [this] { return quit_ || (sound_ != nullptr && !paused_); });
        if (quit_) {
            return;
        }
        // Copies taken under the lock keep the samples alive and fix the generation while the lock
        // is dropped for writing.
        const auto sound = sound_;
        const std::uint64_t generation = generation_;
        lock.unlock();
        // No connection: reported as error 10. The sound is dropped only if no start() came
        // meanwhile; otherwise the newer sound is tried at the top of the loop.
        if (auto why = stream.open(applicationName_, sound->sampleRate, sound->channels)) {
            if (!serverMissing) {
                PLATFORM_LOG_INFO("PulseAudioSink: no sound server, the sound is not played (",
                                  *why, ")");
            }
            serverMissing = true;
            report(generation, Error{kErrorDomain, 10, "no sound server: " + *why});
            lock.lock();
            if (generation_ == generation) {
                sound_.reset();
            }
            continue;
        }
        serverMissing = false;
        // In samples: frames per piece times channels. At 44100 Hz stereo that is 2205 frames × 2
        // = 4410 samples. The max() gives at least one frame for a rate below 20 Hz.
        const std::size_t piece =
            std::max<std::size_t>(1, static_cast<std::size_t>(sound->sampleRate * kPieceSeconds)) *
            static_cast<std::size_t>(sound->channels);
        std::size_t at = 0;
        std::optional<Error> failure;
        bool superseded = false;
        while (at < sound->samples.size()) {
            lock.lock();
            // Waits out a pause between pieces, but wakes for quit or a new generation, so a
            // paused sound can still be stopped or replaced.
            changed_.wait(lock, [&] { return quit_ || generation_ != generation || !paused_; });
            superseded = quit_ || generation_ != generation;
            lock.unlock();
            if (superseded) {
                break;
            }
            // The last piece is whatever is left, so the write never passes the end of the
            // samples.
            const std::size_t count = std::min(piece, sound->samples.size() - at);
            int error = 0;
            // The length is in bytes, two per sample. The write blocks until the server takes the
            // piece, which paces this loop.
            if (stream.pulse->simpleWrite(stream.simple, sound->samples.data() + at,
                                          count * sizeof(std::int16_t), &error) < 0) {
                failure =
                    Error{kErrorDomain, 11,
                          std::string("sound output failed: ") + stream.pulse->strerror(error)};
                // Closed after a failed write, so the next sound opens a fresh connection.
                stream.close();
                break;
            }
            at += count;
        }
        // Superseded: the server's buffered audio is discarded so the old sound stops at once.
        // Played to the end: the server drains its buffer before the report. After a failure the
        // stream is closed and neither step applies.
        if (superseded) {
            int error = 0;
            stream.pulse->simpleFlush(stream.simple, &error);
        } else if (!failure) {
            int error = 0;
            stream.pulse->simpleDrain(stream.simple, &error);
        }
        lock.lock();
        // A superseded sound reports nothing: the newer start() or stop() owns the completion.
        if (!superseded) {
            report(generation, std::move(failure));
            if (generation_ == generation) {
                sound_.reset();
            }
        }
    }
}

}  // namespace platform::audio
