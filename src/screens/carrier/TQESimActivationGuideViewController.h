#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"
#include "screens/carrier/TQESimPageLayout.h"

// The first eSIM page: registering an eSIM profile on the watch by scanning the QR code of the
// carrier's voucher. "Scan" opens the QR code reader; "Skip" (inside the set-up wizard's
// mode) tells the watch and goes home. Opened at the end of the set-up, from the settings menu
// or by the watch; "eSimManualSetup" says which mode it shows.
class TQESimActivationGuideViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQESimActivationGuideViewController";
    static constexpr const char* kReader = "TQBarCodeScanViewController";

    explicit TQESimActivationGuideViewController(const TQScreenServices& services);
    ~TQESimActivationGuideViewController() override;

    // "setInSetupWizard": the end of the set-up pushed it.
    bool perform(std::string_view operation, const platform::Value& argument) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    void scanButtonDidClicked();
    void skipButtonDidClicked();

    [[nodiscard]] bool isManual() const { return manual_; }
    [[nodiscard]] bool isInSetupWizard() const { return inSetupWizard_; }

private:
    void onDisconnectDevice();

    const TQScreenServices& services_;
    bool inSetupWizard_ = false;
    bool manual_ = false;
    std::vector<platform::NotificationCenter::Token> observers_;
    std::unique_ptr<TQESimPageLayout> layout_;
    platform::ui::Label* descriptionText_ = nullptr;
};
