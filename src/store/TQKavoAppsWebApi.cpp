/*
 * Drives the store screen's exchange with its web service. setParamValues gathers the device's
 * parameters, and start either reuses a saved domain or asks the lookup host for one. The
 * registration post to that domain yields a registration id, from which getMainPageWebStore builds
 * the main page's address. All requests share one channel, and every answer arrives in
 * connectionDidFinishLoading, which acts on state_ as it was set when the lookup or registration
 * was sent. Callbacks hold only a weak pointer to self_, whose target the destructor clears, so an
 * answer after destruction is dropped.
 */
#include "store/TQKavoAppsWebApi.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "logging/LGLog.h"
#include "logging/LGRedaction.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Json.h"
#include "utils/TQDeviceVersion.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

// Reads entry[key]["text"], trimmed; a missing step or a non-text value gives an empty string.
std::string textOf(const Value& entry, std::string_view key) {
    const Value* child = entry.find(key);
    const Value* text = child != nullptr ? child->find("text") : nullptr;
    const std::string* string = text != nullptr ? text->stringIf() : nullptr;
    return string != nullptr ? std::string(TQUtils::trimmedWhiteSpaceAndNewlines(*string))
                             : std::string();
}

// A JSON object's member as text; nothing when absent or not text.
std::optional<std::string> member(const Value& object, std::string_view key) {
    const Value* value = object.find(key);
    return value != nullptr && value->isString() ? value->stringValue() : std::nullopt;
}

// Fills the store's localized title into the not-responding template.
std::string alertMessage() {
    return TQLocalization::localizedFormat("WDS_WMGR_POP_PS_IS_NOT_RESPONDING_TRY_AGAIN_LATER",
                                           TQUtils::getQuorvelKavoAppsTitle());
}

}  // namespace

// self_ holds this object's address for the channel's callbacks; environment_ is declared before
// channel_, so channel_ can be built from its anchors and loader.
TQKavoAppsWebApi::TQKavoAppsWebApi(Environment environment)
    : environment_(std::move(environment)),
      channel_(environment_.anchors, environment_.loader, false),
      self_(std::make_shared<TQKavoAppsWebApi*>(this)) {}

// Clears the shared address, not the shared pointer: a callback still queued locks its weak
// pointer, finds nullptr and returns.
TQKavoAppsWebApi::~TQKavoAppsWebApi() {
    *self_ = nullptr;
}

std::string TQKavoAppsWebApi::masked(const std::optional<std::string>& secret) {
    return lg::presence(secret);
}

bool TQKavoAppsWebApi::debugMode() const {
    // An unset setting counts as off.
    return environment_.defaults.boolean(kDebugModeKey).value_or(false);
}

std::string TQKavoAppsWebApi::versionCode(std::string_view version) {
    std::int64_t parts[3] = {0, 0, 0};
    // Reads up to three dot-separated parts; later parts are ignored and missing ones stay 0.
    for (std::size_t i = 0; i < 3 && !version.empty(); ++i) {
        const auto dot = version.find('.');
        parts[i] = platform::stringIntValue(version.substr(0, dot));
        version = dot == std::string_view::npos ? std::string_view{} : version.substr(dot + 1);
    }
    char code[64];
    // The widths are minimums: "1.2.3" gives "001", "002" and "00003", joined as "00100200003",
    // while a part of 1000 takes four digits and lengthens the code.
    std::snprintf(code, sizeof code, "%03lld%03lld%05lld", static_cast<long long>(parts[0]),
                  static_cast<long long>(parts[1]), static_cast<long long>(parts[2]));
    return code;
}

std::string TQKavoAppsWebApi::convertAppList(const std::vector<Value>& items, bool checkPreload) {
    std::string list;
    for (const Value& entry : items) {
        const std::string preload = textOf(entry, "PreLoad");
        // An entry whose PreLoad text is neither "true" nor "false" lands in neither list.
        if (preload != (checkPreload ? "true" : "false")) {
            continue;
        }
        const std::string version = textOf(entry, "Version");
        list += (list.empty() ? "" : "||") + textOf(entry, "PackageName") + "@" + version + "@" +
                versionCode(version) + "@" + (preload == "true" ? "0" : "1");
    }
    return list;
}

std::string TQKavoAppsWebApi::getAppList(const std::vector<Value>& apps,
                                         const std::vector<Value>& clocks, bool checkPreload) {
    const std::string applications = convertAppList(apps, checkPreload);
    // Applications come before clocks in one "||"-joined text.
    return applications + (applications.empty() ? "" : "||") + convertAppList(clocks, checkPreload);
}

std::optional<std::string> TQKavoAppsWebApi::getDeviceName(std::string_view machine) {
    return TQDeviceVersion::familyName(machine);
}

void TQKavoAppsWebApi::setParamValues(const std::vector<Value>& apps,
                                      const std::vector<Value>& clocks) {
    const TQStoreDevice device = environment_.device();
    // Resets every field to its defaults (manufacturer, https, web API version 3.1), so nothing
    // survives from an earlier call.
    params_ = {};
    params_.mcc = device.mcc();
    params_.mnc = device.mnc();
    params_.deviceModel = device.deviceId();
    params_.kosversion = device.kOSVersion;
    params_.at = environment_.accessToken();
    params_.acl = environment_.aclHost;
    params_.preloadApp = getAppList(apps, clocks, true);
    params_.postloadApp = getAppList(apps, clocks, false);
    params_.deviceName = getDeviceName(device.machineIdentifier);
    std::string duid;
    // The duid is the vendor identifier without hyphens, cut to its first 30 characters.
    for (const char c : device.vendorIdentifier) {
        if (c != '-') {
            duid += c;
        }
    }
    params_.duid = duid.substr(0, 30);
    if (debugMode()) {
        // A missing or broken configuration overrides nothing.
        const auto file =
            platform::fs::readFile(platform::Container::current().documents() / kConfigFile);
        // A read failure and a parse failure both end in the warning below.
        const auto config =
            file.ok() ? platform::json::parse(file.value()) : platform::Result<Value>(file.error());
        if (config.ok() && config.value().isDictionary()) {
            LG_VERBOSE("[DEBUG MODE]: custom request: %@",
                       lg::redacted(config.value()).description());
            // The configuration's keys differ from the field names in places (kOSVersion,
            // MANUFACTURER, accessTokenValue, deviceId); deviceName and protocol cannot be
            // overridden here.
            const std::pair<const char*, std::optional<std::string>*> overrides[] = {
                {"mcc", &params_.mcc},
                {"mnc", &params_.mnc},
                {"deviceModel", &params_.deviceModel},
                {"kOSVersion", &params_.kosversion},
                {"MANUFACTURER", &params_.manufacturer},
                {"accessTokenValue", &params_.at},
                {"acl", &params_.acl},
                {"preloadApp", &params_.preloadApp},
                {"postloadApp", &params_.postloadApp},
                {"deviceId", &params_.duid},
                {"webApiVersion", &params_.webApiVersion}};
            for (const auto& [key, field] : overrides) {
                // Only a non-empty text member replaces a field; other types and empty strings
                // leave the device's value.
                if (auto value = member(config.value(), key); value && !value->empty()) {
                    *field = std::move(value);
                }
            }
        } else {
            LG_WARN("[DEBUG MODE]: no usable %@, no overrides", std::string(kConfigFile));
        }
        // In debug mode the protocol falls back to plain http unless the https setting is true;
        // outside debug mode it stays https.
        params_.protocol = environment_.defaults.boolean(kDebugUseHttpsKey).value_or(false)
                               ? "https://"
                               : "http://";
    }
    LG_VERBOSE("==== SET PARAM VALUES ====");
    LG_VERBOSE("= MCC: %@", params_.mcc.value_or("(null)"));
    LG_VERBOSE("= MNC: %@", params_.mnc.value_or("(null)"));
    LG_VERBOSE("= Device Model: %@", params_.deviceModel.value_or("(null)"));
    LG_VERBOSE("= Kavo OS Version: %@", params_.kosversion.value_or("(null)"));
    LG_VERBOSE("= Manufacturer: %@", params_.manufacturer.value_or("(null)"));
    // The token and the duid appear in the log only as present or absent.
    LG_VERBOSE("= AT: %@", masked(params_.at));
    LG_VERBOSE("= ACL: %@", params_.acl.value_or("(null)"));
    LG_VERBOSE("= Preload App: %@", params_.preloadApp.value_or("(null)"));
    LG_VERBOSE("= Postload App: %@", params_.postloadApp.value_or("(null)"));
    LG_VERBOSE("= Device Name: %@", params_.deviceName.value_or("(null)"));
    LG_VERBOSE("= DUID: %@", masked(params_.duid));
    LG_VERBOSE("= Protocol: %@", params_.protocol);
    LG_VERBOSE("= webApiVersion: %@", params_.webApiVersion.value_or("(null)"));
    LG_VERBOSE("==========================");
}

bool TQKavoAppsWebApi::isHostAndPort(std::string_view text) {
    // The last colon splits off a port, so "host:8080" checks "8080" and "host"; any earlier
    // colons stay in the host, where they fail the label test.
    const auto colon = text.rfind(':');
    const std::string_view host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
        const std::string_view port = text.substr(colon + 1);
        unsigned long number = 0;
        for (const char c : port) {
            // Stops once the value passes 65535, so further digits cannot overflow it; an empty
            // port leaves 0 and is refused like port 0.
            if (c < '0' || c > '9' || number > 65535) {
                return false;
            }
            number = number * 10 + static_cast<unsigned long>(c - '0');
        }
        if (number == 0 || number > 65535) {
            return false;
        }
    }
    // Labels of letters, digits and inner hyphens, as DNS names have them.
    constexpr std::size_t kMaxName = 253;
    constexpr std::size_t kMaxLabel = 63;
    if (host.empty() || host.size() > kMaxName) {
        return false;
    }
    std::size_t start = 0;
    // Walks the labels dot by dot; a leading, doubled or trailing dot yields an empty label and
    // fails. The last label ends at host.size(), after which start passes the end and the loop
    // stops.
    while (start <= host.size()) {
        const std::size_t end = std::min(host.find('.', start), host.size());
        const std::string_view label = host.substr(start, end - start);
        const bool fits = !label.empty() && label.size() <= kMaxLabel && label.front() != '-' &&
                          label.back() != '-' &&
                          std::all_of(label.begin(), label.end(), [](char c) {
                              return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                     (c >= '0' && c <= '9') || c == '-';
                          });
        if (!fits) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

void TQKavoAppsWebApi::start() {
    auto saved = environment_.defaults.string(kDomainKey);
    // A saved domain that no longer passes the host check is dropped and looked up again.
    if (saved && !isHostAndPort(*saved)) {
        LG_WARN("TQKavoAppsWebApi: the saved domain %@ is no host name; looked up again",
                TQUtils::printableForLog(*saved));
        saved.reset();
    }
    // Reuse needs setParamValues to have filled the MCC and the saved MCC to equal it; debug mode
    // always looks up, and so does a changed or missing SIM country.
    if (!debugMode() && saved && params_.mcc &&
        environment_.defaults.string(kMccKey) == params_.mcc) {
        domain_ = saved;
        setMainPageWebStore();
    } else {
        getKavoAppsAccessURL();
    }
}

void TQKavoAppsWebApi::getKavoAppsAccessURL() {
    // Set before sending, so the answer is read as the lookup's.
    state_ = domainAwaited;
    std::string address = environment_.lookupHost + kDomainLookupPath;
    if (debugMode()) {
        const auto file =
            platform::fs::readFile(platform::Container::current().documents() / kConfigFile);
        const auto config =
            file.ok() ? platform::json::parse(file.value()) : platform::Result<Value>(file.error());
        if (config.ok()) {
            // In debug mode getDomainURL replaces host and path together; the protocol is still
            // put in front.
            if (auto custom = member(config.value(), "getDomainURL"); custom && !custom->empty()) {
                address = *custom;
            }
        }
    }
    LG_VERBOSE("%s Kavo app URL: %@", "getKavoAppsAccessURL", address);
    platform::net::URLRequest request;
    request.url = params_.protocol + address;
    if (params_.mcc) {
        // The MCC is the only query parameter, escaped; without one the lookup carries no query.
        request.url += "?mcc=" + TQUtils::escapeString(*params_.mcc);
    }
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    makeRequest(std::move(request));
}

std::string TQKavoAppsWebApi::registrationBody(const TQKavoAppsWebParams& params) {
    // Fields go in this fixed order and unset ones are skipped: with only mcc "310" and
    // webApiVersion "3.1" set, the body is "mcc=310&webApiVersion=3.1".
    const std::pair<const char*, const std::optional<std::string>*> fields[] = {
        {"mcc", &params.mcc},
        {"mnc", &params.mnc},
        {"deviceModel", &params.deviceModel},
        {"kosversion", &params.kosversion},
        {"manufacturer", &params.manufacturer},
        {"at", &params.at},
        {"acl", &params.acl},
        {"preloadApp", &params.preloadApp},
        {"postloadApp", &params.postloadApp},
        {"duid", &params.duid},
        {"webApiVersion", &params.webApiVersion}};
    std::string body;
    for (const auto& [key, value] : fields) {
        if (*value) {
            body += std::string(key) + "=" + TQUtils::escapeString(**value) + "&";
        }
    }
    // The last pair goes without "&", as the version (when set) always ended the body.
    if (!body.empty() && body.back() == '&') {
        body.pop_back();
    }
    return body;
}

void TQKavoAppsWebApi::setMainPageWebStore() {
    // Set before sending, so the answer is taken as the registration's.
    state_ = registrationAwaited;
    platform::net::URLRequest request;
    request.method = "POST";
    // An unset domain leaves only the protocol and the path in the address.
    request.url = params_.protocol + domain_.value_or("") + kRegistrationPath;
    const std::string body = registrationBody(params_);
    request.body = platform::Bytes(body.begin(), body.end());
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    LG_VERBOSE("request: %@", request.url);
    // The body carries the access token and the device's identity: logged by their presence.
    TQKavoAppsWebParams shown = params_;
    // Only this copy has the token and duid replaced by presence marks, for the log; the request
    // keeps the real body.
    shown.at = params_.at ? std::optional<std::string>(masked(params_.at)) : std::nullopt;
    shown.duid = params_.duid ? std::optional<std::string>(masked(params_.duid)) : std::nullopt;
    LG_VERBOSE("postParams: %@", registrationBody(shown));
    makeRequest(std::move(request));
}

// Leaves state_ unchanged, so the answer is read under whatever state holds; under
// registrationAwaited it only renews cID_, because the address lacks the registration path.
void TQKavoAppsWebApi::setPermission(const std::string& body) {
    platform::net::URLRequest request;
    request.method = "POST";
    request.url = params_.protocol + domain_.value_or("") + kPermissionPath;
    request.body = platform::Bytes(body.begin(), body.end());
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    makeRequest(std::move(request));
}

std::string TQKavoAppsWebApi::getMainPageWebStore() const {
    // cID is always present, empty when no registration id is held; the opener's three identifiers
    // follow only when set.
    std::string url = params_.protocol + domain_.value_or("") + kMainPagePath +
                      "?cID=" + TQUtils::escapeString(cID_.value_or(""));
    for (const auto& [key, value] : {std::pair{"&appID=", &environment_.appID},
                                     std::pair{"&productID=", &environment_.productID},
                                     std::pair{"&referID=", &environment_.referID}}) {
        if (*value) {
            url += key + TQUtils::escapeString(**value);
        }
    }
    return url;
}

void TQKavoAppsWebApi::makeRequest(platform::net::URLRequest request) {
    // Only a weak reference goes into the callbacks, so a pending answer neither keeps this object
    // alive nor reaches it once the destructor has cleared the address.
    const std::weak_ptr<TQKavoAppsWebApi*> weak = self_;
    channel_.send(
        std::move(request),
        [weak](const TQRequestChannel::Answer& answer) {
            const auto self = weak.lock();
            if (!self || *self == nullptr) {
                return;
            }
            LG_VERBOSE("status code - %@", answer.status);
            // A failing status ends here: its body is not dispatched behind the alert.
            if (answer.status == 204) {
                (*self)->didFail("status 204");
                return;
            }
            (*self)->connectionDidFinishLoading(answer.url, answer.body);
        },
        [weak](const std::string& reason) {
            if (const auto self = weak.lock(); self && *self != nullptr) {
                (*self)->didFail(reason);
            }
        });
}

void TQKavoAppsWebApi::didFail(const std::string& reason) {
    LG_VERBOSE("Error Code - %@", reason);
    environment_.delegate.showServerAlert(alertMessage());
}

void TQKavoAppsWebApi::connectionDidFinishLoading(const std::string& requestURL,
                                                  const platform::Bytes& body) {
    // skipNext swallows exactly one answer and moves to registrationAwaited, so the following
    // answer is read as the registration's.
    if (state_ == skipNext) {
        state_ = registrationAwaited;
        return;
    }
    const auto parsed = platform::json::parse(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    if (!parsed.ok() || !parsed.value().isDictionary()) {
        LG_VERBOSE("DataResponse nil");
        // Nothing would follow the lookup or the registration and the overlay would stay for
        // ever: the alert instead. A permission report's answer reaches nobody anyway.
        if (state_ == domainAwaited || requestURL.find(kRegistrationPath) != std::string::npos) {
            didFail("the answer is no JSON object");
        }
        return;
    }
    const Value& answer = parsed.value();
    if (state_ == domainAwaited) {
        domain_ = member(answer, "domain");
        LG_VERBOSE("domain : %@", domain_.value_or("(null)"));
        // An absent, non-text or empty domain fails alike.
        if (!domain_ || domain_->empty()) {
            didFail("the domain answer names no domain");
            return;
        }
        if (!isHostAndPort(*domain_)) {
            LG_WARN("TQKavoAppsWebApi: the domain answer %@ is no host name",
                    TQUtils::printableForLog(*domain_));
            // The unusable domain is dropped, so no later request is built on it.
            domain_.reset();
            didFail("the domain answer names no host");
            return;
        }
        // The domain and its MCC are saved together so that start can reuse them; debug mode saves
        // neither.
        if (!debugMode()) {
            environment_.defaults.set(kDomainKey, *domain_);
            environment_.defaults.set(kMccKey, params_.mcc ? Value(*params_.mcc) : Value());
            TQUtils::synchronizeDefaults(environment_.defaults, "TQKavoAppsWebApi");
        }
        setMainPageWebStore();
        return;
    }
    // Answers in any other state are ignored.
    if (state_ != registrationAwaited) {
        return;
    }
    const auto cID = member(answer, "cID");
    const auto errorCode = member(answer, "errorCode");
    if (cID) {
        LG_VERBOSE("cID is : %@", masked(cID));
    }
    // Every parsed answer in this state replaces cID_, even with nothing when it lacks one, before
    // the path is checked.
    cID_ = cID;
    if (requestURL.find(kRegistrationPath) == std::string::npos) {
        return;
    }
    // Success needs both a registration id and an errorCode of exactly "0"; an absent errorCode
    // fails and is reported as "(none)".
    if (cID_ && errorCode == "0") {
        environment_.delegate.loadMainPage(getMainPageWebStore());
    } else {
        didFail("registration refused with error code " + errorCode.value_or("(none)"));
    }
}
