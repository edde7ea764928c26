#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "link/TQFileHandler.h"
#include "platform/foundation/FileSystem.h"
#include "platform/ui/Navigation.h"
#include "screens/setup/SetupFixture.h"
#include "screens/store/TQKavoAppsWebViewController.h"
#include "sim/WatchApps.h"
#include "sim/WatchPrivileges.h"
#include "sim/store/AccountService.h"
#include "sim/store/StoreServer.h"
#include "store/TQKavoAppsWebApi.h"
#include "store/TQOAuthHandler.h"
#include "store/TQStoreServices.h"
#include "support/LoopWait.h"
#include "support/TestCertificates.h"

namespace screens_test {

// The store page's world: the first run done (the nearest watch in use, home in front), the
// simulated store and account service on loopback behind the test authority, and the store's
// download queue on the phone's link.
class StoreFixture : public SetupFixture {
protected:
    using Store = TQKavoAppsWebViewController;
    using SetupFixture::SetupFixture;

    void SetUp() override {
        const auto& pki = testing_support::TestCertificates::shared();
        auto started = kavostore::StoreServer::start(kavostore::defaultCatalogue(),
                                                     storeFolder.path() / "packages");
        ASSERT_TRUE(started.ok());
        server = std::move(started).value();
        ASSERT_TRUE(server
                        ->serveSecurely({pki.localhost.certificatePem, pki.localhost.privateKeyPem,
                                         {pki.intermediate.certificatePem}})
                        .ok());
        account = std::make_unique<kavostore::AccountService>(*server);
        const std::filesystem::path anchor = storeFolder.path() / "anchor.der";
        ASSERT_TRUE(platform::fs::writeFileAtomically(
                        anchor, std::string(pki.ca.certificateDer.begin(),
                                            pki.ca.certificateDer.end()))
                        .ok());
        const std::string host = "127.0.0.1:" + std::to_string(server->securePort());
        for (const char* key :
             {TQKavoAppsWebApi::kLookupHostKey, TQKavoAppsWebApi::kAclHostKey,
              TQOAuthHandler::kAccountHostKey, TQOAuthHandler::kTokenHostKey}) {
            driver.defaults.set(key, host);
        }
        driver.defaults.set(TQStoreServices::kTestAnchorFileKey, anchor.string());

        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        air.ap->setFileHandler(std::make_unique<TQFileHandler>(
            *air.ap, *air.ap, driver.loop, air.container.documents() / "QueueFiles"));
        store.attachLink(*air.ap);
        driver.services.store = &store;
    }

    void TearDown() override {
        // What a store page still asks of the servers is answered on this loop, not after it.
        if (const auto* navigation = dynamic_cast<const platform::ui::NavigationController*>(
                driver.window->rootView())) {
            for (const platform::ui::Page* shown : navigation->pages()) {
                if (const auto* page = dynamic_cast<const Store*>(shown)) {
                    EXPECT_TRUE(until([page] { return page->isIdle(); }, 10));
                }
            }
        }
        driver.services.store = nullptr;
        store.detachLink();
    }

    // The first run as a person goes it: connect, allow, agree, and home shows.
    void firstRunToHome() {
        ASSERT_NO_FATAL_FAILURE(pairUntil("TQAllowPrivacyViewController"));
        ASSERT_TRUE(driver.tap("buttonEnable"));
        for (int question = 0; question < 2; ++question) {
            ASSERT_TRUE(driver.answerAlert("Allow"));
        }
        ASSERT_TRUE(driver.tap("option1"));
        ASSERT_TRUE(driver.tap("buttonDone"));
        ASSERT_TRUE(runUntilScene("homePageid"));
    }

    // The store pushed over home as its openers push it.
    Store* openStore(std::optional<std::string> productID = std::nullopt) {
        auto page = driver.storyboard->instantiate(Store::kClassName);
        if (!page) {
            return nullptr;
        }
        if (productID) {
            page->perform("setProductID", platform::Value(*productID));
        }
        auto* navigation = platform::ui::navigationOf(*driver.top());
        auto* made = dynamic_cast<Store*>(page.get());
        navigation->pushPage(std::move(page), true);
        driver.settle();
        return made;
    }

    // Moves the virtual clock in small steps, waiting briefly for the other threads (the
    // store's server, the downloads) at each.
    bool until(const std::function<bool()>& done, double seconds = 60) {
        const double end = driver.loop.now() + seconds;
        const auto realEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (driver.loop.now() >= end || std::chrono::steady_clock::now() > realEnd) {
                return false;
            }
            driver.advance(0.02);
            if (!done()) {
                wakes.waitBriefly();
            }
        }
        return true;
    }

    const kavostore::StoreApp& app(std::string_view packageName) const {
        for (const auto& entry : server->catalogue()) {
            if (entry.packageName == packageName) {
                return entry;
            }
        }
        throw std::logic_error("no such app");
    }

    testing_support::TempDir storeFolder;
    testing_support::LoopWakes wakes{driver.loop};
    std::unique_ptr<kavostore::StoreServer> server;
    std::unique_ptr<kavostore::AccountService> account;
    kavowatch::WatchApps apps{air.second, air.secondResponder.state(), storeFolder.path()};
    kavowatch::WatchPrivileges privileges{air.second};
    TQStoreServices store;
};

}  // namespace screens_test
