#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/TQInitSeqDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/ScrollView.h"
#include "screens/TQScreenServices.h"
#include "screens/setup/TQCheckBox.h"
#include "screens/setup/TQSetupFoot.h"
#include "screens/setup/TQSetupLink.h"

class TQPageAlert;

// The set-up page on which the user accepts the licence and chooses the optional consents the
// watch asks for (the voice assistant's, where the watch's market offers it, find my watch and
// the error logs). "Done" sends them; once the watch took them the page asks it to end its
// set-up wizard (or, for a locked watch, opens the unlock page), and the watch's answer ends
// the set-up. The home page also opens it for a watch that was reset ("termsPageid", factory
// reset mode). A lost watch resets the set-up.
class TQTermsAndConditionsViewController final : public platform::ui::Page,
                                                 public TQInitSeqDelegate {
public:
    static constexpr const char* kClassName = "TQTermsAndConditionsViewController";
    static constexpr const char* kScene = "termsPageid";
    static constexpr const char* kUnlockSegue = "doUnlockSegue";
    static constexpr const char* kReactivationSegue = "reactivationSegue";
    static constexpr const char* kLegalPage = "TQLegalContentViewController";
    static constexpr const char* kFinishFailedAlert = "setupFinishFailedAlert";
    // The markets whose watches offer the voice assistant, as one text a sales code is looked
    // for in.
    static constexpr std::string_view kVoiceSalesCodes =
        "XAC, XAR, ATT, SPR, VZW, TMB, BRI, CHC, TGY, KOO, KTC, LUC, SKC, SKO, XJP, CTC";

    // The check boxes, in their tags' order.
    enum Option { licence = 0, agreeAll = 1, voice = 2, findMyWatch = 3, errorLog = 4 };

    explicit TQTermsAndConditionsViewController(const TQScreenServices& services);
    ~TQTermsAndConditionsViewController() override;

    // Set before the page loads: the home page opened it after the watch was reset.
    void setIsFactoryReset(bool isFactoryReset) { isFactoryReset_ = isFactoryReset; }
    [[nodiscard]] bool isFactoryReset() const { return isFactoryReset_; }
    [[nodiscard]] bool isReconnecting() const { return isReconnecting_; }
    [[nodiscard]] bool isLocked() const { return isLocked_; }

    // Whether the watch's market offers the voice assistant's terms.
    [[nodiscard]] static bool isNeedShowOndraOption(const platform::UserDefaults& defaults);
    // The legal text a link's address opens (3 to 6); 0 for an address no text answers.
    [[nodiscard]] static int contentTypeFor(std::string_view url);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;
    void prepareForSegue(std::string_view identifier, platform::ui::Page& destination) override;
    // "setIsFactoryReset" (Boolean), as the home page hands it.
    bool perform(std::string_view operation, const platform::Value& argument) override;

    // Opens the legal text of a link's address; an address no text answers opens nothing.
    void openLegalText(std::string_view url);

    // TQInitSeqDelegate
    void onSyncInitSettingRes(bool /*isReconnecting*/) override {}
    void onAppUserAgreementRes(bool success, bool locked, const platform::Value& reason) override;
    void onSetupWizardEulaFinishedRes(bool success, const platform::Value& reason,
                                      bool isReconnecting) override;
    void onReactivationLockSetRes(bool /*success*/, const platform::Value& /*reason*/) override {}
    void onReactivationLockUnlockRes(bool /*success*/, const platform::Value& /*reason*/) override {
    }

private:
    void buildViews();
    void prepareClickableString();
    void updateAvailabilityState();
    void optionButtonTouched(Option option);
    void doneButtonTouched();
    void onDataReceiveCompleted(const platform::Notification& notification);
    void onDisconnectDevice();
    void showFinishFailed();
    void sendEulaFinished();

    const TQScreenServices& services_;
    TQSequenceDelegation delegation_;
    bool isFactoryReset_ = false;
    bool isReconnecting_ = false;
    bool isLocked_ = false;
    bool showsVoiceOption_ = false;
    std::array<TQCheckBox*, 5> options_{};
    // option2 to option5, the boxes the agree-all rule looks at.
    std::vector<TQCheckBox*> buttonArray_;
    std::array<platform::ui::LinkLabel*, 4> textViews_{};
    std::vector<platform::NotificationCenter::Token> linkObservers_;
    std::shared_ptr<TQPageAlert> disconnectedAlert_;
    std::shared_ptr<TQPageAlert> finishFailedAlert_;

    platform::ui::ScrollView* viewMain_ = nullptr;
    platform::ui::Label* tapLinksHeaderLabel_ = nullptr;
    platform::ui::Label* tickFollowingBoxLabel_ = nullptr;
    platform::ui::Label* labelAgreeAll_ = nullptr;
    std::unique_ptr<TQSetupFoot> foot_;
    platform::ui::Button* buttonDone_ = nullptr;
};
