/*
 * Builds the phone-side services over a set of backends and hands them to the handler table in two
 * stages. The link-free services are handed over once. The link-bound ones live in a Linked bundle
 * that is made on attach and destroyed on detach. The alarm player and its queue belong to this
 * object and outlive any link.
 */
#include "services/TQPhoneServices.h"

#include "listener/TQHandlers.h"
#include "logging/LGLog.h"
#include "platform/audio/PulseAudioSink.h"
#include "platform/media/MprisMediaPlayer.h"
#include "services/TQAlarmSound.h"

TQPhoneServiceBackends TQPhoneServiceBackends::forThisMachine(platform::RunLoop& loop) {
    TQPhoneServiceBackends backends;
    backends.musicPlayer = std::make_unique<platform::media::MprisMediaPlayer>(loop);
    backends.alarmSink = std::make_unique<platform::audio::PulseAudioSink>(loop);
    backends.soundLoader = std::make_unique<platform::audio::FileSoundLoader>(loop);
    backends.push = std::make_unique<platform::push::UnavailablePushService>();
    return backends;
}

TQPhoneServices::Linked::Linked(TQAP& ap, TQPhoneServices& services, platform::RunLoop& loop)
    : music(ap, *services.backends_.musicPlayer, loop),
      push(ap, *services.backends_.push),
      findMyDevice(ap, services.alarm_),
      notificationApps(ap) {}

// The initializers run in member order. backends_ is moved in before alarmQueue_ dereferences its
// sink, and alarm_ is built after the queue it plays on. Reordering the members would dereference
// moved-from or empty pointers.
TQPhoneServices::TQPhoneServices(platform::RunLoop& loop, TQPhoneServiceBackends backends,
                                 const std::filesystem::path& soundFolder)
    : loop_(loop),
      soundFolder_(soundFolder),
      backends_(std::move(backends)),
      alarmQueue_(*backends_.alarmSink),
      alarm_(alarmQueue_, *backends_.soundLoader, loop, soundFolder / TQAlarmSound::kFileName,
             [this] { writeAlarmSound(); }) {}

TQPhoneServices::~TQPhoneServices() = default;

void TQPhoneServices::writeAlarmSound() {
    // A failure is only logged; the alarm still goes on to load whatever file is at its path.
    if (auto path = TQAlarmSound::ensureFile(soundFolder_); !path.ok()) {
        LG_ERROR("TQPhoneServices: the alarm sound was not written: %@", path.error().message);
    }
}

void TQPhoneServices::fillHandlers(TQHandlers& handlers) {
    TQHandlers::fillIn(handlers.textTemplates, &textTemplates_);
    TQHandlers::fillIn(handlers.weather, &weather_);
    TQHandlers::fillIn(handlers.numberSync, &numberSyncRules_);
}

void TQPhoneServices::attachLink(TQAP& kavoManager, TQHandlers& handlers) {
    // The link-bound services hold references to the backends and the alarm, which live as long as
    // this object.
    linked_ = std::make_unique<Linked>(kavoManager, *this, loop_);
    TQHandlers::fillIn(handlers.musicControl, &linked_->music);
    TQHandlers::fillIn(handlers.pushNotification, &linked_->push);
    TQHandlers::fillIn(handlers.findMyDevice, &linked_->findMyDevice);
    TQHandlers::fillIn(handlers.notificationApps, &linked_->notificationApps);
    linked_->push.exchangePushSettingsWithKavo();
}

void TQPhoneServices::detachLink(TQHandlers& handlers) {
    if (linked_ == nullptr) {
        return;
    }
    // The handlers are taken back before the bundle is destroyed, so the table is never left
    // pointing at freed services. A detach with no link returns early and does nothing.
    TQHandlers::takeBack(handlers.musicControl, &linked_->music);
    TQHandlers::takeBack(handlers.pushNotification, &linked_->push);
    TQHandlers::takeBack(handlers.findMyDevice, &linked_->findMyDevice);
    TQHandlers::takeBack(handlers.notificationApps, &linked_->notificationApps);
    // The alarm outlives the link, the overlay does not.
    alarm_.stopPlayback();
    linked_.reset();
}
