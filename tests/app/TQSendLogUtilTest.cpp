/*
 * Drives TQSendLogUtil, which stores usage records in TQDBLog, enciphers them and posts them
 * gzipped to a loopback server scripted per phone identifier. read undoes an upload as the server
 * would. The path's last part is the hex of the identifier enciphered under the shared key, and
 * the inflated body is hex text enciphered under that part's first 16 characters. The tests check
 * the record, the daily byte budget in SendLogQuota, PayloadBandwidth and KM_initialTimeStamp, the
 * rows that survive failed or held uploads, and how the identifier is taken from the keychain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "UploadFixture.h"
#include "app/TQSendLogUtil.h"
#include "db/TQDBRecords.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/foundation/Json.h"
#include "support/ScriptedKeyring.h"
#include "utils/DataAES.h"
#include "utils/DataGZip.h"
#include "utils/TQKeyChainWrapper.h"

namespace {

using platform::Value;

// What the feedback server derives from the seed it shares with the application.
constexpr const char* kServerKey = "KTYTIE5LADQUJS42";
constexpr const char* kUUID = "6A1F3C2E-0D4B-4E8A-9B7C-1234567890AB";

// Reads two hex digits per byte; a lone trailing digit is ignored, so "4a6" gives the single byte
// 0x4a.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// The same key is passed for both key arguments; a failed decryption gives an empty string, which
// then fails to parse or to match.
std::string decipher(std::string_view hex, std::string_view key) {
    const std::string bytes = fromHex(hex);
    const auto plain = aes::aes128Decrypted(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), key, key);
    return plain ? std::string(plain->begin(), plain->end()) : std::string();
}

// The feedback server's reading of one upload: the device it came from and the record.
struct Upload {
    std::string uuid;
    Value record;
    // The inflated body, still enciphered hex text; the tests compare it with stored rows and
    // derive the upload's cost from its length.
    std::string encipheredBody;
};

Upload read(const testing_support::ReceivedRequest& request) {
    const std::string prefix = "/scripted/feedback/kmgr/v1.0/";
    EXPECT_EQ(request.method, "POST");
    // rfind from position 0 is a starts-with test.
    EXPECT_EQ(request.path.rfind(prefix, 0), 0U) << request.path;
    const std::string identifier = request.path.substr(prefix.size());
    Upload upload;
    upload.uuid = decipher(identifier, kServerKey);
    const auto inflated = gzip::decompress(
        std::span(reinterpret_cast<const std::uint8_t*>(request.body.data()), request.body.size()));
    EXPECT_TRUE(inflated.ok());
    // A body that does not inflate returns with uuid set and record left empty.
    if (!inflated.ok()) {
        return upload;
    }
    upload.encipheredBody.assign(inflated->begin(), inflated->end());
    // The record's key is the first 16 characters of the enciphered identifier in the path.
    auto record = platform::json::parse(decipher(upload.encipheredBody, identifier.substr(0, 16)));
    EXPECT_TRUE(record.ok());
    if (record.ok()) {
        upload.record = std::move(record).value();
    }
    return upload;
}

class TQSendLogUtilTest : public UploadFixture {
protected:
    // Every test starts with kUUID's uploads answered with msg "2", which the budget test reads
    // back as a 2000000-byte quota.
    TQSendLogUtilTest() { answer(kUUID, {.body = R"({"msg":"2"})"}); }

    // The feedback server's answer to uploads from the phone with this identifier.
    void answer(const std::string& uuid, testing_support::LoopbackServer::ScriptedAnswer reply) {
        // Builds the identifier as the client does, so the scripted path is the one the upload
        // will reach.
        const auto identifier =
            TQSendLogUtil::encipheredHex(uuid, TQSendLogUtil::getHash(TQSendLogUtil::kKeySeed));
        server->script("/feedback/kmgr/v1.0/" + *identifier, std::move(reply));
    }

    void settle() {
        // Waits for every upload to end, then drains the loop so their completion work has updated
        // defaults and the database.
        ASSERT_TRUE(waitFor([this] { return util.uploadsInFlight() == 0; }));
        loop.runUntilIdle();
    }

    // -1 stands for a missing value, so a missing key never equals a real budget.
    [[nodiscard]] double real(const char* key) const { return defaults.real(key).value_or(-1); }

    TQSendLogUtil util{{.loop = loop,
                        .defaults = defaults,
                        .now = [this] { return now(); },
                        .origin = server->url("/scripted"),
                        .configuration = trustingTheTestCA(),
                        .loader = &loader}};
};

TEST_F(TQSendLogUtilTest, TheUploadKeyIsSixteenLettersOrDigitsTheServerShares) {
    // The shared seed must give the server's key exactly; any other seed must give 16 letters or
    // digits, the same on each call.
    EXPECT_EQ(TQSendLogUtil::getHash(TQSendLogUtil::kKeySeed), kServerKey);
    for (const char* seed : {"a", "KvMg", "~~~~", "0000", "zZ9!"}) {
        const std::string key = TQSendLogUtil::getHash(seed);
        ASSERT_EQ(key.size(), 16U) << seed;
        for (const char c : key) {
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << seed << ": " << key;
        }
        EXPECT_EQ(TQSendLogUtil::getHash(seed), key);
    }
}

TEST_F(TQSendLogUtilTest, PhoneModelNames) {
    // A known machine string maps to its own model name, an unknown model of a known family to
    // that family's generic name, and any other machine to "NA".
    const std::pair<const char*, const char*> cases[] = {
        {"i386", "Simulator"},    {"iPhone7,2", "iPhone6"},  {"iPad4,4", "iPadMini"},
        {"iPod4,1", "iPodTouch"}, {"iPod9,1", "iPod Touch"}, {"iPad9,9", "iPad"},
        {"iPhone9,9", "iPhone"},  {"x86_64", "NA"},
    };
    for (const auto& [machine, name] : cases) {
        EXPECT_EQ(TQSendLogUtil::getDeviceName(machine), name) << machine;
    }
}

TEST_F(TQSendLogUtilTest, ARecordIsEncipheredStoredAndPostedGzippedAndTheAnswerSetsTheBudget) {
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue(kUUID, "deviceUUID"));
    // The watch model in the group info dictionary becomes the record's kavomodel.
    defaults.set("groupKavoInfo", Value{{"kavoModelNumber", "SM-R500"}});
    util.generateJSONForAppLaunch();
    EXPECT_EQ(TQDBLog::count(), 1);
    EXPECT_EQ(util.uploadsInFlight(), 1U);
    // The first record of a window stamps the window's start at the current virtual time.
    EXPECT_EQ(real("KM_initialTimeStamp"), kEpoch);
    settle();

    const auto received = server->received();
    ASSERT_EQ(received.size(), 1U);
    const Upload upload = read(received[0]);
    EXPECT_EQ(upload.uuid, kUUID);
    const Value expected{{"svc", "kmgr"},
                         {"type", "appln"},
                         {"data", Value{{"appver", platform::kApplicationVersion},
                                        {"mcc", "440"},
                                        {"mnc", "10"},
                                        {"locale", "en_US"},
                                        {"model", "iPhone"},
                                        {"ts", "1796947200000"},
                                        {"os", "LO"},
                                        {"osver", "6.8"},
                                        {"kavomodel", "SM-R500"},
                                        {"isConn", "0"}}}};
    EXPECT_EQ(platform::json::write(upload.record).value(),
              platform::json::write(expected).value());

    // The answer's quota, and the budget left of it after the first record.
    const float cost = 0.6f * static_cast<float>(upload.encipheredBody.size());
    EXPECT_EQ(real("SendLogQuota"), 2000000);
    EXPECT_EQ(real("PayloadBandwidth"), 2000000 - static_cast<double>(cost));
    // A record the server took is deleted.
    EXPECT_EQ(TQDBLog::count(), 0);
}

// The end of the set-up could not keep the phone's identifier: its keyring's question was
// dismissed, so in that run nothing is recorded and the keyring is asked no more. The next
// start's first usage log makes the identifier from the phone's own and goes with it.
TEST_F(TQSendLogUtilTest, AnIdentifierTheSetUpCouldNotKeepIsMadeAtTheNextNeed) {
    const std::string phone = device.vendorIdentifier();
    // The server is scripted for the vendor identifier that the next start will make.
    answer(phone, {.body = R"({"msg":"2"})"});
    {
        testing_support::ScriptedKeyring dismissed(loop);
        dismissed.store().answers = testing_support::ScriptedStore::Answers::dismissing;
        // With the keyring's question dismissed, the launch record and the next one are both
        // dropped, and only the first of them asks the keyring.
        util.generateJSONForAppLaunch();
        dismissed.answer();
        util.generateJSONForConnByUsr();
        dismissed.answer();
        EXPECT_EQ(TQDBLog::count(), 0);
        EXPECT_TRUE(server->received().empty());
        EXPECT_EQ(dismissed.store().asked, std::vector<std::string>{"find deviceUUID"});
    }

    // A new keyring with its default answers stands for the next start.
    testing_support::ScriptedKeyring nextStart(loop);
    util.generateJSONForAppLaunch();
    nextStart.answer();
    // The answered keyring now holds the vendor identifier as deviceUUID, and the upload carries
    // it.
    EXPECT_EQ(nextStart.stored(platform::kBundleIdentifier, "deviceUUID"), phone);
    settle();
    const auto received = server->received();
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(read(received[0]).uuid, phone);
}

TEST_F(TQSendLogUtilTest, TheDailyBudgetHoldsRecordsBackKeepsTwentyAndResendsFiveAfterItReopens) {
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue(kUUID, "deviceUUID"));
    answer(kUUID, {.body = R"({"msg":"0.0001"})"});  // 100 bytes a day
    util.generateJSONForAppLaunch();
    settle();
    // The first upload alone costs more than 100 bytes, so the budget goes negative.
    EXPECT_LT(real("PayloadBandwidth"), 0);

    const double left = real("PayloadBandwidth");
    std::vector<std::string> stamps;
    // Twenty-two records a minute apart; each stamp is the time in milliseconds rounded up, as the
    // record's ts is expected to be.
    for (int i = 0; i < 22; ++i) {
        loop.advance(60);
        stamps.push_back(std::to_string(static_cast<long long>(std::ceil(now() * 1000))));
        util.generateJSONForConnByUsr();
    }
    settle();
    EXPECT_EQ(server->received().size(), 1U);
    EXPECT_EQ(TQDBLog::count(), 20);            // the 21st and 22nd pushed the oldest out
    EXPECT_EQ(real("PayloadBandwidth"), left);  // what was held back is not charged

    answer(kUUID, {.body = R"({"msg":"2"})"});
    // One window later, with a new quota, the budget reopens: the next launch record is sent, then
    // five stored rows.
    loop.advance(TQSendLogUtil::kWindow);
    const double reopened = now();
    util.generateJSONForAppLaunch();
    settle();
    // The new record, then a run of five stored ones, oldest first.
    const auto received = server->received();
    ASSERT_EQ(received.size(), 7U);
    EXPECT_EQ(read(received[1]).record["type"].stringValue(), "appln");
    std::set<std::string> resent;
    for (std::size_t i = 2; i < 7; ++i) {
        const Upload upload = read(received[i]);
        EXPECT_EQ(upload.record["type"].stringValue(), "connbyusr");
        resent.insert(upload.record["data"]["ts"].stringValue().value_or(""));
    }
    // The two oldest went; the five after them were sent.
    EXPECT_EQ(resent, std::set<std::string>(stamps.begin() + 2, stamps.begin() + 7));
    // 20 held, plus the new launch row, minus that row and the five resent rows once the server
    // took them, leaves 15.
    EXPECT_EQ(TQDBLog::count(), 15);
    // The reopened window starts at the relaunch's time.
    EXPECT_NEAR(real("KM_initialTimeStamp"), reopened, 1e-6);
}

// Each upload deletes the row it sent, whatever ends first.
TEST_F(TQSendLogUtilTest, TwoUploadsInFlightLoseNothingAndSendNothingTwice) {
    testing_support::LoopWakes wakes(loop);
    const std::string otherPhone = "11111111-2222-4333-8444-555555555555";
    // held keeps both answers back until releaseHeld, so both uploads are in flight at once.
    answer(kUUID, {.body = R"({"msg":"2"})", .held = true});
    answer(otherPhone, {.status = 500, .body = "busy", .held = true});
    // A day whose budget is known and not spent.
    defaults.set("KM_initialTimeStamp", kEpoch);
    defaults.set("PayloadBandwidth", 2000000.0);
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue(kUUID, "deviceUUID"));
    util.generateJSONForAppLaunch();
    // The second record goes under another identifier, whose scripted answer is a 500.
    ASSERT_TRUE(TQKeyChainWrapper::updateKeychainValue(otherPhone, "deviceUUID"));
    util.generateJSONForConnByUsr();
    // The server tells the loop nothing: look again after each post or a few milliseconds.
    for (int turn = 0; turn < 10000 && server->received().size() < 2; ++turn) {
        wakes.waitBriefly();
        loop.runUntilIdle();
    }
    ASSERT_EQ(server->received().size(), 2U);
    // Both uploads are in flight together, each with its own data task.
    EXPECT_EQ(util.uploadsInFlight(), 2U);
    EXPECT_EQ(util.sessionManager().dataTasks().size(), 2U);
    server->releaseHeld();
    settle();

    // The refused record stays, the taken one is gone; the taken one went once.
    const auto rows = TQDBLog::getAll();
    // Only the row of the refused upload is left.
    ASSERT_TRUE(rows && rows->size() == 1U);
    std::size_t launches = 0;
    std::string refusedBody;
    for (const auto& request : server->received()) {
        const Upload upload = read(request);
        if (upload.record["type"].stringValue() == "appln") {
            ++launches;
        } else {
            refusedBody = upload.encipheredBody;
        }
    }
    EXPECT_EQ(launches, 1U);
    // The surviving row is exactly the body the server refused, so each upload deleted its own row
    // and not the other's.
    EXPECT_EQ(rows->front().encBodyStr, refusedBody);
}

TEST_F(TQSendLogUtilTest, AFailedUploadKeepsItsRecordUnlessTheServerRefusedIt) {
    struct Case {
        int status;
        int rowsLeft;
    };
    // 500 and 404 keep the row for a later try; 460 and 462 drop it.
    const Case cases[] = {{500, 1}, {404, 1}, {460, 0}, {462, 0}};
    ASSERT_TRUE(TQKeyChainWrapper::createKeychainValue(kUUID, "deviceUUID"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Rows left by the previous case are cleared, so each case counts only its own.
        TQDBLog::removeAll();
        answer(kUUID, {.status = c.status, .body = "{}"});
        util.generateJSONForAppLaunch();
        settle();
        EXPECT_EQ(TQDBLog::count(), c.rowsLeft);
        // Without a quota heard, the budget starts afresh.
        EXPECT_FALSE(defaults.object("PayloadBandwidth").has_value());
        EXPECT_FALSE(defaults.object("KM_initialTimeStamp").has_value());
    }
}

}  // namespace
