/*
 * The consent page shown after pairing. It builds a scroll view of check boxes beside sentences
 * carrying links, with a foot holding a done button, and sends the user's choices to the watch
 * through the handshake sequence. As the sequence's delegate it gets onAppUserAgreementRes; when
 * the watch is not locked it then sends the end of set-up and, on onSetupWizardEulaFinishedRes,
 * hands off to TQEndOfSetup. While visible it observes link notifications, passing data messages
 * to the sequence and answering a lost watch with an alert that leads to a reset.
 */
#include "screens/setup/TQTermsAndConditionsViewController.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "link/TQKMCommand.h"
#include "listener/TQInitSequence.h"
#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/ScreenNavigator.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Window.h"
#include "screens/pairing/TQPairingStyle.h"
#include "screens/setup/TQEndOfSetup.h"
#include "screens/setup/TQSetupReset.h"
#include "ui/TQPageAlert.h"
#include "ui/TQStoryboard.h"
#include "utils/TQLocalization.h"

namespace style = pairing_style;

namespace {

// Constraint names with their unscaled sizes: a 101-high foot holding a 304 by 44 button, 41 above
// the bottom.
constexpr TQSetupFoot::Sizes kFoot{"doneViewHeightConst", 101, "doneButtonWidthConst", 304,
                                   "doneButtonBottomConst", 41, "doneButtonHeightConst", 44};
constexpr double kTextSize = 18.66;
constexpr double kLabelSize = 17.33;
// Unscaled outer margin and the gap between rows and between a box and its text.
constexpr double kSide = 16;
constexpr double kGap = 14;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

// One link text: the sentence with its phrase in place of "%1$s"; the phrase opens url.
struct LinkText {
    // A key for localization; the sentence's placeholder is replaced by the phrase.
    const char* sentence;
    const char* phrase;
    // A key given to contentTypeFor, not an address.
    const char* url;
    // Sets bold on every run of this text.
    bool medium;
};

// Text views 1 to 4, by tag; the third is the find-my-watch text.
constexpr LinkText kLinkTexts[] = {
    {"privacypolicy_agree_eula", "privacypolicy_eula_title", "privacypolicy_eula_title", true},
    {"privacypolicy_ondra_voice_functions", "new_eula_ondra_voice_functions", "new_eula_ondra",
     false},
    {"privacypolicy_find_my_kavo", "find_my_kavo", "find_my_kavo", false},
    {"privacypolicy_error", "new_eula_error_log", "new_eula_error_log", false},
};

// The size is scaled when the run is built, so runs already built keep the scale of that moment.
platform::ui::TextRun run(std::string text, bool medium, const platform::ui::Color& color) {
    platform::ui::TextRun made;
    made.text = std::move(text);
    made.family = std::string(style::kFont);
    made.size = kTextSize * style::scale();
    made.bold = medium;
    made.color = color;
    return made;
}

}  // namespace

TQTermsAndConditionsViewController::TQTermsAndConditionsViewController(
    const TQScreenServices& services)
    : Page(kClassName), services_(services), delegation_(services, *this, *this) {
    setName(kScene);
    setTitle(localized("setting_send_terms_conditions"));
    navigationItem().setHidesBackButton(true);
}

TQTermsAndConditionsViewController::~TQTermsAndConditionsViewController() = default;

// Example: "voiceCall" set to "false" gives false at once. Otherwise the sales code must be a
// non-empty string found within kVoiceSalesCodes, where a match inside a longer entry also counts.
bool TQTermsAndConditionsViewController::isNeedShowOndraOption(
    const platform::UserDefaults& defaults) {
    const auto voiceCall = defaults.string("voiceCall");
    const bool isBTModel = voiceCall && !voiceCall->empty() && *voiceCall == "false";
    if (isBTModel) {
        return false;
    }
    const auto object = defaults.object("kavoSalesCode");
    const std::string* salesCode = object ? object->stringIf() : nullptr;
    // An empty code is no market at all, though every text holds it.
    return salesCode != nullptr && !salesCode->empty() &&
           kVoiceSalesCodes.find(*salesCode) != std::string_view::npos;
}

// Maps a link's url key to the legal page's content type, from 3 to 6. 0 means no type, which
// openLegalText refuses.
int TQTermsAndConditionsViewController::contentTypeFor(std::string_view url) {
    static constexpr std::pair<std::string_view, int> kTypes[] = {
        {"privacypolicy_eula_title", 3},
        {"new_eula_ondra", 4},
        {"find_my_kavo", 5},
        {"new_eula_error_log", 6},
    };
    for (const auto& [text, type] : kTypes) {
        if (text == url) {
            return type;
        }
    }
    return 0;
}

bool TQTermsAndConditionsViewController::perform(std::string_view operation,
                                                 const platform::Value& argument) {
    // Only this operation is handled; false tells the caller any other one was not.
    if (operation != "setIsFactoryReset") {
        return false;
    }
    // A missing or non-boolean argument reads as false. It must be set before loading for
    // viewDidLoad to store the resync flag.
    setIsFactoryReset(argument.boolValue().value_or(false));
    return true;
}

void TQTermsAndConditionsViewController::viewDidLoad() {
    if (isFactoryReset_) {
        services_.defaults.set("needResyncFromFactoryReset", true);
    }
    isReconnecting_ = false;
    // Must be known before buildViews hides the voice rows and before prepareClickableString
    // leaves text 1 empty.
    showsVoiceOption_ = isNeedShowOndraOption(services_.defaults);
    buildViews();
    prepareClickableString();
    // Runs last because it needs the boxes and the foot that buildViews made.
    updateAvailabilityState();
}

void TQTermsAndConditionsViewController::viewWillAppear(bool /*animated*/) {
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        if (navigation->isNavigationBarHidden()) {
            navigation->setNavigationBarHidden(false);
        }
        // Opened by the home page for a reset watch: this stack is the application's own.
        if (isFactoryReset_ && services_.setMainNavigation) {
            // Only a reset opened from home hands its navigation to the services.
            services_.setMainNavigation(navigation);
        }
    }
    // Runs on every appearance, so the core manager takes the link back each time the page shows.
    setup_link::giveLinkToCoreManager(services_);
}

void TQTermsAndConditionsViewController::viewDidAppear(bool /*animated*/) {
    for (const char* ignored : {"onDiscoverDevicesNotification", "onConnectDeviceNotification",
                                "onErrorNotification"}) {
        // Empty handlers, but their tokens are kept, so they are removed with the rest.
        linkObservers_.push_back(observe(ignored, [](const platform::Notification&) {}));
    }
    // Observers are added on each appearance and removed on disappearing, so tokens do not pile up
    // across visits.
    linkObservers_.push_back(observe("onDisconnectDeviceNotification",
                                     [this](const platform::Notification&) {
                                         onDisconnectDevice();
                                     }));
    linkObservers_.push_back(observe("onDataReceivedNotification",
                                     [this](const platform::Notification& notification) {
                                         onDataReceiveCompleted(notification);
                                     }));
}

void TQTermsAndConditionsViewController::viewDidDisappear(bool /*animated*/) {
    setup_link::stopObserving(linkObservers_);
}

// ---- the views ----

void TQTermsAndConditionsViewController::buildViews() {
    View& content = contentView();
    content.setBackgroundColor(style::kWhite);
    viewMain_ = new platform::ui::ScrollView(&content);
    viewMain_->setName("viewMain");
    View& inner = viewMain_->contentView();
    inner.setName("viewContent");
    inner.setBackgroundColor(style::kWhite);

    // Labels wrap onto as many lines as they need, since the number of lines is 0.
    const auto label = [&inner](const char* name, std::string text) {
        auto* made = new platform::ui::Label(&inner);
        made->setName(name);
        made->setNumberOfLines(0);
        made->setTextColor(style::kBodyText);
        made->setTextAlignment(style::naturalAlignment());
        made->setText(text);
        return made;
    };
    tapLinksHeaderLabel_ = label("tapLinksHeaderLabel", localized("privacypolicy_legal_text"));
    tickFollowingBoxLabel_ =
        label("tickFollowingBoxLabel", localized("privacypolicy_instruction_desc"));
    labelAgreeAll_ = label("labelAgreeAll", localized("privacypolicy_agree_all"));

    for (std::size_t i = 0; i < options_.size(); ++i) {
        auto* box = new TQCheckBox(&inner);
        box->setName("option" + std::to_string(i + 1));
        // The tag and the Option cast both come from the index, so options_ must be in the order
        // of the Option enum.
        box->setProperty("tag", static_cast<int>(i));
        const auto option = static_cast<Option>(i);
        box->onAction(guarded([this, option] { optionButtonTouched(option); }));
        options_[i] = box;
    }
    platform::ui::nameControl(*labelAgreeAll_, *options_[agreeAll]);
    // The boxes enabled together and set by agree-all; the licence box is not among them.
    buttonArray_ = {options_[agreeAll], options_[voice], options_[findMyWatch],
                    options_[errorLog]};
    for (std::size_t i = 0; i < textViews_.size(); ++i) {
        auto* text = new platform::ui::LinkLabel(&inner);
        text->setName("textView" + std::to_string(i + 1));
        // Tags run from 1 to 4, one more than the array index.
        text->setProperty("tag", static_cast<int>(i + 1));
        textViews_[i] = text;
    }
    if (!showsVoiceOption_) {
        // The text is cleared as well, so the hidden label adds no height at layout.
        labelAgreeAll_->setText("");
        for (QWidget* hidden : {static_cast<QWidget*>(labelAgreeAll_),
                                static_cast<QWidget*>(options_[agreeAll]),
                                static_cast<QWidget*>(textViews_[1]),
                                static_cast<QWidget*>(options_[voice])}) {
            hidden->hide();
        }
    }

    // Made last: buttonDone_ becoming set is what lets layoutSubviews run.
    foot_ = std::make_unique<TQSetupFoot>(*this, kFoot, "viewBottom", "buttonDone");
    buttonDone_ = &foot_->button();
    buttonDone_->setTitle(localized("btn_done"));
    buttonDone_->onAction(guarded([this] { doneButtonTouched(); }));
}

void TQTermsAndConditionsViewController::prepareClickableString() {
    for (std::size_t i = 0; i < textViews_.size(); ++i) {
        if (i == 1 && !showsVoiceOption_) {
            textViews_[i]->setRuns({});
            continue;
        }
        const LinkText& link = kLinkTexts[i];
        const std::string sentence = localized(link.sentence);
        const std::string phrase = localized(link.phrase);
        constexpr std::string_view kPlaceholder = "%1$s";
        const auto at = sentence.find(kPlaceholder);
        // A sentence without its place for the phrase still ends with it, so it can be read.
        const std::string before = at == std::string::npos ? sentence + " " : sentence.substr(0, at);
        const std::string after =
            at == std::string::npos ? std::string() : sentence.substr(at + kPlaceholder.size());
        auto linked = run(phrase, link.medium, style::kLinkText);
        linked.underline = true;
        linked.action = guarded([this, url = std::string(link.url)] { openLegalText(url); });
        std::vector<platform::ui::TextRun> runs;
        // Empty parts add no run, so a placeholder at either end leaves just two runs.
        if (!before.empty()) {
            runs.push_back(run(before, link.medium, style::kBodyText));
        }
        runs.push_back(std::move(linked));
        if (!after.empty()) {
            runs.push_back(run(after, link.medium, style::kBodyText));
        }
        textViews_[i]->setRuns(std::move(runs));
        textViews_[i]->setTextAlignment(style::naturalAlignment());
        // A box reads the sentence beside it.
        constexpr Option kBoxOfText[] = {licence, voice, findMyWatch, errorLog};
        // The box is named after its sentence's full text.
        options_[kBoxOfText[i]]->setAccessibleName(
            platform::ui::toQString(textViews_[i]->text()));
    }
    // Called after the runs are set, because the row heights depend on them.
    layoutSubviews();
}

void TQTermsAndConditionsViewController::layoutSubviews() {
    // Skips layouts requested before buildViews has finished.
    if (buttonDone_ == nullptr) {
        return;
    }
    const double s = style::scale();
    const double w = contentView().width();
    // The scroll view fills the height that the foot leaves above itself.
    viewMain_->setFrame({0, 0, w, foot_->layout(kLabelSize * s)});

    const double side = kSide * s;
    const double gap = kGap * s;
    const double box = TQCheckBox::kSide * s;
    // Example at scale 1 with w 360 and a 24 box: the text starts at 16 + 24 + 14 = 54 and is 360
    // - 54 - 16 = 290 wide.
    const double textLeft = side + box + gap;
    const double textWidth = std::max(0.0, w - textLeft - side);
    double y = side;
    for (platform::ui::Label* header : {tapLinksHeaderLabel_, tickFollowingBoxLabel_}) {
        header->setFont(style::kFont, kLabelSize * s);
        const double height = style::wrappedHeight(header->text(), kLabelSize * s, w - 2 * side);
        header->setFrame({side, y, w - 2 * side, height});
        y += height + gap;
    }
    // A box beside its text, the box level with the text's first line.
    const auto row = [&](TQCheckBox* option, auto* text, double textHeight) {
        option->setFrame({side, y, box, box});
        text->setFrame({textLeft, y, textWidth, std::ceil(textHeight)});
        // Each row advances by the taller of its box and its text, plus the gap.
        y += std::max(box, textHeight) + gap;
    };
    row(options_[licence], textViews_[0], textViews_[0]->heightForWidth(textWidth));
    // Rows that are not shown are skipped, so they take no space.
    if (showsVoiceOption_) {
        labelAgreeAll_->setFont(style::kFont, kLabelSize * s);
        labelAgreeAll_->setBold(true);
        row(options_[agreeAll], labelAgreeAll_,
            std::max(box, style::wrappedHeight(labelAgreeAll_->text(), kLabelSize * s, textWidth)));
        row(options_[voice], textViews_[1], textViews_[1]->heightForWidth(textWidth));
    }
    row(options_[findMyWatch], textViews_[2], textViews_[2]->heightForWidth(textWidth));
    row(options_[errorLog], textViews_[3], textViews_[3]->heightForWidth(textWidth));
    // The final y, including the last gap, becomes the scrollable height.
    viewMain_->setContentHeight(y);
}

// Everything but the licence's box and text is usable only once the licence is agreed to.
void TQTermsAndConditionsViewController::updateAvailabilityState() {
    // The licence box itself stays usable, and textViews_[0] keeps its links, since the loop below
    // starts at 1.
    const bool agreed = options_[licence]->isTicked();
    for (TQCheckBox* box : buttonArray_) {
        box->setEnabled(agreed);
    }
    foot_->setButtonEnabled(agreed);
    labelAgreeAll_->setEnabled(agreed);
    for (std::size_t i = 1; i < textViews_.size(); ++i) {
        textViews_[i]->setUserInteractionEnabled(agreed);
        textViews_[i]->setAlpha(agreed ? 1.0 : 0.5);
    }
    labelAgreeAll_->setAlpha(agreed ? 1.0 : 0.5);
}

// The tapped box is toggled only at the end, so the other boxes' states are set from the state it
// will have. Agree-all: if it was unticked, voice, find-my-watch and error log all become ticked.
// Example: voice and find-my-watch ticked, error log tapped while unticked: it will be ticked, so
// agree-all is ticked. A licence tap only toggles and refreshes availability.
void TQTermsAndConditionsViewController::optionButtonTouched(Option option) {
    TQCheckBox* tapped = options_[option];
    if (option == agreeAll) {
        const bool becomes = !tapped->isTicked();
        for (TQCheckBox* box : buttonArray_) {
            if (box != tapped) {
                box->setTicked(becomes);
            }
        }
    } else if (option != licence) {
        // Agree-all stands exactly for the three optional boxes all ticked after this tap.
        const auto tickedAfter = [tapped](const TQCheckBox* box) {
            return box == tapped ? !box->isTicked() : box->isTicked();
        };
        options_[agreeAll]->setTicked(tickedAfter(options_[voice]) &&
                                      tickedAfter(options_[findMyWatch]) &&
                                      tickedAfter(options_[errorLog]));
    }
    tapped->toggle();
    updateAvailabilityState();
}

// ---- links ----

void TQTermsAndConditionsViewController::openLegalText(std::string_view url) {
    // Needs a known type, a navigation and a made legal page; otherwise nothing is shown.
    const int type = contentTypeFor(url);
    if (type == 0) {
        LG_WARN("Terms and Condition : no legal text for %@", std::string(url));
        return;
    }
    auto* navigation = platform::ui::navigationOf(*this);
    const TQStoryboard* storyboard = TQStoryboard::of(*this);
    auto page = storyboard != nullptr ? storyboard->instantiate(kLegalPage) : nullptr;
    if (navigation == nullptr || !page) {
        return;
    }
    // The type is given before the push, while the page is not yet shown.
    page->perform("setContentType", platform::Value(type));
    navigation->pushPage(std::move(page), true);
}

// ---- the agreement ----

void TQTermsAndConditionsViewController::doneButtonTouched() {
    // Buttons disabled while the licence is unticked, or while a request is pending, are ignored.
    if (!buttonDone_->isEnabled()) {
        return;
    }
    // Disabled at once so a second tap cannot send again. A failed reply, a missing link or the
    // retry path decides what happens next.
    foot_->setButtonEnabled(false);
    // Without the voice option shown, voice is sent as false, whatever its hidden box holds.
    const bool ondra = showsVoiceOption_ && options_[voice]->isTicked();
    const bool findMyWatchAgreed = options_[findMyWatch]->isTicked();
    const bool errorLogAgreed = options_[errorLog]->isTicked();
    TQInitSequence* sequence = delegation_.sequence();
    if (sequence == nullptr) {
        LG_WARN("Terms and Condition : no link to send the agreement over");
        foot_->setButtonEnabled(true);
        return;
    }
    sequence->sendAppUserAgreementReq(ondra, findMyWatchAgreed, errorLogAgreed);
}

void TQTermsAndConditionsViewController::onAppUserAgreementRes(bool success, bool locked,
                                                               const platform::Value& reason) {
    LG_INFO("DEVICE STATE: %@", locked ? "LOCKED" : "UNLOCKED");
    LG_INFO("APP_USER_AGREEMENT_RES %@", success ? "SUCCESS" : "FAIL");
    LG_INFO("REASON: %@", reason);
    isLocked_ = locked;
    // The lock is stored before branching, whatever the outcome.
    watch_connection::storeReactivationLock(services_.defaults, locked);
    if (!success) {
        foot_->setButtonEnabled(true);
    } else if (locked) {
        // prepareForSegue passes isReconnecting_ to the unlock page.
        TQStoryboard::perform(*this, kUnlockSegue);
    } else {
        sendEulaFinished();
    }
}

void TQTermsAndConditionsViewController::sendEulaFinished() {
    if (TQInitSequence* sequence = delegation_.sequence()) {
        sequence->sendSetupWizardEulaFinishedReq();
        return;
    }
    LG_WARN("Terms and Condition : no link to end the set-up over");
    // The button is re-enabled so the user may try again once a link is back.
    foot_->setButtonEnabled(true);
}

void TQTermsAndConditionsViewController::onSetupWizardEulaFinishedRes(bool success,
                                                                      const platform::Value& reason,
                                                                      bool isReconnecting) {
    LG_INFO("SETUPWIZARD_EULA_FINISHED_RES %@", success ? "SUCCESS" : "FAIL");
    LG_INFO("REASON: %@", reason);
    // Kept so that later segues can pass it on.
    isReconnecting_ = isReconnecting;
    if (!success) {
        foot_->setButtonEnabled(true);
        showFinishFailed();
        return;
    }
    // Reached only on success; the button stays disabled.
    TQEndOfSetup::finishFromConsent(*this, services_);
}

// The watch took the consents but did not end its set-up: the user may ask it again at once.
void TQTermsAndConditionsViewController::showFinishFailed() {
    // Only one such alert at a time; a second failure while it shows adds nothing.
    if (finishFailedAlert_ && finishFailedAlert_->isShowing()) {
        return;
    }
    platform::Alert alert{.title = localized("setup_finish_failed_title"),
                          .message = localized("setup_finish_failed_message"),
                          .buttons = {localized("cancel"), localized("retry")},
                          .pressed = guarded([this](std::size_t button) {
                              // Button 1 is retry. Cancel leaves the button enabled, as it was
                              // before the alert.
                              if (button == 1) {
                                  foot_->setButtonEnabled(false);
                                  sendEulaFinished();
                              }
                          })};
    finishFailedAlert_ = TQPageAlert::present(
        *this, std::move(alert),
        [](platform::ui::AlertView& view) { view.setName(kFinishFailedAlert); });
}

void TQTermsAndConditionsViewController::prepareForSegue(std::string_view identifier,
                                                         platform::ui::Page& destination) {
    if (identifier == kReactivationSegue || identifier == kUnlockSegue) {
        destination.perform("setIsReconnecting", platform::Value(isReconnecting_));
    }
}

// ---- the link ----

void TQTermsAndConditionsViewController::onDataReceiveCompleted(
    const platform::Notification& notification) {
    const platform::Value& object = notification.object;
    const platform::Value* data = object.find("data");
    const platform::Value* appId = object.find("appId");
    // Notifications without data or appId are ignored before any logging.
    if (data == nullptr || appId == nullptr) {
        return;
    }
    LG_VERBOSE("DATA received in ui.");
    LG_VERBOSE("onDataReceivedCompleted");
    const platform::Bytes* bytes = data->bytesIf();
    if (bytes == nullptr) {
        return;
    }
    const auto message = TQKMCommand::processInCommand(*bytes);
    // Once home is the root, the command listener hands the handshake its messages itself.
    if (!message || !message->isDictionary() || appId->intValue().value_or(-1) != 1 ||
        platform::ScreenNavigator::current().isHomeScreenRoot() || isFactoryReset_) {
        return;
    }
    if (TQInitSequence* sequence = delegation_.sequence()) {
        sequence->processResponse(*message);
    }
}

void TQTermsAndConditionsViewController::onDisconnectDevice() {
    LG_INFO("Terms and Condition : onDisconnectDevice");
    // Disabled even when an alert is already up, so nothing is sent to a watch that has gone.
    foot_->setButtonEnabled(false);
    if (disconnectedAlert_ && disconnectedAlert_->isShowing()) {
        return;
    }
    disconnectedAlert_ = TQSetupReset::alertDisconnected(
        *this, TQSetupReset::kDisconnectedAlertTag, [this] {
            // A first set-up starts over from a clean application. After set-up, the page asks for
            // a resync and returns to the root.
            if (!TQSetupReset::isSetupCompleted(services_)) {
                TQSetupReset::restartSetup(*this, services_);
                return;
            }
            services_.defaults.set("needResyncFromFactoryReset", true);
            if (auto* navigation = platform::ui::navigationOf(*this)) {
                navigation->popToRoot(true);
            }
        });
}
