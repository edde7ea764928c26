/*
 * Loops the find-my-phone alarm sound by filling a queue player with several copies of one loaded
 * sound and, each time the current item changes, putting the finished item back at the end. Each
 * play starts an asynchronous load. A generation counter, raised by every new play and by every
 * stop, lets a load that returns late see that it is stale and do nothing. The current-item
 * observer is set at most once per playback, and it is cleared on stop, on a new play and in the
 * destructor.
 */
#include "services/TQFinderMediaPlayer.h"

#include <cmath>
#include <utility>

#include "logging/LGLog.h"

TQFinderMediaPlayer::TQFinderMediaPlayer(platform::audio::QueuePlayer& player,
                                         platform::audio::SoundLoader& loader,
                                         platform::RunLoop& loop, std::filesystem::path alarmSound,
                                         std::function<void()> prepareAlarmSound)
    : player_(player),
      loader_(loader),
      loop_(loop),
      alarmSound_(std::move(alarmSound)),
      prepareAlarmSound_(std::move(prepareAlarmSound)) {}

TQFinderMediaPlayer::~TQFinderMediaPlayer() {
    // The observer lambda captures this, so it must be cleared before the player can call back
    // into a destroyed object.
    removeObserver();
}

std::optional<int> TQFinderMediaPlayer::copiesFor(double duration) {
    if (!std::isfinite(duration) || duration <= 0) {
        return std::nullopt;
    }
    // Two copies plus the number of times the sound fits in a second: a 0.5 s sound gives 1/0.5 +
    // 2 = 4 copies, and a 10 s sound gives 0.1 + 2 = 2.1, truncated to 2. Any finite positive
    // duration therefore queues at least two items to recycle.
    return static_cast<int>(1.0 / duration + 2.0);
}

void TQFinderMediaPlayer::playAudio() {
    if (prepareAlarmSound_) {
        prepareAlarmSound_();
    }
    playbackInLoopWithURL(alarmSound_);
}

void TQFinderMediaPlayer::playbackInLoopWithURL(const std::filesystem::path& url) {
    if (observing_) {
        removeObserver();
        player_.removeAllItems();
    } else {
        LG_VERBOSE("Observer not found");
    }
    // The weak pointer drops the callback if this object is gone, and the captured generation
    // drops it if a newer play or a stop came first.
    const std::uint64_t generation = ++generation_;
    loader_.load(url, [weak = weak_.weakPtr(), generation](auto sound) {
        if (auto* self = weak.get()) {
            self->loaded(generation, std::move(sound));
        }
    });
}

void TQFinderMediaPlayer::loaded(
    std::uint64_t generation,
    platform::Result<std::shared_ptr<const platform::audio::Sound>> sound) {
    if (generation != generation_) {
        return;
    }
    // A failed load and a zero, negative or non-finite duration both end here with no copies: the
    // case is logged and nothing is queued.
    const std::optional<int> copies =
        sound.ok() ? copiesFor(sound.value()->duration()) : std::nullopt;
    if (!copies) {
        LG_ERROR("Failed to load duration property for asset: %@ with error: %@",
                 alarmSound_.string(),
                 sound.ok() ? std::string("no usable duration") : sound.error().message);
        return;
    }
    for (int i = 0; i < *copies; ++i) {
        player_.insertAtEnd(std::make_shared<platform::audio::PlayerItem>(
            platform::audio::PlayerItem{sound.value()}));
    }
    // Only the first successful load of a playback installs the observer; a later load reuses it.
    if (!observing_) {
        observing_ = true;
        player_.setCurrentItemObserver(
            [this](const platform::audio::QueuePlayer::Item& old) { currentItemChanged(old); });
    }
    player_.play();
}

void TQFinderMediaPlayer::currentItemChanged(const platform::audio::QueuePlayer::Item& old) {
    // The item that just ended goes to the back, so the queue never runs dry.
    if (old != nullptr && player_.canInsert(old)) {
        player_.insertAtEnd(old);
    }
}

void TQFinderMediaPlayer::removeObserver() {
    if (!observing_) {
        return;
    }
    LG_VERBOSE("Observer removed called");
    observing_ = false;
    player_.setCurrentItemObserver({});
}

void TQFinderMediaPlayer::stopPlayback() {
    ++generation_;
    player_.pause();
    removeObserver();
    player_.removeAllItems();
}

bool TQFinderMediaPlayer::isPlaying() const {
    // A paused player and a player in error both count as not playing.
    return player_.rate() > 0 && !player_.error();
}

void TQFinderMediaPlayer::play() {
    player_.play();
}

void TQFinderMediaPlayer::pause() {
    player_.pause();
}

void TQFinderMediaPlayer::clear() {
    player_.removeAllItems();
}

void TQFinderMediaPlayer::remoteControlReceivedWithEvent(TQRemoteControlEvent event) {
    LG_VERBOSE("received event!");
    switch (event) {
        case TQRemoteControlEvent::play:
            play();
            break;
        case TQRemoteControlEvent::pause:
            pause();
            break;
        case TQRemoteControlEvent::togglePlayPause:
            // The toggle decides on the rate alone, not on isPlaying, so a player in error with a
            // nonzero rate is paused.
            if (player_.rate() > 0) {
                pause();
            } else {
                play();
            }
            break;
        case TQRemoteControlEvent::other:
            break;
    }
}

void TQFinderMediaPlayer::alertViewClickedButtonAtIndex(int /*index*/) {
    stopPlayback();
}
