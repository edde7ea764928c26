/*
 * Looks up the store's record for this app's bundle identifier over HTTPS. When the listed version
 * is newer than the running one, it shows an alert whose update button opens the store page. The
 * constructor accepts only an https lookup address and keeps its lowercased host; an empty host
 * makes both hasConnection and checkNewAppVersion stop before any network use. The show methods go
 * through forceOpenNewAppVersion, which checks reachability and then calls checkNewAppVersion;
 * that sends a GET "lookup" whose body lookedUp validates with readAnswer and compares with
 * compareVersions. The accepted page is kept in storePage_ for the alert's button, and callbacks
 * hold weak pointers, so late answers to a destroyed updater are dropped.
 */
#include "app/TQAppUpdater.h"

#include <utility>

#include "http/HCURLResponseSerialization.h"
#include "logging/LGLog.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"
#include "platform/host/AppHost.h"
#include "platform/net/NetworkReachability.h"
#include "platform/net/URL.h"
#include "utils/TQLocalization.h"

using platform::Value;

namespace {

// Caps what isDottedNumber accepts, so a version read from the answer stays short before
// compareVersions walks it.
constexpr std::size_t kMaxVersionLength = 64;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "2", "2.1", "2.1.10": digits in dot-separated runs.
bool isDottedNumber(std::string_view version) {
    // Rejects empty and overlong text, and text that starts or ends with a dot: "2.1" passes, ".2"
    // and "2." fail.
    if (version.empty() || version.size() > kMaxVersionLength || version.front() == '.' ||
        version.back() == '.') {
        return false;
    }
    char previous = '\0';
    for (const char c : version) {
        // A dot passes only when the character before it was not a dot, so "2..1" fails at its
        // second dot; any other non-digit fails at once.
        if (!isDigit(c) && !(c == '.' && previous != '.')) {
            return false;
        }
        previous = c;
    }
    return true;
}

std::string withoutEvery(std::string text, std::string_view piece) {
    // The search resumes at the erase position, because the following characters shift left into
    // it: removing "AB" from "xABAB" finds 1, leaves "xAB", finds 1 again, and returns "x".
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
        text.erase(at, piece.size());
    }
    return text;
}

// Every readAnswer failure carries this domain and code 1; only the message tells them apart.
platform::Error malformed(std::string message) {
    return platform::Error{"TQAppUpdater", 1, std::move(message)};
}

}  // namespace

TQAppUpdater::TQAppUpdater(Environment environment)
    : loop_(environment.loop),
      bundleIdentifier_(std::move(environment.bundleIdentifier)),
      runningVersion_(std::move(environment.runningVersion)),
      network_(environment.network),
      lookupAddress_(std::move(environment.lookupAddress)),
      configuration_(std::move(environment.configuration)),
      loader_(environment.loader),
      alertTitle_(TQLocalization::localizedString("MIDS_QAPPS_BUTTON_UPDATE_ABB")),
      alertMessage_(TQLocalization::localizedString(
          "WDS_WMGR_POP_A_NEW_VERSION_IS_AVAILABLE_UPDATE_THE_APP_TO_CONTINUE")),
      updateTitle_(TQLocalization::localizedString("MIDS_QAPPS_BUTTON_UPDATE_ABB")),
      cancelTitle_(TQLocalization::localizedString("MIDS_QAPPS_BUTTON_LATER_ABB")) {
    // If the address does not parse or is not https, lookupHost_ stays empty, and hasConnection
    // and checkNewAppVersion then never touch the network.
    const auto base = platform::net::URL::parse(lookupAddress_);
    if (!base || platform::asciiLowercased(base->scheme()) != "https") {
        LG_ERROR("TQAppUpdater: %@ is no https address; no update is looked up", lookupAddress_);
        return;
    }
    // Kept lowercased so readAnswer can check the store page's host with a plain equality.
    lookupHost_ = platform::asciiLowercased(base->host());
}

TQAppUpdater::~TQAppUpdater() = default;

// Compares digit runs as numbers and all other characters by byte, returning -1, 0 or 1.
int TQAppUpdater::compareVersions(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Leading zeros are skipped, so the runs "01" and "1" compare equal and "2.01" equals
            // "2.1".
            while (i < a.size() && a[i] == '0') {
                ++i;
            }
            while (j < b.size() && b[j] == '0') {
                ++j;
            }
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && isDigit(a[endA])) {
                ++endA;
            }
            while (endB < b.size() && isDigit(b[endB])) {
                ++endB;
            }
            // Without leading zeros the longer run is the larger number.
            if (endA - i != endB - j) {
                // With no leading zeros, a longer run is a larger number: "10" against "9" has
                // lengths 2 and 1, so the result is 1.
                return endA - i < endB - j ? -1 : 1;
            }
            // Runs of equal length order lexicographically the same way they order numerically:
            // "12" against "19" gives -1.
            if (const int order = a.substr(i, endA - i).compare(b.substr(j, endB - j));
                order != 0) {
                return order < 0 ? -1 : 1;
            }
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            // A non-digit, or a digit facing a non-digit, is compared by its unsigned byte value.
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // If everything matched until one side ran out, the longer side is larger: "2.1.1" against
    // "2.1" gives 1.
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

// Returns an error for a malformed answer, an empty optional when the store lists no result, and
// otherwise the version with the cleaned page.
platform::Result<std::optional<TQAppUpdater::StoreAnswer>> TQAppUpdater::readAnswer(
    std::string_view body, std::string_view lookupHost) {
    auto parsed = platform::json::parse(body);
    if (!parsed.ok() || !parsed->dictionaryIf()) {
        return malformed("the answer is no JSON object");
    }
    const Value& answer = *parsed;
    // A missing or non-integer resultCount reads as 0, which means no result rather than an error.
    if (answer["resultCount"].intValue().value_or(0) == 0) {
        return std::optional<StoreAnswer>();
    }
    const platform::Array* results = answer["results"].arrayIf();
    // Only the first result is read; any later ones are ignored.
    if (results == nullptr || results->empty() || !results->front().dictionaryIf()) {
        return malformed("the answer counts results but lists none");
    }
    const std::string* version = results->front()["version"].stringIf();
    const std::string* page = results->front()["trackViewUrl"].stringIf();
    if (version == nullptr || !isDottedNumber(*version)) {
        return malformed("the answer's version is no dotted number");
    }
    if (page == nullptr) {
        return malformed("the answer has no store page");
    }
    std::string cleaned = withoutEvery(*page, "&uo=4");
    const auto url = platform::net::URL::parse(cleaned);
    // The authority is the text between "://" and the next slash; an '@' there marks user info,
    // and such a page is refused.
    const auto authority = cleaned.substr(0, cleaned.find('/', cleaned.find("://") + 3));
    // The page must be https and sit on the same host as the lookup address.
    if (!url || platform::asciiLowercased(url->scheme()) != "https" ||
        platform::asciiLowercased(url->host()) != lookupHost ||
        authority.find('@') != std::string::npos) {
        return malformed("the store page " + cleaned + " is not the store's");
    }
    return std::optional<StoreAnswer>(StoreAnswer{*version, std::move(cleaned)});
}

void TQAppUpdater::checkApplicationUpdate() {
    LG_DEBUG("Show update with confirmation");
    showUpdateWithConfirmation();
}

void TQAppUpdater::showUpdateWithConfirmation() {
    forceOpenNewAppVersion(false);
}

void TQAppUpdater::showUpdateWithForce() {
    forceOpenNewAppVersion(true);
}

// force only decides whether the alert offers a cancel title.
void TQAppUpdater::forceOpenNewAppVersion(bool force) {
    if (!hasConnection()) {
        return;
    }
    const auto weak = weak_.weakPtr();
    // The alert shows only for a newer version and only while the updater still exists.
    checkNewAppVersion([weak, force](bool newer, const std::optional<std::string>& version) {
        if (auto* self = weak.get(); self != nullptr && newer && version) {
            self->alertUpdateForVersion(*version, force);
        }
    });
}

bool TQAppUpdater::hasConnection() const {
    if (lookupHost_.empty()) {
        return false;
    }
    // Reachability is asked for the lookup host; when no flags come back, that counts as no
    // connection.
    const auto reachability =
        platform::net::NetworkReachability::forHostName(lookupHost_, network_);
    const auto flags = reachability ? reachability->flags() : std::nullopt;
    namespace flag = platform::net::reachability_flag;
    // A host that is reachable but still needs a connection set up counts as not connected.
    return flags && (*flags & flag::reachable) != 0 && (*flags & flag::connectionRequired) == 0;
}

void TQAppUpdater::checkNewAppVersion(VersionCheck completion) {
    if (lookupHost_.empty()) {
        completion(false, std::nullopt);
        return;
    }
    // The session manager is made at the first lookup and reused by every later one.
    if (!client_) {
        client_ = std::make_unique<HCHTTPSessionManager>(lookupAddress_, configuration_, loader_);
        client_->setResponseSerializer(HCHTTPResponseSerializer::serializer());
    }
    // inFlight_ counts lookups on their way; a callback decrements it only while the updater
    // exists.
    ++inFlight_;
    const auto weak = weak_.weakPtr();
    client_->GET(
        "lookup", Value{{"bundleId", bundleIdentifier_}},
        [weak, completion](const auto&, const HCResponseObject& body) {
            if (auto* self = weak.get()) {
                --self->inFlight_;
                self->lookedUp(body, completion);
            }
        },
        [weak, completion](const auto&, const HCError& error) {
            LG_WARN("TQAppUpdater: lookup failed: %@", error.localizedDescription);
            if (auto* self = weak.get()) {
                --self->inFlight_;
                completion(false, std::nullopt);
            }
        });
}

void TQAppUpdater::lookedUp(const HCResponseObject& body, const VersionCheck& completion) {
    const platform::Bytes* bytes = body.bytesIf();
    // A body that is not bytes reads as empty text, which readAnswer rejects as no JSON object.
    const std::string text = bytes != nullptr ? std::string(bytes->begin(), bytes->end()) : "";
    const auto answer = readAnswer(text, lookupHost_);
    if (!answer.ok()) {
        LG_WARN("TQAppUpdater: %@", answer.error().message);
        completion(false, std::nullopt);
        return;
    }
    // An answer with no result, or a store version equal to or older than the running one, reports
    // no update: store "2.1" against running "2.1.0" gives -1.
    if (!*answer || compareVersions((*answer)->version, runningVersion_) <= 0) {
        completion(false, std::nullopt);
        return;
    }
    // storePage_ changes only when a newer version is found, so it holds the last accepted page.
    storePage_ = (*answer)->page;
    completion(true, (*answer)->version);
}

void TQAppUpdater::alertUpdateForVersion(const std::string& /*version*/, bool force) {
    const auto weak = weak_.weakPtr();
    // Button 1 is always the update button; with force, the button at index 0 has an empty title
    // instead of cancelTitle_.
    platform::AppHost::current().showAlert(
        {.title = alertTitle_,
         .message = alertMessage_,
         .buttons = {force ? std::string() : cancelTitle_, updateTitle_},
         .pressed =
             [weak](std::size_t button) {
                 auto* self = weak.get();
                 // Only button 1 acts; index 0 is the cancel button.
                 if (self == nullptr || button != 1) {
                     return;
                 }
                 platform::AppHost& host = platform::AppHost::current();
                 // Without a stored page, or when the host cannot open it, the no-network alert
                 // shows instead.
                 if (self->storePage_ && host.canOpenURL(*self->storePage_)) {
                     host.openURL(*self->storePage_);
                 } else {
                     self->alertCantOpenUpdateUrl();
                 }
             },
         .cancelButton = 0});
}

// Shows a single OK button with no handler, so pressing it only closes the alert.
void TQAppUpdater::alertCantOpenUpdateUrl() {
    platform::AppHost::current().showAlert(
        {.title = TQLocalization::localizedString("IDS_ST_HEADER_NO_NETWORK_CONNECTION_ABB"),
         .message = TQLocalization::localizedString(
             "IDS_ST_POP_CHECK_YOUR_NETWORK_CONNECTION_AND_TRY_AGAIN"),
         .buttons = {TQLocalization::localizedString("ok")},
         .pressed = nullptr});
}
