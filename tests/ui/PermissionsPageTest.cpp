/*
 * Drives the permissions page and the in-window alert prompt against a real platform::Permissions,
 * with its UserDefaults file in a temporary folder. The first test seeds decisions, reads each
 * switch, clicks them and then the close button. The second lets Permissions ask through a
 * PermissionAlertPrompt and answers with the alert's buttons. Both build a UiWorld before touching
 * the window and call flushDeletes, so the overlays they closed or answered are destroyed before
 * the checks that follow.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "platform/permissions/Permissions.h"
#include "platform/ui/LifeCycle.h"
#include "platform/ui/PermissionAlert.h"
#include "platform/ui/PermissionsPage.h"
#include "platform/ui/Window.h"
#include "support/TempDir.h"
#include "ui/UiWorld.h"

namespace {

using platform::Decision;
using platform::Feature;
using ui_test::UiWorld;

// The page shows each decision as it stands, a restricted one off and out of reach, and a
// switch turned by the user is the decision from then on.
TEST(PermissionsPageTest, ShowsEveryDecisionAndTurnsThemOnAndOff) {
    UiWorld world;
    testing_support::TempDir folder;
    platform::UserDefaults defaults(folder.path() / "defaults.plist");
    platform::ScriptedPermissionPrompt prompt;
    // The third argument is a predicate that returns false here; with it, location shows disabled
    // below and a click leaves it restricted, which the test's own message puts down to there
    // being no location service.
    platform::Permissions permissions(defaults, prompt, [] { return false; });
    // Photos granted and camera denied give the page one switch on and one off by decision;
    // contacts stays off because it was never decided.
    ASSERT_TRUE(permissions.setDecision(Feature::photos, Decision::granted));
    ASSERT_TRUE(permissions.setDecision(Feature::camera, Decision::denied));

    int closed = 0;
    // The page is created with new and handed to the window as an overlay, so the test never
    // deletes it; after closing, flushDeletes is what takes it out of the layer.
    auto* page = new platform::ui::PermissionsPage(
        permissions, {.title = "KavoManager",
                      .close = "Done",
                      .feature = [](Feature feature) {
                          // This lambda builds each row's label text, which is why the bluetooth
                          // label found below reads "Use bluetooth".
                          return "Use " + std::string(platform::featureName(feature));
                      }});
    page->onClose([&closed] { ++closed; });
    world.window->addOverlay(page, platform::ui::Layer::pageOverlay);
    world.window->show();

    EXPECT_TRUE(page->toggle(Feature::photos).isChecked());
    EXPECT_FALSE(page->toggle(Feature::camera).isChecked());
    EXPECT_FALSE(page->toggle(Feature::contacts).isChecked());
    EXPECT_FALSE(page->toggle(Feature::location).isChecked());
    EXPECT_FALSE(page->toggle(Feature::location).isEnabled()) << "no location service here";
    // Row labels are found by object name, in the form permissionLabel.<featureName>.
    auto* label = page->findChild<platform::ui::Label*>("permissionLabel.bluetooth");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Use bluetooth");
    UiWorld::shoot(*world.window, "PermissionsPage");

    // A click flips the stored decision: granted photos becomes denied and denied camera becomes
    // granted.
    QTest::mouseClick(&page->toggle(Feature::photos), Qt::LeftButton);
    EXPECT_EQ(permissions.decision(Feature::photos), Decision::denied);
    QTest::mouseClick(&page->toggle(Feature::camera), Qt::LeftButton);
    EXPECT_EQ(permissions.decision(Feature::camera), Decision::granted);
    // The location switch is disabled, so this click changes nothing: the decision stays
    // restricted and the switch stays unchecked.
    QTest::mouseClick(&page->toggle(Feature::location), Qt::LeftButton);
    EXPECT_EQ(permissions.decision(Feature::location), Decision::restricted);
    EXPECT_FALSE(page->toggle(Feature::location).isChecked());

    // Close runs the onClose callback exactly once and hides the page; the overlay list is empty
    // only after the deletes are flushed.
    QTest::mouseClick(&page->closeButton(), Qt::LeftButton);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(page->isVisible());
    UiWorld::flushDeletes();
    EXPECT_TRUE(world.window->overlays(platform::ui::Layer::pageOverlay).empty());
}

// A question in the window: asked once, answered by its button, the application inactive
// while it shows; an answer the prompt can no longer give (it went) reaches nobody.
TEST(PermissionAlertPromptTest, AsksInTheWindowAndAnswersOnce) {
    UiWorld world;
    testing_support::TempDir folder;
    platform::UserDefaults defaults(folder.path() / "defaults.plist");
    // The prompt lives in a unique_ptr so that the test can destroy it later while its alert is
    // still showing.
    auto prompt = std::make_unique<platform::ui::PermissionAlertPrompt>(
        *world.window,
        platform::ui::PermissionAlertPrompt::Texts{
            .title = [](Feature feature) { return "Use " + std::string(featureName(feature)) + "?"; },
            .message = [](Feature) { return std::string("Why"); },
            .deny = "No",
            .allow = "Yes"});
    platform::Permissions permissions(defaults, *prompt, [] { return false; });
    world.window->show();

    std::vector<Decision> answers;
    // request does not answer at once; it puts one alert into the alert layer, and answers
    // collects whatever the callback receives.
    permissions.request(Feature::contacts, [&](Decision decision) { answers.push_back(decision); });
    const auto alerts = [&] { return world.window->overlays(platform::ui::Layer::alert); };
    ASSERT_EQ(alerts().size(), 1U);
    auto* alert = dynamic_cast<platform::ui::AlertView*>(alerts().front());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Use contacts?");
    EXPECT_EQ(alert->button(0).title(), "No");
    // While the alert shows, the window counts as covered by a system page, and it stops counting
    // so once a button is pressed.
    EXPECT_TRUE(platform::ui::isCoveredBySystemPage(*world.window));
    // Button 0 carries the deny text and button 1 the allow text, so this click yields granted.
    alert->button(1).click();
    EXPECT_EQ(answers, std::vector<Decision>{Decision::granted});
    EXPECT_FALSE(platform::ui::isCoveredBySystemPage(*world.window));
    UiWorld::flushDeletes();

    permissions.request(Feature::calendars, [&](Decision decision) { answers.push_back(decision); });
    ASSERT_EQ(alerts().size(), 1U);
    auto* late = dynamic_cast<platform::ui::AlertView*>(alerts().front());
    // With the prompt destroyed the alert still exists, but its click must reach nobody: answers
    // keeps its single entry and calendars stays notDetermined.
    prompt.reset();
    late->button(1).click();
    EXPECT_EQ(answers.size(), 1U);
    EXPECT_EQ(permissions.decision(Feature::calendars), Decision::notDetermined);
    UiWorld::flushDeletes();
}

}  // namespace
