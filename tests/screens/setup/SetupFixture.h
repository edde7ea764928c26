#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/pairing/PairingFixture.h"

namespace screens_test {

// The pairing air with the set-up pages after pairing in reach: the nearest watch paired from
// the welcome page, as a person pairs it.
class SetupFixture : public PairingFixture {
protected:
    using PairingFixture::PairingFixture;

    // Pairs the nearest watch ("Kavo R5 3C4D") and waits until the scene comes.
    void pairUntil(const std::string& scene) {
        air.powerOnAll();
        ASSERT_NE(driver.show("setupView"), nullptr);
        ASSERT_TRUE(driver.tap("connectToKavoOutlet"));
        driver.advance(3);
        ASSERT_TRUE(driver.answerAlert("Connect"));
        ASSERT_TRUE(runUntilScene(scene)) << "stopped at " << driver.topScene();
    }

    // The first run as a person goes it: connect, allow, agree, and home shows with the
    // nearest watch in use.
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

    template <typename Page>
    [[nodiscard]] Page* topPage() const {
        return dynamic_cast<Page*>(driver.top());
    }

    // The scenes of the root navigation, bottom first, and what is presented over its top.
    [[nodiscard]] std::vector<std::string> stack() const {
        std::vector<std::string> scenes;
        const auto* navigation =
            dynamic_cast<const platform::ui::NavigationController*>(driver.window->rootView());
        if (navigation == nullptr) {
            return scenes;
        }
        for (const platform::ui::Page* page : navigation->pages()) {
            scenes.push_back(TQStoryboard::sceneOf(*page));
        }
        for (const platform::ui::Page* page = navigation->topPage();
             page != nullptr && (page = platform::ui::presentedPage(*page)) != nullptr;) {
            scenes.push_back("presented " + TQStoryboard::sceneOf(*page));
        }
        return scenes;
    }

    // The titles of the alerts on show, bottom first.
    [[nodiscard]] std::vector<std::string> alertTitles() const {
        std::vector<std::string> titles;
        for (auto* view : driver.window->overlays(platform::ui::Layer::alert)) {
            if (auto* alert = dynamic_cast<platform::ui::AlertView*>(view);
                alert != nullptr && alert->isVisible()) {
                titles.push_back(alert->title());
            }
        }
        return titles;
    }
};

}  // namespace screens_test
