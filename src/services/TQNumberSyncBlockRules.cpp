/*
 * Keeps the phone application's three call categories on the stored block list in step with the
 * number-sync service. apply reads the list from defaults. With the service off it blocks all
 * three; with it on it puts Missed Call and Voice Mail back to the user's earlier choice and
 * unblocks Incoming Call. It then writes the list back and synchronizes. The applied mark in
 * defaults ties the two paths together: blocking records the user's choice only while the mark is
 * clear, and restoring does nothing unless the mark is set, then clears it.
 */
#include "services/TQNumberSyncBlockRules.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "services/TQNotificationObject.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

using Rules = TQNumberSyncBlockRules;

struct Category {
    const char* id;
    const char* name;
    // The key that keeps the user's own choice; none for Incoming Call, which only the rules
    // block.
    const char* previousKey;
};

constexpr std::array<Category, 3> kCategories{{
    {"1", "Incoming Call", nullptr},
    {"2", "Missed Call", Rules::kMissedCallPreviousKey},
    {"3", "Voice Mail", Rules::kVoiceMailPreviousKey},
}};

// The first entry of the phone application's category; nothing when none is there.
std::optional<std::size_t> find(const platform::Array& list, const Category& category) {
    // Entries that fail to decode are skipped, not removed, so they survive every rewrite of the
    // list.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto entry = TQNotificationObject::decodedWithObject(list[i]);
        if (entry && entry->identifier == Rules::kPhoneApplication &&
            entry->categoryid == category.id) {
            return i;
        }
    }
    return std::nullopt;
}

void addUnlessPresent(platform::Array& list, const Category& category) {
    if (find(list, category)) {
        return;
    }
    TQNotificationObject entry;
    entry.name = category.name;
    entry.identifier = Rules::kPhoneApplication;
    entry.notification = false;
    entry.categoryid = category.id;
    list.emplace_back(entry.encoded());
}

void removeFirst(platform::Array& list, const Category& category) {
    if (const auto at = find(list, category)) {
        // Only the first matching entry is removed; a duplicate of the same category stays on the
        // list.
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
    }
}

void blockAll(platform::UserDefaults& defaults, platform::Array& list) {
    // The user's choice is what the list held before the rules first added anything.
    if (!defaults.boolean(Rules::kAppliedKey).value_or(false)) {
        for (const Category& category : kCategories) {
            if (category.previousKey != nullptr) {
                // Example: with Missed Call already on the list and Voice Mail absent, the marks
                // become blocked and unblocked. Incoming Call has no key, so it is never recorded.
                defaults.set(category.previousKey,
                             find(list, category) ? Rules::kBlocked : Rules::kUnblocked);
            }
        }
        defaults.set(Rules::kAppliedKey, true);
    }
    for (const Category& category : kCategories) {
        addUnlessPresent(list, category);
    }
}

void restoreUserChoice(platform::UserDefaults& defaults, platform::Array& list) {
    // Nothing was blocked by the rules: every entry there is the user's own.
    if (!defaults.boolean(Rules::kAppliedKey).value_or(false)) {
        return;
    }
    for (const Category& category : kCategories) {
        // Incoming Call has no previous key, so it is always removed. A missing or unrecognised
        // stored mark counts as not blocked.
        const bool userBlocked = category.previousKey != nullptr &&
                                 defaults.string(category.previousKey) == Rules::kBlocked;
        if (userBlocked) {
            addUnlessPresent(list, category);
        } else {
            removeFirst(list, category);
        }
    }
    defaults.set(Rules::kAppliedKey, false);
}

}  // namespace

TQNumberSyncBlockRules::Outcome TQNumberSyncBlockRules::apply(platform::UserDefaults& defaults) {
    if (!defaults.boolean(kRegisteredKey).value_or(false)) {
        return Outcome::notRegistered;
    }
    platform::Array list;
    // A missing key, or a value that is not an array, starts from an empty list, and that list is
    // then written back in place of the old value.
    if (const auto stored = defaults.object(kBlockedAppsKey); stored && stored->arrayIf()) {
        list = *stored->arrayIf();
    }
    // A missing state reads as off, so a registered service that has no state yet gets the
    // categories blocked.
    const bool serviceOn = defaults.boolean(kStateKey).value_or(false);
    if (serviceOn) {
        restoreUserChoice(defaults, list);
    } else {
        blockAll(defaults, list);
    }
    defaults.set(kBlockedAppsKey, Value(std::move(list)));
    TQUtils::synchronizeDefaults(defaults, "TQNumberSyncBlockRules");
    return serviceOn ? Outcome::serviceOn : Outcome::serviceOff;
}

void TQNumberSyncBlockRules::updateBlockAppForNumberSync() {
    const Outcome outcome = apply(platform::UserDefaults::standard());
    if (outcome == Outcome::notRegistered) {
        LG_VERBOSE("TQNumberSyncBlockRules: number sync not registered, block list unchanged");
        return;
    }
    LG_VERBOSE("TQNumberSyncBlockRules: phone categories %s",
               outcome == Outcome::serviceOn ? "as the user had them" : "blocked");
    platform::NotificationCenter::defaultCenter().post(kChangedNotification);
}
