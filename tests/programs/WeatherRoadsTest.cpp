#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/foundation/UserDefaults.h"
#include "programs/support/WindowRoad.h"

// The weather page's roads through the phone's real window.
namespace {

using namespace program_test;

// The weather's current location, refused at the phone's question, is allowed on the
// application's settings page the weather's alert leads to: closing that page brings the
// application back to the foreground, where the weather page stores the setting and tells the
// watch.
TEST_F(WindowRoadTest, TheWeatherLocationIsAllowedThroughTheSettingsPage) {
    ASSERT_TRUE(setUpThroughTheWindow());
    // The user turns the phone's location services on, a recorded track standing for its
    // position, and starts the phone again.
    EXPECT_EQ(phone_->terminate(), 0) << phone_->transcript();
    const fs::path track = folder_.path() / "track.gpx";
    std::ofstream(track) << R"(<?xml version="1.0"?>
<gpx version="1.1" creator="road"><trk><trkseg>
<trkpt lat="38.7223" lon="-9.1393"><time>2026-01-01T12:00:00Z</time></trkpt>
</trkseg></trk></gpx>
)";
    {
        platform::UserDefaults defaults(phoneDefaults());
        defaults.set("kavo.location.replayTrack", track.string());
        ASSERT_TRUE(defaults.synchronize());
    }
    ASSERT_TRUE(startPhone());
    // Home comes before or after the watch does.
    ASSERT_TRUE(phone_->saidOrSays(didShow("TQViewController"), deadline_));
    ASSERT_TRUE(phone_->saidOrSays(kConnected, deadline_));
    ASSERT_TRUE(find("Notifications"));
    ASSERT_TRUE(open("Settings", "TQSettingsViewController"));
    ASSERT_TRUE(open("Individual app settings", "TQAppSettingsViewController"));
    ASSERT_TRUE(open("Weather", "TQWeatherViewController"));

    ASSERT_TRUE(press("Current location", "check box"));
    ASSERT_TRUE(find("Allow KavoManager to use your location?"));
    step("asked");
    ASSERT_TRUE(pressButton("Don't Allow"));
    ASSERT_TRUE(watchSays(1, "kavowatch: weather settings taken, the current location off"));

    ASSERT_TRUE(press("Current location", "check box"));
    ASSERT_TRUE(find("Allow access to Location"));
    step("refused");
    ASSERT_TRUE(pressButton("Settings"));
    ASSERT_TRUE(phoneSays("TQWindowAppHost: showing the application's settings"));
    ASSERT_TRUE(press("Location", "check box"));
    step("allowed");
    ASSERT_TRUE(pressButton("Done"));
    ASSERT_TRUE(watchSays(1, "kavowatch: weather settings taken, the current location on"));
    step("back");
    EXPECT_EQ(platform::UserDefaults(phoneDefaults()).boolean("WEATHER_USE_CURRENT_LOCATION"),
              true);
}

}  // namespace
