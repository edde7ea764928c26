/*
 * Tests TQKavoAppsBridge::read, which turns a navigation to the kavomanager scheme into a command
 * (Download, Permissions, OpenBrowser, close or Refused) and returns nothing for any other link. A
 * command is obeyed only when the link comes from the main frame and both the shown page and the
 * initiating document have the store page's origin; download packages must also come over https
 * from a listed store host. Link parameters are checked for encoding, length and text rules.
 * Further tests cover splitting privilege names, shortening locale codes and escaping page text
 * into JavaScript string literals.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/TQKavoAppsBridge.h"
#include "utils/TQUtils.h"

namespace {

namespace bridge = TQKavoAppsBridge;

// The page's origin decides which pages may command. packages lists the hosts, with a port where
// one is required, that downloads may name.
constexpr const char* kStorePage = "https://apps.store.example/main/getMain.as?cID=C-1";
const bridge::StoreHosts kHosts{.page = kStorePage,
                                .packages = {"apps.store.example", "lookup.store.example:8443"}};
constexpr const char* kStoreOrigin = "https://apps.store.example";
// This package URL is already percent-encoded, as it must appear inside a link's url parameter.
constexpr const char* kPackage = "https%3A%2F%2Fapps.store.example%2Fp%2FStopwatch.wgt";

// This is the accepted source: the store page, in the main frame, started by the store's origin.
// The other tests vary one of these at a time.
std::optional<bridge::Command> fromStore(std::string_view url) {
    return bridge::read(
        {.url = url, .sourcePage = kStorePage, .mainFrame = true, .initiator = kStoreOrigin},
        kHosts);
}

// What became of a link: "loads" when it is no bridge link.
std::string kindOf(const std::optional<bridge::Command>& command) {
    if (!command) {
        return "loads";
    }
    // The names must follow the order of the Command variant's alternatives, because index()
    // selects the name.
    constexpr const char* kKinds[] = {"download", "permissions", "browser", "close", "refused"};
    return kKinds[command->index()];
}

TEST(TQKavoAppsBridgeTest, OnlyTheSchemeMakesABridgeLinkAndItsNameIsMatchedWhole) {
    const struct {
        std::string link;
        const char* kind;
    } cases[] = {
        {std::string("kavomanager://download?url=") + kPackage, "download"},
        // The engine hands the name in lower case, and may end it with "/".
        {std::string("kavomanager://Download/?url=") + kPackage, "download"},
        {"KAVOMANAGER://permissions?cID=1&code=a", "permissions"},
        {"kavomanager://closestore", "close"},
        // A browser link whose page names a download stays a browser link.
        {"kavomanager://openbrowser?url=https%3A%2F%2Fk.example%2FDownload", "browser"},
        // A command word anywhere else commands nothing.
        {"kavomanager://go?what=Download&then=CloseStore", "refused"},
        {"kavomanager://download-later?url=x", "refused"},
        {"kavomanager://x@download?url=x", "refused"},
        {"kavomanager:download?url=x", "refused"},
        {"kavomanager://", "refused"},
        {"https://apps.store.example/kavomanager/Download", "loads"},
        {"https://apps.store.example/x?go=kavomanager://closestore", "loads"},
        {"kavomanagerx://closestore", "loads"},
        {"about:blank", "loads"},
    };
    // The kind name may be matched in any case and may end with "/", but it must be the whole host
    // part right after "://". A scheme-only link, a prefix such as "kavomanagerx", and a word in a
    // path or query do not count.
    for (const auto& c : cases) {
        EXPECT_EQ(kindOf(fromStore(c.link)), c.kind) << c.link;
    }
}

// The page the main frame shows and the document that started the link must both be the
// store's: a frame of another site inside the store's page may navigate the top page.
TEST(TQKavoAppsBridgeTest, OnlyTheStoresOwnPageInItsMainFrameCommands) {
    // There is one link of each kind, and every one of them is tried from every source below.
    const std::string links[] = {std::string("kavomanager://download?url=") + kPackage,
                                 "kavomanager://permissions?cID=C-1&loginRequired=expired",
                                 "kavomanager://openbrowser?url=https%3A%2F%2Fk.example%2F",
                                 "kavomanager://closestore"};
    // Origins are compared with the host ignoring case and port 443 equal to no port. Any other
    // scheme, port, or host (including a longer host and a host behind user info), a "null" or
    // empty initiator, and any frame other than the main one all refuse.
    const struct {
        const char* page;
        bool mainFrame;
        const char* initiator;  // null: the page itself
        bool commands;
    } cases[] = {
        {kStorePage, true, nullptr, true},
        {"https://apps.store.example/detail/7", true, nullptr, true},
        {"https://APPS.store.example:443/", true, nullptr, true},
        {kStorePage, true, "https://apps.store.example:443", true},
        {kStorePage, false, nullptr, false},
        {kStorePage, true, "https://ads.other.example", false},
        {kStorePage, true, "https://apps.store.example:8443", false},
        {kStorePage, true, "http://apps.store.example", false},
        {kStorePage, true, "null", false},
        {kStorePage, true, "", false},
        {"https://other.example/main/getMain.as?cID=C-1", true, nullptr, false},
        {"https://other.example/main/getMain.as?cID=C-1", true, kStoreOrigin, false},
        {"http://apps.store.example/", true, nullptr, false},
        {"https://apps.store.example:8443/", true, nullptr, false},
        {"https://apps.store.example.other.example/", true, nullptr, false},
        {"https://apps.store.example@other.example/", true, nullptr, false},
        {"data:text/html,<a href='kavomanager://closestore'>", true, nullptr, false},
        {"", true, nullptr, false},
    };
    for (const auto& c : cases) {
        for (const std::string& link : links) {
            const auto command = bridge::read({.url = link,
                                               .sourcePage = c.page,
                                               .mainFrame = c.mainFrame,
                                               .initiator = c.initiator ? c.initiator : c.page},
                                              kHosts);
            ASSERT_TRUE(command) << link;
            const auto* refused = std::get_if<bridge::Refused>(&*command);
            EXPECT_EQ(refused == nullptr, c.commands)
                << c.page << " " << c.mainFrame << " " << (c.initiator ? c.initiator : "") << " "
                << link;
            if (refused != nullptr) {
                // A refusal's reason must not contain the link's cID text.
                EXPECT_EQ(refused->reason.find("cID"), std::string::npos) << refused->reason;
            }
        }
    }
    // Before the store's domain is known no page is the store's.
    EXPECT_EQ(kindOf(bridge::read(
                  {.url = links[3], .sourcePage = kStorePage, .initiator = kStoreOrigin}, {})),
              "refused");

    // A debug store shown over http commands from its own page only, and its packages still
    // come over https.
    const bridge::StoreHosts debug{.page = "http://debug.store.test:8080/main/getMain.as?cID=C-1",
                                   .packages = {"debug.store.test:8080"}};
    const struct {
        const char* page;
        const char* link;
        const char* kind;
    } debugCases[] = {
        {"http://debug.store.test:8080/detail/7", "kavomanager://closestore", "close"},
        {"https://debug.store.test:8080/detail/7", "kavomanager://closestore", "refused"},
        {"http://debug.store.test/detail/7", "kavomanager://closestore", "refused"},
        {"http://debug.store.test:8080/",
         "kavomanager://download?url=https%3A%2F%2Fdebug.store.test%3A8080%2Fp.wgt", "download"},
        {"http://debug.store.test:8080/",
         "kavomanager://download?url=http%3A%2F%2Fdebug.store.test%3A8080%2Fp.wgt", "refused"},
    };
    for (const auto& c : debugCases) {
        EXPECT_EQ(
            kindOf(bridge::read({.url = c.link, .sourcePage = c.page, .initiator = c.page}, debug)),
            c.kind)
            << c.page << " " << c.link;
    }
}

TEST(TQKavoAppsBridgeTest, DownloadsNameAPackageOnTheStoresHostsAndFitNames) {
    // The url parameter is decoded once, so %3F and %3D inside it become the package URL's own "?"
    // and "=". size and appID are kept as text, and the title is decoded.
    const auto command = fromStore(
        "kavomanager://download?url=https%3A%2F%2Fapps.store.example%2Fpackages%2FStopwatch.wgt%3F"
        "bsize%3D10&size=2048&icon=https%3A%2F%2Fh%2Fi%2Fsw.png&title=Stop%20watch&appID=000123");
    ASSERT_EQ(kindOf(command), "download");
    const auto& download = std::get<bridge::Download>(*command);
    EXPECT_EQ(download.url, "https://apps.store.example/packages/Stopwatch.wgt?bsize=10");
    EXPECT_EQ(download.size, "2048");
    EXPECT_EQ(download.iconURL, "https://h/i/sw.png");
    EXPECT_EQ(download.title, "Stop watch");
    EXPECT_EQ(download.appID, "000123");
    // A title right after "?" has no "&title": the screen keeps the last link's.
    const auto bare = fromStore(std::string("kavomanager://download?title=A&url=") + kPackage);
    ASSERT_EQ(kindOf(bare), "download");
    EXPECT_EQ(std::get<bridge::Download>(*bare).title, std::nullopt);
    EXPECT_EQ(std::get<bridge::Download>(*bare).appID, std::nullopt);

    const struct {
        std::string package;
        std::string title;
        std::string appID;  // as the link holds it: the identifier is not decoded
        const char* kind;
    } cases[] = {
        {"https://apps.store.example/a.wgt", "Wetter–Uhr", "1", "download"},
        {"https://lookup.store.example:8443/a.wgt", "../../x", "1", "download"},
        {"http://apps.store.example/a.wgt", "A", "1", "refused"},
        {"https://other.example/a.wgt", "A", "1", "refused"},
        {"https://lookup.store.example/a.wgt", "A", "1", "refused"},
        {"https://apps.store.example.other.example/a.wgt", "A", "1", "refused"},
        {"file:///etc/passwd", "A", "1", "refused"},
        {"https://apps.store.example/a.wgt", "", "1", "refused"},
        {"https://apps.store.example/a.wgt", "a\nb", "1", "refused"},
        {"https://apps.store.example/a.wgt", std::string("a\0b", 3), "1", "refused"},
        {"https://apps.store.example/a.wgt", "\xC3", "1", "refused"},
        {"https://apps.store.example/a.wgt", std::string(257, 'a'), "1", "refused"},
        {"https://apps.store.example/a.wgt", "A", "0001 23", "refused"},
    };
    for (const auto& c : cases) {
        // The package and title are percent-encoded here, but the appID is inserted raw.
        const std::string link = "kavomanager://download?url=" + TQUtils::escapeString(c.package) +
                                 "&title=" + TQUtils::escapeString(c.title) + "&appID=" + c.appID;
        EXPECT_EQ(kindOf(fromStore(link)), c.kind) << link;
    }
    // A broken escape in url, or no url at all, refuses the download.
    EXPECT_EQ(kindOf(fromStore("kavomanager://download?url=%zz&title=A")), "refused");
    EXPECT_EQ(kindOf(fromStore("kavomanager://download?title=A")), "refused");
}

TEST(TQKavoAppsBridgeTest, PermissionLinksAndPrivilegeNames) {
    // The code parameter holds two privilege URIs joined by "||" (%7C%7C), which privilegeNames
    // splits apart after decoding.
    const auto command = fromStore(
        "kavomanager://"
        "permissions?cID=C-9&code=http%3A%2F%2Fk%2Fp%2Flocation%7C%7Chttp%3A%2F%2Fk%2F"
        "p%2Fcontact&loginRequired=expired");
    ASSERT_EQ(kindOf(command), "permissions");
    const auto& permissions = std::get<bridge::Permissions>(*command);
    EXPECT_EQ(permissions.cID, "C-9");
    EXPECT_EQ(permissions.loginRequired, "expired");
    EXPECT_EQ(bridge::privilegeNames(*permissions.code),
              (std::vector<std::string>{"http://k/p/location", "http://k/p/contact"}));
    // "cIDx" is a different key, and a bare "code" has no value. Both read as nullopt, but the
    // link is still a permissions command.
    const auto bare = fromStore("kavomanager://permissions?cIDx&code");
    ASSERT_EQ(kindOf(bare), "permissions");
    EXPECT_EQ(std::get<bridge::Permissions>(*bare).cID, std::nullopt);
    EXPECT_EQ(std::get<bridge::Permissions>(*bare).code, std::nullopt);
    EXPECT_EQ(bridge::privilegeNames("one"), std::vector<std::string>{"one"});
    // The locale is lower-cased, "-" becomes "_", and anything from "." on is dropped.
    EXPECT_EQ(bridge::localeCode("en_US"), "en_us");
    EXPECT_EQ(bridge::localeCode("de-DE.UTF-8"), "de_de");
    EXPECT_EQ(bridge::localeCode("fr"), "fr");
}

TEST(TQKavoAppsBridgeTest, TheBrowserOpensOnlyWebPagesAndCloseTakesNothing) {
    // The first two cases show that a doubly encoded page address is decoded until it is a plain
    // URL. Later "&" parameters stay part of the page, while a second "url=" ends the address
    // before it. Only http and https addresses with a host open: the others are read as some
    // command other than a browser one.
    const struct {
        const char* link;
        std::optional<std::string> page;
    } cases[] = {
        {"kavomanager://openbrowser?url=https%253A%252F%252Fk.example%252Fhelp",
         "https://k.example/help"},
        {"kavomanager://openbrowser?url=https%3A%2F%2Fk.example%2Fa%2Fb", "https://k.example/a/b"},
        // Everything after the first "url=", later parameters included.
        {"kavomanager://openbrowser?url=http://k.example/?a=1&b=2", "http://k.example/?a=1&b=2"},
        {"kavomanager://openbrowser?url=http://a/url=http://b", "http://a/"},
        {"kavomanager://openbrowser?url=file%3A%2F%2F%2Fetc%2Fpasswd", std::nullopt},
        {"kavomanager://openbrowser?url=kavomanager%3A%2F%2Fclosestore", std::nullopt},
        {"kavomanager://openbrowser?url=javascript:alert(1)", std::nullopt},
        {"kavomanager://openbrowser?url=https%3A%2F%2F", std::nullopt},
        {"kavomanager://openbrowser?url=%zz", std::nullopt},
        {"kavomanager://openbrowser", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto command = fromStore(c.link);
        ASSERT_TRUE(command) << c.link;
        const auto* browser = std::get_if<bridge::OpenBrowser>(&*command);
        EXPECT_EQ(browser != nullptr ? std::optional(browser->url) : std::nullopt, c.page)
            << c.link;
    }
    // Whether the person's click asked for the page goes with it.
    for (const bool byPerson : {false, true}) {
        const auto command = bridge::read({.url = "kavomanager://openbrowser?url=https%3A%2F%2Fk/",
                                           .sourcePage = kStorePage,
                                           .initiator = kStoreOrigin,
                                           .byPerson = byPerson},
                                          kHosts);
        ASSERT_TRUE(command && std::holds_alternative<bridge::OpenBrowser>(*command));
        EXPECT_EQ(std::get<bridge::OpenBrowser>(*command).byPerson, byPerson);
    }
    // Unlike download, closestore refuses a query or a trailing "/", though its name still ignores
    // case.
    EXPECT_EQ(kindOf(fromStore("kavomanager://CloseStore")), "close");
    EXPECT_EQ(kindOf(fromStore("kavomanager://closestore?now=1")), "refused");
    EXPECT_EQ(kindOf(fromStore("kavomanager://closestore/")), "refused");
}

TEST(TQKavoAppsBridgeTest, PageTextBecomesAStringLiteralNeverScript) {
    // The argument is set inside single quotes, and a quote in the text is escaped, so the text
    // cannot close the literal and add its own script.
    EXPECT_EQ(bridge::setInstalledScript("com.kavo.stopwatch"),
              "setInstalled('com.kavo.stopwatch')");
    EXPECT_EQ(bridge::cancelInstallingScript("x');alert(1);('"),
              "cancelInstalling('x\\');alert(1);(\\'')");
    // "<" and ">" become \x3c and \x3e so "</script>" cannot end a script element. Control bytes
    // become \x escapes. U+2028 and U+2029 are escaped because older JavaScript does not allow
    // them inside string literals. Other non-ASCII text is left as UTF-8.
    EXPECT_EQ(bridge::javaScriptString("a\\b\"c\nd</script>\x01"),
              "a\\\\b\\\"c\\nd\\x3c/script\\x3e\\x01");
    EXPECT_EQ(bridge::javaScriptString("a\xE2\x80\xA8"
                                       "b\xE2\x80\xA9"),
              "a\\u2028b\\u2029");
    EXPECT_EQ(bridge::javaScriptString("Ä"), "Ä");
}

}  // namespace
