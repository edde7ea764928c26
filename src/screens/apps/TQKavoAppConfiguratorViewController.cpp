/*
 * Hosts the debug configuration editor: two switches whose values go straight into user defaults,
 * and a text editor over the configuration file. viewDidLoad builds the views, loads the file into
 * content_ and sets the switches from the stored flags. That same flag then decides, through
 * enableFeature or disableFeature, whether the text and the HTTPS switch can be changed. The Done
 * button's actionMenu is the only path that writes the file; it keeps content_ and unreadable_ in
 * step with what was saved before leaving the page.
 */
#include "screens/apps/TQKavoAppConfiguratorViewController.h"

#include <algorithm>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf8.h"
#include "platform/host/AppHost.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/Presentation.h"
#include "screens/pairing/TQPairingStyle.h"
#include "store/TQKavoAppsUtil.h"
#include "store/TQKavoAppsWebApi.h"
#include "utils/TQLocalization.h"

using platform::ui::Color;

namespace {

constexpr Color kGround{0.937, 0.937, 0.957, 1};
constexpr double kRowHeight = 44;
constexpr double kMargin = 16;
constexpr double kGap = 8;
constexpr double kSwitchWidth = 51;
constexpr double kSwitchHeight = 31;

// Read on every layout pass, so the switch side follows the current layout direction each time the
// page lays out.
bool rightToLeft() {
    return platform::AppHost::current().userInterfaceLayoutDirection() ==
           platform::LayoutDirection::rightToLeft;
}

}  // namespace

// The file path is fixed at construction; loading and saving both use it.
TQKavoAppConfiguratorViewController::TQKavoAppConfiguratorViewController(
    const TQScreenServices& services, platform::fs::Durability& durability)
    : Page(kClassName),
      services_(services),
      durability_(durability),
      filePath_(TQKavoAppsUtil::configFilePath()) {
    setName(kClassName);
    setTitle(TQLocalization::localizedString("Configure Web"));
}

void TQKavoAppConfiguratorViewController::viewDidLoad() {
    // Once per installation: a file the user emptied later stays empty.
    if (services_.defaults.boolean(kInitialKey) != true) {
        TQKavoAppsUtil::generateDummyConfigData();
        storeFlag(kInitialKey, true);
    }
    platform::ui::BarButtonItem done{.title = kDoneTitle,
                                     .image = {},
                                     .enabled = true,
                                     .action = guarded([this] { actionMenu(); })};
    navigationItem().setButton(platform::ui::BarSide::right, std::move(done));

    contentView().setBackgroundColor(kGround);
    const auto alignment = pairing_style::naturalAlignment();
    // Creates one label and switch pair as children of the content view and hands the new views
    // back through the reference parameters, so the members are set before callbacks are attached.
    const auto row = [&](const char* labelName, const char* labelKey, const char* switchName,
                         platform::ui::Label*& label, platform::ui::Switch*& control) {
        label = new platform::ui::Label(&contentView());
        label->setName(labelName);
        label->setFontSize(17);
        label->setText(TQLocalization::localizedString(labelKey));
        label->setTextAlignment(alignment);
        control = new platform::ui::Switch(&contentView());
        control->setName(switchName);
        platform::ui::nameControl(*label, *control);
    };
    row("switchLabel", "Debug mode", "switchButton", switchLabel_, switchButton_);
    row("httpSwitchLabel", "Use HTTPS", "httpSwitchButton", httpSwitchLabel_, httpSwitchButton_);
    switchButton_->onValueChanged([this](bool on) { switchButtonTouched(on); });
    httpSwitchButton_->onValueChanged([this](bool on) { httpSwitchButtonTouched(on); });

    textView_ = new platform::ui::TextEditor(&contentView());
    textView_->setName("textView");

    // The editor shows content_, which is empty whenever the file was missing or unreadable.
    loadContent();
    textView_->setText(content_);

    // An absent flag counts as off, so a fresh install starts with a read-only editor and the
    // HTTPS switch disabled.
    const bool debugMode =
        services_.defaults.boolean(TQKavoAppsWebApi::kDebugModeKey).value_or(false);
    switchButton_->setOn(debugMode);
    httpSwitchButton_->setOn(
        services_.defaults.boolean(TQKavoAppsWebApi::kDebugUseHttpsKey).value_or(false));
    // Runs after both switches are set, so the editor and the HTTPS switch match the stored debug
    // flag from the first frame.
    if (debugMode) {
        enableFeature();
    } else {
        disableFeature();
    }
    layoutSubviews();
}

void TQKavoAppConfiguratorViewController::loadContent() {
    const auto read = platform::fs::readFile(filePath_);
    // Both fields are reset first, so a failed read never leaves text from an earlier load behind.
    content_.clear();
    unreadable_ = false;
    // Bytes that are not valid UTF-8 are not shown at all, rather than shown partly.
    if (read && platform::isValidUtf8(*read)) {
        content_ = *read;
        return;
    }
    // unreadable_ is true when bytes were read but are not UTF-8, or when the error counts as a
    // read failure. Any other error leaves it false, so on Done the empty text is saved as the
    // file's content.
    unreadable_ = read || platform::fs::isReadFailure(read.error());
    if (unreadable_) {
        LG_WARN("%s: %@ cannot be read as text", __func__, filePath_.string());
    }
}

void TQKavoAppConfiguratorViewController::layoutSubviews() {
    if (textView_ == nullptr) {
        return;
    }
    const double s = pairing_style::scale();
    const double width = contentView().width();
    const double height = contentView().height();
    const double rowHeight = kRowHeight * s;
    const bool rtl = rightToLeft();
    // With a width of 375 the label gets 375 − 32 − 51 − 8 = 284 points, and it never goes below
    // zero on a narrow page.
    const double labelWidth = std::max(0.0, width - 2 * kMargin - kSwitchWidth - kGap);
    const auto place = [&](platform::ui::Label& label, platform::ui::Switch& control, double y) {
        // Right-to-left puts the switch at the left margin and starts the label after the switch
        // and the gap; left-to-right mirrors this.
        const double switchX = rtl ? kMargin : width - kMargin - kSwitchWidth;
        const double labelX = rtl ? kMargin + kSwitchWidth + kGap : kMargin;
        label.setFrame({labelX, y, labelWidth, rowHeight});
        // The switch is centred in its row: at a scale of 1 it sits (44 − 31) / 2 = 6.5 points
        // below the row top.
        control.setFrame(
            {switchX, y + (rowHeight - kSwitchHeight) / 2, kSwitchWidth, kSwitchHeight});
    };
    place(*switchLabel_, *switchButton_, 0);
    place(*httpSwitchLabel_, *httpSwitchButton_, rowHeight);
    // No on-screen keyboard covers a desktop window: the editor keeps the rest of the page.
    const double top = 2 * rowHeight + kGap;
    textView_->setFrame({0, top, width, std::max(0.0, height - top)});
}

void TQKavoAppConfiguratorViewController::viewWillAppear(bool /*animated*/) {
    // Assumes viewDidLoad has already created the editor.
    textView_->setFocus();
}

void TQKavoAppConfiguratorViewController::viewWillDisappear(bool /*animated*/) {
    textView_->clearFocus();
}

// ---- the switches ----

void TQKavoAppConfiguratorViewController::storeFlag(const char* key, bool on) {
    services_.defaults.set(key, on);
    // A failed synchronize is only logged; the value set just before it is not undone.
    if (const auto synced = services_.defaults.synchronize(); !synced) {
        LG_ERROR("%s error: %@", __func__, synced.error().message);
    }
}

void TQKavoAppConfiguratorViewController::switchButtonTouched(bool on) {
    storeFlag(TQKavoAppsWebApi::kDebugModeKey, on);
    if (on) {
        enableFeature();
    } else {
        disableFeature();
    }
}

void TQKavoAppConfiguratorViewController::httpSwitchButtonTouched(bool on) {
    storeFlag(TQKavoAppsWebApi::kDebugUseHttpsKey, on);
}

void TQKavoAppConfiguratorViewController::enableFeature() {
    textView_->setEditable(true);
    textView_->setAlpha(1.0);
    httpSwitchButton_->setEnabled(true);
}

void TQKavoAppConfiguratorViewController::disableFeature() {
    textView_->setEditable(false);
    // The dimming shows the editor is read-only while debug mode is off; the HTTPS switch is
    // locked along with it.
    textView_->setAlpha(kDisabledAlpha);
    httpSwitchButton_->setEnabled(false);
}

// ---- saving ----

void TQKavoAppConfiguratorViewController::actionMenu() {
    // The text is taken once, so the check and the write see the same string.
    const std::string text = textView_->text();
    // An empty text stands for a file that could not be read, not for its contents.
    if (unreadable_ && text.empty()) {
        LG_INFO("%s: nothing was read, nothing is saved", __func__);
    } else {
        // On failure the page stays open, and content_ and unreadable_ keep their earlier values.
        const auto written = platform::fs::writeFileAtomically(filePath_, text, durability_);
        if (!written) {
            LG_ERROR("%s error: %@", __func__, written.error().message);
            return;
        }
        content_ = text;
        // After a successful write the file holds the editor's text, so it no longer counts as
        // unreadable.
        unreadable_ = false;
        LG_VERBOSE("%s save file completed!", __func__);
    }
    // Both the saved path and the skipped path leave the page; only a failed write stays.
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popPage(true);
    }
}
