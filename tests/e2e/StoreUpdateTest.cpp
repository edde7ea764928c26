/*
 * End-to-end tests of the watch's automatic app update against a local store server. Each test
 * writes the phone's list of installed apps and, for the HTTPS side, sets the store's secure host;
 * start() then builds the updater and calls checkUpdate, and the simulated world is stepped until
 * the run ends. The updater reads the fixture's status and storeBusy through lambdas, so a test
 * can change them while a run is going. Checks read back the notices, how many requests each store
 * path got, leftover .wgt packages, icons and the sequence's pending installations. start() reads
 * secureHost and anchors only when it first builds the updater, so serveTrusted and any change to
 * the anchors must come before the first start.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "e2e/StoreWorld.h"
#include "platform/foundation/FileSystem.h"
#include "platform/image/ImageSource.h"
#include "store/TQKavoAppAutoUpdate.h"
#include "support/TestCertificates.h"

namespace listener_test {
namespace {

using Update = TQKavoAppAutoUpdate;
using testing_support::TestCertificates;

// The phone's picture of the watch: older versions of the store's three applications, and a
// preloaded one the store does not have.
constexpr const char* kInstalled =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Wapp>\n"
    "<item><PackageName>com.kavo.stopwatch</PackageName><Version>1.0.0</Version></item>\n"
    "<item><PackageName>com.kavo.steps</PackageName><Version>2.0</Version></item>\n"
    "<item><PackageName>com.kavo.tides</PackageName><Version>0.9.1</Version></item>\n"
    "<item><PackageName>com.kavo.weather</PackageName><Version>1.4.2</Version>"
    "<PreLoad>true</PreLoad></item>\n"
    "</Wapp>\n";

class StoreUpdateTest : public ::testing::Test {
protected:
    StoreUpdateTest() {
        // Lets the world see a run in progress as busy; before start() builds the updater this
        // reports not busy.
        t.busy = [this] { return updater && updater->isUpdateInProgress(); };
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(t.connect());
        // Every test begins with the four-app list; tests that need a single app overwrite it
        // before calling start().
        ASSERT_TRUE(TQUtils::saveXml(kInstalled, kModel, "wapplist.xml").ok());
        // Per the gate cases below, 2 lets a run start on any network, 1 only on Wi-Fi, and 0
        // turns updates off.
        t.world.defaults.set(Update::kPrefKey, 2);
    }
    // The store's HTTPS side, under the test authority.
    void serveTrusted() { secureHost = "127.0.0.1:" + std::to_string(t.store->securePort()); }
    // A run that has started ends by itself: the store has no update.
    void finishWithoutUpdates() {
        // Answers the update check with result code 0 and no app entries, so a run ends with
        // nothing downloaded; if no run started, runToEnd holds at once.
        t.store->addRoute(TQKavoAppUpdateRequests::kUpdateCheckPath,
                          [](const kavostore::StoreRequest&) {
                              return kavostore::StoreAnswer{
                                  200, "text/xml", "<result><resultCode>0</resultCode></result>"};
                          });
        EXPECT_TRUE(runToEnd());
    }
    bool runToEnd() {
        // Steps the world with a bound of 600 until the run is over; false means it was still in
        // progress at the bound.
        return t.runUntil([&] { return !updater->isUpdateInProgress(); }, 600);
    }
    // The notices as "title: body".
    std::vector<std::string> notices() const {
        std::vector<std::string> seen;
        for (const auto& note : t.world.host.app.notifications) {
            seen.push_back(note.title + ": " + note.body);
        }
        return seen;
    }
    int asked(std::string_view path) const {
        int count = 0;
        // Matches by prefix, so "/packages/" counts every package download whatever its file name
        // or query.
        for (const std::string& target : t.store->requests()) {
            count += target.starts_with(path) ? 1 : 0;
        }
        return count;
    }
    bool packagesLeft() const {
        // Only the top level of the documents folder is searched; a .wgt there is a downloaded
        // package that was not removed.
        for (const auto& entry : fs::directory_iterator(t.documents())) {
            if (entry.path().extension() == ".wgt") {
                return true;
            }
        }
        return false;
    }

    StoreWorld t;
    // The updater reads this through networkStatus when it asks, so assigning it mid-run, as the
    // Wi-Fi test does, is seen by the running updater.
    Update::Status status = Update::wifi;
    bool storeBusy = false;
    std::string secureHost;
    // The test authority also signs the store's HTTPS side, so by default the secure host is
    // vouched for; one test swaps in a self-signed certificate.
    std::vector<platform::Bytes> anchors = {TestCertificates::shared().ca.certificateDer};
    std::unique_ptr<Update> updater;

    // The secure host is known once the test chose its certificate.
    void start() {
        // The updater is built once; later start() calls reuse it and only ask for another check.
        if (!updater) {
            updater = std::make_unique<Update>(
                Update::Environment{.kavoManager = *t.world.ap,
                                    .sequence = t.sequence,
                                    .center = t.world.center,
                                    .defaults = t.world.defaults,
                                    .host = "127.0.0.1:" + std::to_string(t.store->port()),
                                    .secureHost = secureHost,
                                    .anchors = anchors,
                                    .networkStatus = [this] { return status; },
                                    .storeInstallRunning = [this] { return storeBusy; },
                                    .loader = &t.loader});
        }
        updater->checkUpdate();
    }
};

// The four-app list yields three store updates; the preloaded weather app is asked about but has
// no update.
TEST_F(StoreUpdateTest, ThreeUpdatesWhereTheSecondFailsEndWithBothNotices) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    start();
    ASSERT_TRUE(updater->isUpdateInProgress());
    // The second install is refused by the watch.
    ASSERT_TRUE(t.runUntil([&] { return t.apps.results().size() == 1; }, 600));
    t.apps.failNextInstall(kavowatch::WatchApps::kBadPackage);
    ASSERT_TRUE(runToEnd());

    // The refused install also yields a result, so all three entries report back.
    EXPECT_EQ(t.apps.results().size(), 3U);
    // Successful installs share one notice and failures another, each naming the apps in the order
    // they were installed.
    EXPECT_EQ(notices(),
              (std::vector<std::string>{"2 apps installed on Kavo: Stopwatch, Tide+Tables",
                                        "Failed to install app: Step+Counter"}));
    // The server recomputed the hashes and accepted both requests; the preloaded app that it
    // does not know was asked about and passed over.
    EXPECT_EQ(asked(TQKavoAppUpdateRequests::kUpdateCheckPath), 1);
    EXPECT_EQ(asked(TQKavoAppUpdateRequests::kDownloadPath), 1);
    // One download per updated app; the preloaded app the store does not know is never fetched.
    EXPECT_EQ(asked("/packages/"), 3);
    EXPECT_FALSE(packagesLeft());
    // The version the store offered for tides is now on the watch.
    EXPECT_EQ(t.apps.find("com.kavo.tides")->version, "0.9.4");
    // The installed apps' icons are kept as PNG, the refused one's is not, and nothing
    // unpacked is left.
    for (const auto& [package, kept] :
         {std::pair{"com.kavo.stopwatch", true}, std::pair{"com.kavo.tides", true},
          std::pair{"com.kavo.steps", false}}) {
        const auto icon = platform::fs::readFile(t.documents() / kModel / "AppIcons" /
                                                 (std::string(package) + ".png"));
        ASSERT_EQ(icon.ok(), kept) << package;
        if (kept) {
            // Decodes the bytes to check that the icon really is PNG data, not only that the file
            // exists.
            const auto image = platform::image::ImageSource::create(std::span<const std::uint8_t>(
                reinterpret_cast<const std::uint8_t*>(icon.value().data()), icon.value().size()));
            ASSERT_TRUE(image.ok()) << package;
            EXPECT_EQ(image.value().format(), platform::image::Format::png) << package;
        }
    }
    // The folder that packages are unpacked into is left empty after every install, the failed one
    // included.
    EXPECT_TRUE(fs::is_empty(t.documents() / kModel / "Extract"));
    // Nothing of the run is pending with the sequence.
    EXPECT_EQ(t.sequence.pendingInstallations(), 0U);
}

TEST_F(StoreUpdateTest, OneUpdateIsNamedAlone) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    ASSERT_TRUE(TQUtils::saveXml("<Wapp><item><PackageName>com.kavo.steps</PackageName>"
                                 "<Version>1.0</Version></item></Wapp>",
                                 kModel, "wapplist.xml")
                    .ok());
    start();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(notices(), (std::vector<std::string>{"1 app installed on Kavo: Step+Counter"}));
}

TEST_F(StoreUpdateTest, ADisconnectionMidRunEndsItAndTheNextCheckStartsAnew) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    start();
    // While the second package installs.
    ASSERT_TRUE(
        t.runUntil([&] { return asked("/packages/") == 2 && updater->isInstalling(); }, 600));
    // A store download meanwhile is refused: the watch takes one install at a time.
    t.manager.setInstallBusy([&] { return updater->isInstalling(); });
    t.download(t.app("com.kavo.stopwatch"));
    EXPECT_TRUE(t.queueIsFree());
    EXPECT_TRUE(t.operations.empty());
    // The watch disconnects and returns: the run ends, and both entries not yet installed fail
    // together in one notice.
    ASSERT_TRUE(t.vanishAndReturn());
    EXPECT_FALSE(updater->isUpdateInProgress());
    EXPECT_EQ(notices(),
              (std::vector<std::string>{"1 app installed on Kavo: Stopwatch",
                                        "Failed to install app: Step+Counter, Tide+Tables"}));
    EXPECT_FALSE(packagesLeft());
    EXPECT_EQ(t.sequence.pendingInstallations(), 0U);

    // The same updater starts a fresh run after the reconnection, and finishWithoutUpdates ends
    // it.
    updater->checkUpdate();
    EXPECT_TRUE(updater->isUpdateInProgress());
    finishWithoutUpdates();
}

TEST_F(StoreUpdateTest, ALateInstallResultOfAnEndedRunLeavesTheNewRunAlone) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    ASSERT_TRUE(TQUtils::saveXml("<Wapp><item><PackageName>com.kavo.steps</PackageName>"
                                 "<Version>1.0</Version></item></Wapp>",
                                 kModel, "wapplist.xml")
                    .ok());
    // The watch holds its install answers until the test releases them one by one.
    t.apps.answerInstalls(false);
    start();
    ASSERT_TRUE(t.runUntil([&] { return t.apps.heldInstalls() == 1; }, 600));
    // The run is stopped while its install answer is still held, so that answer arrives late.
    updater->stopAutoUpdate();
    // The next run installs the same update; its result is kept back too.
    start();
    ASSERT_TRUE(t.runUntil([&] { return t.apps.heldInstalls() == 2; }, 600));
    ASSERT_TRUE(updater->isInstalling());

    // The first run's result arrives now: the new run still waits for its own.
    ASSERT_TRUE(t.apps.answerHeldInstall());
    // The late answer from the first run is recorded by the watch but must not end the second run.
    ASSERT_TRUE(t.runUntil([&] { return t.apps.results().size() == 1; }, 5));
    // The predicate is never true; this only lets two more units pass so a wrongly routed answer
    // would have time to act.
    t.runUntil([] { return false; }, 2);
    EXPECT_TRUE(updater->isInstalling());
    EXPECT_TRUE(updater->isUpdateInProgress());
    EXPECT_TRUE(notices().empty());
    // No icon is kept for an answer that belongs to a run that has already ended.
    EXPECT_FALSE(fs::exists(t.documents() / kModel / "AppIcons" / "com.kavo.steps.png"));

    // The second held answer belongs to the current run, so that run finishes with its own notice
    // and icon.
    ASSERT_TRUE(t.apps.answerHeldInstall());
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(notices(), (std::vector<std::string>{"1 app installed on Kavo: Step+Counter"}));
    EXPECT_TRUE(fs::exists(t.documents() / kModel / "AppIcons" / "com.kavo.steps.png"));
    EXPECT_FALSE(packagesLeft());
    EXPECT_EQ(t.sequence.pendingInstallations(), 0U);
}

// A watch that never answers an install holds neither the run nor the store's downloads, which
// wait for the run's install, until it disconnects: the entry fails after its silence.
TEST_F(StoreUpdateTest, AnInstallTheWatchNeverAnswersFailsAfterItsSilence) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    ASSERT_TRUE(TQUtils::saveXml("<Wapp><item><PackageName>com.kavo.steps</PackageName>"
                                 "<Version>1.0</Version></item></Wapp>",
                                 kModel, "wapplist.xml")
                    .ok());
    // A store download is refused while the updater is installing.
    t.manager.setInstallBusy([&] { return updater->isInstalling(); });
    t.apps.answerInstalls(false);
    start();
    ASSERT_TRUE(t.runUntil([&] { return t.apps.heldInstalls() == 1; }, 600));
    // One unit short of the silence timeout the entry is still installing, and a store download is
    // still refused.
    t.world.loop.advance(Update::kInstallSilenceTimeout - 1);
    EXPECT_TRUE(updater->isInstalling());
    t.download(t.app("com.kavo.stopwatch"));
    EXPECT_TRUE(t.operations.empty());

    // Two more units cross the timeout: the unanswered entry fails and the run ends without any
    // disconnection.
    t.world.loop.advance(2);
    ASSERT_TRUE(runToEnd());
    EXPECT_FALSE(updater->isInstalling());
    EXPECT_EQ(notices(), (std::vector<std::string>{"Failed to install app: Step+Counter"}));
    EXPECT_EQ(t.sequence.pendingInstallations(), 0U);
    EXPECT_FALSE(packagesLeft());
    // The watch is free for the store again.
    t.apps.answerInstalls(true);
    t.download(t.app("com.kavo.stopwatch"));
    ASSERT_EQ(t.operations.size(), 1U);
    ASSERT_TRUE(t.runUntil([&] { return t.settled(); }));
    EXPECT_NE(t.apps.find("com.kavo.stopwatch"), nullptr);
}

// What the store's answer names is checked before it reaches the watch: an address over plain
// HTTP is not asked, nor a package larger than the bound, and a package of another size than
// the store gave is not installed.
TEST_F(StoreUpdateTest, PackageAddressesTheRunRefuses) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    ASSERT_TRUE(TQUtils::saveXml("<Wapp><item><PackageName>com.kavo.stopwatch</PackageName>"
                                 "<Version>1.0</Version></item></Wapp>",
                                 kModel, "wapplist.xml")
                    .ok());
    // The store's own package path; the cases below add a size to its query or serve it over plain
    // HTTP.
    const std::string path = "/packages/Stopwatch.wgt?appId=P1";
    const struct {
        const char* name;
        std::string uri;
        int packageRequests;
    } cases[] = {
        {"plain HTTP", t.store->url(path), 0},
        {"past the bound",
         t.store->secureURL(path +
                            "&bsize=" + std::to_string(TQPackageDownload::kMaxPackageBytes + 1)),
         0},
        {"fewer bytes than the store said", t.store->secureURL(path + "&bsize=1000000"), 1},
        {"more bytes than the store said", t.store->secureURL(path + "&bsize=1000"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t.world.host.app.notifications.clear();
        const int before = asked("/packages/");
        std::string uri = c.uri;
        // The URI goes inside XML, so each '&' becomes "&amp;"; the search resumes after the '&'
        // just handled, so "a&b" becomes "a&amp;b" and is not escaped twice.
        for (auto at = uri.find('&'); at != std::string::npos; at = uri.find('&', at + 1)) {
            uri.insert(at + 1, "amp;");
        }
        // Each case adds a download answer that names the stopwatch with that case's URI.
        t.store->addRoute(TQKavoAppUpdateRequests::kDownloadPath,
                          [uri](const kavostore::StoreRequest&) {
                              return kavostore::StoreAnswer{
                                  200, "text/xml",
                                  "<result><resultCode>0</resultCode><appInfo><appId>"
                                  "com.kavo.stopwatch</appId><resultCode>1</resultCode>"
                                  "<downloadURI>" +
                                      uri +
                                      "</downloadURI><productName>Stopwatch"
                                      "</productName></appInfo><appInfo><appId>x</appId>"
                                      "</appInfo></result>"};
                          });
        start();
        ASSERT_TRUE(runToEnd());
        // Plain HTTP and past-the-bound addresses are never fetched; the two size mismatches are
        // fetched once and then refused.
        EXPECT_EQ(asked("/packages/") - before, c.packageRequests);
        EXPECT_EQ(notices(), (std::vector<std::string>{"Failed to install app: Stopwatch"}));
        EXPECT_TRUE(t.apps.results().empty());
        EXPECT_FALSE(packagesLeft());
        // A refused download also leaves no partial file behind.
        EXPECT_EQ(partialsLeft(t.documents()), 0U);
    }
}

TEST_F(StoreUpdateTest, WiFiLostMidRunStopsAWiFiOnlyRun) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    // With Wi-Fi-only chosen, the switch to cellular after the first install stops the run before
    // the next download.
    t.world.defaults.set(Update::kPrefKey, 1);
    start();
    ASSERT_TRUE(t.runUntil([&] { return t.apps.results().size() == 1; }, 600));
    status = Update::cellular;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(t.apps.results().size(), 1U);
    EXPECT_EQ(asked("/packages/"), 1);
    // The install that finished is still reported, and the two that never ran fail together.
    EXPECT_EQ(notices(),
              (std::vector<std::string>{"1 app installed on Kavo: Stopwatch",
                                        "Failed to install app: Step+Counter, Tide+Tables"}));
}

TEST_F(StoreUpdateTest, AServerTheAnchorsDoNotVouchForIsRefused) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    // The store's certificate is signed by the test authority, which is no longer among the
    // anchors.
    anchors = {TestCertificates::shared().selfSigned.certificateDer};
    start();
    ASSERT_TRUE(runToEnd());
    // The check on the plain host is still asked, but no download request reaches the store and no
    // notice is posted.
    EXPECT_EQ(asked(TQKavoAppUpdateRequests::kUpdateCheckPath), 1);
    EXPECT_EQ(asked(TQKavoAppUpdateRequests::kDownloadPath), 0);
    EXPECT_EQ(asked("/packages/"), 0);
    EXPECT_TRUE(notices().empty());
}

TEST_F(StoreUpdateTest, GatesDecideWhetherARunStarts) {
    ASSERT_NO_FATAL_FAILURE(serveTrusted());
    const struct {
        const char* name;
        std::optional<int> pref;
        Update::Status status;
        bool storeBusy;
        bool starts;
    } cases[] = {
        {"no preference", std::nullopt, Update::wifi, false, false},
        {"off", 0, Update::wifi, false, false},
        {"a value past the choices", 3, Update::wifi, false, false},
        {"a negative value", -1, Update::cellular, false, false},
        {"no network", 2, Update::notReachable, false, false},
        {"Wi-Fi only on cellular", 1, Update::cellular, false, false},
        {"a store download installs", 2, Update::wifi, true, false},
        {"any network on cellular", 2, Update::cellular, false, true},
        {"Wi-Fi only on Wi-Fi", 1, Update::wifi, false, true},
    };
    for (const auto& test : cases) {
        // An empty Value stands for no preference at all.
        t.world.defaults.set(Update::kPrefKey, test.pref ? Value(*test.pref) : Value());
        status = test.status;
        storeBusy = test.storeBusy;
        // Every case reuses one updater; only checkUpdate is called again.
        start();
        EXPECT_EQ(updater->isUpdateInProgress(), test.starts) << test.name;
        // Ends any run the case started, so the next case begins with no run in progress.
        finishWithoutUpdates();
    }
}

}  // namespace
}  // namespace listener_test
