/*
 * Checks the main storyboard's tables and how scenes are built from them. The tables are named
 * scenes (identifier plus class), class scenes (where the class name is also the identifier), and
 * segues. The first test checks that entries are unique and that every segue links two known
 * scenes. Later tests build scenes by name, show every scene, and walk the setup wizard through
 * its segues. A custom root changer records where each root swap started.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/ui/Controls.h"
#include "platform/ui/Presentation.h"
#include "screens/TQMainStoryboard.h"
#include "screens/support/ScreenDriver.h"
#include "utils/TQLocalization.h"

namespace {

using screens_test::ScreenDriver;

TEST(MainStoryboardTest, TheTablesHoldEachSceneOnceAndEverySegueLeadsToAScene) {
    std::set<std::string> identifiers;
    std::set<std::string> classes;
    for (const auto& scene : TQMainStoryboard::namedScenes()) {
        // insert(...).second is false for a duplicate, which marks that identifier or class as
        // listed twice.
        EXPECT_TRUE(identifiers.insert(scene.identifier).second) << scene.identifier;
        EXPECT_TRUE(classes.insert(scene.className).second) << scene.className;
    }
    for (const char* className : TQMainStoryboard::classScenes()) {
        // Class scenes share both sets with the named scenes. A class name therefore may not reuse
        // a named identifier or the class of a named scene.
        EXPECT_TRUE(identifiers.insert(className).second) << className << " twice";
        EXPECT_TRUE(classes.insert(className).second) << className << " has a scene already";
    }
    std::set<std::string> segues;
    for (const auto& segue : TQMainStoryboard::segues()) {
        EXPECT_TRUE(segues.insert(segue.identifier).second) << segue.identifier << " twice";
        // A segue's destination and each of its sources must be scene identifiers, not bare class
        // names that no scene lists.
        EXPECT_TRUE(identifiers.contains(segue.destination))
            << segue.identifier << " leads to " << segue.destination;
        EXPECT_FALSE(segue.sources.empty()) << segue.identifier << " starts nowhere named";
        for (const auto& source : segue.sources) {
            EXPECT_TRUE(identifiers.contains(source)) << segue.identifier << " from " << source;
        }
    }
    // What the application and the screens ask for by name.
    for (const char* wanted : {"homePageid", "setupView", "termsPageid", "deviceTablePageid",
                               "TQLogin", "HFPConnectingPage"}) {
        EXPECT_TRUE(identifiers.contains(wanted)) << wanted;
    }
}

TEST(MainStoryboardTest, ScenesAreMadeByIdentifierOrByTheirClassAndKnowWhereTheyCameFrom) {
    ScreenDriver driver;
    const TQStoryboard& storyboard = *driver.storyboard;
    // The storyboard holds exactly the two scene tables and the segue table, with no extra
    // entries.
    EXPECT_EQ(storyboard.sceneIdentifiers().size(),
              TQMainStoryboard::namedScenes().size() + TQMainStoryboard::classScenes().size());
    EXPECT_EQ(storyboard.segues().size(), TQMainStoryboard::segues().size());

    struct Case {
        const char* name;
        const char* scene;
        const char* className;
    };
    // The cases cover three lookups. A named identifier builds its class. The class name of a
    // named scene still reports the identifier "termsPageid". A class-only scene uses its class as
    // its identifier.
    for (const Case& c : {Case{"termsPageid", "termsPageid", "TQTermsAndConditionsViewController"},
                          Case{"TQTermsAndConditionsViewController", "termsPageid",
                               "TQTermsAndConditionsViewController"},
                          Case{"TQWeatherViewController", "TQWeatherViewController",
                               "TQWeatherViewController"}}) {
        auto page = storyboard.instantiate(c.name);
        ASSERT_NE(page, nullptr) << c.name;
        EXPECT_EQ(page->className(), c.className);
        EXPECT_EQ(TQStoryboard::sceneOf(*page), c.scene);
        // Each page made here keeps a pointer back to the storyboard that built it.
        EXPECT_EQ(TQStoryboard::of(*page), &storyboard);
    }
    EXPECT_EQ(storyboard.instantiate("TQNoSuchViewController"), nullptr);
    // A page built outside the storyboard has no storyboard, so perform with any segue returns
    // false.
    platform::ui::Page stray("TQStray");
    EXPECT_EQ(TQStoryboard::of(stray), nullptr);
    EXPECT_FALSE(TQStoryboard::perform(stray, "deviceListSegue"));
}

// Every scene the code asks for is its own page, and the storyboard holds no other.
TEST(MainStoryboardTest, EverySceneIsTheScreenOfItsClass) {
    ScreenDriver driver;
    std::set<std::string> listed;
    // An ASSERT inside this lambda returns only from the lambda. A missing page skips that scene's
    // checks, but the loops go on to the next scene.
    const auto expect = [&](const std::string& scene, const std::string& className) {
        listed.insert(scene);
        auto* page = driver.show(scene);
        ASSERT_NE(page, nullptr) << scene;
        EXPECT_EQ(page->className(), className) << scene;
        EXPECT_EQ(driver.topScene(), scene);
    };
    for (const auto& scene : TQMainStoryboard::namedScenes()) {
        expect(scene.identifier, scene.className);
    }
    for (const char* className : TQMainStoryboard::classScenes()) {
        expect(className, className);
    }
    const auto identifiers = driver.storyboard->sceneIdentifiers();
    // Set equality shows that every scene was listed once and that the storyboard holds none
    // besides.
    EXPECT_EQ(std::set<std::string>(identifiers.begin(), identifiers.end()), listed);
}

// The roads of the setup wizard as the storyboard holds them.
TEST(MainStoryboardTest, TheSetupRoadsWalkThroughTheirSegues) {
    ScreenDriver driver;
    std::vector<std::string> replacedFrom;
    // The changer gets the new root and the page the swap started from. It records that page's
    // scene and puts the root in a fresh NavigationController on the window.
    driver.storyboard->setRootChanger(
        [&](std::unique_ptr<platform::ui::Page> root, platform::ui::Page& from) {
            replacedFrom.push_back(TQStoryboard::sceneOf(from));
            platform::ui::replaceRootView(*driver.window, new platform::ui::NavigationController(
                                                              std::move(root)));
        });

    driver.show("setupView");
    struct Step {
        const char* segue;
        const char* scene;
    };
    // Each segue is performed from whatever page is on top after the previous step settles, so the
    // order of steps is the wizard's order.
    for (const Step& step : {Step{"deviceListSegue", "deviceTablePageid"},
                             Step{"privacySegue", "TQAllowPrivacyViewController"},
                             Step{"termSegue", "termsPageid"},
                             Step{"doUnlockSegue", "TQReactivationLockUnlockViewController"},
                             Step{"doSignInSegue", "TQLogin"}}) {
        ASSERT_TRUE(TQStoryboard::perform(*driver.top(), step.segue)) << step.segue;
        driver.settle();
        EXPECT_EQ(driver.topScene(), step.scene) << step.segue;
    }
    auto* navigation = platform::ui::navigationOf(*driver.top());
    ASSERT_NE(navigation, nullptr);
    // Six pages: setupView plus the five pushed by the steps.
    EXPECT_EQ(navigation->pages().size(), 6U);

    // The connecting page cancels back to the list it came from.
    driver.show("deviceTablePageid");
    // The connecting page is pushed directly, without animation, so the unwind has a page to pop
    // back from.
    platform::ui::navigationOf(*driver.top())
        ->pushPage(driver.storyboard->instantiate("TQConnectingKavoViewController"), false);
    ASSERT_TRUE(TQStoryboard::perform(*driver.top(), "unwindToDeviceList"));
    driver.settle();
    EXPECT_EQ(driver.topScene(), "deviceTablePageid");

    // A known watch: the home page replaces the setup stack.
    ASSERT_TRUE(TQStoryboard::perform(*driver.top(), "mainViewSegue"));
    driver.settle();
    EXPECT_EQ(driver.topScene(), "homePageid");
    // Only mainViewSegue went through the root changer, and it started from the device list.
    EXPECT_EQ(replacedFrom, std::vector<std::string>{"deviceTablePageid"});

    // The home page's find popup leaves the home page on screen below it.
    ASSERT_TRUE(TQStoryboard::perform(*driver.top(), "findMyKavoSegue"));
    driver.settle();
    EXPECT_EQ(driver.topScene(), "TQFindPopupViewController");
    // The popup is presented over home rather than pushed, so home stays its presenter and remains
    // on screen.
    auto* home = platform::ui::presentingPage(*driver.top());
    ASSERT_NE(home, nullptr);
    EXPECT_TRUE(home->isOnScreen());
}

}  // namespace
