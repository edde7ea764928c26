/*
 * Checks TQNumberSyncBlockRules, which edits a block list of encoded notification entries kept in
 * UserDefaults according to whether the number-sync service is registered and on. Each test writes
 * a list through store(), sets the registration and state keys through service(), and runs
 * Rules::apply or the handler. It then reads the list back through stored(), which turns every
 * entry into the same short names entry() takes, so expectations are plain string vectors. The two
 * previous-choice keys and the applied mark carry what one run recorded into the next. The table
 * test therefore rewrites them for every case, and the multi-run test relies on them persisting.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "services/TQNotificationObject.h"
#include "services/TQNumberSyncBlockRules.h"
#include "support/TempDir.h"

namespace services_test {
namespace {

using Rules = TQNumberSyncBlockRules;
using Outcome = Rules::Outcome;
using Entries = std::vector<std::string>;
using platform::Value;

// The block list in short: "1", "2", "3" for the phone's categories, "store" for another
// application, "junk" for an entry that does not decode.
Value entry(const std::string& name) {
    // Two raw bytes that decodedWithObject does not decode, so stored() maps this entry back to
    // "junk" through the empty result.
    if (name == "junk") {
        return Value(platform::Bytes{'x', 'y'});
    }
    // An entry of another application with no category id; stored() recognizes it only by that
    // missing categoryid.
    if (name == "store") {
        return Value(
            TQNotificationObject{"Store", "com.kavo.store", false, std::nullopt}.encoded());
    }
    // The digit indexes this table one-based and also becomes the category id: "2" gives names[1],
    // "Missed Call", with categoryid "2". Only "1", "2" and "3" are meant here.
    const char* names[] = {"Incoming Call", "Missed Call", "Voice Mail"};
    return Value(
        TQNotificationObject{names[std::stoi(name) - 1], Rules::kPhoneApplication, false, name}
            .encoded());
}

class NumberSyncBlockRulesTest : public ::testing::Test {
protected:
    // Replaces the whole list under kBlockedAppsKey, keeping the given order, because the expected
    // lists in the cases depend on position.
    void store(const Entries& entries) {
        platform::Array list;
        for (const auto& name : entries) {
            list.push_back(entry(name));
        }
        defaults.set(Rules::kBlockedAppsKey, Value(std::move(list)));
    }
    // A missing key and a value that is not an array both give an empty vector, so assertions
    // cannot tell the two apart.
    [[nodiscard]] Entries stored() const {
        Entries names;
        const auto list = defaults.object(Rules::kBlockedAppsKey);
        if (!list || list->arrayIf() == nullptr) {
            return names;
        }
        for (const Value& item : *list->arrayIf()) {
            const auto decoded = TQNotificationObject::decodedWithObject(item);
            // Inverse of entry(): a failed decode gives "junk", a category id gives that id,
            // anything else gives "store".
            names.push_back(!decoded                          ? "junk"
                            : decoded->categoryid.has_value() ? *decoded->categoryid
                                                              : "store");
            // As a side effect of reading, every phone-category entry, including those the rules
            // added, must carry the phone application identifier and notification false, as
            // entry() builds them.
            if (decoded && decoded->categoryid) {
                EXPECT_EQ(decoded->identifier, Rules::kPhoneApplication);
                EXPECT_FALSE(decoded->notification);
            }
        }
        return names;
    }
    // The registration and state keys are the two inputs apply() chooses its outcome from.
    void service(bool registered, bool on) {
        defaults.set(Rules::kRegisteredKey, registered);
        defaults.set(Rules::kStateKey, on);
    }
    // The previous-choice keys hold kBlocked or kUnblocked; an absent key reads as nullopt, which
    // the cases write as none.
    [[nodiscard]] std::optional<std::string> previous(const char* key) const {
        return defaults.string(key);
    }

    // Declared before defaults because members initialize in declaration order and the plist path
    // is built from this folder.
    testing_support::TempDir folder;
    platform::UserDefaults defaults{folder.path() / "defaults.plist"};
};

// What one run of the rules makes of a list, by registration, state and what the rules did
// before (the mark and the user's previous choices it recorded).
TEST_F(NumberSyncBlockRulesTest, EachStateGivesItsListAndPreviousStates) {
    const std::optional<std::string> none;
    const std::optional<std::string> blocked = Rules::kBlocked;
    const std::optional<std::string> unblocked = Rules::kUnblocked;
    // Inputs per row are registration, state, the applied mark, both previous choices and the list
    // before. For "off, the user blocked Missed Call", {"store","2"} with no mark records Missed
    // Call blocked and Voice Mail unblocked, then appends the missing "1" and "3".
    const struct {
        const char* what;
        bool registered;
        bool on;
        bool applied;
        std::optional<std::string> missedBefore, voiceBefore;
        Entries before;
        Outcome outcome;
        Entries after;
        std::optional<std::string> missedAfter, voiceAfter;
        bool appliedAfter;
    } cases[] = {
        {"not registered, off",
         false,
         false,
         false,
         none,
         none,
         {"2"},
         Outcome::notRegistered,
         {"2"},
         none,
         none,
         false},
        {"not registered, on",
         false,
         true,
         true,
         unblocked,
         unblocked,
         {"1", "2", "3"},
         Outcome::notRegistered,
         {"1", "2", "3"},
         unblocked,
         unblocked,
         true},
        {"off, empty list",
         true,
         false,
         false,
         none,
         none,
         {},
         Outcome::serviceOff,
         {"1", "2", "3"},
         unblocked,
         unblocked,
         true},
        {"off, the user blocked Missed Call",
         true,
         false,
         false,
         none,
         none,
         {"store", "2"},
         Outcome::serviceOff,
         {"store", "2", "1", "3"},
         blocked,
         unblocked,
         true},
        {"off, the user blocked both, a stray entry kept",
         true,
         false,
         false,
         none,
         none,
         {"3", "junk", "2"},
         Outcome::serviceOff,
         {"3", "junk", "2", "1"},
         blocked,
         blocked,
         true},
        {"off again: the rules' own entries are not the user's",
         true,
         false,
         true,
         unblocked,
         unblocked,
         {"1", "2", "3"},
         Outcome::serviceOff,
         {"1", "2", "3"},
         unblocked,
         unblocked,
         true},
        {"off again, an entry the user took away comes back",
         true,
         false,
         true,
         unblocked,
         blocked,
         {"1", "3"},
         Outcome::serviceOff,
         {"1", "3", "2"},
         unblocked,
         blocked,
         true},
        {"on, neither blocked before",
         true,
         true,
         true,
         unblocked,
         unblocked,
         {"store", "1", "2", "3"},
         Outcome::serviceOn,
         {"store"},
         unblocked,
         unblocked,
         false},
        {"on, Missed Call blocked before",
         true,
         true,
         true,
         blocked,
         unblocked,
         {"1", "2", "3"},
         Outcome::serviceOn,
         {"2"},
         blocked,
         unblocked,
         false},
        {"on, Voice Mail blocked before and taken away since",
         true,
         true,
         true,
         unblocked,
         blocked,
         {"1", "2"},
         Outcome::serviceOn,
         {"3"},
         unblocked,
         blocked,
         false},
        {"on, no previous state counts as unblocked",
         true,
         true,
         true,
         none,
         none,
         {"1", "2", "3"},
         Outcome::serviceOn,
         {},
         none,
         none,
         false},
        {"on, only the first of doubled entries goes",
         true,
         true,
         true,
         unblocked,
         unblocked,
         {"2", "1", "2"},
         Outcome::serviceOn,
         {"2"},
         unblocked,
         unblocked,
         false},
        {"on without the rules before: the user's own entries stay",
         true,
         true,
         false,
         none,
         none,
         {"1", "2"},
         Outcome::serviceOn,
         {"1", "2"},
         none,
         none,
         false},
    };
    // All cases share one fixture, so every key a case reads is rewritten before its run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service(c.registered, c.on);
        defaults.set(Rules::kAppliedKey, c.applied);
        // A none previous choice removes the key so no value from the prior case leaks into this
        // one.
        for (const auto& [key, value] : {std::pair{Rules::kMissedCallPreviousKey, c.missedBefore},
                                         std::pair{Rules::kVoiceMailPreviousKey, c.voiceBefore}}) {
            if (value) {
                defaults.set(key, *value);
            } else {
                defaults.remove(key);
            }
        }
        store(c.before);
        EXPECT_EQ(Rules::apply(defaults), c.outcome);
        EXPECT_EQ(stored(), c.after);
        EXPECT_EQ(previous(Rules::kMissedCallPreviousKey), c.missedAfter);
        EXPECT_EQ(previous(Rules::kVoiceMailPreviousKey), c.voiceAfter);
        // A missing applied key counts as false.
        EXPECT_EQ(defaults.boolean(Rules::kAppliedKey).value_or(false), c.appliedAfter);
    }
}

// The service off twice (each connection runs the rules), then on: the categories the user had
// not blocked are free again, the one the user had blocked stays.
TEST_F(NumberSyncBlockRulesTest, RunsWhileOffNeverTakeTheRulesEntriesForTheUsers) {
    // The user has blocked Voice Mail ("3") but not Missed Call.
    store({"store", "3"});
    service(true, false);
    // The first off run records both choices and appends "1" and "2". Later runs see the mark and
    // must not read those added entries as the user's, so the list and the recorded Missed Call
    // choice stay unchanged.
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(Rules::apply(defaults), Outcome::serviceOff);
    }
    EXPECT_EQ(stored(), (Entries{"store", "3", "1", "2"}));
    EXPECT_EQ(previous(Rules::kMissedCallPreviousKey), Rules::kUnblocked);
    service(true, true);
    // On: the entries recorded as unblocked are removed, and "3", recorded as blocked, stays.
    EXPECT_EQ(Rules::apply(defaults), Outcome::serviceOn);
    EXPECT_EQ(stored(), (Entries{"store", "3"}));
    // And round again: the user's choice is read afresh on the way in.
    store({"store", "2", "3"});
    service(true, false);
    Rules::apply(defaults);
    service(true, true);
    Rules::apply(defaults);
    EXPECT_EQ(stored(), (Entries{"store", "2", "3"}));
}

// updateBlockAppForNumberSync takes no arguments, so it reaches the defaults and the center
// through the two installs below.
TEST_F(NumberSyncBlockRulesTest, TheHandlerTellsTheBlockListOnlyWhenRegistered) {
    platform::ScopedInstall<platform::UserDefaults> installDefaults{&defaults};
    platform::NotificationCenter center;
    platform::ScopedInstall<platform::NotificationCenter> installCenter{&center};
    int told = 0;
    center.addObserver(Rules::kChangedNotification,
                       [&told](const platform::Notification&) { ++told; });
    Rules rules;
    service(false, false);
    rules.updateBlockAppForNumberSync();
    // Unregistered: nothing is posted and the list key is never written.
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(defaults.object(Rules::kBlockedAppsKey).has_value());
    service(true, false);
    rules.updateBlockAppForNumberSync();
    service(true, true);
    rules.updateBlockAppForNumberSync();
    // One notice per registered run, whether the service is off or on.
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace services_test
