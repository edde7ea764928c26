/*
 * Tests the request side of the app update check: version formatting, digests, query parameters
 * built from the installed-apps list and the device, the download request, and the reading of
 * server answers into update entries. phone() gives a fixed device so that every query string can
 * be compared whole, and query() runs the parameters through the HTTP serializer to show the exact
 * URL that goes out. installedList parses the installed-apps XML, buildCheckUpdateParameter and
 * buildApplistDictOnType both read its entries, and updateEntries reads the answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/HCURLRequestSerialization.h"
#include "store/TQKavoAppUpdateRequests.h"

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
using Requests = TQKavoAppUpdateRequests;

// The carrier's two codes appear as mcc=310 and mnc=260 in the expected query strings, and the
// other fields as kOSVersion, csc and sdkVer.
TQStoreDevice phone() {
    TQStoreDevice device;
    device.modelNumber = "KV-R500";
    device.kOSVersion = "3.0.1";
    device.salesCode = "XAR";
    device.systemVersion = "12";
    device.vendorIdentifier = "00000000-0000-4000-8000-000000000000";
    device.carrier = platform::Carrier{"310", "260"};
    return device;
}

// If the serializer gives no request, the text "(no request)" appears in the failure message
// instead of a URL. The expected strings show that the serialized keys come out in sorted order.
std::string query(const Dictionary& params, const char* path) {
    std::optional<HCError> error;
    const auto request = HCHTTPRequestSerializer().requestWithMethod(
        "GET", std::string("http://store.test") + path, Value(params), &error);
    return request ? request->url : "(no request)";
}

// A field given as nullopt is left out entirely, not stored empty, which matters because
// preloading is judged by the field's presence.
Value entry(std::string package, std::optional<std::string> version,
            std::optional<std::string> preload) {
    Value item{{"PackageName", package}};
    if (version) {
        item["Version"] = *version;
    }
    if (preload) {
        item["PreLoad"] = *preload;
    }
    return item;
}

TEST(TQKavoAppUpdateRequestsTest, VersionsAreWrittenInFixedWidthParts) {
    const struct {
        const char* version;
        const char* formatted;
    } cases[] = {{"1.0.12", "00100000012"}, {"2.3", "002003"},   {"7", "007"},
                 {"1.2.3", "00100200003"},  {"10.0", "010000"},  {"1234.5.6", "123400500006"},
                 {"1.2.3.4", "00100200003"}, {" 1 . 2 ", "001002"}};
    for (const auto& test : cases) {
        EXPECT_EQ(Requests::changeWGTVersionFormat(std::string(test.version)), test.formatted)
            << test.version;
    }
    EXPECT_EQ(Requests::changeWGTVersionFormat(std::nullopt), std::nullopt);
    EXPECT_EQ(Requests::prependZero(std::string("12345"), 3), "12345");
}

// The expected strings are pinned values that must match what the server computes. The "abc" rows
// are the common SHA-1 and MD5 test inputs.
TEST(TQKavoAppUpdateRequestsTest, DigestsAreThoseTheServerRecomputes) {
    EXPECT_EQ(Requests::createHashValueForAppInfo("c.d@010000"), "t/EMk+QAzMTlWWCGYxCKJbeYjtA=");
    EXPECT_EQ(Requests::createHashValueForAppInfo(""), "2cSXKYQBMdLPwoV3fBLSgIL5az4=");
    EXPECT_EQ(Requests::sha1AsString("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Requests::md5AsString("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Requests::createHashValue("abc"), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
}

// Preloaded entries go to preloadAppInfo and the rest to appInfo, each as "package@formatted
// version". The hashValue in the query is the digest of the appInfo text, the same value pinned
// for "c.d@010000" above. In the URL, "@" becomes %40, "+" becomes %2B and "=" becomes %3D, while
// "/" is left as it is.
TEST(TQKavoAppUpdateRequestsTest, TheUpdateCheckGoesOutSortedAndEncoded) {
    const Array installed{entry("a.b", "1.2.3", "true"), entry("c.d", "10.0", std::nullopt)};
    const Dictionary params = Requests::buildCheckUpdateParameter(installed, phone());
    EXPECT_EQ(params.find("preloadAppInfo")->stringValue(), "a.b@00100200003");
    EXPECT_EQ(params.find("appInfo")->stringValue(), "c.d@010000");
    EXPECT_EQ(query(params, Requests::kUpdateCheckPath),
              "http://store.test/stub/kavoAppUpdateCheck.as?appInfo=c.d%40010000&csc=XAR"
              "&deviceId=1334x750_KV-R500_i&hashValue=t/EMk%2BQAzMTlWWCGYxCKJbeYjtA%3D"
              "&kOSVersion=3.0.1&loginType=N&mcc=310&mnc=260&pd=0"
              "&preloadAppInfo=a.b%4000100200003&sdkVer=12");

    // No SIM, no watch OS version, no sales code: those keys stay out.
    TQStoreDevice bare = phone();
    // Each optional device field that is reset makes its key absent instead of present with an
    // empty value.
    bare.carrier.reset();
    bare.kOSVersion.reset();
    bare.salesCode.reset();
    const Dictionary few = Requests::getCommonRequestParams(bare);
    for (const char* key : {"mcc", "mnc", "kOSVersion", "csc"}) {
        EXPECT_FALSE(few.contains(key)) << key;
    }
}

// Worked through the cases: "false" still marks a.b as preloaded because only the presence of the
// field counts. Several entries are joined with ":". The entry without a package name is skipped,
// and g.h without a version is formatted as 0.0.0, giving 00000000000.
TEST(TQKavoAppUpdateRequestsTest, InstalledEntriesAreReadSoundly) {
    // Preloaded by presence of the field, whatever its text; no package name: skipped; no
    // version: "0.0.0".
    const Array installed{entry("a.b", "1.0", "false"), entry("e.f", "2.0", "true"),
                          Value{{"Version", "1.0"}}, entry("g.h", std::nullopt, std::nullopt)};
    const Dictionary params = Requests::buildCheckUpdateParameter(installed, phone());
    EXPECT_EQ(params.find("preloadAppInfo")->stringValue(), "a.b@001000:e.f@002000");
    EXPECT_EQ(params.find("appInfo")->stringValue(), "g.h@00000000000");
    // The type map follows the same presence rule, naming each package "preload" or "postload".
    const Dictionary map = Requests::buildApplistDictOnType(installed);
    EXPECT_EQ(map, (Dictionary{{"a.b", "preload"}, {"e.f", "preload"}, {"g.h", "postload"}}));

    const Array preloadedOnly{entry("a.b", "1", "true"), entry("c.d", "1", "true")};
    const Dictionary none = Requests::buildCheckUpdateParameter(preloadedOnly, phone());
    // With every app preloaded, appInfo is the empty text, and the hash is still sent as the
    // digest of "".
    EXPECT_EQ(none.find("appInfo")->stringValue(), "");
    EXPECT_EQ(none.find("hashValue")->stringValue(), Requests::createHashValueForAppInfo(""));

    // One item is a list of one; a broken file is none.
    EXPECT_EQ(Requests::installedList("<Wapp><item><PackageName> x.y </PackageName></item></Wapp>")
                  .size(),
              1U);
    EXPECT_EQ(Requests::installedList(
                  "<Wapp><item><PackageName>x</PackageName></item><item><PackageName>y"
                  "</PackageName></item></Wapp>")
                  .size(),
              2U);
    // An unclosed document gives no entries at all rather than the items read before the break.
    EXPECT_TRUE(Requests::installedList("<Wapp><item>").empty());
    EXPECT_TRUE(Requests::installedList("").empty());
}

// Only answers with resultCode "2" are asked for. a.b is preload in the map, so it goes to
// preloadAppInfo. x.y is missing from the map and falls into appInfo. c.d (code 0) and z.z (no
// code) are left out.
TEST(TQKavoAppUpdateRequestsTest, TheDownloadRequestNamesTheUpdatesByKind) {
    const Dictionary map{{"a.b", "preload"}, {"c.d", "postload"}};
    const Array appInfo{Value{{"appId", "a.b"}, {"resultCode", "2"}},
                        Value{{"appId", "c.d"}, {"resultCode", "0"}},
                        Value{{"appId", "x.y"}, {"resultCode", "2"}},
                        Value{{"appId", "z.z"}}};
    const Dictionary params = Requests::buildDownloadAppParameter(appInfo, map, phone());
    EXPECT_EQ(params.find("preloadAppInfo")->stringValue(), "a.b");
    EXPECT_EQ(params.find("appInfo")->stringValue(), "x.y");
    // encImei is derived from the fixed device, so its value is pinned here.
    EXPECT_EQ(params.find("encImei")->stringValue(), "nzN5V9Is9cdtNw409ok1uuNvPCc=");
    EXPECT_EQ(query(params, Requests::kDownloadPath),
              "http://store.test/stub/kavoAppDownload.as?appInfo=x.y&csc=XAR"
              "&deviceId=1334x750_KV-R500_i&encImei=nzN5V9Is9cdtNw409ok1uuNvPCc%3D"
              "&hashValue=vN32QlyTl81gEC/YErPTjh2PwNw%3D&kOSVersion=3.0.1&loginType=N&mcc=310"
              "&mnc=260&pd=0&preloadAppInfo=a.b&sdkVer=12");
}

// An answer without a resultCode passes, "0" passes, and any other code fails.
TEST(TQKavoAppUpdateRequestsTest, AnswersAreValidatedAndReadIntoEntries) {
    EXPECT_TRUE(Requests::validateResponseResultCode(Dictionary{}));
    EXPECT_TRUE(Requests::validateResponseResultCode(Dictionary{{"resultCode", "0"}}));
    EXPECT_FALSE(Requests::validateResponseResultCode(
        Dictionary{{"resultCode", "3001"}, {"resultMsg", "bad hash"}}));

    // A single element is a list of one; elements without code 1 give nothing.
    EXPECT_EQ(Requests::updateEntries(
                  Dictionary{{"appInfo", Value{{"appId", "a"}, {"resultCode", "1"}}}})
                  .size(),
              1U);
    // Only elements with resultCode "1" become entries. The file name holds neither the space nor
    // the encoded slash that the URI's last segment holds. e.f has no product name and no package
    // file in its URI, so both of those fields are nullopt.
    const Dictionary answer{
        {"appInfo",
         Array{Value{{"appId", "a.b"},
                     {"resultCode", "1"},
                     {"downloadURI", "https://cdn.test/files/My%20App%2F2.wgt?sig=1"},
                     {"productName", "My App"}},
               Value{{"appId", "c.d"}, {"resultCode", "0"}},
               Value{{"appId", "e.f"}, {"resultCode", "1"}, {"downloadURI", "https://cdn.test/x"}}}}};
    const auto entries = Requests::updateEntries(answer);
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0], (TQUpdateEntry{"https://cdn.test/files/My%20App%2F2.wgt?sig=1", "a.b",
                                         "My App", "MyApp_2.wgt"}));
    EXPECT_EQ(entries[1], (TQUpdateEntry{"https://cdn.test/x", "e.f", std::nullopt, std::nullopt}));
    // The last path segment with a package extension is taken: "c" has none, so "b.npk" is chosen
    // over the earlier "a.wgt".
    EXPECT_EQ(Requests::fileNameFromURI("http://h/a.wgt/b.npk/c"), "b.npk");
    // What could name another file is no file name.
    EXPECT_EQ(Requests::fileNameFromURI("http://h/other%00.wgt"), std::nullopt);
    EXPECT_EQ(Requests::fileNameFromURI("http://h/..%5Cother.wgt"), std::nullopt);
}

}  // namespace
