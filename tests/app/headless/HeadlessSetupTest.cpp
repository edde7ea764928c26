/*
 * Runs the headless program's set-up of a watch end to end, with the real TQInitSequence and
 * HeadlessSetup and with HeadlessHome taking over when it ends. The phone talks to a simulated
 * watch whose WatchResponder answers from a WatchState. Each test pairs through
 * pairThroughTheStandIn and waits on the watch for the set-up to finish or stop. It then reads the
 * watch's received requests, the responder's record, the defaults, the keychain and the logged
 * events. Subclasses start the responder from other states to cover a watch that refuses to end
 * its set-up, a watch configured elsewhere and a reactivation-locked watch. HeadlessHomeTest adds
 * a file transfer cut off by the watch's absence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/headless/HeadlessHome.h"
#include "app/headless/HeadlessSetup.h"
#include "db/TQDBManagerImpl.h"
#include "db/TQInitializeDB.h"
#include "link/TQBleManager.h"
#include "link/TQFileHandler.h"
#include "listener/ListenerPrinters.h"
#include "listener/ListenerWorld.h"
#include "listener/TQInitSequence.h"
#include "platform/host/ScreenNavigator.h"
#include "platform/security/FileKeychain.h"
#include "sim/WatchState.h"
#include "store/TQAppManager.h"
#include "utils/TQKeyChainWrapper.h"
#include "utils/TQUtils.h"

namespace listener_test {
namespace {

using kavowatch::Purpose;

// A navigator that keeps the pages it was asked for.
class RecordingNavigator final : public platform::ScreenNavigator {
public:
    // Always reports home as the root and refuses every push; it only keeps the names HeadlessHome
    // asks for in pushed.
    bool isHomeScreenRoot() const override { return true; }
    std::optional<std::string> topNavigationScreen() const override { return std::nullopt; }
    bool pushScreen(std::string_view screen, bool) override {
        pushed.emplace_back(screen);
        return false;
    }
    bool performOnTopNavigationScreen(std::string_view, std::string_view, const Value&) override {
        return false;
    }
    bool isTopMostScreenAlert() const override { return false; }
    bool presentScene(std::string_view, std::string_view, platform::ModalTransitionStyle,
                      bool) override {
        return false;
    }
    std::vector<std::string> pushed;
};

// The phone as the headless program builds it, with the real sequence and the stand-in for
// the pairing pages, against a simulated watch that answers from its own state.
class HeadlessSetupTest : public ::testing::Test {
protected:
    // The state goes to the responder; the sequence is registered in the handler registry once
    // every member exists, before any test pairs.
    explicit HeadlessSetupTest(kavowatch::WatchState state = {}) : responder(world.watch, state) {
        world.handlers.registry.initSequence = &sequence;
    }

    // The watch in setup mode comes near a phone that has just started.
    void pairThroughTheStandIn() {
        world.watch.powerOn();
        world.watch.advertise(static_cast<std::uint8_t>(Purpose::setupWizard));
        // The first lambda tells the set-up whether the phone's peripheral service is added; the
        // second counts each call into endedByUser.
        setup = HeadlessSetup::create(
            {.kavoManager = *world.ap,
             .sequence = sequence,
             .coreManager = *world.core,
             .appManager = appManager,
             .navigator = navigator,
             .home = home},
            [this] { return world.manager->peripheral().isServiceAdded(); },
            [this] { ++endedByUser; });
        setup->start();
    }

    // The general messages the watch received from `from` on, by name.
    std::vector<std::string> requestsSince(std::size_t from) const {
        std::vector<std::string> names;
        const auto& all = world.watch.messages().all();
        for (std::size_t i = from; i < all.size(); ++i) {
            // Only general messages with appId 1 and a message id count, so other traffic does not
            // shift the expected lists.
            if (all[i].appId == 1 && !all[i].msgId.empty()) {
                names.push_back(all[i].msgId);
            }
        }
        return names;
    }

    ListenerWorld world;
    // Each ScopedInstall member is declared after the object it points to, so, by declaration
    // order, it is made after that object and destroyed before it.
    platform::FileKeychain keychain{world.folder.path() / "keychain"};
    platform::ScopedInstall<platform::Keychain> installKeychain{&keychain};
    int endedByUser = 0;
    platform::HeadlessScreenNavigator navigator;
    platform::ScopedInstall<platform::ScreenNavigator> installNavigator{&navigator};
    // Built on world's access point and registry, so world must be declared first.
    TQInitSequence sequence{*world.ap, world.handlers.registry};
    kavowatch::WatchResponder responder;
    // The phone's database and its per-watch data, which home sets up.
    TQDBManagerImpl database{world.container.documents() / TQDBManagerImpl::kFileName};
    platform::ScopedInstall<TQDBManagerImpl> installDatabase{&database};
    TQInitializeDB databaseSetup{world.defaults, world.handlers.registry};
    TQAppManager appManager;
    // HeadlessHome pushes its pages here, while navigator, installed above, is the one whose home
    // root the tests check.
    RecordingNavigator pages;
    HeadlessHome home{world.center, *world.ap, pages, world.defaults, &databaseSetup};
    std::shared_ptr<HeadlessSetup> setup;
};

// The requests of a fresh set-up in order; the sync-init request is sent twice.
const std::vector<std::string> kNewSetUp{
    "mgr_watch_info_req",         "mgr_host_status_ind",
    "mgr_wapps_list_req",         "mgr_clocks_list_req",
    "mgr_sync_init_setting_req",  "mgr_sync_init_setting_req",
    "mgr_app_user_agreement_req", "mgr_setupwizard_eula_finished_req",
    "mgr_apps_order_req",         "mgr_gps_changed_req",
    "mgr_wps_changed_req"};

TEST_F(HeadlessSetupTest, ANewWatchIsSetUpAndThenComesBackAsTheKnownWatch) {
    pairThroughTheStandIn();
    // Waits, with a limit of 60, for the set-up to finish; advancing the loop by one more lets
    // work queued after it run.
    ASSERT_TRUE(world.watch.waitUntil([&] { return setup->isFinished(); }, 60));
    world.loop.advance(1);

    EXPECT_EQ(requestsSince(0), kNewSetUp);
    ASSERT_EQ(responder.record().hostStatusXml.size(), 1U);
    // The host status sent once must be exactly what the sequence generates.
    EXPECT_EQ(responder.record().hostStatusXml[0], sequence.generateHostXml());
    EXPECT_EQ(responder.record().consents,
              (std::vector<Value>{{{"msgId", "mgr_app_user_agreement_req"},
                                   {"ondra", false},
                                   {"fmd_and_fmk", false},
                                   {"ErrorLog", false}}}));
    EXPECT_EQ(world.defaults.integer("isWMSConnected"), 1);
    EXPECT_EQ(world.defaults.boolean("isCompletedSetupWizard"), true);
    EXPECT_TRUE(navigator.isHomeScreenRoot());
    EXPECT_EQ(world.events.count("note:OOBECompletionNoti"), 1);
    // The set-up stored the watch's app list, status and identity under its model's folder, equal
    // to what the responder served.
    EXPECT_EQ(TQUtils::retrieveXml("KV-R500", "wapplist.xml"), responder.state().appsListXml);
    EXPECT_EQ(TQUtils::retrieveXml("KV-R500", "WearableStatus.xml"), statusXml(responder.state()));
    const auto identity = TQUtils::retrieveDictionary("KV-R500", "kavo_info.plist");
    ASSERT_TRUE(identity);
    EXPECT_EQ(Value(*identity)["btMacAddress"], responder.state().identity.btMacAddress);

    // The watch walks away and returns looking for its phone: the core manager has the link
    // again and the handshake ends by itself, keeping the first set-up's time stamp.
    const std::size_t from = world.watch.messages().all().size();
    world.watch.vanish();
    world.loop.advance(1);
    world.watch.powerOn();
    world.watch.advertise(static_cast<std::uint8_t>(Purpose::autoConnection));
    ASSERT_TRUE(world.watch.waitUntil(
        [&] { return world.events.count("note:onSyncInitSettingResNotification") == 1; },
        TQBleManager::kSearchInterval + 30));
    world.loop.advance(1);
    // The new set-up's list repeats without the consent and end-of-wizard requests.
    EXPECT_EQ(requestsSince(from),
              (std::vector<std::string>{
                  "mgr_watch_info_req", "mgr_host_status_ind", "mgr_wapps_list_req",
                  "mgr_clocks_list_req", "mgr_sync_init_setting_req", "mgr_sync_init_setting_req",
                  "mgr_apps_order_req", "mgr_gps_changed_req", "mgr_wps_changed_req"}));
    EXPECT_EQ(world.events.all().back().name, "note:onDataReceivedNotification");
    EXPECT_EQ(world.defaults.integer("isWMSConnected"), 1);
    EXPECT_TRUE(sequence.connectingKavoInfo().empty());
    ASSERT_EQ(responder.record().hostStatusIndications.size(), 2U);
    // Both indications carry the same timestamp, the first set-up's.
    EXPECT_EQ(responder.record().hostStatusIndications[1]["timestamp"],
              responder.record().hostStatusIndications[0]["timestamp"]);
    // The returning watch is not reset.
    EXPECT_EQ(responder.record().resets, 0);
}

// The consent page's end: the phone's identifier for the usage logs, kept once, then home.
TEST_F(HeadlessSetupTest, AConfirmedSetUpKeepsThePhonesIdentifierAndGoesHomeOnce) {
    pairThroughTheStandIn();
    ASSERT_TRUE(world.watch.waitUntil([&] { return setup->isFinished(); }, 60));
    // After a confirmed set-up, the keychain's deviceUUID is the phone's vendor identifier.
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("deviceUUID"),
              world.device.vendorIdentifier());
    EXPECT_EQ(world.defaults.boolean("oobe_is_completed"), true);
    EXPECT_EQ(endedByUser, 1);
}

TEST_F(HeadlessSetupTest, AnIdentifierKeptBeforeStaysAsItWas) {
    // An identifier already present is not overwritten.
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue("kept-before", "deviceUUID"));
    pairThroughTheStandIn();
    ASSERT_TRUE(world.watch.waitUntil([&] { return setup->isFinished(); }, 60));
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("deviceUUID"), "kept-before");
    EXPECT_EQ(endedByUser, 1);
}

// The welcome page's connection: the watch and the per-watch defaults of the application
// manager, where the user set none, before the handshake; and the lock the watch reported.
TEST_F(HeadlessSetupTest, TheConnectedWatchStartsWithTheApplicationManagersDefaults) {
    struct Case {
        const char* key;
        std::optional<Value> before;
        Value after;
    };
    // Keys with no value before get the manager's defaults; values set before, such as false or 3,
    // stay as they were.
    const Case cases[] = {
        {"NOTI_NOTIFICATIONS_ON_OFF", std::nullopt, true},
        {"NOTI_TURN_ON_OFF", std::nullopt, false},
        {"NOTI_AUTO_SHOW_DETAILS_ON_OFF", false, false},
        {"WEATHER_USE_CURRENT_LOCATION", std::nullopt, false},
        {"WEATHER_REFRESH_TIME", 3, 3},
        {"deviceUUID", std::nullopt, kWatch.toLongString()},
        {"connectedDeviceName", std::nullopt, kWatchName},
        {"IS_REACTIVATION_LOCK_ENABLED", std::nullopt, false},
    };
    for (const Case& c : cases) {
        if (c.before) {
            world.defaults.set(c.key, *c.before);
        }
    }
    pairThroughTheStandIn();
    ASSERT_TRUE(world.watch.waitUntil([&] { return setup->isFinished(); }, 60));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(world.defaults.object(c.key), c.after);
    }
}

// Home shows as the set-up ends: it marks the set-up completed and sets up the watch's data.
TEST_F(HeadlessSetupTest, HomeSetsUpTheWatchsDataAsTheSetUpEnds) {
    pairThroughTheStandIn();
    ASSERT_TRUE(world.watch.waitUntil([&] { return setup->isFinished(); }, 60));
    EXPECT_EQ(world.defaults.boolean("isCompletedSetupWizard"), true);
    EXPECT_EQ(world.events.count("textTemplates.initializeGeneralMessageDataToKavo"), 1);
    // Home's data set-up ran, so the database no longer needs initializing.
    EXPECT_FALSE(databaseSetup.needsInitialization());
}

kavowatch::WatchState watchRefusingTheEnd() {
    kavowatch::WatchState state;
    // The watch refuses the end-of-wizard request once.
    state.refusals["mgr_setupwizard_eula_finished_req"] = 1;
    return state;
}

// The watch refuses to end its set-up once: with no user to ask again, the set-up stops
// unfinished.
class HeadlessSetupOfAWatchRefusingTheEndTest : public HeadlessSetupTest {
protected:
    HeadlessSetupOfAWatchRefusingTheEndTest() : HeadlessSetupTest(watchRefusingTheEnd()) {}

    void refused() {
        pairThroughTheStandIn();
        // A stopped set-up never reports finished, so the test waits for this log line instead.
        const std::string refusal = "Headless set-up: the watch did not end its set-up wizard";
        ASSERT_TRUE(
            world.watch.waitUntil([&] { return world.logs->containing(refusal) == 1; }, 60));
        // Advancing the loop by 5 gives any retry time to appear before the requests are counted.
        world.loop.advance(5);
    }
};

TEST_F(HeadlessSetupOfAWatchRefusingTheEndTest, TheSetUpStaysUnfinished) {
    ASSERT_NO_FATAL_FAILURE(refused());
    const auto requests = requestsSince(0);
    // One request only: with no user to ask again, there is no retry.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "mgr_setupwizard_eula_finished_req"), 1);
    EXPECT_FALSE(setup->isFinished());
    EXPECT_FALSE(navigator.isHomeScreenRoot());
    EXPECT_EQ(world.defaults.object("oobe_is_completed"), std::nullopt);
    EXPECT_EQ(world.defaults.object("isCompletedSetupWizard"), std::nullopt);
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("deviceUUID"), std::nullopt);
    EXPECT_EQ(endedByUser, 0);
    EXPECT_EQ(world.events.count("textTemplates.initializeGeneralMessageDataToKavo"), 0);
}

// The watch the handshake stored comes back set up: the known watch goes home at once, as the
// scan list sends it, and home sets up the data the unfinished set-up never did.
TEST_F(HeadlessSetupOfAWatchRefusingTheEndTest, ThenAsTheKnownWatchItGoesHomeAtOnce) {
    ASSERT_NO_FATAL_FAILURE(refused());
    const std::size_t from = world.watch.messages().all().size();
    world.watch.vanish();
    world.loop.advance(1);
    // The watch now reports itself configured, as the refused set-up left it.
    responder.state().setup = kavowatch::SetupState::configured;
    world.watch.powerOn();
    // It advertises for set-up again, yet as the known watch it goes home without the consents.
    world.watch.advertise(static_cast<std::uint8_t>(Purpose::setupWizard));
    ASSERT_TRUE(world.watch.waitUntil([&] { return setup->isFinished(); }, 60));
    world.loop.advance(1);

    const auto requests = requestsSince(from);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "mgr_app_user_agreement_req"), 0);
    EXPECT_TRUE(navigator.isHomeScreenRoot());
    EXPECT_EQ(world.defaults.boolean("isCompletedSetupWizard"), true);
    EXPECT_EQ(world.events.count("textTemplates.initializeGeneralMessageDataToKavo"), 1);
    EXPECT_FALSE(databaseSetup.needsInitialization());
    // No set-up was confirmed: nothing of the consent page's end.
    EXPECT_EQ(endedByUser, 0);
    EXPECT_EQ(world.defaults.object("oobe_is_completed"), std::nullopt);
}

// Each byte is bits 16–23 of a state updated by multiply-and-add from 12345, so every run sends
// the same content.
platform::Bytes noise(std::size_t size) {
    platform::Bytes bytes(size);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245U + 12345U;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

// The set-up is over and a file is on its way when the watch walks away; it returns looking
// for its phone, with its settings kept or reset.
class HeadlessHomeTest : public HeadlessSetupTest {
protected:
    void walkAwayMidFileAndReturn(bool reset) {
        pairThroughTheStandIn();
        ASSERT_TRUE(world.watch.waitUntil([&] { return setup->isFinished(); }, 60));
        world.loop.advance(1);
        // A file handler with its queue folder in documents is installed before the file is sent.
        world.ap->setFileHandler(std::make_unique<TQFileHandler>(
            *world.ap, *world.ap, world.loop, world.container.documents() / "QueueFiles"));
        // Each status code the transfer reports is kept in events.
        world.ap->sendFile(file, "big.wgt", 1,
                           [this](int code, const Value&) { events.push_back(code); });
        ASSERT_TRUE(
            world.watch.waitUntil([&] { return world.watch.files().segmentsHeld() >= 5; }, 600));
        world.watch.vanish();
        world.loop.advance(1);
        if (reset) {
            // A reset watch returns with factory settings.
            responder.state().setup = kavowatch::SetupState::factory;
        }
        world.watch.powerOn();
        world.watch.advertise(static_cast<std::uint8_t>(Purpose::autoConnection));
        ASSERT_TRUE(world.watch.waitUntil(
            [&] { return world.events.count("note:onSyncInitSettingResNotification") == 1; },
            TQBleManager::kSearchInterval + 30));
    }

    const platform::Bytes file = noise(100'000);
    std::vector<int> events;
};

TEST_F(HeadlessHomeTest, AFileCutByTheWatchsAbsenceIsTakenUpOnceTheHandshakeIsOver) {
    ASSERT_NO_FATAL_FAILURE(walkAwayMidFileAndReturn(false));
    ASSERT_TRUE(
        world.watch.waitUntil([&] { return !world.watch.files().received().empty(); }, 600));
    // The whole file arrives intact after one resume request and no out-of-order segment.
    EXPECT_TRUE(world.watch.files().received()[0].data == file);
    EXPECT_EQ(world.watch.files().counters().resumeRequests, 1);
    EXPECT_EQ(world.watch.files().counters().badSequence, 0);
    EXPECT_NE(std::find(events.begin(), events.end(), 6), events.end()) << "resume accepted";
    // A watch that kept its settings is shown no page.
    EXPECT_TRUE(pages.pushed.empty());
}

TEST_F(HeadlessHomeTest, AResetWatchGetsTheTermsPageAndTheFilesStartAfresh) {
    ASSERT_NO_FATAL_FAILURE(walkAwayMidFileAndReturn(true));
    world.loop.advance(1);
    // The reset watch gets only the terms page, and no resume is asked.
    EXPECT_EQ(pages.pushed, std::vector<std::string>{HeadlessHome::kTermsPage});
    EXPECT_EQ(world.watch.files().counters().resumeRequests, 0);
    // Nothing waits behind the file the reset dropped.
    world.ap->sendFile(platform::Bytes{1, 2, 3}, "small.bin", 1, [](int, const Value&) {});
    ASSERT_TRUE(world.watch.waitUntil(
        [&] {
            const auto& received = world.watch.files().received();
            // Done once the last file the watch received is the small one.
            return !received.empty() && received.back().name == "small.bin";
        },
        60));
}

kavowatch::WatchState configuredWatch() {
    kavowatch::WatchState state;
    state.setup = kavowatch::SetupState::configured;
    return state;
}

class HeadlessSetupOfAConfiguredWatchTest : public HeadlessSetupTest {
protected:
    HeadlessSetupOfAConfiguredWatchTest() : HeadlessSetupTest(configuredWatch()) {}
};

TEST_F(HeadlessSetupOfAConfiguredWatchTest, AWatchWithAnotherPhonesSettingsIsResetFirst) {
    pairThroughTheStandIn();
    ASSERT_TRUE(world.watch.waitUntil([&] { return setup->isFinished(); }, 60));
    world.loop.advance(1);
    auto expected = kNewSetUp;
    // A watch configured elsewhere is sent a reset right after the first request, then the usual
    // set-up follows.
    expected.insert(expected.begin() + 1, "mgr_reset_device_req");
    EXPECT_EQ(requestsSince(0), expected);
    EXPECT_EQ(responder.record().resets, 1);
    EXPECT_EQ(world.logs->count("TQInitSequence: KM First Launch, Kavo has settings, need reset"),
              1);
}

kavowatch::WatchState lockedWatch() {
    kavowatch::WatchState state;
    state.reactivationLock = true;
    return state;
}

class HeadlessSetupOfALockedWatchTest : public HeadlessSetupTest {
protected:
    HeadlessSetupOfALockedWatchTest() : HeadlessSetupTest(lockedWatch()) {}
};

TEST_F(HeadlessSetupOfALockedWatchTest, ALockedWatchStopsTheSetUpAtTheConsents) {
    pairThroughTheStandIn();
    // Waits for the consents to reach the watch, then advances the loop by 5 to let the set-up run
    // on.
    ASSERT_TRUE(world.watch.waitUntil([&] { return !responder.record().consents.empty(); }, 60));
    world.loop.advance(5);
    const auto requests = requestsSince(0);
    // The consent request is the last one sent: the set-up goes no further.
    EXPECT_EQ(requests.back(), "mgr_app_user_agreement_req");
    EXPECT_FALSE(setup->isFinished());
    // The connected flag stays 0 and no identifier is kept.
    EXPECT_EQ(world.defaults.integer("isWMSConnected"), 0);
    EXPECT_EQ(TQKeyChainWrapper::keychainStringFromMatchingIdentifier("deviceUUID"), std::nullopt);
    EXPECT_EQ(endedByUser, 0);
    // The lock the watch reported is stored in defaults.
    EXPECT_EQ(world.defaults.boolean("IS_REACTIVATION_LOCK_ENABLED"), true);
    EXPECT_EQ(world.logs->count("Headless set-up: the watch is reactivation-locked; unlocking it "
                                "needs the account screens, so the set-up stops here"),
              1);
}

}  // namespace
}  // namespace listener_test
