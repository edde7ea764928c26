/*
 * Records each call the listener makes into its handler interfaces as an Event in one shared
 * EventLog, so a test can check which subsystems were called, in what order, with which argument
 * and link. Each recorder implements one or more handler interfaces, prefixes its event names with
 * its subsystem, and packs the call's arguments into a platform::Value. RecordingHandlers builds
 * all recorders on the same log and points a TQHandlers registry at them. useOwn then puts the
 * listener's own command handlers into most command slots. The log must outlive every recorder,
 * since each holds only a reference to it.
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "listener/TQCommandHandlers.h"
#include "listener/TQCommandListener.h"
#include "listener/TQHandlers.h"
#include "platform/foundation/Value.h"

namespace listener_test {

// One thing that happened, in the order it happened: a handler call ("contacts.processResponse")
// or a notification ("note:onConnectDeviceNotification"), with its argument or object.
struct Event {
    std::string name;
    // An empty Value for calls without arguments; calls with several arguments store them as an
    // array in parameter order.
    platform::Value argument;
    // The link a call was given (or reached through its listener); null when none.
    const TQAP* link = nullptr;
    // Defaulted equality compares the link by address, so two events match only if they name the
    // very same TQAP object, or both have none.
    friend bool operator==(const Event&, const Event&) = default;
};

// Events are only ever appended, so a position taken from size() stays valid as a mark for since
// and namesSince.
class EventLog {
public:
    // Name and argument are taken by value and moved in; the link stays null for calls that carry
    // none.
    void add(std::string name, platform::Value argument = {}, const TQAP* link = nullptr) {
        events_.push_back({std::move(name), std::move(argument), link});
    }
    [[nodiscard]] const std::vector<Event>& all() const { return events_; }
    // The number of events so far; tests keep it as a mark before a step and read the step's
    // events with since.
    [[nodiscard]] std::size_t size() const { return events_.size(); }
    // The events from position `from` on.
    [[nodiscard]] std::vector<Event> since(std::size_t from) const {
        // from must not exceed size(): from equal to size() gives an empty vector, and a larger
        // value would build an iterator past the end.
        return {events_.begin() + static_cast<std::ptrdiff_t>(from), events_.end()};
    }
    // The same slice as since, reduced to names, for checking the order of calls without their
    // arguments.
    [[nodiscard]] std::vector<std::string> namesSince(std::size_t from) const {
        std::vector<std::string> names;
        for (const Event& event : since(from)) {
            names.push_back(event.name);
        }
        return names;
    }
    // Counts exact name matches across the whole log, ignoring arguments and links.
    [[nodiscard]] int count(std::string_view name) const {
        int found = 0;
        for (const Event& event : events_) {
            found += event.name == name ? 1 : 0;
        }
        return found;
    }

private:
    std::vector<Event> events_;
};

// The listener's own handlers, written down in one log.
class RecordingCommandHandlers final : public TQFindMyDeviceHandler,
                                       public TQNotificationAppHandler,
                                       public TQAppIconHandler,
                                       public TQWatchAppIconHandler,
                                       public TQBuddyHandler,
                                       public TQGeneralMessageHandler,
                                       public TQNetworkStatusHandler,
                                       public TQWebSearchHandler,
                                       public TQPowerSavingHandler,
                                       public TQTimeSyncHandler,
                                       public TQNotiIndicatorHandler,
                                       public TQNumberSyncReplyHandler,
                                       public TQHFPHandler {
public:
    // Keeps only a reference, so log must outlive this recorder.
    explicit RecordingCommandHandlers(EventLog& log) : log_(log) {}

    void processFindMyDevice(const platform::Value& m) override { note("processFindMyDevice", m); }
    void processUpdateBlockApplicationList(const platform::Value& m) override {
        note("processUpdateBlockApplicationList", m);
    }
    void processAppIcon(const platform::Value& m) override { note("processAppIcon", m); }
    void saveAppIcon(const platform::Value& m) override { note("saveAppIcon", m); }
    void launchBuddyView() override { note("launchBuddyView"); }
    void launchGeneralMessage() override { note("launchGeneralMessage"); }
    void sendNetworkStatus() override { note("sendNetworkStatus"); }
    void processContextWebsearch(const platform::Value& m) override {
        note("processContextWebsearch", m);
    }
    void processUPS(const platform::Value& m) override { note("processUPS", m); }
    void processTimeRequest() override { note("processTimeRequest"); }
    // Both times go into one two-element array, t1 first.
    void processSystemTimeRequest(std::int64_t t1, std::int64_t t2) override {
        note("processSystemTimeRequest", platform::Value::array({t1, t2}));
    }
    void processNotiIndicatorRequest(const platform::Value& m) override {
        note("processNotiIndicatorRequest", m);
    }
    void processNumberSyncRegisterResultReq(const platform::Value& result) override {
        note("processNumberSyncRegisterResultReq", result);
    }
    void sendNumberSyncRegisterReq() override { note("sendNumberSyncRegisterReq"); }
    void sendNumberSyncStateReq() override { note("sendNumberSyncStateReq"); }
    void processNumberSyncPostSetupReq(std::string_view result) override {
        note("processNumberSyncPostSetupReq", result);
    }
    void processHFPConnectRequest() override { note("processHFPConnectRequest"); }

    // Points every listener-own member of handlers at this recorder.
    void fillIn(TQHandlers& handlers) {
        // Thirteen slots, one per base class; some slot names differ from their interfaces, e.g.
        // TQNotificationAppHandler fills notificationApps and TQNumberSyncReplyHandler fills
        // numberSyncReplies.
        handlers.findMyDevice = this;
        handlers.notificationApps = this;
        handlers.appIcons = this;
        handlers.watchAppIcons = this;
        handlers.buddies = this;
        handlers.generalMessage = this;
        handlers.networkStatus = this;
        handlers.webSearch = this;
        handlers.powerSaving = this;
        handlers.timeSync = this;
        handlers.notiIndicator = this;
        handlers.numberSyncReplies = this;
        handlers.hfp = this;
    }

private:
    // Every command event gets the "commands." prefix and never carries a link.
    void note(const char* method, platform::Value argument = {}) {
        log_.add(std::string("commands.") + method, std::move(argument));
    }
    EventLog& log_;
};

class RecordingInitSequence final : public TQInitSequenceHandler {
public:
    explicit RecordingInitSequence(EventLog& log) : log_(log) {}
    // Keeps the delegate public so a test can drive the init sequence's callbacks; the log records
    // only that a delegate was set, not which one.
    void setDelegate(TQInitSeqDelegate* d) override {
        delegate = d;
        log_.add("initSequence.setDelegate");
    }
    void startInit() override { log_.add("initSequence.startInit"); }
    void processResponse(const platform::Value& m) override {
        log_.add("initSequence.processResponse", m);
    }
    TQInitSeqDelegate* delegate = nullptr;

private:
    EventLog& log_;
};

class RecordingWebProxy final : public TQWebProxyHandler {
public:
    explicit RecordingWebProxy(EventLog& log) : log_(log) {}
    // Copies the frame into Bytes so the event stays valid after the caller's buffer is gone; the
    // link is kept only as an address.
    void prepareForADPURequest(std::span<const std::uint8_t> frame, TQAP& ap) override {
        log_.add("webProxy.prepareForADPURequest", platform::Bytes(frame.begin(), frame.end()),
                 &ap);
    }

private:
    EventLog& log_;
};

class RecordingMusic final : public TQMusicControlHandler {
public:
    explicit RecordingMusic(EventLog& log) : log_(log) {}
    void registerMediaPlayerNotifications() override {
        log_.add("music.registerMediaPlayerNotifications");
    }
    void unregisterMediaPlayerNotifications() override {
        log_.add("music.unregisterMediaPlayerNotifications");
    }
    // Register and unregister log no argument; only processMessage carries the message.
    void processMessage(const platform::Value& m) override { log_.add("music.processMessage", m); }

private:
    EventLog& log_;
};

class RecordingPush final : public TQPushNotificationHandler {
public:
    explicit RecordingPush(EventLog& log) : log_(log) {}
    void exchangePushSettingsWithKavo() override { log_.add("push.exchangePushSettingsWithKavo"); }

private:
    EventLog& log_;
};

// One object serves both the contact and the buddy sync interfaces, so both log under the
// "contacts." prefix.
class RecordingContacts final : public TQContactHandler, public TQBuddySyncHandler {
public:
    explicit RecordingContacts(EventLog& log) : log_(log) {}
    void processResponse(const platform::Value& m) override {
        log_.add("contacts.processResponse", m);
    }
    void performNativeSync() override { log_.add("contacts.performNativeSync", {}); }

private:
    EventLog& log_;
};

class RecordingCalendar final : public TQCalendarHandler {
public:
    explicit RecordingCalendar(EventLog& log) : log_(log) {}
    void startCalendarEvent() override { log_.add("calendar.startCalendarEvent"); }
    void initializeEventDatabase() override { log_.add("calendar.initializeEventDatabase"); }
    // Returns whatever the test stored in step and, unlike the other calendar methods, logs
    // nothing.
    int listStep() const override { return step; }
    void cleanUpEvent() override { log_.add("calendar.cleanUpEvent"); }
    void populateCalendarData() override { log_.add("calendar.populateCalendarData"); }
    void fullSyncWithChunk() override { log_.add("calendar.fullSyncWithChunk"); }
    void updateSequenceNumber() override { log_.add("calendar.updateSequenceNumber"); }
    // Set by the test to steer listStep; 0 until changed.
    int step = 0;

private:
    EventLog& log_;
};

class RecordingWeather final : public TQWeatherHandler {
public:
    explicit RecordingWeather(EventLog& log) : log_(log) {}
    // Both link-taking weather calls record the TQAP so a test can check which link was used.
    void processWeatherAck(TQAP& ap) override { log_.add("weather.processWeatherAck", {}, &ap); }
    void sendSettingData(TQAP& ap) override { log_.add("weather.sendSettingData", {}, &ap); }
    void createWeatherNotification() override { log_.add("weather.createWeatherNotification"); }
    void initializeWeatherDataIfIsNeedToDelete(bool needToDelete) override {
        // The flag is stored as a boolean Value.
        log_.add("weather.initializeWeatherDataIfIsNeedToDelete", needToDelete);
    }

private:
    EventLog& log_;
};

class RecordingLbs final : public TQLbsHandler {
public:
    explicit RecordingLbs(EventLog& log) : log_(log) {}
    void processSubCommand(const platform::Value& m) override {
        log_.add("lbs.processSubCommand", m);
    }

private:
    EventLog& log_;
};

class RecordingTextTemplates final : public TQTextTemplateHandler {
public:
    explicit RecordingTextTemplates(EventLog& log) : log_(log) {}
    void initializeCallRejectionDataToKavo(TQAP& ap, bool needToDelete,
                                           bool needToInsertTemplate) override {
        // The flags go into an array in parameter order: needToDelete, then needToInsertTemplate.
        log_.add("textTemplates.initializeCallRejectionDataToKavo",
                 platform::Value::array({needToDelete, needToInsertTemplate}), &ap);
    }
    void initializeGeneralMessageDataToKavo(TQAP& ap, bool needToDelete,
                                            bool needToInsertTemplate) override {
        log_.add("textTemplates.initializeGeneralMessageDataToKavo",
                 platform::Value::array({needToDelete, needToInsertTemplate}), &ap);
    }

private:
    EventLog& log_;
};

class RecordingStore final : public TQStoreHandler {
public:
    explicit RecordingStore(EventLog& log) : log_(log) {}
    void uninstallAppWithPackageName(std::string_view name) override {
        // The package name becomes the event's argument.
        log_.add("store.uninstallAppWithPackageName", name);
    }
    void uninstallClockWithPackageName(std::string_view name) override {
        log_.add("store.uninstallClockWithPackageName", name);
    }
    void defaultNotifications() override { log_.add("store.defaultNotifications"); }
    void defaultBlockAppList() override { log_.add("store.defaultBlockAppList"); }
    void defaultWeatherSettings() override { log_.add("store.defaultWeatherSettings"); }
    void checkUpdate() override { log_.add("store.checkUpdate"); }

private:
    EventLog& log_;
};

class RecordingDatabaseSetup final : public TQDatabaseSetup {
public:
    explicit RecordingDatabaseSetup(EventLog& log) : log_(log) {}
    // Logs the query and answers with a copy of decision, which is an empty Dictionary until a
    // test fills it.
    platform::Dictionary checkIfNeedToDeleteOrInsertTemplateData() override {
        log_.add("database.checkIfNeedToDeleteOrInsertTemplateData");
        return decision;
    }
    platform::Dictionary decision;

private:
    EventLog& log_;
};

class RecordingUsageLog final : public TQUsageLogHandler {
public:
    explicit RecordingUsageLog(EventLog& log) : log_(log) {}
    void generateJSONForConnByUsr() override { log_.add("usageLog.generateJSONForConnByUsr"); }

private:
    EventLog& log_;
};

class RecordingNumberSync final : public TQNumberSyncHandler {
public:
    explicit RecordingNumberSync(EventLog& log) : log_(log) {}
    void updateBlockAppForNumberSync() override {
        log_.add("numberSync.updateBlockAppForNumberSync");
    }

private:
    EventLog& log_;
};

// Every subsystem as a recording double, in a set of handlers of their own.
struct RecordingHandlers {
    // All recorders write to the same log, so events from different subsystems interleave in true
    // call order.
    explicit RecordingHandlers(EventLog& log)
        : commands(log),
          initSequence(log),
          webProxy(log),
          music(log),
          push(log),
          contacts(log),
          calendar(log),
          weather(log),
          lbs(log),
          textTemplates(log),
          store(log),
          database(log),
          usageLog(log),
          numberSync(log) {
        // commands.fillIn sets the thirteen command slots first; the lines after it fill the
        // remaining subsystem slots one by one.
        commands.fillIn(registry);
        registry.initSequence = &initSequence;
        registry.webProxy = &webProxy;
        registry.musicControl = &music;
        registry.pushNotification = &push;
        registry.contacts = &contacts;
        // buddySync and contacts point at the same recorder.
        registry.buddySync = &contacts;
        registry.calendar = &calendar;
        registry.weather = &weather;
        registry.lbsServerProvider = &lbs;
        registry.textTemplates = &textTemplates;
        registry.store = &store;
        registry.databaseSetup = &database;
        registry.usageLog = &usageLog;
        registry.numberSync = &numberSync;
    }

    // The listener's own handlers in place of the recorders of theirs; the recorders of the
    // phone's services stay.
    void useOwn(TQCommandHandlers& own) {
        // Clears ten command slots so any slot that own.fillIn does not set stays null instead of
        // keeping the recorder; findMyDevice, notificationApps and appIcons are not cleared here,
        // so they keep the recorder unless own.fillIn replaces them.
        registry.watchAppIcons = nullptr;
        registry.buddies = nullptr;
        registry.generalMessage = nullptr;
        registry.networkStatus = nullptr;
        registry.webSearch = nullptr;
        registry.powerSaving = nullptr;
        registry.timeSync = nullptr;
        registry.notiIndicator = nullptr;
        registry.numberSyncReplies = nullptr;
        registry.hfp = nullptr;
        own.fillIn(registry);
    }

    // Declared before registry and initialized before the constructor body runs, so their
    // addresses are valid when the body stores them.
    RecordingCommandHandlers commands;
    RecordingInitSequence initSequence;
    RecordingWebProxy webProxy;
    RecordingMusic music;
    RecordingPush push;
    RecordingContacts contacts;
    RecordingCalendar calendar;
    RecordingWeather weather;
    RecordingLbs lbs;
    RecordingTextTemplates textTemplates;
    RecordingStore store;
    RecordingDatabaseSetup database;
    RecordingUsageLog usageLog;
    RecordingNumberSync numberSync;
    // Holds addresses of the members above, so a RecordingHandlers must stay where it was built; a
    // copy's registry would still point into the original.
    TQHandlers registry;
};

}  // namespace listener_test
