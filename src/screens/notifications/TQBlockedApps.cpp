/*
 * Reads and writes the stored block list as whole arrays of archived entries. Each change loads
 * the array, edits the copy and stores it back, so writes made one after another each see the
 * result of the last. The picker's fixed list is built by archiving fresh entries, and
 * isUnblockAgreed reads the watch's unblock reply.
 */
#include "screens/notifications/TQBlockedApps.h"

#include <algorithm>
#include <utility>

#include "platform/foundation/UserDefaults.h"

using platform::Array;
using platform::Value;

Array TQBlockedApps::load(const platform::UserDefaults& defaults) {
    const auto stored = defaults.object(kKey);
    const Array* list = stored ? stored->arrayIf() : nullptr;
    // The array is returned by value, so edits to the result change nothing stored until store is
    // called.
    return list != nullptr ? *list : Array{};
}

void TQBlockedApps::store(platform::UserDefaults& defaults, Array list) {
    defaults.set(kKey, Value(std::move(list)));
}

bool TQBlockedApps::remove(platform::UserDefaults& defaults, const Value& entry) {
    Array list = load(defaults);
    // Only the first equal archive goes; a duplicate further on stays stored.
    const auto found = std::find(list.begin(), list.end(), entry);
    if (found == list.end()) {
        return false;
    }
    list.erase(found);
    store(defaults, std::move(list));
    return true;
}

void TQBlockedApps::append(platform::UserDefaults& defaults, Value entry) {
    Array list = load(defaults);
    list.push_back(std::move(entry));
    store(defaults, std::move(list));
}

bool TQBlockedApps::contains(const Array& list, const Value& entry) {
    return std::find(list.begin(), list.end(), entry) != list.end();
}

Array TQBlockedApps::builtInApplications() {
    static constexpr std::pair<const char*, const char*> kApplications[] = {
        {"Messages", "com.apple.MobileSMS"},
        {"Calendar", "com.apple.caldav"},
        {"Photos", "com.apple.mobileslideshow"},
        {"Maps", "com.apple.Maps"},
        {"Reminders", "com.apple.reminders"},
        {"App Store", "com.apple.AppStore"},
        {"Face Time", "com.apple.FaceTime"},
        {"Mail", "com.apple.mobilemail"},
        {"Tips", "com.apple.tips"},
    };
    Array archives;
    for (const auto& [name, identifier] : kApplications) {
        TQNotificationObject entry;
        entry.name = name;
        entry.identifier = identifier;
        entry.notification = true;
        // Each entry has notification set to true; its other fields keep their defaults.
        archives.emplace_back(entry.encoded());
    }
    return archives;
}

bool isUnblockAgreed(const Value& reply) {
    const Value& result = reply["result"];
    // intValue is read only for the two integer types; a double or boolean 0 falls through to the
    // text check and refuses.
    if (result.type() == Value::Type::Int || result.type() == Value::Type::UInt) {
        return result.intValue() == 0;
    }
    const std::string* text = result.stringIf();
    return text != nullptr && *text == "0";
}
