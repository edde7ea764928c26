#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"

namespace platform::ui {
class Button;
class Label;
class NavigationBar;
class ScrollView;
}  // namespace platform::ui

// The guide that asks the user to pair the watch a second time, as a calling device, in the
// phone's own Bluetooth settings, so that the watch makes and receives calls through the
// phone. Its steps are in the words of the watch's carrier. The watch's word that it is
// connected presents it; it goes on Skip, or when the user comes back from the Bluetooth
// settings it opened. Each showing asks home to offer keeping the application running.
class TQCallingProfileViewController final : public platform::ui::Page {
public:
    // Core code knows the guide by its scene's class.
    static constexpr const char* kClassName = "TQHFPConnectionViewController";
    static constexpr const char* kScene = "HFPConnectingPage";
    static constexpr const char* kKeepRunningKey = "KEEP_RUNNING_POPUP_FROM_HFP";

    // The carrier's texts for the watch named watchName: the fourth step only for the carriers
    // that have one.
    struct Steps {
        std::string connect;
        std::string second;
        std::string third;
        std::optional<std::string> fourth;
    };
    [[nodiscard]] static Steps stepsFor(int carrierType, std::string_view watchName);

    explicit TQCallingProfileViewController(const TQScreenServices& services);
    ~TQCallingProfileViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutSubviews() override;
    // Only its own buttons end it.
    std::optional<bool> shouldPopViewController() override { return false; }

    void goToBluetoothSettings();
    void skipToPage();
    [[nodiscard]] bool isGoToSettings() const { return isGoToSettings_; }

private:
    void applicationWillEnterForeground();
    platform::ui::Label* stepLabel(const char* name, const std::string& text);

    const TQScreenServices& services_;
    bool isGoToSettings_ = false;
    // The page's own bar, for when it is presented outside a navigation.
    platform::ui::NavigationBar* navBar_ = nullptr;
    platform::ui::ScrollView* scrollView_ = nullptr;
    platform::ui::Label* connectYourKavoLabel_ = nullptr;
    platform::ui::Label* secondLabel_ = nullptr;
    platform::ui::Label* thirdLabel_ = nullptr;
    platform::ui::Label* fourthLabel_ = nullptr;
    platform::ui::View* footer_ = nullptr;
    platform::ui::Button* goToBluetoothButton_ = nullptr;
    platform::ui::Button* skipAndFinishButton_ = nullptr;
};
