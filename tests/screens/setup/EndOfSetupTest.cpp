#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "http/HCNetworkReachabilityManager.h"
#include "screens/home/TQViewController.h"
#include "screens/setup/SetupFixture.h"
#include "screens/setup/TQEndOfSetup.h"
#include "store/TQFeaturedApps.h"
#include "ui/TQPopUpviewUtils.h"
#include "utils/TQKeyChainWrapper.h"

namespace screens_test {
namespace {

using End = TQEndOfSetup;

// The five ways the set-up ends, each from a page on the set-up stack.
enum class Variant { consent, signIn, lockOffer, lockOfferLinkLost, eSimGuide };

class EndOfSetupTest : public SetupFixture {
protected:
    // Runs variant from a page shown as the last of the set-up stack.
    void finish(Variant variant, bool isReconnecting = true) {
        // Home finds the featured list fresh: only the end of the set-up asks for it.
        driver.defaults.set(TQFeaturedApps::kRefreshTimestampKey,
                            std::int64_t{4'000'000'000'000});
        platform::ui::Page* page = driver.show("TQLogin");
        ASSERT_NE(page, nullptr);
        switch (variant) {
            case Variant::consent:
                End::finishFromConsent(*page, driver.services);
                break;
            case Variant::signIn:
                End::finishFromSignIn(*page, driver.services, isReconnecting);
                break;
            case Variant::lockOffer:
            case Variant::lockOfferLinkLost:
                End::finishFromLockOffer(*page, driver.services, isReconnecting,
                                         variant == Variant::lockOffer);
                break;
            case Variant::eSimGuide:
                End::finishFromESimGuide(*page, driver.services);
                break;
        }
        driver.settle();
    }
    void capabilities(const char* eSim, std::optional<int> profiles, const char* numberSync) {
        for (const char* key :
             {"support.esim.activation", "profile_count", "support.callforward.numbersync"}) {
            driver.defaults.remove(key);
        }
        if (eSim != nullptr) {
            driver.defaults.set("support.esim.activation", eSim);
        }
        if (profiles) {
            driver.defaults.set("profile_count", *profiles);
        }
        if (numberSync != nullptr) {
            driver.defaults.set("support.callforward.numbersync", numberSync);
        }
    }
    // The alerts as they come, each answered in turn.
    std::vector<std::string> answerEveryAlert() {
        std::vector<std::string> titles;
        while (driver.alert() != nullptr) {
            EXPECT_EQ(alertTitles().size(), 1U) << "one alert at a time";
            titles.push_back(driver.alert()->title());
            driver.answerAlert("OK");
        }
        return titles;
    }
    // Whether home was told the watch is reconnecting; nothing when home is not on top.
    [[nodiscard]] std::optional<bool> homeReconnecting() const {
        const auto* home = dynamic_cast<const TQViewController*>(driver.top());
        return home != nullptr ? std::optional<bool>(home->isReconnecting()) : std::nullopt;
    }

    HCNetworkReachabilityManager reachability{nullptr};
    platform::ScopedInstall<HCNetworkReachabilityManager> installReachability{&reachability};
};

// Which carrier page the watch's capabilities lead to, if any, before home.
TEST_F(EndOfSetupTest, TheCarrierPagesComeByTheWatchsCapabilities) {
    const struct {
        const char* what;
        const char* eSim;
        std::optional<int> profiles;
        const char* numberSync;
        std::vector<std::string> stack;
    } cases[] = {
        {"nothing supported", nullptr, std::nullopt, nullptr, {End::kHomeScene}},
        {"eSIM with profiles", "true", 2, nullptr, {End::kHomeScene}},
        {"eSIM with profiles, number sync", "true", 2, "true", {"TQLogin", End::kNumberSync}},
        {"eSIM, no profile count", "true", std::nullopt, nullptr, {"TQLogin", End::kESimGuide}},
        {"both, no profile", "true", 0, "true", {"TQLogin", End::kESimGuide}},
        {"number sync", "false", std::nullopt, "true", {"TQLogin", End::kNumberSync}},
        {"capabilities not true", " true", std::nullopt, "yes", {End::kHomeScene}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        capabilities(c.eSim, c.profiles, c.numberSync);
        driver.defaults.remove("eSimManualSetup");
        finish(Variant::consent);
        EXPECT_EQ(stack(), c.stack);
        const bool guide = c.stack.back() == End::kESimGuide;
        EXPECT_EQ(driver.defaults.boolean("eSimManualSetup"),
                  guide ? std::optional<bool>(false) : std::nullopt);
    }
}

// What each way records, tells and hands home, and the alerts of a watch without calls.
TEST_F(EndOfSetupTest, EachWayEndsAsItsPageEndsIt) {
    const std::string keepRunning = TQPopUpviewUtils::keepRunningKMAlert().title;
    const std::string update = TQPopUpviewUtils::showUpdateKavoAlert().title;
    const struct {
        Variant variant;
        bool completes;
        int logs;
        int featured;
        // What home was told of the reconnection (the consent page and the eSIM guide tell
        // nothing, and home's own is no).
        bool handed;
        std::vector<std::string> alerts;
    } cases[] = {
        {Variant::consent, true, 1, 1, false, {keepRunning, update}},
        {Variant::signIn, true, 0, 1, true, {keepRunning, update}},
        // The offer's end after the watch's own end of its set-up records it; a lost link
        // before that does not.
        {Variant::lockOffer, true, 0, 0, true, {keepRunning, update}},
        {Variant::lockOfferLinkLost, false, 0, 0, true, {keepRunning, update}},
        {Variant::eSimGuide, true, 1, 1, false, {update}},
    };
    driver.defaults.set("voiceCall", "false");
    driver.defaults.set("hiddenConditionBitSet", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.variant));
        // The eSIM pages end without the carrier routing: the guide is not offered again.
        capabilities("true", std::nullopt, "true");
        if (c.variant != Variant::eSimGuide) {
            capabilities(nullptr, std::nullopt, nullptr);
        }
        driver.defaults.remove("oobe_is_completed");
        driver.connectionsLogged = 0;
        driver.featuredRequests = 0;
        finish(c.variant);
        EXPECT_EQ(stack(), std::vector<std::string>{End::kHomeScene});
        EXPECT_EQ(driver.defaults.boolean("oobe_is_completed"),
                  c.completes ? std::optional<bool>(true) : std::nullopt);
        EXPECT_EQ(driver.connectionsLogged, c.logs);
        EXPECT_EQ(driver.featuredRequests, c.featured);
        EXPECT_EQ(homeReconnecting(), c.handed);
        EXPECT_EQ(answerEveryAlert(), c.alerts);
    }
}

// Only a watch without calls asks to keep the application running, and only one that needs
// a further firmware update asks for it.
TEST_F(EndOfSetupTest, TheAlertsFollowTheWatchsCallsAndFirmware) {
    const std::string keepRunning = TQPopUpviewUtils::keepRunningKMAlert().title;
    const std::string update = TQPopUpviewUtils::showUpdateKavoAlert().title;
    const struct {
        const char* voiceCall;
        bool hidden;
        std::vector<std::string> alerts;
    } cases[] = {
        {"true", true, {}},
        {"", true, {}},
        {"false", false, {keepRunning}},
        {"false", true, {keepRunning, update}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.voiceCall) + (c.hidden ? " hidden" : ""));
        driver.defaults.set("voiceCall", c.voiceCall);
        driver.defaults.set("hiddenConditionBitSet", c.hidden);
        finish(Variant::lockOffer);
        EXPECT_EQ(answerEveryAlert(), c.alerts);
    }
}

// The phone's identifier is kept once: a second end of set-up leaves it as it was.
TEST_F(EndOfSetupTest, ThePhonesIdentifierIsKeptOnce) {
    finish(Variant::consent);
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier(End::kDeviceUUIDItem),
              air.device.vendorIdentifier());
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("an earlier phone", End::kDeviceUUIDItem));
    finish(Variant::consent);
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier(End::kDeviceUUIDItem),
              "an earlier phone");
}

}  // namespace
}  // namespace screens_test
