#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Navigation.h"
#include "platform/ui/Presentation.h"
#include "screens/pairing/PairingFixture.h"
#include "support/LoopWait.h"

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

    // Through the set-up to the consent page on the nearest watch, as a person goes: connect,
    // allow, tick the licence; and its Done when asked.
    void agreeToTheTerms(bool done = true) {
        ASSERT_NO_FATAL_FAILURE(pairUntil("TQAllowPrivacyViewController"));
        ASSERT_TRUE(driver.tap("buttonEnable"));
        for (int question = 0; question < 2; ++question) {
            ASSERT_TRUE(driver.answerAlert("Allow"));
        }
        ASSERT_TRUE(driver.tap("option1"));
        if (done) {
            ASSERT_TRUE(driver.tap("buttonDone"));
        }
    }
    // The first run: home shows with the nearest watch in use.
    void firstRunToHome() {
        ASSERT_NO_FATAL_FAILURE(agreeToTheTerms());
        ASSERT_TRUE(runUntilScene("homePageid"));
    }

    // Moves the virtual clock in small steps, waiting briefly for the other threads (servers,
    // downloads, the camera's reader) at each, within a bound of real time too.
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

    // Made before any thread that posts to the loop.
    testing_support::LoopWakes wakes{driver.loop};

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
