/*
 * Fetches the store's featured applications page by page over HTTP, parses each XML answer into a
 * TQFeaturedPage, and keeps a buffer of the apps the isInstalled callback does not report as
 * installed. getFeaturedListWithCount starts a page and makeRequest sends it. The completion runs
 * saveFeaturedAppResponseData, readPage and gather. gather asks for the next page until kEnough
 * apps are gathered or the server has no more, then stores them as keyed archives in user defaults
 * and posts kUpdatedNotification. request_ holds one request at a time, and a shared cell pointing
 * at this lets late completions see that the object is gone.
 */
#include "store/TQFeaturedApps.h"

#include <cstdio>
#include <limits>

#include "http/HCHTTPRequestOperation.h"
#include "link/TQXMLParser.h"
#include "listener/TQWallClock.h"
#include "logging/LGLog.h"
#include "services/TQKeyedArchive.h"
#include "utils/TQUtils.h"

using platform::Array;
using platform::Value;

namespace {

constexpr std::string_view kClassName = "TQFeaturedAppObject";
// Milliseconds in an hour, matching the wall clock's milliseconds since 1970.
constexpr std::int64_t kHour = 3'600'000;
// The string fields, archived and parsed under their own names.
constexpr const char* kStrings[] = {"productID", "productName", "kavoAppId", "hostAppId",
                                    "productIconImgURL"};

// Maps a key of kStrings to its member; any other key lands on productIconImgURL, so only kStrings
// keys may be passed.
std::string* field(TQFeaturedAppObject& app, std::string_view key) {
    if (key == "productID")
        return &app.productID;
    if (key == "productName")
        return &app.productName;
    if (key == "kavoAppId")
        return &app.kavoAppId;
    if (key == "hostAppId")
        return &app.hostAppId;
    return &app.productIconImgURL;
}

// An element's trimmed text in TQXMLParser's form; "" when it has none.
std::string textOf(const Value& element, std::string_view key) {
    // Any missing level, or text that is no string, gives "" instead of failing.
    const Value* child = element.find(key);
    const Value* text = child != nullptr ? child->find("text") : nullptr;
    const std::string* string = text != nullptr ? text->stringIf() : nullptr;
    return string != nullptr ? std::string(TQUtils::trimmedWhiteSpaceAndNewlines(*string))
                             : std::string();
}

// Folds one UTF-8 letter of Latin-1's range to its bare lower-case ASCII letter.
char32_t folded(char32_t c) {
    // kFrom and kTo run in parallel, 28 letters each, so the index found in one picks the ASCII
    // letter in the other.
    static constexpr std::u32string_view kFrom = U"àáâãäåçèéêëìíîïñòóôõöøùúûüýÿ";
    static constexpr std::string_view kTo = "aaaaaaceeeeiiiinoooooouuuuyy";
    if (c >= U'A' && c <= U'Z') {
        return c - U'A' + U'a';
    }
    // Latin-1 capitals U+00C0 to U+00DE become their small forms by adding 0x20; U+00D7, the
    // multiplication sign, is left alone. Example: É U+00C9 becomes é U+00E9, which kFrom maps to
    // "e".
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        c += 0x20;
    }
    if (const auto at = kFrom.find(c); at != std::u32string_view::npos) {
        return static_cast<char32_t>(kTo[at]);
    }
    return c;
}

// now plus hours, held at the ends of the range: the back end's cycle may be any number.
std::int64_t afterHours(std::int64_t now, std::int64_t hours) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t delay = 0;
    std::int64_t at = 0;
    // On overflow of hours times kHour, or of the sum, the result is the end of the range in the
    // delay's direction instead of wrapping: 24 hours adds 86,400,000 to now, while a huge cycle
    // gives the int64 maximum.
    if (__builtin_mul_overflow(hours, kHour, &delay)) {
        return hours > 0 ? kMax : kMin;
    }
    if (__builtin_add_overflow(now, delay, &at)) {
        return delay > 0 ? kMax : kMin;
    }
    return at;
}

std::u32string foldedText(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char32_t c = byte;
        std::size_t length = 1;
        // Only two-byte UTF-8 sequences are decoded, which covers Latin-1's letters; every other
        // byte, including a lead byte with nothing after it, is folded as its own value.
        if (byte >= 0xC0 && byte < 0xE0 && i + 1 < text.size()) {
            c = ((byte & 0x1FU) << 6U) | (static_cast<unsigned char>(text[i + 1]) & 0x3FU);
            length = 2;
        }
        out += folded(c);
        i += length;
    }
    return out;
}

}  // namespace

TQFeaturedAppObject TQFeaturedAppObject::initWithDictionary(const Value& appInfo) {
    TQFeaturedAppObject app;
    for (const char* key : kStrings) {
        *field(app, key) = textOf(appInfo, key);
    }
    return app;
}

platform::Bytes TQFeaturedAppObject::encoded() const {
    // field hands out non-const pointers, so it runs over a copy to keep this method const.
    TQFeaturedAppObject copy = *this;
    keyed_archive::Fields fields;
    for (const char* key : kStrings) {
        fields.emplace_back(key, *field(copy, key));
    }
    fields.emplace_back("isInstalled", isInstalledFlag);
    return keyed_archive::encode(kClassName, fields);
}

std::optional<TQFeaturedAppObject> TQFeaturedAppObject::decodedWithObject(const Value& data) {
    const auto archive = keyed_archive::decode(data, kClassName);
    if (!archive) {
        return std::nullopt;
    }
    TQFeaturedAppObject app;
    for (const char* key : kStrings) {
        *field(app, key) = archive->text(key).value_or("");
    }
    // Only the key's presence sets the flag; its stored value is not read.
    app.isInstalledFlag = archive->contains("isInstalled");
    return app;
}

// self_ is a heap cell holding this; completion blocks keep only a weak pointer to it.
TQFeaturedApps::TQFeaturedApps(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<TQFeaturedApps*>(this)) {}

TQFeaturedApps::~TQFeaturedApps() {
    *self_ = nullptr;
    if (request_) {
        request_->cancel();
        // The block holds its operation until it runs, and nothing may run it any more (the
        // program's loop may have ended): let go of both now.
        request_->setCompletionBlock(nullptr);
    }
}

std::string TQFeaturedApps::featuredListURL(std::string_view host, const TQStoreDevice& device,
                                            std::int64_t startNum, std::int64_t endNum) {
    std::string url = "http://" + std::string(host) + kPath;
    char separator = '?';
    // Each value is escaped; the first pair is joined with "?", every later one with "&".
    const auto add = [&](std::string_view key, std::string_view value) {
        url.append(1, separator).append(key).append("=").append(TQUtils::escapeString(value));
        separator = '&';
    };
    add("appIdList", "N/A");
    add("deviceId", device.deviceId());
    add("kOSVersion", device.kOSVersion.value_or(""));
    add("csc", "ios");
    add("sdkVer", "1");
    add("imgWidth", "512");
    add("imgHeight", "512");
    add("startNum", std::to_string(startNum));
    add("endNum", std::to_string(endNum));
    // mcc and mnc are added only when the device reports them.
    if (const auto mcc = device.mcc()) {
        add("mcc", *mcc);
    }
    if (const auto mnc = device.mnc()) {
        add("mnc", *mnc);
    }
    return url;
}

std::string TQFeaturedApps::getFeaturedAppList(const std::vector<Value>& apps,
                                               const std::vector<Value>& clocks) {
    std::string list;
    for (const auto* entries : {&apps, &clocks}) {
        for (const Value& entry : *entries) {
            const std::string name = textOf(entry, "PackageName");
            if (name.empty()) {
                continue;
            }
            // Package names of applications, then of watch faces, joined with "@", empty ones
            // skipped: "a", "", "b" give "a@b".
            list += list.empty() ? name : "@" + name;
        }
    }
    return list;
}

bool TQFeaturedApps::sameIgnoringCaseAndDiacritics(std::string_view a, std::string_view b) {
    // Both sides go through the same folding, so "Éclair" and "eclair" compare equal.
    return foldedText(a) == foldedText(b);
}

bool TQFeaturedApps::isInstalled(const TQFeaturedAppObject& app) const {
    // Without an isInstalled callback, nothing counts as installed.
    return environment_.isInstalled && environment_.isInstalled(app.kavoAppId);
}

void TQFeaturedApps::getFeaturedListWithCount(std::int64_t n) {
    // One buffer and one set of page numbers: a second pass would mix its pages into this one.
    if (n == 0 && passRunning()) {
        LG_DEBUG("GET FEATURE LIST REQUEST: dropped, a request is in flight");
        return;
    }
    // Page n covers the one-based range kPageSize*n+1 through kPageSize*(n+1); both ends are saved
    // so refreshFeaturedAppData can later tell whether the server has more.
    startNum_ = kPageSize * n + 1;
    endNum_ = kPageSize * n + kPageSize;
    environment_.defaults.set(kStartNumKey, startNum_);
    environment_.defaults.set(kEndNumKey, endNum_);
    TQUtils::synchronizeDefaults(environment_.defaults, "TQFeaturedApps");
    // gather reads this to start a fresh buffer on page 0 and to append on later pages.
    featuredCount_ = n;
    makeRequest(featuredListURL(environment_.host, environment_.device(), startNum_, endNum_));
}

void TQFeaturedApps::makeRequest(std::string url) {
    platform::net::URLRequest request;
    request.url = std::move(url);
    request.limits = platform::net::TransferLimits::call();
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    LG_DEBUG("GET FEATURE LIST REQUEST: %@", request.url);
    // A request still in flight is cancelled; if its completion still arrives, the check against
    // current below ignores it.
    if (request_) {
        request_->cancel();
    }
    request_ = HCHTTPRequestOperation::make(std::move(request), environment_.loader);
    const std::weak_ptr<TQFeaturedApps*> weak = self_;
    const auto owner = [weak]() -> TQFeaturedApps* {
        const auto self = weak.lock();
        return self ? *self : nullptr;
    };
    const HCHTTPRequestOperation* current = request_.get();
    request_->setCompletionBlockWithSuccess(
        [owner, current](const std::shared_ptr<HCHTTPRequestOperation>& operation, const Value&) {
            TQFeaturedApps* self = owner();
            // Only the request this block was made for may act, so a late answer to a cancelled or
            // replaced request changes nothing.
            if (self == nullptr || self->request_.get() != current) {
                return;
            }
            LG_VERBOSE("%s: didFinishLoading", "TQFeaturedApps");
            // request_ is cleared before the answer is handled, since gather may start the next
            // page's request through makeRequest.
            self->request_.reset();
            // A missing body becomes empty bytes, which readPage rejects and onFailure logs.
            self->saveFeaturedAppResponseData(
                operation->responseData().value_or(platform::Bytes{}));
        },
        [owner, current](const std::shared_ptr<HCHTTPRequestOperation>&, const HCError& error) {
            TQFeaturedApps* self = owner();
            if (self == nullptr || self->request_.get() != current) {
                return;
            }
            self->request_.reset();
            self->onFailure(error.localizedDescription);
        });
    request_->start();
}

void TQFeaturedApps::onFailure(std::string_view reason) {
    // The stored list, hash and refresh time stay: the next visit after the refresh time
    // tries again.
    LG_VERBOSE("%s: didFailWithError: %@", "TQFeaturedApps", std::string(reason));
}

std::optional<TQFeaturedPage> TQFeaturedApps::readPage(std::span<const std::uint8_t> body,
                                                       std::int64_t now) {
    const auto parsed = TQXMLParser::dictionaryForXMLData(body);
    const Value* result = parsed ? parsed->find("result") : nullptr;
    // An answer without result and resultCode is no featured list at all.
    if (result == nullptr || result->find("resultCode") == nullptr) {
        return std::nullopt;
    }
    LG_VERBOSE("%@", result->description());
    TQFeaturedPage page;
    page.resultCode = platform::stringIntValue(textOf(*result, "resultCode"));
    std::int64_t cycle = 0;
    const Value* appInfo = result->find("appInfo");
    if (appInfo != nullptr) {
        // A single element is the list of one, so its cycle counts too.
        const Value* first = appInfo->isArray() && !appInfo->arrayIf()->empty()
                                 ? &appInfo->arrayIf()->front()
                                 : (appInfo->isDictionary() ? appInfo : nullptr);
        if (first != nullptr) {
            cycle = platform::stringIntValue(textOf(*first, "listRefreshCycle"));
        }
    }
    // The next refresh time is now plus the first app's listRefreshCycle in hours; with no appInfo
    // the cycle stays 0 and the time is now.
    page.refreshTimestamp = afterHours(now, cycle);
    page.totalCount = platform::stringIntValue(textOf(*result, "totalCount"));
    // hashValue is set only when the element is present, so gather can tell an answer with no hash
    // from one with an empty hash.
    if (result->find("hashValue") != nullptr) {
        page.hashValue = textOf(*result, "hashValue");
    }
    if (appInfo != nullptr && appInfo->isArray()) {
        for (const Value& element : *appInfo->arrayIf()) {
            page.apps.push_back(TQFeaturedAppObject::initWithDictionary(element));
        }
    }
    return page;
}

void TQFeaturedApps::saveFeaturedAppResponseData(const platform::Bytes& body) {
    const auto page = readPage(body, TQWallClock::current().millisecondsSince1970());
    if (!page) {
        onFailure("the answer is no featured list");
        return;
    }
    // An answer with a non-zero resultCode is dropped without a log line, and the stored refresh
    // time does not move.
    if (page->resultCode != 0) {
        return;
    }
    // Stored before gather, so even an answer with an unchanged hash moves the next refresh time.
    environment_.defaults.set(kRefreshTimestampKey, page->refreshTimestamp);
    gather(*page);
}

void TQFeaturedApps::gather(const TQFeaturedPage& page) {
    // An unchanged hash means the stored list is current: nothing else is written and no
    // notification is posted.
    if (page.hashValue && environment_.defaults.string(kHashValueKey) == page.hashValue) {
        LG_DEBUG("FEATURED APP HASH VALUE IS SAME");
        TQUtils::synchronizeDefaults(environment_.defaults, "TQFeaturedApps");
        return;
    }
    if (featuredCount_ == 0) {
        featuredAppsServerData_.clear();
    }
    featuredAppsServerData_.insert(featuredAppsServerData_.end(), page.apps.begin(),
                                   page.apps.end());
    // Installed apps are removed after each page, so the count tested below is of apps the user
    // can still install.
    std::erase_if(featuredAppsServerData_,
                  [this](const TQFeaturedAppObject& app) { return isInstalled(app); });
    // With fewer than kEnough kept and the last page asked for ending before totalCount, the next
    // page is requested; the list is stored only when the pass ends.
    if (featuredAppsServerData_.size() < kEnough && endNum_ < page.totalCount) {
        getFeaturedListWithCount(featuredCount_ + 1);
        return;
    }
    LG_DEBUG("%s save featured app list to NSUserDefault...",
             "updateFeaturedAppObjectFromDictionary");
    Array archives;
    for (const TQFeaturedAppObject& app : featuredAppsServerData_) {
        archives.emplace_back(app.encoded());
    }
    platform::UserDefaults& defaults = environment_.defaults;
    defaults.set(kCountKey, featuredCount_);
    defaults.set(kTotalCountKey, page.totalCount);
    defaults.set(kAppListKey, Value(std::move(archives)));
    // Without a hash the stored hash is cleared, so a later answer cannot match it as unchanged.
    defaults.set(kHashValueKey, page.hashValue ? Value(*page.hashValue) : Value());
    TQUtils::synchronizeDefaults(defaults, "TQFeaturedApps");
    environment_.center.post(kUpdatedNotification);
}

std::optional<Array> TQFeaturedApps::savedFeaturedApps(const platform::UserDefaults& defaults) {
    const auto list = defaults.object(kAppListKey);
    // Anything but an array under kAppListKey counts as no saved list.
    if (!list || !list->isArray()) {
        return std::nullopt;
    }
    return *list->arrayIf();
}

void TQFeaturedApps::refreshFeaturedAppData() {
    LG_DEBUG("%s", "refreshFeaturedAppData");
    Array kept;
    // Archives that no longer decode, or whose app is now installed, are dropped; the rest are
    // kept as stored bytes.
    for (const Value& archive : featuredApps().value_or(Array{})) {
        const auto app = TQFeaturedAppObject::decodedWithObject(archive);
        if (app && !isInstalled(*app)) {
            kept.push_back(archive);
        }
    }
    platform::UserDefaults& defaults = environment_.defaults;
    // The server has more when the saved endNum of the last page is below the saved totalCount.
    const bool more =
        defaults.integer(kEndNumKey).value_or(0) < defaults.integer(kTotalCountKey).value_or(0);
    const std::size_t remaining = kept.size();
    defaults.set(kAppListKey, Value(std::move(kept)));
    TQUtils::synchronizeDefaults(defaults, "TQFeaturedApps");
    // With too few left and more on the server, fetching resumes at the page after the saved
    // count.
    if (more && remaining < kEnough) {
        getFeaturedListWithCount(defaults.integer(kCountKey).value_or(0) + 1);
    }
}
