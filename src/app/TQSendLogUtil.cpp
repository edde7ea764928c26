/*
 * Builds usage log records, enciphers them, stores each one in TQDBLog, and POSTs it
 * gzip-compressed. Each upload's size is charged against a bandwidth budget for a time window kept
 * in user defaults. A record first waits for the device identifier from the keychain; that
 * identifier, enciphered under getHash's key, names the upload, and its first 16 characters key
 * the body. post puts the row in inFlight_, so oldestWaiting and waitingCount skip it. succeeded
 * deletes the row, reads the quota and starts resending stored rows; failed keeps the row unless
 * the server refused it. Callbacks hold weak pointers, so a destroyed util ignores late results.
 */
#include "app/TQSendLogUtil.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "db/TQDBRecords.h"
#include "http/HCURLRequestSerialization.h"
#include "http/HCURLResponseSerialization.h"
#include "listener/TQCoreManager.h"
#include "logging/LGLog.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"
#include "platform/system/DeviceInfo.h"
#include "platform/telephony/Telephony.h"
#include "utils/DataAES.h"
#include "utils/DataGZip.h"
#include "utils/TQDeviceVersion.h"
#include "utils/TQKeyChainWrapper.h"
#include "utils/TQUtils.h"

using platform::Value;

namespace {

constexpr const char* kInitialTimeStamp = "KM_initialTimeStamp";
constexpr const char* kPayloadBandwidth = "PayloadBandwidth";
constexpr const char* kSendLogQuota = "SendLogQuota";
constexpr const char* kDeviceUUID = "deviceUUID";
// After either of these status codes, failed deletes the record instead of keeping it.
constexpr long kRefusedRecord = 460;
constexpr long kRefusedRecordToo = 462;

// The key generator's constants: a Lehmer multiplier, a bound that keeps every product
// inside a signed 32-bit state, a prime modulus below the bound.
constexpr std::int32_t kStart = 19790301;
constexpr std::int32_t kMultiplier = 48271;
constexpr std::int32_t kBound = 44488;
constexpr std::int32_t kModulus = 44483;
constexpr int kStirsModulo = 5;
constexpr int kDigitRange = 43;   // '0' to 'Z'
constexpr int kLetterRange = 58;  // 'A' to 'z'

// A state above kBound is first reduced below kModulus, so the product stays at most kBound times
// kMultiplier (2,147,480,248), which still fits a signed 32-bit value.
std::int32_t stir(std::int32_t state) {
    if (state > kBound) {
        state %= kModulus;
    }
    return state * kMultiplier;
}

// The punctuation between the digits and the small letters, but the capitals.
bool isPunctuation(int code) {
    // Covers the codes strictly between '9' and 'A' and strictly between 'Z' and 'a'.
    return (code > '9' && code < 'A') || (code > 'Z' && code < 'a');
}

std::string answerText(const HCResponseObject& answer) {
    const platform::Bytes* bytes = answer.bytesIf();
    return bytes != nullptr ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace

TQSendLogUtil::TQSendLogUtil(Environment environment)
    : loop_(environment.loop),
      defaults_(environment.defaults),
      now_(std::move(environment.now)),
      origin_(std::move(environment.origin)),
      configuration_(std::move(environment.configuration)),
      loader_(environment.loader) {}

TQSendLogUtil::~TQSendLogUtil() = default;

void TQSendLogUtil::makeTable() const {
    if (!tableMade_) {
        tableMade_ = TQDBManagerImpl::getSharedInstance().createModel(TQDBLog::tableSchema());
    }
}

HCURLSessionManager& TQSendLogUtil::sessionManager() {
    if (!session_) {
        session_ = std::make_unique<HCURLSessionManager>(configuration_, loader_);
        session_->setResponseSerializer(HCHTTPResponseSerializer::serializer());
    }
    return *session_;
}

std::string TQSendLogUtil::getHash(std::string_view seed) {
    std::string key;
    if (seed.empty()) {
        return key;
    }
    std::int32_t state = kStart;
    // The key always has 16 characters; the seed is read cyclically, so a 4-character seed is
    // walked four times.
    for (std::size_t i = 0; i < 16; ++i) {
        // Only the low 7 bits of each byte enter the state.
        const auto code = static_cast<unsigned char>(seed[i % seed.size()]) & 0x7F;
        state += code;
        // Each character stirs the state (code mod 5) times; a code of 75 stirs it zero times.
        for (int n = code % kStirsModulo; n > 0; --n) {
            state = stir(state);
        }
        // Offsets 0 to 42 from '0' reach up to 'Z'; a result that lands on punctuation is stirred
        // again and re-drawn from 'A' onward, repeating while it still lands on punctuation.
        int out = '0' + state % kDigitRange;
        while (isPunctuation(out)) {
            state = stir(state);
            out = 'A' + state % kLetterRange;
        }
        key += static_cast<char>(out);
    }
    return key;
}

std::optional<std::string> TQSendLogUtil::encipheredHex(std::string_view text,
                                                        std::string_view key) {
    const auto enciphered = aes::aes128Encrypted(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), key, key);
    if (!enciphered) {
        return std::nullopt;
    }
    // Lowercased, because the first 16 hex characters of an enciphered identifier later serve as
    // the body's key.
    return platform::asciiLowercased(aes::hexadecimalString(*enciphered));
}

std::string TQSendLogUtil::getDeviceName(std::string_view machine) {
    return TQDeviceVersion::familyName(machine).value_or("NA");
}

std::optional<std::string> TQSendLogUtil::generateJSONWithType(int type) const {
    const platform::DeviceInfo& device = platform::DeviceInfo::current();
    const auto carrier = platform::Telephony::current().subscriberCarrier();
    // An empty carrier code is sent as "0".
    const auto orZero = [](const std::string& code) { return code.empty() ? "0" : code; };
    const std::string localeId = device.localeIdentifier();
    // "en_US@x" gives language "en" and country "US"; a locale with no underscore yields an empty
    // country, so the field reads like "en_".
    const auto underscore = localeId.find('_');
    const std::string language = localeId.substr(0, underscore);
    std::string country =
        underscore == std::string::npos ? std::string() : localeId.substr(underscore + 1);
    country = country.substr(0, country.find_first_of("_@."));
    const auto group = TQUtils::getPreferenceByGroup(TQUtils::kGroupKavoInfo);
    std::string kavoModel;
    if (group) {
        if (const Value* model = group->find("kavoModelNumber"); model != nullptr) {
            kavoModel = model->stringValue().value_or("");
        }
    }
    char timestamp[32];
    // The time in milliseconds, rounded up and printed without decimals.
    std::snprintf(timestamp, sizeof timestamp, "%.0f", std::ceil(now_() * 1000));

    const Value record{
        {"svc", "kmgr"},
        {"type", type != 0 ? "appln" : "connbyusr"},
        {"data", Value{{"appver", HCClientFacts::current().shortVersion},
                       {"mcc", carrier ? orZero(carrier->mobileCountryCode) : "0"},
                       {"mnc", carrier ? orZero(carrier->mobileNetworkCode) : "0"},
                       {"locale", platform::asciiLowercased(language) + "_" +
                                      platform::asciiUppercased(country)},
                       {"model", getDeviceName(device.machineIdentifier())},
                       {"ts", std::string(timestamp)},
                       {"os", "LO"},
                       {"osver", device.systemVersion()},
                       {"kavomodel", kavoModel},
                       {"isConn", TQCoreManager::isWMSConnected() ? "1" : "0"}}},
    };
    auto text = platform::json::write(record);
    if (!text.ok()) {
        LG_ERROR("Got an error: %@", text.error().message);
        return std::nullopt;
    }
    LG_VERBOSE("%@", *text);
    return std::move(text).value();
}

void TQSendLogUtil::generateJSONForAppLaunch() {
    // Type 1 is the launch record; generateJSONForConnByUsr sends type 0.
    sendJSONLogWithType(1, getHash(kKeySeed));
}

void TQSendLogUtil::generateJSONForConnByUsr() {
    sendJSONLogWithType(0, getHash(kKeySeed));
}

void TQSendLogUtil::generateJSONForFailedLog() {
    sendJSONFailedLogWithType(getHash(kKeySeed));
}

// kInitialTimeStamp holds the window's start. Once kWindow seconds have passed, the remainder is
// dropped and a new window opens: a start of 1000 with now at 90000 gives 3600 > 1000. Inside the
// window, the cost is subtracted instead. With absentStampIsZero, a missing start counts as 0, so
// the reset branch runs.
void TQSendLogUtil::chargeBudget(float cost, bool absentStampIsZero) {
    const double now = now_();
    // Kept as "%f" would keep it: to the microsecond.
    const double stamp = std::round(now * 1e6) / 1e6;
    std::optional<double> opened = defaults_.real(kInitialTimeStamp);
    if (!opened && absentStampIsZero) {
        opened = 0;
    }
    if (!opened) {
        defaults_.set(kInitialTimeStamp, stamp);
        initialPayload_ = cost;
    } else if (now - kWindow > *opened) {
        defaults_.remove(kPayloadBandwidth);
        initialPayload_ = cost;
        defaults_.set(kInitialTimeStamp, stamp);
    } else {
        // A missing remainder reads as 0 here.
        const double left = defaults_.real(kPayloadBandwidth).value_or(0);
        defaults_.set(kPayloadBandwidth, left - static_cast<double>(cost));
    }
}

bool TQSendLogUtil::budgetAllows() const {
    const auto left = defaults_.real(kPayloadBandwidth);
    // With no remainder recorded, no limit is known, so the record may go.
    return !left || *left > 0;
}

// Adds back the charge of a record that did not go.
void TQSendLogUtil::giveBack(float cost) {
    const double left = defaults_.real(kPayloadBandwidth).value_or(0);
    defaults_.set(kPayloadBandwidth, left + static_cast<double>(cost));
}

void TQSendLogUtil::whenDeviceIdentifier(std::function<void(const std::string&)> then) {
    // The record is made when the identifier is known, which may wait for the keychain. One
    // the end of the set-up could not keep (a keyring that did not answer) is made now.
    TQKeyChainWrapper::createKeychainValueIfNone(
        platform::DeviceInfo::current().vendorIdentifier(), kDeviceUUID,
        [weak = weak_.weakPtr(), then = std::move(then)](const std::optional<std::string>& uuid) {
            if (weak.get() == nullptr) {
                return;
            }
            if (!uuid) {
                LG_WARN("TQSendLogUtil: the phone's identifier cannot be had now; no usage log");
                return;
            }
            then(*uuid);
        });
}

void TQSendLogUtil::sendJSONLogWithType(int type, const std::string& key) {
    // Captures this; the weak check in whenDeviceIdentifier keeps the call from running after
    // destruction.
    whenDeviceIdentifier(
        [this, type, key](const std::string& uuid) { sendJSONLogWithIdentifier(type, key, uuid); });
}

void TQSendLogUtil::sendJSONLogWithIdentifier(int type, const std::string& key,
                                              const std::string& uuid) {
    const auto json = generateJSONWithType(type);
    const auto recordIdentifier = encipheredHex(uuid, key);
    if (!json || !recordIdentifier) {
        return;
    }
    // The body's key is the first 16 hex characters of the enciphered identifier.
    const auto body = encipheredHex(*json, recordIdentifier->substr(0, 16));
    if (!body) {
        return;
    }
    makeTable();
    TQDBLog log;
    log.encBodyStr = *body;
    // The record is stored before sending, so an upload that fails leaves the row for a later
    // resend.
    if (!log.saveAsNew()) {
        LG_ERROR("TQSendLogUtil: the usage log was not stored");
        return;
    }
    // Costs 0.6 per character of the hex body, so 1000 characters cost 600.
    const float cost = 0.6f * static_cast<float>(body->size());
    chargeBudget(cost, false);
    if (budgetAllows()) {
        post({log.ID(), *body, *recordIdentifier, false});
        return;
    }
    // Over budget, the record stays stored, the oldest waiting row is dropped once more than
    // kMaxStored wait, and the charge is refunded.
    if (waitingCount() > kMaxStored) {
        deleteOldestWaiting();
    }
    giveBack(cost);
}

void TQSendLogUtil::sendJSONFailedLogWithType(const std::string& key) {
    whenDeviceIdentifier(
        [this, key](const std::string& uuid) { sendJSONFailedLogWithIdentifier(key, uuid); });
}

void TQSendLogUtil::sendJSONFailedLogWithIdentifier(const std::string& key,
                                                    const std::string& uuid) {
    const auto recordIdentifier = encipheredHex(uuid, key);
    // A resend takes the oldest row that is not already on its way.
    const auto oldest = oldestWaiting();
    if (!recordIdentifier || !oldest) {
        return;
    }
    const float cost = 0.6f * static_cast<float>(oldest->second.size());
    chargeBudget(cost, true);
    if (!budgetAllows()) {
        giveBack(cost);
        return;
    }
    post({oldest->first, oldest->second, *recordIdentifier, true});
}

void TQSendLogUtil::post(Upload upload) {
    platform::net::URLRequest request;
    // The enciphered identifier is the last path segment.
    request.url = origin_ + kUploadPath + upload.recordIdentifier;
    request.method = "POST";
    request.timeoutInterval = kTimeout;
    request.limits = platform::net::TransferLimits::call();
    auto zipped = gzip::compress(
        std::span(reinterpret_cast<const std::uint8_t*>(upload.body.data()), upload.body.size()));
    if (!zipped.ok()) {
        LG_ERROR("TQSendLogUtil: %@", zipped.error().message);
        return;
    }
    request.body = std::move(zipped).value();
    const auto weak = weak_.weakPtr();
    auto task = sessionManager().dataTask(
        std::move(request),
        [weak, upload](const std::optional<platform::net::URLResponse>&,
                       const HCResponseObject& answer, const std::optional<HCError>& error) {
            auto* self = weak.get();
            if (self == nullptr) {
                return;
            }
            // Leaving inFlight_ before the handlers run lets waitingCount and oldestWaiting see
            // the row again if it was not deleted.
            self->inFlight_.erase(upload.row);
            if (error) {
                self->failed(upload, *error);
            } else {
                self->succeeded(upload, answer);
            }
        });
    if (!task.ok()) {
        LG_ERROR("POST Request Failed!");
        LG_ERROR("[Error] %@", task.error().message);
        return;
    }
    // The row is marked only once the task exists; if making the task failed, the row stays
    // waiting.
    inFlight_.insert(upload.row);
    (*task)->resume();
}

void TQSendLogUtil::takeQuota(const HCResponseObject& answer) {
    const std::string text = answerText(answer);
    auto parsed = platform::json::parse(text);
    if (parsed.ok()) {
        if (const std::string* msg = (*parsed)["msg"].stringIf(); msg != nullptr) {
            // The msg field is read as a number and scaled by a million; text that is not a number
            // reads as 0.
            defaults_.set(kSendLogQuota, Value(*msg).doubleValue().value_or(0) * 1000000);
        }
    }
    // Set only when absent: the quota minus the first charge of the current window.
    if (!defaults_.real(kPayloadBandwidth)) {
        defaults_.set(kPayloadBandwidth,
                      defaults_.real(kSendLogQuota).value_or(0) - initialPayload_);
    }
}

void TQSendLogUtil::succeeded(const Upload& upload, const HCResponseObject& answer) {
    LG_VERBOSE(upload.stored ? "POSTFailed Request Success!" : "POST Request Success!");
    LG_VERBOSE("%@", answerText(answer));
    takeQuota(answer);
    deleteRow(upload.row);
    logCount();
    // A fresh success starts a resend run at kResendRun and sends one stored row.
    if (!upload.stored) {
        startSendingFailedLog_ = true;
        if (waitingCount() > 0) {
            sentFailedLogCount_ = kResendRun;
            generateJSONForFailedLog();
        }
        return;
    }
    // Each successful resend sends one more while the counter is at least 2, lowering it; starting
    // from 5, a run gives at most five resends.
    if (waitingCount() > 0 && sentFailedLogCount_ >= 2) {
        --sentFailedLogCount_;
        generateJSONForFailedLog();
    }
}

void TQSendLogUtil::failed(const Upload& upload, const HCError& error) {
    LG_ERROR("POST Request Failed!");
    LG_ERROR("[Error] %@", error.localizedDescription);
    // A failed resend only clears startSendingFailedLog_; its row stays stored.
    if (upload.stored) {
        startSendingFailedLog_ = false;
        return;
    }
    // Without a known quota, the budget state is cleared, so the next record opens a new window.
    if (!defaults_.object(kSendLogQuota)) {
        defaults_.remove(kPayloadBandwidth);
        defaults_.remove(kInitialTimeStamp);
    }
    // The server refused this very record: it would never be taken.
    const long status = error.response ? error.response->statusCode : error.code;
    if (status == kRefusedRecord || status == kRefusedRecordToo) {
        deleteRow(upload.row);
    }
    if (waitingCount() > kMaxStored) {
        deleteOldestWaiting();
    }
}

std::optional<std::pair<std::uint32_t, std::string>> TQSendLogUtil::oldestWaiting() const {
    makeTable();
    // Rows come in ascending ID order, so the first match is the oldest.
    const auto rows = TQDBLog::query({}, std::nullopt, {}, "ID ASC", std::nullopt, std::nullopt);
    if (!rows) {
        return std::nullopt;
    }
    for (const TQDBLog& row : *rows) {
        // Rows on their way and rows without a body are skipped.
        if (!inFlight_.contains(row.ID()) && row.encBodyStr) {
            return std::pair{row.ID(), *row.encBodyStr};
        }
    }
    return std::nullopt;
}

int TQSendLogUtil::waitingCount() const {
    makeTable();
    int waiting = TQDBLog::count();
    // Subtracts in-flight rows that still exist, leaving the count of rows waiting to go.
    for (const std::uint32_t row : inFlight_) {
        waiting -= TQDBLog::getById(row) ? 1 : 0;
    }
    return waiting;
}

void TQSendLogUtil::deleteOldestWaiting() {
    if (const auto oldest = oldestWaiting()) {
        deleteRow(oldest->first);
    }
}

void TQSendLogUtil::deleteRow(std::uint32_t row) {
    makeTable();
    // A failed delete is only logged; the row stays in the table.
    if (!TQDBLog::removeByID(row)) {
        LG_ERROR("TQSendLogUtil: the usage log %d was not deleted", row);
    }
}

void TQSendLogUtil::logCount() {
    makeTable();
    LG_VERBOSE("count: %d", TQDBLog::count());
}
