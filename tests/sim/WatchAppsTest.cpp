// The watch's application management against the stand-in phone: the order both ways, the
// icons of its applications, and the answers to uninstall requests.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PhoneStandIn.h"
#include "platform/foundation/Base64.h"
#include "sim/Compression.h"
#include "sim/WatchApps.h"
#include "sim/WatchState.h"
#include "support/TempDir.h"

namespace {

using namespace kavowatch;
using platform::Bytes;
using platform::Value;
using Strings = std::vector<std::string>;

// Fixture applications in the watch's starting order, which the first watchOrder check compares
// with orderXml(kApps). The uninstall test depends on the last two flags: Weather (true, false)
// answers not removable, while Timer and Notes (false, true) are removed.
const std::vector<InstalledApp> kApps{
    {"Weather", "com.kavo.weather", "WeatherApp", "1.4.2", true, false},
    {"Timer", "com.kavo.timer", "TimerApp", "1.1.0", false, true},
    {"Notes", "com.kavo.notes", "NotesApp", "0.3.0", false, true}};
// Faces live in their own list, written with "Clock" and the flag true. In the uninstall test
// Classic (true, false) stays and Rings (false, true) is removed.
const std::vector<InstalledApp> kFaces{
    {"Classic", "com.kavo.face.classic", "ClassicFace", "1.0.3", true, false},
    {"Rings", "com.kavo.face.rings", "RingsFace", "2.1.0", false, true}};

// Seeds both list documents from the fixtures so WatchApps starts from kApps and kFaces rather
// than the defaults that the defaults test checks.
WatchState holdingFixtureApps() {
    WatchState state;
    state.appsListXml = WatchApps::listXml("Wapp", kApps, false);
    state.facesListXml = WatchApps::listXml("Clock", kFaces, true);
    return state;
}

// The order document the phone writes after a drag: package names, no class names needed.
std::string phoneOrder(const Strings& packages) {
    // Only packageName is filled in, because the watch reads nothing else from an order item; the
    // other fields keep their defaults.
    std::vector<InstalledApp> items;
    for (const std::string& package : packages) {
        InstalledApp item;
        item.packageName = package;
        items.push_back(item);
    }
    return WatchApps::orderXml(items);
}

// Reads four bytes most significant first, which is how PNG stores lengths, CRCs and IHDR sizes.
// For example, 00 00 00 30 gives 48. Because at() is used, a read past the end throws rather than
// returning a value.
std::uint32_t bigEndian(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
           std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

// One PNG chunk: the four-letter type code and its data, without the length and CRC fields around
// them.
struct Chunk {
    std::string type;
    Bytes data;
};

// The chunks of a PNG file, each CRC checked; nothing when the file is not laid out as one.
std::optional<std::vector<Chunk>> pngChunks(const Bytes& png) {
    // The fixed eight-byte PNG signature that every file must begin with.
    const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < signature.size() ||
        !std::equal(signature.begin(), signature.end(), png.begin())) {
        return std::nullopt;
    }
    std::vector<Chunk> chunks;
    // Each chunk takes 4 length bytes, 4 type bytes, the data and 4 CRC bytes, which is 12 plus
    // the length. The loop ends only when the last chunk finishes exactly at the end of the file.
    for (std::size_t at = signature.size(); at < png.size();) {
        // The remaining bytes must hold the 12 fixed bytes and then the declared length. A chunk
        // of length 13 needs 25 bytes left. A shorter or truncated tail rejects the whole file.
        if (png.size() - at < 12 || png.size() - at - 12 < bigEndian(png, at)) {
            return std::nullopt;
        }
        const std::uint32_t length = bigEndian(png, at);
        const std::uint8_t* typeAndData = png.data() + at + 4;
        // The CRC covers the type and data (length + 4 bytes) but not the length field, and it is
        // stored right after the data at at + 8 + length.
        if (crc32(0, typeAndData, length + 4) != bigEndian(png, at + 8 + length)) {
            return std::nullopt;
        }
        chunks.push_back({std::string(typeAndData, typeAndData + 4),
                          Bytes(typeAndData + 4, typeAndData + 4 + length)});
        at += 12 + length;
    }
    return chunks;
}

// Members are built in declaration order: scratch, then the responder holding the fixture state,
// then apps, which works on responder.state(). Moving apps above responder would hand it an
// unbuilt state.
class WatchAppsTest : public ::testing::Test, protected sim_test::LinkedWatch {
protected:
    // Every test expects a linked watch; a failed link is reported, but the test still runs.
    WatchAppsTest() { EXPECT_TRUE(linked); }

    // One message from the phone on application identifier 1, and time for the answers.
    void send(const Value& message) {
        phone.sendJson(message);
        // Lets the loop run so the watch can answer before answers() reads the phone's queue.
        loop.advance(2);
    }
    void sendOrder(const Value& document) {
        // The order document travels as the string value of "data".
        send(Value{{"msgId", "mgr_apps_order_res"}, {"deviceid", "PHONE"}, {"data", document}});
    }
    void uninstall(const std::string& package) {
        send(Value{{"msgId", "mgr_wapps_uninstall_req"}, {"packageName", package}});
    }

    // What the watch sent the phone since the last call; all of it on identifier 1.
    std::vector<Value> answers() { return phone.takeJson(); }
    // The order document the watch answers "mgr_apps_order_req" with.
    std::string watchOrder() {
        send(Value{{"msgId", "mgr_apps_order_req"}, {"deviceid", "PHONE"}});
        // Exactly one answer is expected. If none arrives, an empty string is returned so the
        // comparison fails instead of indexing an empty vector.
        const std::vector<Value> got = answers();
        EXPECT_EQ(got.size(), 1U);
        if (got.empty()) {
            return {};
        }
        EXPECT_EQ(got[0]["msgId"], Value("mgr_apps_order_res"));
        return got[0]["data"].stringValue().value_or("");
    }

    testing_support::TempDir scratch;
    WatchResponder responder{*watch, holdingFixtureApps()};
    WatchApps apps{*watch, responder.state(), scratch.path()};
};

// In orderXml, &, < and > are escaped in both package and class names, and itemperPage is always
// 8. An empty list still produces the header and itemperPage.
TEST_F(WatchAppsTest, TheOrderDocumentListsPackageAndClassEscaped) {
    EXPECT_EQ(WatchApps::orderXml({{"Q&A", "com.kavo.q&a", "Quiz<Main>", "1", false, true},
                                   {"Timer", "com.kavo.timer", "TimerApp", "1", false, true}}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<data><itemperPage>8</itemperPage>"
              "<item><packageName>com.kavo.q&amp;a</packageName>"
              "<className>Quiz&lt;Main&gt;</className></item>"
              "<item><packageName>com.kavo.timer</packageName><className>TimerApp</className>"
              "</item></data>");
    EXPECT_EQ(WatchApps::orderXml({}),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<data><itemperPage>8</itemperPage></data>");
}

// Here the WatchState does not come from the fixtures. WatchApps leaves appsOrderXml as the
// default document and takes its order from it.
TEST(WatchAppsDefaultsTest, AWatchWithTheDefaultListsSendsTheDefaultOrderAsItStands) {
    sim_test::LinkedWatch world;
    testing_support::TempDir scratch;
    WatchState state;
    const WatchApps apps{*world.watch, state, scratch.path()};
    EXPECT_EQ(state.appsOrderXml, defaultAppsOrderXml());
    EXPECT_EQ(apps.order(), (Strings{"com.kavo.weather", "com.kavo.heartrate", "com.kavo.timer"}));
}

// The cases run in sequence, and each one starts from the order the previous one left. Case two
// starts from (notes, weather, timer) and names timer, giving timer, notes, weather. Case three
// skips "gone" and the second weather, giving weather, notes and then timer. Case four names
// timer; weather and notes keep their earlier order.
TEST_F(WatchAppsTest, ThePhonesOrderIsTakenAndSentBackOnTheNextRequest) {
    EXPECT_EQ(watchOrder(), WatchApps::orderXml(kApps));

    const struct {
        std::string document;
        Strings order;
    } cases[] = {
        {phoneOrder({"com.kavo.notes", "com.kavo.weather", "com.kavo.timer"}),
         {"com.kavo.notes", "com.kavo.weather", "com.kavo.timer"}},
        // The ones it does not name keep their order after the named.
        {phoneOrder({"com.kavo.timer"}), {"com.kavo.timer", "com.kavo.notes", "com.kavo.weather"}},
        // Unknown names are passed over, a name given twice counts once.
        {phoneOrder({"com.kavo.gone", "com.kavo.weather", "com.kavo.notes", "com.kavo.weather"}),
         {"com.kavo.weather", "com.kavo.notes", "com.kavo.timer"}},
        // Names padded as a hand-made file may pad them; other elements are not read.
        {"<data><item><packageName>\n com.kavo.timer \n</packageName></item>"
         "<extra><packageName>com.kavo.notes</packageName></extra></data>",
         {"com.kavo.timer", "com.kavo.weather", "com.kavo.notes"}},
    };
    // Every document is kept, so ordersReceived can be checked against all of them in the order
    // they were sent.
    Strings sent;
    for (const auto& c : cases) {
        sendOrder(Value(c.document));
        sent.push_back(c.document);
        EXPECT_TRUE(answers().empty()) << c.document << ": the phone's order is not answered";
        EXPECT_EQ(apps.order(), c.order) << c.document;
        EXPECT_EQ(watchOrder(), WatchApps::orderXml(apps.apps())) << c.document;
    }
    EXPECT_EQ(apps.ordersReceived(), sent);
    // The application list follows the order too.
    EXPECT_EQ(responder.state().appsListXml, WatchApps::listXml("Wapp", apps.apps(), false));
}

TEST_F(WatchAppsTest, AnOrderThatNamesNoApplicationChangesNothing) {
    // A non-default order (notes, weather, timer) is set first so that "unchanged" cannot be
    // confused with the fixture order.
    sendOrder(Value(phoneOrder({"com.kavo.notes"})));
    const Strings before = apps.order();
    const std::string document = responder.state().appsOrderXml;

    // Empty text, unclosed data, no items, an item without packageName, a blank packageName, and a
    // wrong root element.
    const std::string broken[] = {
        "",
        "<data><item><packageName>com.kavo.timer</packageName></item>",
        "<data><itemperPage>8</itemperPage></data>",
        "<data><item><className>TimerApp</className></item></data>",
        "<data><item><packageName> </packageName></item></data>",
        "<AppsOrder><item><packageName>com.kavo.timer</packageName></item></AppsOrder>",
    };
    for (const std::string& text : broken) {
        sendOrder(Value(text));
        EXPECT_EQ(apps.order(), before) << text;
        EXPECT_EQ(responder.state().appsOrderXml, document) << text;
    }
    // Not a text at all: nothing to keep either.
    sendOrder(Value(3));
    EXPECT_EQ(apps.order(), before);
    // The one valid order and the six broken texts are recorded, which makes 7. The number sent
    // last is not recorded, although it was the eighth message.
    EXPECT_EQ(apps.ordersReceived().size(), 1 + std::size(broken));
    EXPECT_TRUE(answers().empty());
}

TEST_F(WatchAppsTest, IconsComeAsOnePngPerApplicationInTheWatchsOrder) {
    // The reorder makes the icons follow the watch's current order rather than the fixture order.
    sendOrder(Value(phoneOrder({"com.kavo.timer"})));
    send(Value{{"msgId", "mgr_wappsicon_req"}});
    EXPECT_EQ(apps.iconRequests(), 1U);
    const std::vector<Value> got = answers();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(got[0]["msgId"], Value("mgr_wappsicon_res"));

    ASSERT_NE(got[0]["packageNameArray"].arrayIf(), nullptr);
    ASSERT_NE(got[0]["imageFileDataArray"].arrayIf(), nullptr);
    Strings packages;
    // A name that is not a string becomes "" and then fails the order comparison.
    for (const Value& name : *got[0]["packageNameArray"].arrayIf()) {
        packages.push_back(name.stringValue().value_or(""));
    }
    EXPECT_EQ(packages, apps.order());
    const platform::Array& images = *got[0]["imageFileDataArray"].arrayIf();
    ASSERT_EQ(images.size(), packages.size());

    // The raw pixel data of every icon is collected; its size at the end shows whether any two
    // icons were identical.
    std::set<Bytes> pixelsSeen;
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(packages[i]);
        const auto png = platform::base64::decode(images[i].stringValue().value_or(""));
        ASSERT_TRUE(png);
        const auto chunks = pngChunks(*png);
        ASSERT_TRUE(chunks);
        // Exactly three chunks are expected: IHDR, a single IDAT and IEND.
        ASSERT_EQ(chunks->size(), 3U);
        EXPECT_EQ(chunks->front().type, "IHDR");
        EXPECT_EQ(chunks->back().type, "IEND");
        const Bytes& header = chunks->front().data;
        ASSERT_EQ(header.size(), 13U);
        // IHDR holds the width and height in four bytes each, then the bit depth and colour type;
        // colour type 6 is RGBA.
        EXPECT_EQ(bigEndian(header, 0), 48U);
        EXPECT_EQ(bigEndian(header, 4), 48U);
        EXPECT_EQ(header[8], 8) << "bit depth";
        EXPECT_EQ(header[9], 6) << "RGBA";

        ASSERT_EQ(chunks->at(1).type, "IDAT");
        const Inflated raw = inflateMessage(chunks->at(1).data);
        ASSERT_EQ(raw.status, Inflated::Status::inflated);
        // Each of the 48 rows holds a filter byte plus 48 pixels of 4 bytes, which is 193 bytes,
        // so 48 × 193 = 9264.
        ASSERT_EQ(raw.data.size(), 48U * (1 + 48 * 4));
        // A corner is transparent, the middle opaque.
        EXPECT_EQ(raw.data[1 + 3], 0);
        // The alpha of pixel 24 in row 24 is at 24 × 193 + 1 + 24 × 4 + 3 = 4732.
        EXPECT_EQ(raw.data[24 * (1 + 48 * 4) + 1 + 24 * 4 + 3], 255);
        pixelsSeen.insert(raw.data);
    }
    EXPECT_EQ(pixelsSeen.size(), images.size()) << "each application has an icon of its own";
}

// Switching answers off still counts each request; switching them back on answers the next request
// only.
TEST_F(WatchAppsTest, IconRequestsAreCountedButLeftUnansweredWhenToldSo) {
    apps.answerIconRequests(false);
    send(Value{{"msgId", "mgr_wappsicon_req"}});
    send(Value{{"msgId", "mgr_wappsicon_req"}});
    EXPECT_EQ(apps.iconRequests(), 2U);
    EXPECT_TRUE(answers().empty());

    apps.answerIconRequests(true);
    send(Value{{"msgId", "mgr_wappsicon_req"}});
    EXPECT_EQ(apps.iconRequests(), 3U);
    EXPECT_EQ(answers().size(), 1U);
}

// The cases share one watch. Timer is removed and then reported not installed. A forced reason
// applies to the next request only. In the end, only Weather and the Classic face remain.
TEST_F(WatchAppsTest, EachUninstallIsAnsweredWithItsReason) {
    const struct {
        std::string package;
        std::optional<int> forced;
        int reason;
        bool stays;
    } cases[] = {
        {"com.kavo.timer", std::nullopt, WatchApps::kRemoved, false},
        {"com.kavo.timer", std::nullopt, WatchApps::kNotInstalled, false},
        {"com.kavo.weather", std::nullopt, WatchApps::kNotRemovable, true},
        {"com.kavo.face.classic", std::nullopt, WatchApps::kNotRemovable, true},
        // A forced reason other than removed keeps even a removable package.
        {"com.kavo.notes", WatchApps::kNotRemovable, WatchApps::kNotRemovable, true},
        {"com.kavo.notes", WatchApps::kNotInstalled, WatchApps::kNotInstalled, true},
        // Removed is said, yet what may not go or is not there stays as it is.
        {"com.kavo.weather", WatchApps::kRemoved, WatchApps::kRemoved, true},
        {"com.kavo.gone", WatchApps::kRemoved, WatchApps::kRemoved, false},
        {"com.kavo.gone", 7, 7, false},
        {"com.kavo.face.rings", WatchApps::kRemoved, WatchApps::kRemoved, false},
        {"com.kavo.notes", std::nullopt, WatchApps::kRemoved, false},
    };
    Strings asked;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package + " forced " + std::to_string(c.forced.value_or(0)));
        if (c.forced) {
            // The forced reason is set before the request it should answer.
            apps.answerNextUninstallWith(*c.forced);
        }
        uninstall(c.package);
        asked.push_back(c.package);
        EXPECT_EQ(answers(), (std::vector<Value>{Value{{"msgId", "mgr_wapps_uninstall_res"},
                                                       {"result", c.package},
                                                       {"reason", c.reason}}}));
        // find gives nullptr once a package has actually been removed.
        EXPECT_EQ(apps.find(c.package) != nullptr, c.stays);
    }
    EXPECT_EQ(apps.uninstallRequests(), asked);
    // Timer went in the first case and Notes in the last, so only Weather remains in the order.
    EXPECT_EQ(apps.order(), Strings{"com.kavo.weather"});
    // Removing Rings rewrites the faces list with Classic alone.
    EXPECT_EQ(responder.state().facesListXml, WatchApps::listXml("Clock", {kFaces.front()}, true));
    EXPECT_EQ(watchOrder(), WatchApps::orderXml({kApps.front()}));
}

TEST_F(WatchAppsTest, HeldUninstallsAreAnsweredLateAsTheWatchThenStands) {
    // While uninstalls are held, requests are queued and answered later, and nothing is removed
    // until then.
    apps.holdUninstalls(true);
    uninstall("com.kavo.timer");
    // This reason is bound to the Notes request that arrives next, not to the moment it is
    // answered.
    apps.answerNextUninstallWith(WatchApps::kNotRemovable);
    uninstall("com.kavo.notes");
    uninstall("com.kavo.timer");
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(apps.heldUninstalls(), 3U);
    // All three held requests leave the fixture order untouched.
    EXPECT_EQ(apps.order(), (Strings{"com.kavo.weather", "com.kavo.timer", "com.kavo.notes"}));

    // Answers the oldest held request and returns the single message it produced, or an empty
    // Value if there is none.
    const auto answerOne = [&] {
        EXPECT_TRUE(apps.answerHeldUninstall());
        loop.advance(2);
        const std::vector<Value> got = answers();
        EXPECT_EQ(got.size(), 1U);
        return got.empty() ? Value() : got.front();
    };
    const auto answer = [](const char* package, int reason) {
        return Value{{"msgId", "mgr_wapps_uninstall_res"}, {"result", package}, {"reason", reason}};
    };
    EXPECT_EQ(answerOne(), answer("com.kavo.timer", WatchApps::kRemoved));
    EXPECT_EQ(apps.find("com.kavo.timer"), nullptr);
    // The reason forced when the request came stays with it.
    EXPECT_EQ(answerOne(), answer("com.kavo.notes", WatchApps::kNotRemovable));
    EXPECT_NE(apps.find("com.kavo.notes"), nullptr);
    // Asked again before the first was answered: gone by now.
    EXPECT_EQ(answerOne(), answer("com.kavo.timer", WatchApps::kNotInstalled));

    // Returns false once the queue is empty.
    EXPECT_FALSE(apps.answerHeldUninstall());
    EXPECT_EQ(apps.heldUninstalls(), 0U);
    EXPECT_EQ(apps.uninstallRequests(),
              (Strings{"com.kavo.timer", "com.kavo.notes", "com.kavo.timer"}));

    // Once holding is off, requests are answered straight away. The reason forced earlier was used
    // up, so Notes is removed.
    apps.holdUninstalls(false);
    uninstall("com.kavo.notes");
    EXPECT_EQ(answers(), std::vector<Value>{answer("com.kavo.notes", WatchApps::kRemoved)});
}

}  // namespace
