/*
 * Builds the parameters of the automatic update's two store requests and reads their XML answers.
 * The installed list parsed from the watch's XML feeds buildApplistDictOnType, which gives the
 * preload map, and buildCheckUpdateParameter. The check answer's elements with result code 2,
 * sorted into two lists by that map, go into buildDownloadAppParameter. The download answer's
 * elements with result code 1 become TQUpdateEntry values, each file name taken from
 * fileNameFromURI. Both parameter sets carry the common device fields and a base64 SHA-1 of the
 * application list joined with the salt.
 */
#include "store/TQKavoAppUpdateRequests.h"

#include <cstdio>

#include "platform/foundation/Base64.h"
#include "platform/security/Crypto.h"
#include "store/TQDownloadKavoAppOperation.h"
#include "utils/TQUtils.h"
#include "utils/XMLDictParser.h"

namespace {

// Views the characters as bytes without copying, so the span is valid only while the viewed text
// lives.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Two lowercase hex digits per byte, in order: a 20-byte SHA-1 gives 40 characters. The 3-byte
// buffer holds the two digits and snprintf's terminating NUL.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& digest) {
    std::string out;
    char pair[3];
    for (const std::uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

// The element's text trimmed of surrounding whitespace and newlines; absent when the key is
// missing or its value is not a string.
std::optional<std::string> text(const platform::Value& entry, std::string_view key) {
    const platform::Value* value = entry.find(key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (auto string = value->stringValue()) {
        return std::string(TQUtils::trimmedWhiteSpaceAndNewlines(*string));
    }
    return std::nullopt;
}

// An absent value leaves the key out of the request rather than sending it empty.
void setIfPresent(platform::Dictionary& params, std::string key, std::optional<std::string> value) {
    if (value) {
        params.set(std::move(key), std::move(*value));
    }
}

// The common parameters with the two lists (each without its last ":") and the hash.
platform::Dictionary withLists(const TQStoreDevice& device, std::string app, std::string pre) {
    // Each list was built as items ending in ":", so dropping the last character leaves
    // "a@001:b@002" from "a@001:b@002:"; an empty list stays empty.
    for (std::string* list : {&app, &pre}) {
        if (!list->empty()) {
            list->pop_back();
        }
    }
    platform::Dictionary params = TQKavoAppUpdateRequests::getCommonRequestParams(device);
    // The hash covers only the application list, trimmed of its last colon, and must be taken
    // before the next line moves that list into the dictionary.
    params.set("hashValue", TQKavoAppUpdateRequests::createHashValueForAppInfo(app));
    params.set("appInfo", std::move(app));
    params.set("preloadAppInfo", std::move(pre));
    return params;
}

}  // namespace

platform::Array TQKavoAppUpdateRequests::installedList(std::string_view wapplistXml) {
    // The text is trimmed before parsing; a failed parse or a missing root dictionary yields an
    // empty list.
    const auto parsed = xmldict::dictionaryWithXMLString(TQUtils::trimmedWhiteSpaceAndNewlines(wapplistXml));
    if (!parsed.ok() || !parsed.dictionary) {
        return {};
    }
    const platform::Value* items = parsed.dictionary->find("item");
    if (items == nullptr) {
        return {};
    }
    // One entry reads as a dictionary, not a list: it is still one installed application.
    if (items->isDictionary()) {
        return {*items};
    }
    // An "item" of any other kind, such as bare text, yields an empty list.
    return items->isArray() ? *items->arrayIf() : platform::Array{};
}

platform::Dictionary TQKavoAppUpdateRequests::getCommonRequestParams(const TQStoreDevice& device) {
    platform::Dictionary params;
    params.set("deviceId", device.deviceId());
    setIfPresent(params, "csc", device.salesCode);
    params.set("sdkVer", device.systemVersion);
    // "pd" and "loginType" are the same fixed values on every request.
    params.set("pd", "0");
    setIfPresent(params, "kOSVersion", device.kOSVersion);
    params.set("loginType", "N");
    setIfPresent(params, "mcc", device.mcc());
    setIfPresent(params, "mnc", device.mnc());
    return params;
}

platform::Dictionary TQKavoAppUpdateRequests::buildApplistDictOnType(
    const platform::Array& installed) {
    platform::Dictionary map;
    for (const platform::Value& entry : installed) {
        const auto packageName = text(entry, "PackageName");
        if (!packageName || packageName->empty()) {
            continue;
        }
        // Only the field's presence decides; a later entry with the same package name overwrites
        // the earlier one.
        map.set(*packageName, entry.find("PreLoad") != nullptr ? "preload" : "postload");
    }
    return map;
}

platform::Dictionary TQKavoAppUpdateRequests::buildCheckUpdateParameter(
    const platform::Array& installed, const TQStoreDevice& device) {
    std::string pre;
    std::string app;
    for (const platform::Value& entry : installed) {
        const auto packageName = text(entry, "PackageName");
        if (!packageName || packageName->empty()) {
            continue;
        }
        // A missing version reads as "0.0.0" and so is sent as eleven zeros.
        const auto version =
            changeWGTVersionFormat(text(entry, "Version").value_or(kMissingVersion));
        std::string& target = entry.find("PreLoad") != nullptr ? pre : app;
        // A preloaded "com.x" at version "2.3" appends "com.x@002003:" to the preload list.
        target += *packageName + "@" + version.value_or("") + ":";
    }
    return withLists(device, std::move(app), std::move(pre));
}

platform::Dictionary TQKavoAppUpdateRequests::buildDownloadAppParameter(
    const platform::Array& appInfo, const platform::Dictionary& preloadMap,
    const TQStoreDevice& device) {
    std::string pre;
    std::string app;
    for (const platform::Value& element : appInfo) {
        // Only elements whose trimmed resultCode parses to 2 are asked for.
        if (platform::stringIntValue(text(element, "resultCode").value_or("")) != 2) {
            continue;
        }
        const auto id = text(element, "appId");
        if (!id || id->empty()) {
            continue;
        }
        const platform::Value* kind = preloadMap.find(*id);
        // An id missing from the map, or marked anything but "preload", goes to the application
        // list.
        std::string& target = kind != nullptr && kind->stringValue() == "preload" ? pre : app;
        target += *id + ":";
    }
    platform::Dictionary params = withLists(device, std::move(app), std::move(pre));
    // Only this request carries the salted hash of the vendor identifier.
    params.set("encImei", createHashValueForAppInfo(device.vendorIdentifier));
    return params;
}

bool TQKavoAppUpdateRequests::validateResponseResultCode(const platform::Dictionary& response) {
    const platform::Value* code = response.find("resultCode");
    // A string code is parsed directly; a numeric one is turned into text and parsed back.
    const std::int64_t value =
        code != nullptr ? platform::stringIntValue(code->stringValue().value_or(
                              std::to_string(code->intValue().value_or(0))))
                        : 0;
    return value == 0;
}

platform::Array TQKavoAppUpdateRequests::appInfoList(const platform::Dictionary& response) {
    const platform::Value* list = response.find("appInfo");
    if (list != nullptr && list->isDictionary()) {
        // The XML conversion gives one element as itself: it is still one application.
        return {*list};
    }
    // An absent "appInfo", or one of any other kind, gives an empty list.
    return list != nullptr && list->isArray() ? *list->arrayIf() : platform::Array{};
}

std::vector<TQUpdateEntry> TQKavoAppUpdateRequests::updateEntries(
    const platform::Dictionary& response) {
    std::vector<TQUpdateEntry> entries;
    for (const platform::Value& element : appInfoList(response)) {
        // Only elements with result code 1 become entries; each of their fields may still be
        // absent.
        if (platform::stringIntValue(text(element, "resultCode").value_or("")) != 1) {
            continue;
        }
        TQUpdateEntry entry;
        entry.downloadURI = text(element, "downloadURI");
        entry.appId = text(element, "appId");
        entry.productName = text(element, "productName");
        if (entry.downloadURI) {
            // Without an address the file name stays absent, and an address naming no ".wgt" or
            // ".npk" component leaves it absent too.
            entry.appFileName = fileNameFromURI(*entry.downloadURI);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::string> TQKavoAppUpdateRequests::fileNameFromURI(std::string_view uri) {
    // Only the path counts: after the authority, before the query or fragment.
    if (const auto scheme = uri.find("://"); scheme != std::string_view::npos) {
        uri.remove_prefix(scheme + 3);
        const auto slash = uri.find('/');
        uri = slash == std::string_view::npos ? std::string_view{} : uri.substr(slash);
    }
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::optional<std::string> file;
    // Each "/"-separated part is unescaped, the raw part kept when that fails; the last matching
    // part wins, and a match anywhere counts, so "x.wgt.bak" matches too.
    while (!uri.empty()) {
        const auto slash = uri.find('/');
        const std::string_view raw = uri.substr(0, slash);
        uri = slash == std::string_view::npos ? std::string_view{} : uri.substr(slash + 1);
        const std::string component = TQUtils::unescapeString(raw).value_or(std::string(raw));
        if (component.find(".wgt") != std::string::npos ||
            component.find(".npk") != std::string::npos) {
            file = TQDownloadKavoAppOperation::reformatFileName(component);
        }
    }
    // The name becomes a file of the documents folder, which a NUL would cut short to another's.
    if (file && !TQUtils::isSafePathComponent(*file)) {
        return std::nullopt;
    }
    return file;
}

std::string TQKavoAppUpdateRequests::createHashValueForAppInfo(std::string_view text) {
    // Text and salt are joined without a separator before hashing.
    return createHashValue(std::string(text) + std::string(kSalt));
}

std::string TQKavoAppUpdateRequests::createHashValue(std::string_view text) {
    const auto digest = platform::crypto::sha1(bytesOf(text));
    // A 20-byte SHA-1 digest encodes to 28 base64 characters.
    return platform::base64::encode(digest);
}

std::string TQKavoAppUpdateRequests::sha1AsString(std::string_view text) {
    return hex(platform::crypto::sha1(bytesOf(text)));
}

std::string TQKavoAppUpdateRequests::md5AsString(std::string_view text) {
    return hex(platform::crypto::md5(bytesOf(text)));
}

std::optional<std::string> TQKavoAppUpdateRequests::changeWGTVersionFormat(
    const std::optional<std::string>& version) {
    if (!version) {
        return std::nullopt;
    }
    static constexpr std::size_t kWidths[] = {3, 3, 5};
    std::string formatted;
    std::string_view rest = *version;
    for (std::size_t part = 0; part < 3; ++part) {
        const auto dot = rest.find('.');
        const std::string_view piece = TQUtils::trimmedWhiteSpaceAndNewlines(rest.substr(0, dot));
        // prependZero returns a value for any present text, so the dereference holds; an empty
        // piece, as in "1..2", becomes "000".
        formatted += *prependZero(std::string(piece), kWidths[part]);
        if (dot == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(dot + 1);
    }
    return formatted;
}

std::optional<std::string> TQKavoAppUpdateRequests::prependZero(
    const std::optional<std::string>& text, std::size_t maxLength) {
    if (!text) {
        return std::nullopt;
    }
    // Pads on the left up to maxLength: "7" at width 3 becomes "007".
    return text->size() < maxLength ? std::string(maxLength - text->size(), '0') + *text : *text;
}
