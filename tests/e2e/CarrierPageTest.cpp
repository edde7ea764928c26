/*
 * Tests the carrier's simulated log-in page served by the same store: a GET of the page on its
 * HTTP and HTTPS sides, and form posts to the sign-in path. The page's counters (pageVisits,
 * signIns) and the store's request log confirm what actually reached the server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/StoreHttp.h"
#include "sim/store/CarrierPage.h"

namespace kavostore_test {
namespace {

using kavostore::CarrierPage;
using kavostore::CarrierSignIn;

class CarrierPageTest : public ::testing::Test {
protected:
    SecureStore t;
    // Declared after t, so it attaches to a store that already exists.
    CarrierPage carrier{*t.store};
};

// The log-in page the phone opens, on both of the store's sides: the fragment that names the
// number-sync view stays with the browser.
TEST_F(CarrierPageTest, TheLogInPageIsServedOverHttpAndHttps) {
    // Both addresses carry a '#' fragment. The client never sends it, so the store logs the bare
    // page path once per side.
    for (const std::string& url :
         {t.store->url(CarrierPage::kPagePath) + "#/passthrough/manageNumberSync",
          t.store->secureURL(CarrierPage::kPagePath) + "#/passthrough/manageNumberSync"}) {
        SCOPED_TRACE(url);
        const HttpAnswer page = t.http.get(url);
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
        for (const char* part :
             {"<form id=\"carrier-sign-in\" method=\"post\" action=\"/myatt/signin\">",
              "<button id=\"carrier-sign-in-button\" type=\"submit\">",
              "value=\"subscriber@carrier.example\"", "Manage NumberSync"}) {
            EXPECT_NE(page.body.find(part), std::string::npos) << part;
        }
    }
    EXPECT_EQ(carrier.pageVisits(), 2);
    const auto asked = t.store->requests();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), CarrierPage::kPagePath), 2)
        << "the fragment never reaches the server";
}

TEST_F(CarrierPageTest, TheTestSubscriberSignsInAndOthersAreRefused) {
    // Only the test subscriber with the right password gets 200. A wrong password and an unknown
    // user both get 401, and every answer holds the carrier-result element.
    const struct {
        std::string form;
        int status;
        const char* says;
    } cases[] = {
        {"user=subscriber%40carrier.example&password=carrier-test-pass", 200,
         "NumberSync is being set up"},
        {"user=subscriber%40carrier.example&password=wrong", 401, "not right"},
        {"user=someone%40carrier.example&password=carrier-test-pass", 401, "not right"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const HttpAnswer answer = t.http.post(t.store->secureURL(CarrierPage::kSignInPath), c.form);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_NE(answer.body.find("id=\"carrier-result\""), std::string::npos);
        EXPECT_NE(answer.body.find(c.says), std::string::npos) << answer.body;
    }
    // Each attempt is recorded in order, with its decoded user and whether it succeeded.
    EXPECT_EQ(carrier.signIns(), (std::vector<CarrierSignIn>{{"subscriber@carrier.example", true},
                                                             {"subscriber@carrier.example", false},
                                                             {"someone@carrier.example", false}}));
    // Signing in is a form's post, not a link to follow.
    EXPECT_EQ(t.http.get(t.store->url(CarrierPage::kSignInPath)).status, 405);
}

}  // namespace
}  // namespace kavostore_test
