/*
 * End-to-end tests of the simulated store's front page and its recording routes, each run against
 * a store started with its own certificate and a client that trusts only that certificate. The
 * page's HTML is read with small string helpers: hrefOf takes an element's link as a browser
 * would, queryPairs splits it properly, and valueAfter and command read it the looser way the
 * phone does. Comparing the two readings shows that every value sits where the phone will look for
 * it. The remaining tests send requests to the store and check what it answers and what it
 * records.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/StoreHttp.h"
#include "sim/store/StoreFrontPage.h"
#include "utils/TQUtils.h"

namespace kavostore_test {
namespace {

using kavostore::StoreApp;
using kavostore::StoreServer;
using Pairs = std::vector<std::pair<std::string, std::string>>;

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes past the inserted text, so replacements are not rescanned: replacing
    // "&amp;" with "&" in "&amp;amp;" gives "&amp;" after one pass.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

int occurrences(std::string_view text, std::string_view part) {
    int count = 0;
    // Advancing by one counts overlapping matches, so "aa" occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The link of the element with this id, as the browser reads the attribute.
std::optional<std::string> hrefOf(const std::string& html, std::string_view id) {
    const std::string marker = "id=\"" + std::string(id) + "\"";
    const auto at = html.find(marker);
    // A duplicated id gives no link, so the test fails instead of quietly taking one of the two.
    if (at == std::string::npos || occurrences(html, marker) != 1) {
        return std::nullopt;
    }
    const auto tagEnd = html.find('>', at);
    const auto href = html.find("href=\"", at);
    // The href must come before the first '>' after the id, so a later element's link is never
    // taken; an href written before the id in the same tag is not found.
    if (href == std::string::npos || href > tagEnd) {
        return std::nullopt;
    }
    // Six is the length of the href=" prefix.
    const auto start = href + 6;
    // Only &amp; is unescaped, which turns the attribute's entity back into the '&' that separates
    // the query's pairs.
    return replacedAll(html.substr(start, html.find('"', start) - start), "&amp;", "&");
}

// The link's query as pairs, in order, values as written.
Pairs queryPairs(std::string_view link) {
    Pairs pairs;
    std::string_view rest = link.substr(link.find('?') + 1);
    while (!rest.empty()) {
        const std::string_view pair = rest.substr(0, rest.find('&'));
        const auto equals = pair.find('=');
        pairs.emplace_back(pair.substr(0, equals),
                           equals == std::string_view::npos ? "" : pair.substr(equals + 1));
        // The min covers the last pair, which has no '&' after it to skip.
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    }
    return pairs;
}

// As the phone reads a bridge link: the text after the first "key=", up to the next "&".
std::string valueAfter(std::string_view link, std::string_view key) {
    // This matches the first "key=" anywhere, including inside another name or a value; the test
    // checks that this reading agrees with queryPairs.
    const auto at = link.find(std::string(key) + "=");
    if (at == std::string_view::npos) {
        // A marker distinct from an empty value, so a missing key never passes as "".
        return "<none>";
    }
    const std::string_view value = link.substr(at + key.size() + 1);
    return std::string(value.substr(0, value.find('&')));
}

std::string decoded(std::string_view text) {
    // Text that cannot be unescaped becomes a marker that no expected value equals.
    return TQUtils::unescapeString(text).value_or("<malformed>");
}

std::vector<std::string> split(const std::string& text, std::string_view separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (auto at = text.find(separator); at != std::string::npos; at = text.find(separator, from)) {
        parts.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    // The tail is always kept, so "a||" splits into {"a", ""} and an empty text into {""}.
    parts.push_back(text.substr(from));
    return parts;
}

// The command the phone runs for a bridge link: the first of its words the link contains.
std::string command(std::string_view link) {
    // Words are tried in this list's order, not by where they appear, so a Download link whose
    // values contain "Permissions" still yields "Download". No match gives "".
    for (const char* word : {"Download", "Permissions", "OpenBrowser", "CloseStore"}) {
        if (link.find(word) != std::string_view::npos) {
            return word;
        }
    }
    return "";
}

std::vector<StoreApp> catalogueWithAnOddName() {
    auto apps = kavostore::defaultCatalogue();
    StoreApp odd;
    odd.productId = "000000301";
    // UTF-8, '+', '&', '<' and '>' in one name exercise both the HTML escaping of the visible text
    // and the URL escaping of the title value.
    odd.productName = "Caf\xC3\xA9+&+<Co>";
    odd.packageName = "com.kavo.cafe";
    odd.version = "3.1.4";
    odd.className = "CafeApp";
    odd.privileges = {kavostore::privilegeName("internet")};
    apps.push_back(odd);
    return apps;
}

TEST(StoreFrontTest, EveryCatalogueEntryHasWellFormedBridgeLinks) {
    SecureStore t(catalogueWithAnOddName());
    StoreServer& store = *t.store;
    const HttpAnswer page = t.http.get(
        store.secureURL("/main/getMain.as?cID=C-42&appID=com.kavo.tides&referID=appsforyou"));
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
    const std::string& html = page.body;

    for (const StoreApp& app : store.catalogue()) {
        SCOPED_TRACE(app.packageName);
        // The attributes must appear in exactly this order, once for each app.
        const std::string row = "id=\"app-" + app.productId + "\" data-package=\"" +
                                app.packageName + "\" data-appid=\"" + app.productId + "\"";
        EXPECT_EQ(occurrences(html, row), 1);
        // Only the app named by appID in the page's query is marked chosen.
        const bool chosen = app.packageName == "com.kavo.tides";
        EXPECT_EQ(occurrences(html, "class=\"app chosen\" " + row), chosen ? 1 : 0);
        // Shown from the page's own side, whichever it is.
        EXPECT_EQ(occurrences(html, "<img alt=\"\" src=\"/icons/" + app.productId + ".png\">"), 1);

        const auto install = hrefOf(html, "install-" + app.productId);
        ASSERT_TRUE(install);
        EXPECT_EQ(command(*install), "Download");
        ASSERT_TRUE(install->starts_with("kavomanager://Download?url="));
        const Pairs pairs = queryPairs(*install);
        // An unescaped '&' inside any value would add pairs and change this count.
        ASSERT_EQ(pairs.size(), 5U) << *install;
        const std::vector<std::string> names{"url", "size", "icon", "title", "appID"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(pairs[i].first, names[i]);
            // Each value is where the phone looks for it.
            EXPECT_EQ(valueAfter(*install, names[i]), pairs[i].second) << names[i];
        }
        EXPECT_EQ(decoded(pairs[0].second), store.packageURL(app));
        EXPECT_TRUE(store.packageURL(app).starts_with(store.secureURL("/packages/")));
        // The size is the package file's byte count on disk, written without escaping.
        EXPECT_EQ(pairs[1].second,
                  std::to_string(std::filesystem::file_size(store.packagePath(app))));
        EXPECT_EQ(decoded(pairs[2].second), store.secureURL("/icons/" + app.productId + ".png"));
        EXPECT_EQ(decoded(pairs[3].second), app.productName);
        EXPECT_EQ(pairs[4].second, app.productId);

        const auto permissions = hrefOf(html, "permissions-" + app.productId);
        ASSERT_TRUE(permissions);
        EXPECT_EQ(command(*permissions), "Permissions");
        // The code value is taken through valueAfter here because its contents are checked on the
        // next line.
        EXPECT_EQ(queryPairs(*permissions), (Pairs{{"cID", "C-42"},
                                                   {"code", valueAfter(*permissions, "code")},
                                                   {"loginRequired", "false"}}));
        // The privileges are joined with "||" and escaped as a single value.
        EXPECT_EQ(split(decoded(valueAfter(*permissions, "code")), "||"), app.privileges);
    }
    // The visible name is HTML-escaped, while in the link's title it is URL-escaped.
    EXPECT_NE(html.find(">Caf\xC3\xA9 &amp; &lt;Co&gt;<"), std::string::npos);

    // Both sign-in links carry a fixed privilege list that does not come from the catalogue; only
    // loginRequired differs between them.
    for (const auto& [id, loginRequired] :
         {std::pair{"sign-in-required", "true"}, std::pair{"sign-in-expired", "expired"}}) {
        SCOPED_TRACE(id);
        const auto link = hrefOf(html, id);
        ASSERT_TRUE(link);
        EXPECT_EQ(command(*link), "Permissions");
        EXPECT_TRUE(link->starts_with("kavomanager://Permissions?cID=C-42&code="));
        EXPECT_EQ(valueAfter(*link, "loginRequired"), loginRequired);
        EXPECT_EQ(split(decoded(valueAfter(*link, "code")), "||"),
                  (std::vector<std::string>{"http://kavo.example/privilege/location",
                                            "http://kavo.example/privilege/contact"}));
    }
    const std::string port = std::to_string(store.securePort());
    // The help URL is escaped twice ("%253A" is "%3A" escaped again), so one decoding still leaves
    // an escaped URL.
    EXPECT_EQ(
        hrefOf(html, "open-browser"),
        "kavomanager://OpenBrowser?url=https%253A%252F%252F127.0.0.1%253A" + port + "%252Fhelp");
    EXPECT_EQ(hrefOf(html, "close-store"), "kavomanager://CloseStore");
    // The page answers the phone's two calls.
    EXPECT_NE(html.find("function setInstalled(packageName)"), std::string::npos);
    EXPECT_NE(html.find("function cancelInstalling(appID)"), std::string::npos);
    EXPECT_NE(html.find("window.kavoTold = []"), std::string::npos);
}

TEST(StoreFrontTest, OpenBrowserLeadsToTheHelpPageOnceDecodedTwice) {
    SecureStore t;
    const HttpAnswer page = t.http.get(t.store->secureURL("/main/getMain.as?cID=C-1"));
    const auto link = hrefOf(page.body, "open-browser");
    ASSERT_TRUE(link);
    // Decoding twice yields a URL the store actually serves.
    const std::string target = decoded(decoded(valueAfter(*link, "url")));
    EXPECT_EQ(target, t.store->secureURL("/help"));
    const HttpAnswer help = t.http.get(target);
    EXPECT_EQ(help.status, 200);
    EXPECT_EQ(help.contentType, "text/html; charset=utf-8");
    EXPECT_NE(help.body.find("<h1 id=\"help\">"), std::string::npos);
}

TEST(StoreFrontTest, ThePhonesCallsIntoThePageAreRecordedAsTold) {
    SecureStore t;
    const struct {
        const char* query;
        int status;
    } cases[] = {
        {"call=setInstalled&arg=com.kavo.steps", 204},
        {"call=cancelInstalling&arg=000000103", 204},
        {"call=setInstalled&arg=a%20b%26c", 204},
        {"arg=nobody", 400},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(t.http.get(t.store->secureURL(std::string("/main/told.as?") + test.query)).status,
                  test.status)
            << test.query;
    }
    // Only the three 204 answers were recorded, in order, with %20 and %26 decoded; the request
    // without a call left no entry.
    EXPECT_EQ(t.store->told(), (Pairs{{"setInstalled", "com.kavo.steps"},
                                      {"cancelInstalling", "000000103"},
                                      {"setInstalled", "a b&c"}}));
}

TEST(StoreFrontTest, PermissionReportsAreRecordedAsThePhoneSendsThem) {
    SecureStore t;
    // Unescaped, as the phone writes it.
    const HttpAnswer answer =
        t.http.post(t.store->secureURL(StoreServer::kPermissionReportPath),
                    "cID=C-42&at=TOKEN7&acl=api.example&PermissionGroupLabel=Location||Contacts"
                    "&PermissionLabel=Your location||Read contacts&Connect=-1001&LoginResult=1");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.contentType, "application/json");
    // The answer echoes the report's cID.
    EXPECT_EQ(answer.body, "{\"cID\":\"C-42\",\"returnCode\":\"0\",\"errorCode\":\"0\"}");
    const auto reports = t.store->permissionReports();
    ASSERT_EQ(reports.size(), 1U);
    EXPECT_EQ(reports[0], (std::multimap<std::string, std::string>{
                              {"cID", "C-42"},
                              {"at", "TOKEN7"},
                              {"acl", "api.example"},
                              {"PermissionGroupLabel", "Location||Contacts"},
                              {"PermissionLabel", "Your location||Read contacts"},
                              {"Connect", "-1001"},
                              {"LoginResult", "1"}}));

    // Empty labels and no cID still make a report; a GET makes none.
    EXPECT_EQ(t.http
                  .post(t.store->secureURL(StoreServer::kPermissionReportPath),
                        "cID=&PermissionGroupLabel=&PermissionLabel=&Connect=0")
                  .body,
              "{\"cID\":\"\",\"returnCode\":\"0\",\"errorCode\":\"0\"}");
    // A GET is refused with returnCode 1 and adds no report, so the count stays at two.
    EXPECT_NE(t.http.get(t.store->secureURL(StoreServer::kPermissionReportPath))
                  .body.find("\"returnCode\":\"1\""),
              std::string::npos);
    ASSERT_EQ(t.store->permissionReports().size(), 2U);
    // An empty PermissionLabel is still recorded as a key.
    EXPECT_EQ(t.store->permissionReports()[1].count("PermissionLabel"), 1U);
}

TEST(StoreFrontTest, RoutesSeeTheHeadersInAnyCaseAndTheRawBody) {
    SecureStore t;
    // Header lookups ignore case, an absent header reads as empty, and the body reaches the route
    // undecoded, with "%zz" kept as written.
    t.store->addRoute("/echo", [](const kavostore::StoreRequest& request) {
        return kavostore::StoreAnswer{200, "text/plain",
                                      request.header("X-Probe") + "|" + request.header("x-PROBE") +
                                          "|" + request.header("absent") + "|" + request.body};
    });
    platform::net::URLRequest request;
    // The route is reached through url rather than secureURL.
    request.url = t.store->url("/echo");
    request.method = "POST";
    request.headers.set("x-probe", "seen");
    request.headers.set("Content-Type", "text/plain");
    const std::string body = "a=1&b=%zz";
    request.body = platform::Bytes(body.begin(), body.end());
    EXPECT_EQ(t.http.send(request).body, "seen|seen||a=1&b=%zz");
}

}  // namespace
}  // namespace kavostore_test
