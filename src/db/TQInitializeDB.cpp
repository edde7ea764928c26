/*
 * Decides, from the connected watch's model number and device UUID and the defaults' per-model
 * history, whether that model's template data must be deleted, inserted or both, and runs that
 * work against the shared database. checkIfNeedToDeleteOrInsertTemplateData writes a new or
 * taken-over entry, with its pending flags, back to the defaults before anything is done.
 * checkAndDoInitializeWithKavoManager acts on that decision and clears the flags through markSetUp
 * only when its parts succeeded. So an interrupted run meets the same decision again. Each method
 * reads the history afresh from the defaults rather than keeping it.
 */
#include "db/TQInitializeDB.h"

#include "db/TQDBManager.h"
#include "db/TQDBRecords.h"
#include "logging/LGLog.h"

namespace {

constexpr const char* kHistory = "device_history";
constexpr const char* kModel = "model_number";
constexpr const char* kDevice = "device_uuid";
constexpr const char* kPendingDelete = "pending_delete";
constexpr const char* kPendingInsert = "pending_insert";
constexpr const char* kDone = "IS_DB_INITIALIZATION_DONE";

// A missing key or a value that is not text reads as an empty string.
std::string textOf(const platform::Value& entry, std::string_view key) {
    const platform::Value* value = entry.find(key);
    return value != nullptr && value->isString() ? *value->stringIf() : std::string();
}

// A missing key, or a value for which boolValue gives nothing, counts as false.
bool flagOf(const platform::Value& entry, std::string_view key) {
    const platform::Value* value = entry.find(key);
    return value != nullptr && value->boolValue().value_or(false);
}

// Linear search, so the first entry whose model number matches wins; end() when none does.
platform::Array::iterator entryOf(platform::Array& history, const std::string& model) {
    for (auto entry = history.begin(); entry != history.end(); ++entry) {
        if (textOf(*entry, kModel) == model) {
            return entry;
        }
    }
    return history.end();
}

// Every new entry starts pending insert; only an entry taken over from another watch also starts
// pending delete.
platform::Value newEntry(const std::string& model, const std::string& device, bool deletes) {
    platform::Value entry{{kModel, model}, {kDevice, device}};
    if (deletes) {
        entry[kPendingDelete] = true;
    }
    entry[kPendingInsert] = true;
    return entry;
}

}  // namespace

TQInitializeDB::TQInitializeDB(platform::UserDefaults& defaults, const TQHandlers& handlers)
    : defaults_(defaults), handlers_(handlers) {}

// A watch needs both a text "kavoModelNumber" in the "groupKavoInfo" dictionary and a "deviceUUID"
// string; without either nothing is decided or done.
std::optional<TQInitializeDB::Watch> TQInitializeDB::connectedWatch() const {
    const auto group = defaults_.dictionary("groupKavoInfo");
    const platform::Value* model = group ? group->find("kavoModelNumber") : nullptr;
    const auto device = defaults_.string("deviceUUID");
    if (model == nullptr || !model->isString() || !device) {
        return std::nullopt;
    }
    return Watch{*model->stringIf(), *device};
}

// A missing history, or one that is not an array, reads as empty, so every model then looks never
// seen.
platform::Array TQInitializeDB::history() const {
    const auto stored = defaults_.object(kHistory);
    if (!stored || !stored->isArray()) {
        return {};
    }
    return *stored->arrayIf();
}

// Example: the history holds {model A, device X} and watch A/Y connects; the entry is replaced by
// {A, Y, pending delete, pending insert} and both answers are true. A second call before set-up
// finds device Y with both flags and answers the same.
platform::Dictionary TQInitializeDB::checkIfNeedToDeleteOrInsertTemplateData() {
    const auto watch = connectedWatch();
    if (!watch) {
        return {};
    }
    platform::Array list = history();
    bool needDelete = false;
    bool needInsert = false;
    auto entry = entryOf(list, watch->modelNumber);
    if (entry == list.end()) {
        list.push_back(newEntry(watch->modelNumber, watch->deviceUUID, false));
        needInsert = true;
    } else if (textOf(*entry, kDevice) != watch->deviceUUID) {
        // Another watch of this model: the model's data is not this watch's.
        *entry = newEntry(watch->modelNumber, watch->deviceUUID, true);
        needDelete = true;
        needInsert = true;
    } else {
        // An entry already set up has neither flag, so both answers are false.
        needDelete = flagOf(*entry, kPendingDelete);
        needInsert = flagOf(*entry, kPendingInsert);
    }
    // Written back even when nothing changed, so a new or taken-over entry is stored before the
    // initialisation starts.
    defaults_.set(kHistory, platform::Value(std::move(list)));
    (void)defaults_.synchronize();
    return {{"needDeleteForThisModelNumber", needDelete}, {"needToInsertTemplateData", needInsert}};
}

bool TQInitializeDB::removeTemplateData() {
    TQDBManager database = TQDBManager::getSharedInstance();
    // The tables are made first so removeAll finds them.
    if (!database.createModel(TQDBGeneralMessage::tableSchema()) ||
        !database.createModel(TQDBCallRejectionMessage::tableSchema())) {
        LG_ERROR("TQInitializeDB: the template tables could not be opened");
        return false;
    }
    // One transaction: either both kinds of template are removed or neither is.
    const bool removed = TQDBManagerImpl::getSharedInstance().transaction([] {
        return TQDBGeneralMessage::removeAll() && TQDBCallRejectionMessage::removeAll();
    });
    if (!removed) {
        LG_ERROR("TQInitializeDB: the text templates were not removed");
    }
    return removed;
}

// Answers the same question as the decision but never writes the history.
bool TQInitializeDB::needsInitialization() const {
    const auto watch = connectedWatch();
    if (!watch) {
        return false;
    }
    platform::Array list = history();
    const auto entry = entryOf(list, watch->modelNumber);
    return entry == list.end() || textOf(*entry, kDevice) != watch->deviceUUID ||
           flagOf(*entry, kPendingDelete) || flagOf(*entry, kPendingInsert);
}

void TQInitializeDB::markSetUp(const Watch& watch) {
    platform::Array list = history();
    auto entry = entryOf(list, watch.modelNumber);
    // Nothing is marked when the entry has gone or now belongs to another watch. Synchronising is
    // left to the caller.
    if (entry == list.end() || textOf(*entry, kDevice) != watch.deviceUUID) {
        return;
    }
    entry->mutableDictionary()->remove(kPendingDelete);
    entry->mutableDictionary()->remove(kPendingInsert);
    defaults_.set(kHistory, platform::Value(std::move(list)));
}

void TQInitializeDB::checkAndDoInitializeWithKavoManager(TQAP& ap) {
    const auto watch = connectedWatch();
    if (!watch) {
        return;
    }
    TQDBManager database = TQDBManager::getSharedInstance();
    database.createModel(TQDBGeneralMessage::tableSchema());
    database.createModel(TQDBCallRejectionMessage::tableSchema());
    database.createModel(TQDBBuddy::tableSchema());
    database.createModel(TQDBuddyNumber::tableSchema());

    // Both answers are read back from the decision's dictionary by their keys.
    const auto decision = checkIfNeedToDeleteOrInsertTemplateData();
    const bool needDelete =
        decision.find("needDeleteForThisModelNumber")->boolValue().value_or(false);
    const bool needInsert = decision.find("needToInsertTemplateData")->boolValue().value_or(false);

    auto* templates =
        TQHandlers::require(handlers_.textTemplates, "TQTextTemplateHandler", "the model's texts");
    if (templates != nullptr) {
        templates->initializeCallRejectionDataToKavo(ap, needDelete, needInsert);
        templates->initializeGeneralMessageDataToKavo(ap, needDelete, needInsert);
    }
    // Set up once the template service ran and the old watch's buddies are gone.
    bool complete = templates != nullptr;
    // Both buddy tables are cleared in one transaction; on failure the entry stays pending, so the
    // next run deletes again.
    if (needDelete) {
        const bool deleted = TQDBManagerImpl::getSharedInstance().transaction([] {
            return TQDBBuddy::deleteForThisModelNumber() &&
                   TQDBuddyNumber::deleteForThisModelNumber();
        });
        if (!deleted) {
            LG_VERBOSE("TQInitializeDB: the model's buddies were not deleted");
            complete = false;
        }
    }
    // The weather result does not count towards complete.
    if (auto* weather = TQHandlers::require(handlers_.weather, "TQWeatherHandler",
                                            "initializeWeatherDataIfIsNeedToDelete")) {
        weather->initializeWeatherDataIfIsNeedToDelete(needDelete);
    }
    // The done flag is removed first and then set, so a delete-and-insert run ends with "YES".
    if (needDelete) {
        defaults_.remove(kDone);
    }
    if (needInsert && templates != nullptr) {
        defaults_.set(kDone, "YES");
    }
    if (complete) {
        markSetUp(*watch);
    }
    (void)defaults_.synchronize();
}
