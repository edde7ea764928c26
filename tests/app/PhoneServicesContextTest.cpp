/*
 * Checks how AppContext fills the shared TQHandlers table: which handlers exist from the start,
 * which appear with startLink and are cleared by stopLink, and when the alarm tone file is
 * written. Each test builds a context from the fixture's settings. Those settings use a virtual
 * clock, a home under a temporary folder and testBackends, so no real media player, sound output
 * or push service is touched. The last test clears that factory to bring up the machine's own
 * backends instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/AppContext.h"
#include "platform/audio/AudioSink.h"
#include "platform/audio/Sound.h"
#include "platform/bluetooth/AbsentRadio.h"
#include "platform/media/ScriptedMediaPlayer.h"
#include "platform/push/PushService.h"
#include "services/TQAlarmSound.h"
#include "support/TempDir.h"

namespace {

// Factory handed to AppContext through the settings; it is called with a run loop, on which the
// scripted player, the fake sink and the sound loader are built.
TQPhoneServiceBackends testBackends(platform::RunLoop& loop) {
    TQPhoneServiceBackends backends;
    backends.musicPlayer = std::make_unique<platform::media::ScriptedMediaPlayer>(loop);
    backends.alarmSink = std::make_unique<platform::audio::FakeAudioSink>(loop);
    backends.soundLoader = std::make_unique<platform::audio::FileSoundLoader>(loop);
    backends.push = std::make_unique<platform::push::UnavailablePushService>();
    return backends;
}

class PhoneServicesContextTest : public ::testing::Test {
protected:
    // Declared before settings, which reads its path when it is initialised.
    testing_support::TempDir folder;
    AppContext::Settings settings{platform::RunLoop::Clock::virtualTime, folder.path() / "home",
                                  false, &testBackends};
};

TEST_F(PhoneServicesContextTest, TheServicesAreHandlersAndThoseOfTheLinkGoWithIt) {
    AppContext context(settings);
    TQHandlers& handlers = context.handlers();
    EXPECT_NE(handlers.weather, nullptr);
    EXPECT_NE(handlers.textTemplates, nullptr);
    EXPECT_EQ(handlers.musicControl, nullptr);
    EXPECT_EQ(handlers.findMyDevice, nullptr);

    // An AbsentRadio is enough: the test expects startLink itself to fill the link's handlers,
    // with no watch connected.
    context.startLink(std::make_unique<platform::bluetooth::AbsentRadio>());
    EXPECT_EQ(handlers.musicControl, context.phoneServices().musicControl());
    EXPECT_EQ(handlers.pushNotification, context.phoneServices().pushNotification());
    EXPECT_EQ(handlers.findMyDevice, context.phoneServices().findMyDevice());
    EXPECT_NE(handlers.notificationApps, nullptr);

    context.stopLink();
    // stopLink clears every link-owned slot but leaves weather and numberSync, which existed
    // without a link.
    EXPECT_EQ(handlers.musicControl, nullptr);
    EXPECT_EQ(handlers.pushNotification, nullptr);
    EXPECT_EQ(handlers.findMyDevice, nullptr);
    EXPECT_EQ(handlers.notificationApps, nullptr);
    EXPECT_NE(handlers.weather, nullptr) << "no link needed";
    EXPECT_NE(handlers.numberSync, nullptr) << "no link needed";
}

TEST_F(PhoneServicesContextTest, TheListenersOwnHandlersComeAndGoWithTheLink) {
    AppContext context(settings);
    TQHandlers& handlers = context.handlers();
    // A lambda rather than a vector built once, so each call reads the slots' current pointers; a
    // vector made before startLink would still hold the nulls.
    const auto slots = [&handlers] {
        return std::vector<const void*>{handlers.appIcons,
                                        handlers.watchAppIcons,
                                        handlers.buddies,
                                        handlers.generalMessage,
                                        handlers.networkStatus,
                                        handlers.webSearch,
                                        handlers.powerSaving,
                                        handlers.timeSync,
                                        handlers.notiIndicator,
                                        handlers.numberSyncReplies,
                                        handlers.hfp};
    };
    for (const void* slot : slots()) {
        EXPECT_EQ(slot, nullptr);
    }
    context.startLink(std::make_unique<platform::bluetooth::AbsentRadio>());
    for (const void* slot : slots()) {
        EXPECT_NE(slot, nullptr);
    }
    context.stopLink();
    for (const void* slot : slots()) {
        EXPECT_EQ(slot, nullptr);
    }
}

TEST_F(PhoneServicesContextTest, TheAlarmSoundIsOurOwnToneWrittenOnceTheFirstScreenIsDrawn) {
    AppContext context(settings);
    const auto path = context.container().caches() / "Sounds" / TQAlarmSound::kFileName;
    // Draining the loop first shows the write is not merely queued behind the start-up work.
    context.loop().runUntilIdle();
    EXPECT_FALSE(std::filesystem::exists(path)) << "the first screen does not wait for it";
    // The file appears only after the first screen is reported shown and the loop is drained
    // again.
    context.afterFirstScreen().shown();
    context.loop().runUntilIdle();
    const auto sound = platform::audio::readSoundFile(path);
    ASSERT_TRUE(sound.ok()) << sound.error().message;
    EXPECT_DOUBLE_EQ(sound.value()->duration(), TQAlarmSound::kSeconds);
    // The written file matches the generated tone in both length and samples.
    EXPECT_EQ(sound.value()->samples, TQAlarmSound::generate().samples);
}

// A watch that rings the phone before the first screen is drawn still hears the tone.
TEST_F(PhoneServicesContextTest, TheAlarmWritesItsSoundWhenItRingsBeforeTheFirstScreen) {
    AppContext context(settings);
    const auto path = context.container().caches() / "Sounds" / TQAlarmSound::kFileName;
    // playAudio writes the file itself: the check runs before the loop turns, so no queued work
    // could have written it.
    context.phoneServices().alarm().playAudio();
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    // Stopping playback and draining the loop lets queued audio work finish within this test.
    context.phoneServices().alarm().stopPlayback();
    context.loop().runUntilIdle();
}

// This machine's backends: no session bus and no sound server are normal states.
TEST_F(PhoneServicesContextTest, ThisMachinesBackendsComeUpWithoutABusOrASoundServer) {
    // With no factory, the context builds this machine's own backends; the test only needs them to
    // start and stop without failing.
    settings.phoneBackends = nullptr;
    AppContext context(settings);
    context.startLink(std::make_unique<platform::bluetooth::AbsentRadio>());
    EXPECT_NE(context.handlers().musicControl, nullptr);
    context.phoneServices().alarm().stopPlayback();
    context.stopLink();
}

}  // namespace
