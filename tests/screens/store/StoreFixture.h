/*
 * Runs the store tests against loopback servers instead of the real store. ServersFixture starts a
 * simulated store server over TLS with the test certificate chain, adds an account service on it,
 * and writes the test authority's root certificate to a file. It then points the phone's store and
 * account host settings and its anchor-file setting at that server. StoreFixture runs the first
 * run to home, gives the phone's link a download-queue file handler, and attaches the store
 * services to the link. TearDown waits for store pages to go idle, then undoes the attachment in
 * reverse order.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "http/HCHTTPRequestOperation.h"
#include "link/TQFileHandler.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Json.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/web/ScriptedWebView.h"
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
#include "utils/TQUtils.h"

namespace screens_test {

// The simulated store and account service on loopback behind the test authority, with the
// phone's settings pointing at them, beside the pairing air.
class ServersFixture : public SetupFixture {
protected:
    using SetupFixture::SetupFixture;

    void SetUp() override {
        const auto& pki = testing_support::TestCertificates::shared();
        // The server keeps its packages under the temporary folder; an ASSERT here returns from
        // SetUp, so no later step runs with a null server.
        auto started = kavostore::StoreServer::start(kavostore::defaultCatalogue(),
                                                     storeFolder.path() / "packages");
        ASSERT_TRUE(started.ok());
        server = std::move(started).value();
        // Only the intermediate is sent with the localhost certificate, so clients must hold the
        // root as an anchor, which is what anchor.der gives them.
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
    }

    // The account's answer to its sign-in form for the test user, as its final page shows it.
    std::string signInAnswer() {
        // Only the email is escaped; the other values go into the form as they are.
        const std::string form =
            std::string("serviceID=") + TQOAuthHandler::kReactivationLockClientId +
            "&secondServiceID=" + TQOAuthHandler::kWebStoreClientId + "&email=" +
            TQUtils::escapeString(kavostore::AccountService::kTestAccount) + "&password=" +
            kavostore::AccountService::kTestPassword;
        platform::net::URLRequest request;
        request.method = "POST";
        request.url = server->secureURL(TQOAuthHandler::kStartSignInPath);
        request.body = platform::Bytes(form.begin(), form.end());
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        auto operation = HCHTTPRequestOperation::make(std::move(request), nullptr);
        const auto& ca = testing_support::TestCertificates::shared().ca.certificateDer;
        // The request trusts the test authority's root, the same one the phone is given through
        // the anchor file.
        operation->setAnchorCertificates({platform::Bytes(ca.begin(), ca.end())});
        std::optional<std::string> body;
        // Success keeps the response body and failure keeps an empty string, so either ends the
        // wait below; if neither comes within 60 virtual seconds the expectation fails and "" is
        // returned.
        operation->setCompletionBlockWithSuccess(
            [&body](const std::shared_ptr<HCHTTPRequestOperation>& done, const platform::Value&) {
                const auto data = done->responseData().value_or(platform::Bytes{});
                body = std::string(data.begin(), data.end());
            },
            [&body](const std::shared_ptr<HCHTTPRequestOperation>&, const HCError&) { body = ""; });
        operation->start();
        EXPECT_TRUE(until([&body] { return body.has_value(); }));
        return body.value_or("");
    }

    // The scripted web views show the account's pages, and the final page reads back what the
    // account service answered to the sign-in form (finalPage).
    void scriptAccountPages() {
        // The trailing "*" lets the check page be scripted whatever its query.
        driver.webViews.servePage(server->secureURL(TQOAuthHandler::kCheckPath) + "*");
        driver.webViews.servePage(server->secureURL(TQOAuthHandler::kStartSignInPath));
        driver.webViews.answerReads([this](const std::string& url, const std::string& script) {
            // Only the page-read script on the sign-in address gets an answer; every other read
            // gets an empty value.
            if (script == TQOAuthHandler::kPageReadScript &&
                url.find(TQOAuthHandler::kStartSignInPath) != std::string::npos) {
                const std::string origin = url.substr(0, url.find('/', url.find("//") + 2));
                return platform::Value(
                    platform::json::write(platform::Value(platform::Array{origin, finalPage}))
                        .value());
            }
            return platform::Value();
        });
    }
    // The user signs in on the sign-in page the surface shows.
    void signIn(TQOAuthWebSurface& surface, platform::ui::web::WebView* view) {
        ASSERT_TRUE(until([&] { return surface.isInParent(); }));
        // finalPage must be filled before the form is followed, because the read script answered
        // above hands it back.
        finalPage = signInAnswer();
        auto* scripted = dynamic_cast<platform::ui::web::ScriptedWebView*>(view);
        ASSERT_NE(scripted, nullptr);
        ASSERT_TRUE(scripted->follow(server->secureURL(TQOAuthHandler::kStartSignInPath),
                                     platform::ui::web::NavigationType::formSubmitted));
    }

    // Declared before server, so the folder outlives the server that keeps packages in it.
    testing_support::TempDir storeFolder;
    std::unique_ptr<kavostore::StoreServer> server;
    std::unique_ptr<kavostore::AccountService> account;
    // Read by the page-read answer; empty until signIn or a test sets it.
    std::string finalPage;
};

// The store page's world: the servers, the first run done (the nearest watch in use, home in
// front), and the store's download queue on the phone's link.
class StoreFixture : public ServersFixture {
protected:
    using Store = TQKavoAppsWebViewController;
    using ServersFixture::ServersFixture;

    void SetUp() override {
        ServersFixture::SetUp();
        // The base SetUp's ASSERTs only leave the base, so a fatal failure there is checked here
        // before the first run starts.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_NO_FATAL_FAILURE(firstRunToHome());
        // Queued files go under the container's documents folder.
        air.ap->setFileHandler(std::make_unique<TQFileHandler>(
            *air.ap, *air.ap, driver.loop, air.container.documents() / "QueueFiles"));
        store.attachLink(*air.ap);
        // Set after the link is attached; TearDown clears it before detaching.
        driver.services.store = &store;
    }

    void TearDown() override {
        // What a store page still asks of the servers is answered on this loop, not after it.
        if (const auto* navigation = dynamic_cast<const platform::ui::NavigationController*>(
                driver.window->rootView())) {
            for (const platform::ui::Page* shown : navigation->pages()) {
                if (const auto* page = dynamic_cast<const Store*>(shown)) {
                    // Waits up to 10 virtual seconds for each store page in the root stack, so
                    // server answers still due land while the fixture's objects exist.
                    EXPECT_TRUE(until([page] { return page->isIdle(); }, 10));
                }
            }
        }
        driver.services.store = nullptr;
        store.detachLink();
    }

    // The store pushed over home as its openers push it.
    Store* openStore(std::optional<std::string> productID = std::nullopt) {
        // Returns nullptr when the storyboard cannot make the page; a product ID is set before the
        // push so the page has it from its first load.
        auto page = driver.storyboard->instantiate(Store::kClassName);
        if (!page) {
            return nullptr;
        }
        if (productID) {
            page->perform("setProductID", platform::Value(*productID));
        }
        auto* navigation = platform::ui::navigationOf(*driver.top());
        // Taken before the move, because the navigation owns the page after pushPage.
        auto* made = dynamic_cast<Store*>(page.get());
        navigation->pushPage(std::move(page), true);
        // Runs the push to its end before the page is handed back.
        driver.settle();
        return made;
    }

    // Linear search of the server's catalogue by package name.
    const kavostore::StoreApp& app(std::string_view packageName) const {
        for (const auto& entry : server->catalogue()) {
            if (entry.packageName == packageName) {
                return entry;
            }
        }
        // An unknown name throws, which gtest reports as a failure of the test.
        throw std::logic_error("no such app");
    }

    // Built after the base members, so storeFolder already exists when the watch's applications
    // use it.
    kavowatch::WatchApps apps{air.second, air.secondResponder.state(), storeFolder.path()};
    kavowatch::WatchPrivileges privileges{air.second};
    TQStoreServices store;
};

}  // namespace screens_test
