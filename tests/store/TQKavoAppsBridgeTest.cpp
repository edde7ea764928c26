#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/TQKavoAppsBridge.h"

namespace {

namespace bridge = TQKavoAppsBridge;
using Command = bridge::Command;

TEST(TQKavoAppsBridgeTest, TheCommandIsTheLinksNameElseTheFirstWordItHolds) {
    struct Case {
        const char* link;
        Command command;
    };
    const Case cases[] = {
        // The engine hands the name in lower case.
        {"kavomanager://download?url=https%3A%2F%2Fa%2Fb.wgt&title=B", Command::download},
        {"kavomanager://Download?url=x", Command::download},
        {"kavomanager://permissions?cID=1&code=a", Command::permissions},
        {"kavomanager://closestore", Command::closeStore},
        // A browser link whose target names a download stays a browser link.
        {"kavomanager://openbrowser?url=https%3A%2F%2Fexample.com%2FDownload", Command::openBrowser},
        // Without a known name: the first word held, in the order the page's words are read.
        {"https://store.example/kavomanager/OpenBrowser/Download", Command::download},
        {"kavomanager://go?what=Permissions&then=CloseStore", Command::permissions},
        {"kavomanager://nothing-known", Command::none},
        {"kavomanager://download-later", Command::none},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(bridge::isBridgeLink(c.link)) << c.link;
        EXPECT_EQ(bridge::command(c.link), c.command) << c.link;
    }
    EXPECT_FALSE(bridge::isBridgeLink("https://store.example/KavoManager"));
    EXPECT_TRUE(bridge::isBridgeLink("https://store.example/x?kavomanager=1"));
}

TEST(TQKavoAppsBridgeTest, DownloadLinkValuesAreTakenAndDecoded) {
    const auto link = bridge::parseDownloadURL(
        "kavomanager://download?url=https%3A%2F%2F127.0.0.1%3A8443%2Fpackages%2FStopwatch.wgt%3F"
        "bsize%3D10&size=2048&icon=https%3A%2F%2Fh%2Fi%2Fsw.png&title=Stop%20watch&appID=000123");
    EXPECT_EQ(link.url, "https://127.0.0.1:8443/packages/Stopwatch.wgt?bsize=10");
    EXPECT_EQ(link.size, "2048");
    EXPECT_EQ(link.iconURL, "https://h/i/sw.png");
    EXPECT_EQ(link.title, "Stop watch");
    EXPECT_EQ(link.appID, "000123");

    // The title right after "?" has no "&title": the screen keeps the last link's.
    const auto first = bridge::parseDownloadURL("kavomanager://download?title=A&url=u");
    EXPECT_EQ(first.title, std::nullopt);
    EXPECT_EQ(first.appID, std::nullopt);
    EXPECT_EQ(first.url, "u");
    // An escape that does not decode gives no value.
    EXPECT_EQ(bridge::parseDownloadURL("kavomanager://download?url=%zz&title=%C3").url,
              std::nullopt);
    EXPECT_EQ(bridge::parseDownloadURL("kavomanager://download?url=a&title=%C3").title,
              std::nullopt);
}

TEST(TQKavoAppsBridgeTest, TitlesAndIdentifiersFromThePageAreChecked) {
    for (const char* good : {"Stopwatch", "Stop watch", "../../x", "Wetter–Uhr"}) {
        EXPECT_TRUE(bridge::isAcceptableTitle(good)) << good;
    }
    for (const std::string& bad : {std::string(), std::string("a\nb"), std::string("a\0b", 3),
                                  std::string("\x7f"), std::string("\xC3"), std::string(257, 'a')}) {
        EXPECT_FALSE(bridge::isAcceptableTitle(bad)) << bad;
    }
    EXPECT_TRUE(bridge::isAcceptableIdentifier("000123"));
    EXPECT_FALSE(bridge::isAcceptableIdentifier("0001 23"));
}

TEST(TQKavoAppsBridgeTest, PermissionLinksAndPrivilegeNames) {
    const auto link = bridge::parsePermissionParameters(
        "kavomanager://permissions?cID=C-9&code=http%3A%2F%2Fk%2Fp%2Flocation%7C%7Chttp%3A%2F%2Fk%2F"
        "p%2Fcontact&loginRequired=expired");
    EXPECT_EQ(link.cID, "C-9");
    EXPECT_EQ(link.loginRequired, "expired");
    EXPECT_EQ(bridge::privilegeNames(*link.code),
              (std::vector<std::string>{"http://k/p/location", "http://k/p/contact"}));
    const auto bare = bridge::parsePermissionParameters("kavomanager://permissions?cIDx&code");
    EXPECT_EQ(bare.cID, std::nullopt);
    EXPECT_EQ(bare.code, std::nullopt);
    EXPECT_EQ(bridge::privilegeNames("one"), std::vector<std::string>{"one"});
    EXPECT_EQ(bridge::localeCode("en_US"), "en_us");
    EXPECT_EQ(bridge::localeCode("de-DE.UTF-8"), "de_de");
    EXPECT_EQ(bridge::localeCode("fr"), "fr");
}

TEST(TQKavoAppsBridgeTest, TheBrowserOpensOnlyWebPages) {
    struct Case {
        const char* link;
        std::optional<std::string> target;
    };
    const Case cases[] = {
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
        EXPECT_EQ(bridge::browserTarget(c.link), c.target) << c.link;
    }
}

TEST(TQKavoAppsBridgeTest, OnlyTheBareCloseCommandCloses) {
    EXPECT_TRUE(bridge::isCloseCommand("kavomanager://CloseStore"));
    EXPECT_TRUE(bridge::isCloseCommand("kavomanager://closestore"));
    EXPECT_FALSE(bridge::isCloseCommand("kavomanager://closestore?now=1"));
    EXPECT_FALSE(bridge::isCloseCommand("kavomanager://closestore/"));
    EXPECT_FALSE(bridge::isCloseCommand("CloseStore"));
}

TEST(TQKavoAppsBridgeTest, PageTextBecomesAStringLiteralNeverScript) {
    EXPECT_EQ(bridge::setInstalledScript("com.kavo.stopwatch"),
              "setInstalled('com.kavo.stopwatch')");
    EXPECT_EQ(bridge::cancelInstallingScript("x');alert(1);('"),
              "cancelInstalling('x\\');alert(1);(\\'')");
    EXPECT_EQ(bridge::javaScriptString("a\\b\"c\nd</script>\x01"),
              "a\\\\b\\\"c\\nd\\x3c/script\\x3e\\x01");
    EXPECT_EQ(bridge::javaScriptString("a\xE2\x80\xA8" "b\xE2\x80\xA9"), "a\\u2028b\\u2029");
    EXPECT_EQ(bridge::javaScriptString("Ä"), "Ä");
}

}  // namespace
