#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"

class TQPageAlert;

namespace platform::ui {
class Button;
class Label;
}  // namespace platform::ui

// The last page of the set-up on a watch that offers the carrier's number sync: OK tells the
// watch the user sets the service up and opens the carrier's page to do it, then waits for
// the watch's word that the number is registered; Skip tells the watch the user does not.
// Either ends the set-up with home as the window's new root, and so does a lost link.
class TQNumberSyncViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQNumberSyncViewController";
    static constexpr const char* kSetupSchema =
        "mgr_numbersync_setup_req String deviceid Boolean is_setup";
    static constexpr const char* kResultMsgId = "mgr_numbersync_register_result_req";
    static constexpr const char* kFailedAlertName = "numberSyncFailedAlert";

    explicit TQNumberSyncViewController(const TQScreenServices& services);
    ~TQNumberSyncViewController() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;
    // The set-up has no way back from here.
    std::optional<bool> shouldPopViewController() override { return false; }

    void okAction();
    void skipAction();
    // Whether the failure alert shows.
    [[nodiscard]] bool isShowingFailure() const;

private:
    void sendSetup(bool isSetup);
    void onDataReceived(const platform::Notification& notification);
    void registrationFailed(const std::string& result);
    void goHome();

    const TQScreenServices& services_;
    std::vector<platform::NotificationCenter::Token> observers_;
    std::shared_ptr<TQPageAlert> failedAlert_;
    bool wentHome_ = false;
    platform::ui::Label* contentLabelOne_ = nullptr;
    platform::ui::Button* okButton_ = nullptr;
    platform::ui::Button* skipButton_ = nullptr;
};
