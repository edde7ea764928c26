/*
 * Decides when the per-watch database set-up runs, from watch details kept in user defaults.
 * initializeAtLoad first consumes the one-shot resync flag left after a factory reset. It clears
 * the flag, runs the set-up only for a watch in use whose voiceCall entry exists and is not
 * "false", and skips the normal check on that load. Without the flag it defers to
 * checkAndDoDBInitialization. That path needs a link, a model number, a device UUID and a watch
 * that makes calls. It then runs the set-up on reconnection, when there is no device history, or
 * when the database still needs set-up and the watch is in use.
 */
#include "screens/home/TQHomeDatabase.h"

#include "db/TQInitializeDB.h"
#include "link/TQAP.h"
#include "listener/TQCoreManager.h"
#include "platform/foundation/UserDefaults.h"

namespace {

constexpr const char* kResyncKey = "needResyncFromFactoryReset";

// "false" in the watch's group is a watch without calls; absent is not that.
bool makesCalls(const platform::UserDefaults& defaults) {
    const auto group = defaults.dictionary("groupKavoInfo");
    const platform::Value* voiceCall = group ? group->find("voiceCall") : nullptr;
    return voiceCall == nullptr || voiceCall->stringValue() != "false";
}

// A device_history value that is not an array counts as no history, the same as an empty one.
bool hasHistory(const platform::UserDefaults& defaults) {
    const auto history = defaults.object("device_history");
    const platform::Array* entries = history ? history->arrayIf() : nullptr;
    return entries != nullptr && !entries->empty();
}

// The watch is in use only when both the WMS connection and the link's own connection are up.
bool inUse(TQAP& kavoManager) {
    return TQCoreManager::isWMSConnected() && kavoManager.isConnected();
}

}  // namespace

void TQHomeDatabase::initializeAtLoad(platform::UserDefaults& defaults, TQInitializeDB& database,
                                      TQAP* kavoManager, bool isReconnecting) {
    // A missing flag reads as false, so a fresh install takes the normal path.
    if (defaults.boolean(kResyncKey).value_or(false)) {
        // The flag is cleared before any other check, so it is spent on this load even if there is
        // no link or the watch is not in use.
        defaults.set(kResyncKey, false);
        const auto group = defaults.dictionary("groupKavoInfo");
        // Unlike makesCalls, this path skips the set-up when the voiceCall entry is absent.
        const platform::Value* voiceCall = group ? group->find("voiceCall") : nullptr;
        if (kavoManager != nullptr && voiceCall != nullptr && voiceCall->stringValue() != "false" &&
            inUse(*kavoManager)) {
            database.checkAndDoInitializeWithKavoManager(*kavoManager);
        }
        // After a reset, the normal check below does not run on this load.
        return;
    }
    checkAndDoDBInitialization(defaults, database, kavoManager, isReconnecting);
}

void TQHomeDatabase::checkAndDoDBInitialization(const platform::UserDefaults& defaults,
                                                TQInitializeDB& database, TQAP* kavoManager,
                                                bool isReconnecting) {
    const auto group = defaults.dictionary("groupKavoInfo");
    // Without a link, a model number, a device UUID, or with a watch that takes no calls, nothing
    // runs.
    if (kavoManager == nullptr || !group || group->find("kavoModelNumber") == nullptr ||
        !defaults.string("deviceUUID") || !makesCalls(defaults)) {
        return;
    }
    // Reconnection or an empty history start the set-up even when the watch is not in use. Only
    // the pending-model case also needs inUse, and that is checked after needsInitialization.
    if (isReconnecting || !hasHistory(defaults) ||
        (database.needsInitialization() && inUse(*kavoManager))) {
        database.checkAndDoInitializeWithKavoManager(*kavoManager);
    }
}
