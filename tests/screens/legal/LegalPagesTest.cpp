// The legal information menu and the legal text page on the offscreen platform: the menu's rows
// by sales code, the text of each content type, and the Korean voice-assistant terms in the
// scripted web view, whose clicked web links open outside.
#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/system/DeviceInfo.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/web/ScriptedWebView.h"
#include "screens/legal/TQLegalContentViewController.h"
#include "screens/legal/TQLegalInformationTableViewController.h"
#include "screens/legal/TQLegalResource.h"
#include "screens/legal/TQLegalTexts.h"
#include "screens/support/ScreenDriver.h"
#include "utils/TQLocalization.h"

namespace screens_test {
namespace {

using platform::Value;
using platform::ui::web::NavigationType;
using Menu = TQLegalInformationTableViewController;
using Content = TQLegalContentViewController;

constexpr const char* kSettings = "TQSettingsViewController";
constexpr const char* kMarker = "[Placeholder: the maker supplies this text.]";

// Expected titles and texts come from the same lookup the screens use, so the expectations hold
// whatever the strings contain.
std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// The open-source notice as the build wrote it, which the program carries.
std::string generatedNotice() {
    std::ifstream file(KAVO_NOTICE_FILE, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one past each match, so overlapping matches count: "aa" occurs twice in
    // "aaa". An empty part matches at every position, giving text.size() + 1.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The watch's information group with the sales code, or none; the code itself may be absent.
struct WatchInfo {
    // When false, watchInfo only removes the group, and the sales code is ignored.
    bool group = true;
    // Holds a Value rather than a string, so a case can store a non-text code such as 7.
    std::optional<Value> salesCode;
};

// The phone's locale, whose language the voice-assistant terms follow.
struct PhoneLocale {
    // While it lives, it installs a fixed device description with a constant identifier and the
    // given locale.
    explicit PhoneLocale(const char* locale)
        : device{"phone", "00000000-0000-4000-8000-000000000000", locale} {}
    platform::FixedDeviceInfo device;
    // Declared after device, so the device is built before it is installed and is destroyed only
    // after the install is undone.
    platform::ScopedInstall<platform::DeviceInfo> install{&device};
};

class LegalPagesTest : public ::testing::Test {
protected:
    void setLocale(const char* locale) {
        // Destroys the previous locale's install before the new one is made, so at most one is
        // installed at a time.
        phone_.reset();
        phone_.emplace(locale);
    }
    // The voice-assistant terms during the set-up of a Korean watch on a Korean phone.
    const Content* showKoreanTerms(std::int32_t type) {
        setLocale("ko_KR");
        // Writes only the top-level code, the one the set-up cases of the Korean terms test read.
        // No information group is written here.
        driver.defaults.set("kavoSalesCode", "KOO");
        const Content* page = showContent(type);
        EXPECT_NE(page, nullptr);
        // The conditional avoids dereferencing a null page while still reporting the missing web
        // view.
        EXPECT_NE(page != nullptr ? page->webView() : nullptr, nullptr);
        return page;
    }
    void watchInfo(const WatchInfo& info) {
        // Removing first means no earlier case's group survives into the next, including the case
        // where no group is wanted.
        driver.defaults.remove("groupKavoInfo");
        if (!info.group) {
            return;
        }
        // Every written group also carries voiceCall set to "true", with or without a sales code.
        platform::Dictionary group{{"voiceCall", "true"}};
        if (info.salesCode) {
            group.set("kavoSalesCode", *info.salesCode);
        }
        driver.defaults.set("groupKavoInfo", Value(group));
    }
    Menu* showMenu() {
        // The cast yields null when the shown scene is another class. This EXPECT reports it, and
        // callers ASSERT on the result.
        auto* menu = dynamic_cast<Menu*>(driver.show(Menu::kClassName));
        EXPECT_NE(menu, nullptr);
        return menu;
    }
    // The page pushed onto what shows, as an opener pushes it.
    void push(std::unique_ptr<platform::ui::Page> page) {
        // Pushes with animation into the navigation of the current top page, then settles so the
        // push has finished before anything is checked.
        platform::ui::navigationOf(*driver.top())->pushPage(std::move(page), true);
        driver.settle();
    }
    // The legal text page of that type over the settings menu.
    Content* showContent(std::int32_t type) {
        // Settings is shown first so the content page has a navigation to join and a page to
        // return to.
        if (driver.show(kSettings) == nullptr) {
            return nullptr;
        }
        auto page = driver.storyboard->instantiate(Content::kClassName);
        // The type is set before the push, so the page already knows it when it first appears.
        EXPECT_TRUE(page->perform(Content::kSetContentType, Value(type)));
        push(std::move(page));
        // Null if the push did not leave the content page on top.
        return dynamic_cast<Content*>(driver.top());
    }
    bool tapRow(std::size_t row) {
        auto* table = driver.find<platform::ui::DataTableView>(Menu::kTableName);
        // Section 0 is the only section used. A missing table or an out-of-range row yields null,
        // and then false, so callers can ASSERT.
        platform::ui::TableCell* cell = table != nullptr ? table->cell({0, row}) : nullptr;
        if (cell == nullptr) {
            return false;
        }
        // Clicks the cell's centre as a user would, then settles so any push the tap causes has
        // finished.
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
        driver.settle();
        return true;
    }
    void back() {
        // Pops without animation.
        platform::ui::navigationOf(*driver.top())->popPage(false);
        driver.settle();
    }

    // Declared before driver, so the driver is destroyed first and the locale install is undone
    // last.
    std::optional<PhoneLocale> phone_;
    ScreenDriver driver;
};

// ---- the menu ----

TEST_F(LegalPagesTest, TheVoiceTermsRowNeedsAListedSalesCode) {
    // These two rows come first in every case. The voice-functions row is added third only when
    // the code qualifies.
    const std::vector<std::string> two = {localized("setting_opensource"),
                                          localized("setting_quorvel_legal")};
    std::vector<std::string> three = two;
    three.push_back(localized("new_eula_ondra_voice_functions"));
    // rows is a reference, so the cases share the two vectors, which outlive the array.
    const struct {
        const char* name;
        WatchInfo info;
        const std::vector<std::string>& rows;
    } cases[] = {
        {"VZW", {true, Value("VZW")}, three},
        {"KOO", {true, Value("KOO")}, three},
        {"CTC", {true, Value("CTC")}, three},
        {"part of a listed code", {true, Value("SK")}, three},
        {"another part", {true, Value("XA")}, three},
        {"outside the list", {true, Value("BTU")}, two},
        {"empty", {true, Value("")}, two},
        {"not text", {true, Value(7)}, two},
        {"no sales code", {true, std::nullopt}, two},
        {"no group", {false, std::nullopt}, two},
    };
    // The cases expect three rows for VZW, KOO, CTC, "SK" and "XA". They expect two rows for BTU,
    // an empty code, the number 7, a group without a code, and no group.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        watchInfo(c.info);
        Menu* menu = showMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(driver.rows(Menu::kTableName), c.rows);
        EXPECT_EQ(menu->title(), localized("settings_legal_information"));
        // Every row, whatever the case, uses the same identifier and the title-only cell type.
        for (const auto& item : menu->menuLists()) {
            EXPECT_EQ(item.identifier, Menu::kRowIdentifier);
            EXPECT_EQ(item.cellType, TQSettingsMenu::titleOnly);
        }
    }
}

TEST_F(LegalPagesTest, ARowOpensItsTextAndTheMenuStays) {
    // "XAR" is expected to give the three rows, so the loop can tap all of them. Each row's index
    // equals the content type it opens.
    watchInfo({true, Value("XAR")});
    ASSERT_NE(showMenu(), nullptr);
    for (std::int32_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(tapRow(std::size_t(row)));
        const auto* page = dynamic_cast<const Content*>(driver.top());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->contentType(), row);
        EXPECT_EQ(page->title(), localized(*TQLegalTexts::titleKey(row)));
        // Two pages means the content page sits directly on the menu, so one pop returns to it.
        EXPECT_EQ(platform::ui::navigationOf(*driver.top())->pages().size(), 2U);
        back();
        EXPECT_EQ(driver.topScene(), Menu::kClassName);
    }
}

// A row's name decides, the first of the three texts it equals first; a name equal to none
// leaves the page's default.
TEST_F(LegalPagesTest, ARowsNameChoosesTheContentType) {
    // "Something else" maps to 0, the same type as the open-source row.
    const struct {
        std::string name;
        std::int32_t type;
    } cases[] = {
        {localized("setting_opensource"), 0},
        {localized("setting_quorvel_legal"), 1},
        {localized("new_eula_ondra_voice_functions"), 2},
        {"Something else", 0},
    };
    for (const auto& c : cases) {
        TQSettingsMenu item;
        item.name = c.name;
        EXPECT_EQ(Menu::contentTypeFor(item), c.type) << c.name;
    }
}

// The menu leaves for the root when the watch goes while it shows, and only then.
TEST_F(LegalPagesTest, AWatchDisconnectReturnsTheShownMenuToTheRoot) {
    ASSERT_NE(driver.show(kSettings), nullptr);
    // The menu is pushed over settings, so leaving it lands on kSettings.
    push(driver.storyboard->instantiate(Menu::kClassName));
    ASSERT_EQ(driver.topScene(), Menu::kClassName);
    ASSERT_TRUE(tapRow(1));
    ASSERT_EQ(driver.topScene(), Content::kClassName);

    driver.linkEvent("onDisconnectDeviceNotification");
    driver.settle();
    // With the content page on top, the disconnect leaves the stack untouched.
    EXPECT_EQ(driver.topScene(), Content::kClassName) << "the menu does not react under a page";

    back();
    ASSERT_EQ(driver.topScene(), Menu::kClassName);
    driver.linkEvent("onDisconnectDeviceNotification");
    driver.settle();
    EXPECT_EQ(driver.topScene(), kSettings);
}

// ---- the texts ----

TEST_F(LegalPagesTest, EachContentTypeShowsItsTextUnderItsTitle) {
    // The maker's terms: 010 to 200 by tens with 061 and 062 between, 060 to 080 "_modified",
    // and one line break after the tenth.
    std::string terms;
    // Counts keys so that the eleventh gets a leading line break. The first ten are 10 to 80, so
    // the break comes before tnc_eula_090. Numbers 60, 61, 62, 70 and 80 get the suffix: for
    // example, 61 becomes "tnc_eula_061_modified".
    int position = 0;
    for (int number : {10,  20,  30,  40,  50,  60,  61,  62,  70,  80,  90,
                       100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200}) {
        // The longest key, "tnc_eula_080_modified", is 21 characters plus the terminator.
        char key[32];
        std::snprintf(key, sizeof key, "tnc_eula_%03d%s", number,
                      number >= 60 && number <= 80 ? "_modified" : "");
        terms += (++position == 11 ? "\n" : "") + localized(key);
    }
    // Twenty numbers from 10 to 200, plus 61 and 62, make 22.
    ASSERT_EQ(position, 22);
    // The two voice texts are joined by a blank line. The error-log text uses a blank line after
    // its first part, then single spaces.
    const std::string ondra = localized("tnc_ondra_voice_quorvel_engine_000") + "\n\n" +
                              localized("tnc_ondra_voice_quorvel_engine_010");
    const std::string errorLog =
        localized("tnc_errorlog_010") + "\n\n" + localized("tnc_errorlog_020") + " " +
        localized("tnc_errorlog_030") + " " + localized("tnc_errorlog_040");
    const std::string notice = generatedNotice();
    ASSERT_FALSE(notice.empty());
    const struct {
        std::int32_t type;
        std::string title;
        std::string text;
    } cases[] = {
        {0, localized("setting_opensource"), notice},
        {1, localized("setting_quorvel_legal"), terms},
        {2, localized("new_eula_ondra_voice_functions"), ondra},
        {3, localized("privacypolicy_eula_title"), terms},
        {4, localized("title_eula"), ondra},
        {5, localized("title_eula"), TQLegalTexts::findMyKavoContent()},
        {6, localized("title_eula"), errorLog},
        {7, "", ""},
        {-1, "", ""},
    };
    // No Korean locale is set, so types 2 and 4 show the voice text as text rather than in a web
    // view.
    watchInfo({true, Value("XAR")});
    // Types 7 and -1 still give a page with a visible, empty text view, an empty title and no web
    // view.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const Content* page = showContent(c.type);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->title(), c.title);
        ASSERT_NE(page->textView(), nullptr);
        EXPECT_FALSE(page->textView()->isHidden());
        EXPECT_EQ(page->textView()->text(), c.text);
        EXPECT_EQ(page->webView(), nullptr);
        // For each non-empty text, the marker must appear exactly when the type is not the
        // open-source notice.
        if (!c.text.empty()) {
            // The maker's own texts wait for the maker; the notice is the build's.
            EXPECT_EQ(c.text.find(kMarker) != std::string::npos, c.type != TQLegalTexts::openSource)
                << "a placeholder says so, and only there";
        }
    }
}

// Every "%1$s", then every "%2$s", becomes the feature's name.
TEST_F(LegalPagesTest, TheFindMyWatchTextNamesTheFeatureInEveryPlace) {
    // The source holds two "%1$s" and one "%2$s". Filling all three leaves no '%' and adds three
    // occurrences of the feature's name.
    const std::string source = localized("privacypolicy_fmkfmd");
    ASSERT_EQ(occurrences(source, "%1$s"), 2U);
    ASSERT_EQ(occurrences(source, "%2$s"), 1U);
    const std::string text = TQLegalTexts::findMyKavoContent();
    EXPECT_EQ(text.find("%"), std::string::npos);
    EXPECT_EQ(occurrences(text, localized("find_my_kavo")),
              occurrences(source, localized("find_my_kavo")) + 3);
}

// ---- the voice assistant's terms ----

struct OndraCase {
    const char* name;
    bool setUpCompleted;
    std::optional<const char*> setUpCode;  // the top-level "kavoSalesCode"
    std::optional<const char*> watchCode;  // the information group's
    const char* locale;
    bool korean;
};

TEST_F(LegalPagesTest, TheKoreanTermsNeedAKoreanSalesCodeAndLanguage) {
    // Before set-up completes, only the top-level code counts: a group code of "SKO" alone does
    // not qualify. After set-up, only the group's code counts, and the bare language "ko"
    // qualifies.
    const OndraCase cases[] = {
        {"set-up, Korean code and language", false, "SKO", std::nullopt, "ko_KR", true},
        {"set-up, Korean code, English first", false, "SKO", std::nullopt, "en_US", false},
        {"set-up, code outside the Korean list", false, "XAR", std::nullopt, "ko_KR", false},
        {"set-up, no code", false, std::nullopt, "SKO", "ko_KR", false},
        {"after set-up, the watch's code", true, "XAR", "KTC", "ko", true},
        {"after set-up, not the set-up's code", true, "SKO", "XAR", "ko_KR", false},
        {"after set-up, no group", true, "SKO", std::nullopt, "ko_KR", false},
    };
    const std::string ondra = TQLegalTexts::ondraContent();
    const auto html = TQLegalResource::text(TQLegalResource::kKoreanVoiceTerms);
    ASSERT_TRUE(html.ok());
    for (const auto& c : cases) {
        // Both voice content types are expected to behave identically.
        for (std::int32_t type : {TQLegalTexts::ondraVoice, TQLegalTexts::eulaOndra}) {
            SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
            setLocale(c.locale);
            driver.defaults.set("oobe_is_completed", c.setUpCompleted);
            // Removed before each run, so the no-code case truly has none.
            driver.defaults.remove("kavoSalesCode");
            if (c.setUpCode) {
                driver.defaults.set("kavoSalesCode", *c.setUpCode);
            }
            watchInfo({c.watchCode.has_value(),
                       c.watchCode ? std::optional<Value>(Value(*c.watchCode)) : std::nullopt});
            const Content* page = showContent(type);
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->textView()->isHidden(), c.korean);
            if (!c.korean) {
                EXPECT_EQ(page->textView()->text(), ondra);
                // In the text cases, the web view may be absent or merely hidden.
                EXPECT_TRUE(page->webView() == nullptr || page->webView()->isHidden());
                continue;
            }
            ASSERT_NE(page->webView(), nullptr);
            EXPECT_FALSE(page->webView()->isHidden());
            const auto* view = dynamic_cast<platform::ui::web::ScriptedWebView*>(page->webView());
            ASSERT_NE(view, nullptr);
            // The page loads the carried HTML as a string, so the view's address stays
            // about:blank.
            EXPECT_EQ(view->html(), *html);
            EXPECT_EQ(view->url(), "about:blank");
        }
    }
}

// A clicked web link opens in the browser and the page stays; other links go nowhere, and
// navigations nobody clicked stay in the view.
TEST_F(LegalPagesTest, AClickedWebLinkOpensOutsideAndThePageStays) {
    const Content* page = showKoreanTerms(TQLegalTexts::ondraVoice);
    ASSERT_NE(page, nullptr);
    auto* view = dynamic_cast<platform::ui::web::ScriptedWebView*>(page->webView());
    ASSERT_NE(view, nullptr);

    // The default navigation is cancelled in the view every time. Only the two http(s) links with
    // a host reach the host's opened list, and the scheme's letter case does not matter.
    EXPECT_FALSE(view->follow("https://www.example.com/legal/voice"));
    EXPECT_FALSE(view->follow("HTTP://www.example.com/a"));
    EXPECT_FALSE(view->follow("mailto:legal@example.com"));
    EXPECT_FALSE(view->follow("file:///etc/passwd"));
    EXPECT_FALSE(view->follow("https://"));
    // Settles before reading openedURLs, so any queued opening has been recorded.
    driver.settle();
    EXPECT_EQ(driver.host.openedURLs,
              (std::vector<std::string>{"https://www.example.com/legal/voice",
                                        "HTTP://www.example.com/a"}));
    EXPECT_EQ(driver.topScene(), Content::kClassName);
    EXPECT_EQ(view->url(), "about:blank");

    // The frame page must be served before a navigation of type other can succeed. That navigation
    // stays in the view and opens nothing outside, so the count stays at two.
    driver.webViews.servePage("https://www.example.com/frame");
    EXPECT_TRUE(view->follow("https://www.example.com/frame", NavigationType::other));
    EXPECT_EQ(driver.host.openedURLs.size(), 2U);
}

// Where no web view can be made, the Korean terms still show, as text.
TEST_F(LegalPagesTest, WithoutAWebViewTheKoreanTermsShowAsText) {
    // With no web engine available, the Korean locale and the set-up code still produce the plain
    // voice text in the text view.
    driver.webViews.setUnavailable("no web engine here");
    setLocale("ko_KR");
    driver.defaults.set("kavoSalesCode", "SKC");
    const Content* page = showContent(TQLegalTexts::ondraVoice);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->webView(), nullptr);
    EXPECT_FALSE(page->textView()->isHidden());
    EXPECT_EQ(page->textView()->text(), TQLegalTexts::ondraContent());
}

// The text is chosen anew each time the page appears.
TEST_F(LegalPagesTest, TheTermsFollowTheSalesCodeAtTheNextAppearance) {
    const Content* page = showKoreanTerms(TQLegalTexts::eulaOndra);
    ASSERT_TRUE(page != nullptr && page->webView() != nullptr);
    ASSERT_FALSE(page->webView()->isHidden());

    // Pushing the menu hides the content page, and the code changes while it is hidden. On its
    // return, the same page object chooses the text again from "XAR".
    push(driver.storyboard->instantiate(Menu::kClassName));
    driver.defaults.set("kavoSalesCode", "XAR");
    back();
    ASSERT_EQ(driver.top(), page);
    EXPECT_TRUE(page->webView()->isHidden());
    EXPECT_FALSE(page->textView()->isHidden());
    EXPECT_EQ(page->textView()->text(), TQLegalTexts::ondraContent());
}

// ---- the files ----

TEST(LegalResourceTest, TheCarriedFilesReadAndNoOtherName) {
    // The carried notice must match the build's file byte for byte.
    const auto notice = TQLegalResource::text(TQLegalResource::kOpenSourceNotice);
    ASSERT_TRUE(notice.ok());
    EXPECT_EQ(*notice, generatedNotice());
    const auto terms = TQLegalResource::text(TQLegalResource::kKoreanVoiceTerms);
    ASSERT_TRUE(terms.ok());
    EXPECT_NE(terms->find(kMarker), std::string::npos);
    // The empty name, an unknown file, a relative path leading out, "." and an absolute path must
    // all fail with kMissing in kErrorDomain.
    for (const char* name : {"", "missing.txt", "../images/loading_30.svg", ".", "/etc/hosts"}) {
        const auto text = TQLegalResource::text(name);
        ASSERT_FALSE(text.ok()) << name;
        EXPECT_EQ(text.error().domain, TQLegalResource::kErrorDomain);
        EXPECT_EQ(text.error().code, TQLegalResource::kMissing);
    }
}

}  // namespace
}  // namespace screens_test
