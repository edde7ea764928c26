#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/TQKMCommand.h"
#include "listener/TQWatchSettings.h"
#include "services/ServicesWorld.h"
#include "services/TQNotificationObject.h"
#include "services/TQNumberSyncBlockRules.h"
#include "sim/WatchNumberSync.h"

namespace e2e {
namespace {

using Rules = TQNumberSyncBlockRules;
using Outcome = kavowatch::WatchNumberSync::Outcome;
using listener_test::kVendorIdentifier;

// The phone's link and dispatch with the listener's number-sync answers and the block rules,
// and the simulated watch whose carrier registers the number.
class NumberSyncExchangeTest : public ::testing::Test {
protected:
    NumberSyncExchangeTest() {
        auto& registry = world().handlers.registry;
        registry.numberSyncReplies = &replies;
        registry.numberSync = &rules;
        services.connect();
    }

    listener_test::ListenerWorld& world() { return services.world; }
    platform::UserDefaults& defaults() { return world().defaults; }

    // The phone categories on the block list, by category, and the other entries as "other".
    std::vector<std::string> blockList() {
        std::vector<std::string> names;
        const auto list = defaults().object(Rules::kBlockedAppsKey);
        for (const auto& item : list && list->arrayIf() ? *list->arrayIf() : platform::Array{}) {
            const auto entry = TQNotificationObject::decodedWithObject(item);
            names.push_back(entry && entry->categoryid ? *entry->categoryid : "other");
        }
        return names;
    }
    void sendSetup(bool isSetup) {
        TQKMCommand::processOutCommand(world().ap.get(),
                                       platform::Value{{"msgId", "mgr_numbersync_setup_req"},
                                                       {"deviceid", kVendorIdentifier},
                                                       {"is_setup", isSetup}},
                                       TQKMCommand::kGeneralAppId, TQKMCommand::kNormalPriority);
    }

    services_test::ServicesWorld services;
    TQNumberSyncReplies replies{*world().ap};
    TQNumberSyncBlockRules rules;
    kavowatch::WatchSettings settings;
    kavowatch::WatchNumberSync numberSync{world().watch, settings};
};

// The user set the service up at the carrier's page: the watch's word leads the phone to ask
// for the registration and the state, and the block rules follow what the watch says. Before,
// the service was registered and off, so the rules had blocked the calls' categories; the user
// had blocked only Voice Mail.
TEST_F(NumberSyncExchangeTest, TheWatchsWordEndsInTheBlockListTheServiceCallsFor) {
    const struct {
        Outcome carrier;
        const char* result;
        bool registered;
        bool on;
        std::vector<std::string> list;
    } cases[] = {
        {Outcome::success, "success", true, true, {"other", "3"}},
        {Outcome::failure, "fail", false, false, {"other", "3", "1", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        defaults().set(
            Rules::kBlockedAppsKey,
            platform::Value(platform::Array{
                platform::Value(
                    TQNotificationObject{"Store", "com.kavo.store", false, std::nullopt}.encoded()),
                platform::Value(
                    TQNotificationObject{"Voice Mail", Rules::kPhoneApplication, false, "3"}
                        .encoded())}));
        defaults().remove(Rules::kAppliedKey);
        defaults().set(Rules::kRegisteredKey, true);
        defaults().set(Rules::kStateKey, false);
        settings = kavowatch::WatchSettings{};
        rules.updateBlockAppForNumberSync();
        ASSERT_EQ(blockList(), (std::vector<std::string>{"other", "3", "1", "2"}));

        const auto before = numberSync.record();
        const int changes = world().events.count("note:number_sync_state_changed");
        numberSync.setRegistration(c.carrier);
        sendSetup(true);
        ASSERT_TRUE(world().watch.waitUntil(
            [&] { return numberSync.record().stateRequests > before.stateRequests; },
            kavowatch::WatchNumberSync::kRegistrationDelay + 10));
        world().loop.advance(1);

        ASSERT_EQ(numberSync.record().resultAnswers.size(), before.resultAnswers.size() + 1);
        const platform::Value& answer = numberSync.record().resultAnswers.back();
        EXPECT_EQ(answer["result"], platform::Value(c.result));
        EXPECT_EQ(answer["deviceid"], platform::Value(kVendorIdentifier));
        EXPECT_EQ(numberSync.record().registerRequests, before.registerRequests + 1);
        EXPECT_EQ(defaults().boolean(Rules::kRegisteredKey), c.registered);
        EXPECT_EQ(defaults().boolean(Rules::kStateKey), c.on);
        EXPECT_EQ(blockList(), c.list);
        EXPECT_EQ(world().events.count("note:number_sync_state_changed"),
                  changes + (c.registered ? 1 : 0));
    }
}

}  // namespace
}  // namespace e2e
