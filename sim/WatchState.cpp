/*
 * Builds the watch's identity, status and settings replies from a WatchState, which WatchResponder
 * serves. The constructor installs one rule per table entry, all routed to respond(). respond()
 * looks the handler up again by msgId and applies any queued refusal first. Handlers read and
 * change the owned state_, append to record_, and call setupChanged_ when the set-up state moves.
 * Two behaviours depend on the link: a reset can schedule the link's end after a configured delay,
 * and the status-exchange-done message is added once per link, identified by the watch's count of
 * links made.
 */
#include "sim/WatchState.h"

#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/XmlParser.h"

namespace kavowatch {

using platform::Value;

namespace {

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// One element with text on a line of its own.
void element(std::string& xml, std::string_view name, std::string_view text) {
    // Only the text is escaped; the element name is written as given, so it must already be valid
    // XML.
    xml.append("<").append(name).append(">");
    platform::xml::appendEscapedText(xml, text);
    xml.append("</").append(name).append(">\n");
}

Value textOf(bool flag) {
    return flag ? "true" : "false";
}

Watch::Replies one(Value message) {
    Watch::Replies replies;
    replies.push_back({std::move(message), std::nullopt, std::nullopt});
    return replies;
}

Value success(std::string_view msgId) {
    return Value{{"msgId", msgId}, {"result", "success"}};
}

std::string textAt(const Value& request, std::string_view key) {
    const std::string* text = request[key].stringIf();
    return text != nullptr ? *text : std::string();
}

// A Boolean field, taken as the phone's platform reads one; absent is false.
bool flagAt(const Value& request, std::string_view key) {
    // A missing field, or one boolValue cannot read, counts as false.
    return request[key].boolValue().value_or(false);
}

WatchRecord::LockRequest lockRequest(WatchRecord::LockRequest::Kind kind, const Value& request) {
    // Missing text fields become empty strings and missing flags false, so every request yields a
    // complete LockRequest.
    return {.kind = kind,
            .authcode = textAt(request, "authcode"),
            .authURL = textAt(request, "authURL"),
            .keepSetting = flagAt(request, "keep_setting"),
            .isQuorvelDevice = flagAt(request, "is_quorvel_device")};
}

}  // namespace

std::string defaultAppsListXml() {
    return std::string(kXmlDeclaration) +
           "<WappsList>"
           "<App><PackageName>com.kavo.weather</PackageName><AppName>Weather</AppName>"
           "<Version>1.4.2</Version><Preloaded>true</Preloaded></App>"
           "<App><PackageName>com.kavo.heartrate</PackageName><AppName>Heart Rate</AppName>"
           "<Version>2.0.7</Version><Preloaded>true</Preloaded></App>"
           "<App><PackageName>com.kavo.timer</PackageName><AppName>Timer</AppName>"
           "<Version>1.1.0</Version><Preloaded>false</Preloaded></App>"
           "</WappsList>";
}

std::string defaultFacesListXml() {
    return std::string(kXmlDeclaration) +
           "<ClocksList>"
           "<Clock><PackageName>com.kavo.face.classic</PackageName><ClockName>Classic</ClockName>"
           "<Version>1.0.3</Version><IsCurrent>true</IsCurrent></Clock>"
           "<Clock><PackageName>com.kavo.face.digital</PackageName><ClockName>Digital</ClockName>"
           "<Version>1.2.0</Version><IsCurrent>false</IsCurrent></Clock>"
           "</ClocksList>";
}

std::string defaultAppsOrderXml() {
    // This document carries its own declaration, with lower-case "utf-8" and a line break, instead
    // of kXmlDeclaration.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<data><itemperPage>8</itemperPage>"
           "<item><packageName>com.kavo.weather</packageName><className>WeatherApp</className>"
           "</item>"
           "<item><packageName>com.kavo.heartrate</packageName>"
           "<className>HeartRateApp</className></item>"
           "<item><packageName>com.kavo.timer</packageName><className>TimerApp</className>"
           "</item>"
           "</data>";
}

std::string statusXml(const WatchState& state) {
    const WatchIdentity& identity = state.identity;
    const DeviceFeatures& features = state.features;
    std::string xml(kXmlDeclaration);
    xml += "\n<DeviceStatus>\n<device>\n";
    // deviceID carries the Bluetooth address.
    element(xml, "deviceID", identity.btMacAddress);
    element(xml, "deviceName", identity.modelName);
    element(xml, "devicePlatform", "Nuvra");
    element(xml, "modelNumber", identity.modelNumber);
    element(xml, "swVersion", identity.nuvraVersion);
    element(xml, "salesCode", identity.salesCode);
    xml += "<deviceFeature>\n";
    element(xml, "voicecall", features.voicecall);
    element(xml, "support.manage.app", features.manageApp);
    element(xml, "support.app.update", features.appUpdate);
    element(xml, "support.esim.activation", features.esimActivation);
    element(xml, "support.esim.multiprofile", features.esimMultiprofile);
    element(xml, "support.callforward.numbersync", features.callforwardNumbersync);
    xml += "</deviceFeature>\n</device>\n</DeviceStatus>";
    return xml;
}

Value watchInfoReply(const WatchState& state) {
    const WatchIdentity& identity = state.identity;
    // "is_initialed_watch" is "true" only in the factory state, so it turns "true" again after a
    // reset.
    Value reply{{"msgId", "mgr_watch_info_res"},
                {"model_number", identity.modelNumber},
                {"nuvra_version", identity.nuvraVersion},
                {"bt_mac_address", identity.btMacAddress},
                {"model_name", identity.modelName},
                {"sales_code", identity.salesCode},
                {"serial", identity.serial},
                {"is_initialed_watch", textOf(state.setup == SetupState::factory)}};
    // The lock flag is stored as text under whatever key the state names.
    reply[state.lockKey] = textOf(state.reactivationLock);
    reply["profile_count"] = identity.profileCount;
    return reply;
}

Value settingsReply(const WatchState& state) {
    const WatchSettings& settings = state.settings;
    return Value{{"msgId", "mgr_sync_init_setting_res"},
                 {"noti_onoff", settings.notiOnoff},
                 {"screen_lock", settings.screenLock},
                 {"wear_onoff", settings.wearOnoff},
                 {"noti_indicator", settings.notiIndicator},
                 {"Numbersync_onoff", settings.numbersyncOnoff},
                 {"Numbersync_registered", settings.numbersyncRegistered}};
}

WatchResponder::WatchResponder(Watch& watch, WatchState state)
    : watch_(watch), state_(std::move(state)) {
    // Every msgId gets the same lambda; respond tells them apart by request.msgId.
    for (const Entry& entry : handlers()) {
        watch_.answerAll(std::string(entry.msgId),
                         [this](const ReceivedMessage& request) { return respond(request); });
    }
}

WatchResponder::~WatchResponder() {
    if (resetDrop_) {
        resetDrop_->invalidate();
    }
}

const std::vector<WatchResponder::Entry>& WatchResponder::handlers() {
    static const std::vector<Entry> table = {
        {"mgr_watch_info_req", &WatchResponder::watchInfo},
        {"mgr_reset_device_req", &WatchResponder::resetDevice},
        {"mgr_host_status_ind", &WatchResponder::hostStatus},
        {"mgr_wapps_list_req", &WatchResponder::appsList},
        {"mgr_clocks_list_req", &WatchResponder::facesList},
        {"mgr_sync_init_setting_req", &WatchResponder::syncSettings},
        {"mgr_app_user_agreement_req", &WatchResponder::userAgreement},
        {"mgr_reactivationlock_set_req", &WatchResponder::lock},
        {"mgr_reactivationlock_unlock_req", &WatchResponder::unlock},
        {"mgr_esim_activation_req", &WatchResponder::esimActivation},
        {"mgr_setupwizard_eula_finished_req", &WatchResponder::eulaFinished},
        {"mgr_apps_order_req", &WatchResponder::appsOrder},
        {"mgr_gps_changed_req", &WatchResponder::gpsChanged},
        {"mgr_wps_changed_req", &WatchResponder::wpsChanged},
    };
    return table;
}

Watch::Replies WatchResponder::respond(const ReceivedMessage& request) {
    // A request without JSON, or whose JSON is not an object, gets no reply and does not spend a
    // refusal.
    if (!request.json || !request.json->isDictionary()) {
        return {};
    }
    for (const Entry& entry : handlers()) {
        if (entry.msgId != request.msgId) {
            continue;
        }
        // Refusals are counted per msgId: with 2 queued for "mgr_watch_info_req", the next two
        // requests get "mgr_watch_info_res" with "fail", and the third gets the real reply. Names
        // not ending in "_req", such as "mgr_host_status_ind", are answered under their own name.
        // The handler does not run, so nothing is recorded.
        if (const auto refused = state_.refusals.find(request.msgId);
            refused != state_.refusals.end() && refused->second > 0) {
            --refused->second;
            std::string answer(request.msgId);
            if (answer.ends_with("_req")) {
                answer.replace(answer.size() - 4, 4, "_res");
            }
            return one(Value{{"msgId", answer}, {"result", "fail"}, {"reason", "refused"}});
        }
        return (this->*entry.handler)(*request.json);
    }
    return {};
}

Watch::Replies WatchResponder::watchInfo(const Value& /*request*/) {
    return one(watchInfoReply(state_));
}

Watch::Replies WatchResponder::resetDevice(const Value& /*request*/) {
    // The reactivation lock survives a reset: that is what it is for.
    setSetup(SetupState::factory);
    // The settings return to their defaults, while reactivationLock and the identity stay as they
    // were.
    state_.settings = WatchSettings{};
    ++record_.resets;
    dropLinkAfterReset();
    return {};
}

void WatchResponder::dropLinkAfterReset() {
    // With no delay configured nothing is scheduled; while a drop is already pending, a second
    // reset neither adds nor restarts one.
    if (!state_.resetDropsLinkAfter || resetDrop_) {
        return;
    }
    // Only the link the reset came on: one the phone made since belongs to the restarted watch.
    const int link = watch_.counters().linksUp;
    resetDrop_ = watch_.loop().scheduleTimer(*state_.resetDropsLinkAfter, false, [this, link] {
        resetDrop_.reset();
        // The link ends only if it is still up and no new link was made since. For example,
        // linksUp 3 at the reset and 4 at expiry means a reconnection, which is left alone.
        if (watch_.isLinkUp() && watch_.counters().linksUp == link) {
            LG_INFO("kavowatch: restarting after the reset; the link ends");
            ++record_.resetDisconnects;
            watch_.disconnect();
        }
    });
}

Watch::Replies WatchResponder::hostStatus(const Value& request) {
    // The status XML the phone sent is kept as text ("" when data is absent) alongside the whole
    // request.
    record_.hostStatusXml.push_back(textAt(request, "data"));
    record_.hostStatusIndications.push_back(request);
    Watch::Replies replies = one(Value{
        {"msgId", "mgr_wearable_status_ind"}, {"type", "connect"}, {"data", statusXml(state_)}});
    // With afterFaceList the done message follows the face list instead; with any other setting it
    // is never added here.
    if (state_.statusExchangeDone == StatusExchangeDone::afterStatus) {
        addStatusExchangeDone(replies);
    }
    return replies;
}

Watch::Replies WatchResponder::appsList(const Value& request) {
    record_.listRequests.push_back({"mgr_wapps_list_req", textAt(request, "locale")});
    return one(Value{{"msgId", "mgr_wapps_list_res"}, {"clocklist", state_.appsListXml}});
}

Watch::Replies WatchResponder::facesList(const Value& request) {
    record_.listRequests.push_back({"mgr_clocks_list_req", textAt(request, "locale")});
    Watch::Replies replies =
        one(Value{{"msgId", "mgr_clocks_list_res"}, {"clocklist", state_.facesListXml}});
    if (state_.statusExchangeDone == StatusExchangeDone::afterFaceList) {
        addStatusExchangeDone(replies);
    }
    return replies;
}

void WatchResponder::addStatusExchangeDone(Watch::Replies& replies) {
    const int link = watch_.counters().linksUp;
    // A second host status or face list on the same link gets no second done message; a new link,
    // with a higher linksUp, gets one again.
    if (statusExchangeLink_ == link) {
        return;
    }
    statusExchangeLink_ = link;
    ++record_.statusExchangesDone;
    replies.push_back({Value{{"msgId", "mgr_status_exchange_done"}}, std::nullopt, std::nullopt});
}

Watch::Replies WatchResponder::syncSettings(const Value& request) {
    record_.settingsRequests.push_back(request);
    return one(settingsReply(state_));
}

Watch::Replies WatchResponder::userAgreement(const Value& request) {
    record_.consents.push_back(request);
    return one(success("mgr_app_user_agreement_res"));
}

// Gives one of three outcomes: an empty reply list when lock requests go unanswered, one fail
// reply carrying the queued reason (which is consumed), or nullopt to let the caller proceed. The
// request is recorded in every case.
std::optional<Watch::Replies> WatchResponder::lockFault(std::string_view answer,
                                                        WatchRecord::LockRequest request) {
    record_.lockRequests.push_back(std::move(request));
    if (!state_.answerLockRequests) {
        return Watch::Replies{};
    }
    if (state_.nextLockFailure) {
        Value reason = *std::exchange(state_.nextLockFailure, std::nullopt);
        return one(Value{{"msgId", answer}, {"result", "fail"}, {"reason", std::move(reason)}});
    }
    return std::nullopt;
}

Watch::Replies WatchResponder::lock(const Value& request) {
    constexpr std::string_view kAnswer = "mgr_reactivationlock_set_res";
    if (auto fault =
            lockFault(kAnswer, lockRequest(WatchRecord::LockRequest::Kind::set, request))) {
        // An engaged but empty result also returns here, so an unanswered request neither answers
        // nor changes the lock.
        return std::move(*fault);
    }
    state_.reactivationLock = true;
    return one(success(kAnswer));
}

Watch::Replies WatchResponder::unlock(const Value& request) {
    constexpr std::string_view kAnswer = "mgr_reactivationlock_unlock_res";
    auto read = lockRequest(WatchRecord::LockRequest::Kind::unlock, request);
    // keepSetting is read before the request is moved into the record.
    const bool keepSetting = read.keepSetting;
    if (auto fault = lockFault(kAnswer, std::move(read))) {
        return std::move(*fault);
    }
    // A missing or empty authcode fails after the request is recorded and leaves the lock as it
    // was.
    if (textAt(request, "authcode").empty()) {
        return one(Value{{"msgId", kAnswer}, {"result", "fail"}, {"reason", "invalid authcode"}});
    }
    // The set-up goes on either way; the owner chose whether the lock guards the watch after.
    state_.reactivationLock = keepSetting;
    return one(success(kAnswer));
}

Watch::Replies WatchResponder::esimActivation(const Value& request) {
    constexpr std::string_view kAnswer = "mgr_esim_activation_res";
    const std::string result = textAt(request, "result");
    record_.eSimRequests.push_back(result);
    // The phone left the registration: its wizard goes on and nobody waits for a word.
    if (result == "skip") {
        return {};
    }
    // The voucher is the carrier's secret: only its size is told.
    LG_INFO("kavowatch: eSIM voucher of %zu bytes", result.size());
    // Only install changes state; silent and refuse leave the profile count alone.
    switch (state_.eSimAnswer) {
        case ESimAnswer::silent:
            return {};
        case ESimAnswer::refuse:
            return one(Value{
                {"msgId", kAnswer}, {"result", "fail"}, {"reason", state_.eSimFailureReason}});
        case ESimAnswer::install:
            break;
    }
    // The profile count is told as the watch information tells it, as text.
    const auto count = Value(state_.identity.profileCount).intValue().value_or(0);
    state_.identity.profileCount = std::to_string(count + 1);
    return one(success(kAnswer));
}

platform::Result<void> WatchResponder::showESimSettingsOnPhone() {
    // Sent unprompted by any request; the caller gets the send's result to check.
    return watch_.sendJson(
        Value{{"msgId", "mgr_show_on_device_req"}, {"data", "esimactivation_settings"}});
}

Watch::Replies WatchResponder::eulaFinished(const Value& /*request*/) {
    setSetup(SetupState::configured);
    return one(success("mgr_setupwizard_eula_finished_res"));
}

void WatchResponder::setSetup(SetupState setup) {
    state_.setup = setup;
    // setupChanged_ is optional: with none set, only the state changes.
    if (setupChanged_) {
        setupChanged_(setup);
    }
}

Watch::Replies WatchResponder::appsOrder(const Value& /*request*/) {
    return one(Value{{"msgId", "mgr_apps_order_res"}, {"data", state_.appsOrderXml}});
}

Watch::Replies WatchResponder::gpsChanged(const Value& /*request*/) {
    // Always answered success; nothing is recorded.
    return one(success("mgr_gps_changed_res"));
}

Watch::Replies WatchResponder::wpsChanged(const Value& request) {
    // Recorded but never answered.
    record_.wpsChanges.push_back(request);
    return {};
}

}  // namespace kavowatch
