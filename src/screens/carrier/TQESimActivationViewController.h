#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/carrier/TQESimPageLayout.h"

class TQPageAlert;

// The last eSIM page: a profile was found in the scanned voucher; "Register" sends the
// voucher's text to the watch, which downloads and installs the profile, and waits under a
// progress pop-up for its answer. The outcome is left for the home page, and the eSIM pages
// end. Cancel skips the registration inside the set-up wizard's mode, or goes back to the page
// that opened the guide.
class TQESimActivationViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQESimActivationViewController";
    // How long the watch may take to download and install the profile: then the registration
    // counts as failed.
    static constexpr double kRegisterTimeout = 180;
    static constexpr const char* kFailureMessage =
        "Unable to register the eSIM profile to your Kavo. Check your network connection and "
        "try again";

    explicit TQESimActivationViewController(const TQScreenServices& services);
    ~TQESimActivationViewController() override;

    // "setQrValue" (the voucher's text, before the view loads), "setInSetupWizard".
    bool perform(std::string_view operation, const platform::Value& argument) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    void activateButtonDidClicked();
    void cancelButtonDidClicked();

    [[nodiscard]] bool isRegistering() const { return registering_; }
    [[nodiscard]] bool isManual() const { return manual_; }

private:
    void startRegisteringAnimation();
    void stopRegisteringAnimation();
    void eSIMdidActivated(const platform::Notification& notification);
    // The answer, or the lack of one: the outcome is left for home and the pages end.
    void finish(bool success);
    void onDisconnectDevice();

    const TQScreenServices& services_;
    std::string qrValue_;
    bool inSetupWizard_ = false;
    bool manual_ = false;
    bool registering_ = false;
    // Until the page leaves, once a request went out.
    bool answerObserved_ = false;
    std::shared_ptr<TQPageAlert> connectionLoadingAlert_;
    std::shared_ptr<platform::Timer> timeout_;
    std::vector<platform::NotificationCenter::Token> observers_;
    std::unique_ptr<TQESimPageLayout> layout_;
    platform::ui::Label* descriptionLabel_ = nullptr;
};
