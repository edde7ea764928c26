/*
 * Shows one legal text, chosen by contentType_, which setContentType or perform sets before the
 * page appears. Each appearance runs initContent. For the voice-assistant terms, when the sales
 * code and the phone's language call for the Korean version, initContent loads HTML into a web
 * view made on first use; in every other case it puts the text into the text view and hides the
 * web view. decidePolicy lets the web view load its own content, hands clicked web links to
 * AppHost::openURL and drops any other clicked link.
 */
#include "screens/legal/TQLegalContentViewController.h"

#include <QPalette>
#include <QTextDocument>
#include <cctype>
#include <string>

#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/host/AppHost.h"
#include "platform/host/URLOpener.h"
#include "platform/system/DeviceInfo.h"
#include "platform/ui/View.h"
#include "screens/legal/TQLegalTexts.h"
#include "screens/pairing/TQPairingStyle.h"
#include "utils/TQLocalization.h"

using platform::ui::web::NavigationAction;
using platform::ui::web::NavigationPolicy;
using platform::ui::web::NavigationType;

namespace {

constexpr double kTextMargin = 14;
constexpr double kFontSize = 16;

// The language of the phone's locale ("ko_KR" gives "ko"), in lower case.
std::string firstPreferredLanguage() {
    const std::string locale = platform::DeviceInfo::current().localeIdentifier();
    // Cuts at the first separator: "ko_KR" gives "ko", "en-US" gives "en", and a locale with no
    // separator is kept whole.
    std::string language = locale.substr(0, locale.find_first_of("_-@."));
    for (char& c : language) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return language;
}

}  // namespace

TQLegalContentViewController::TQLegalContentViewController(const TQScreenServices& services)
    : Page(kClassName), services_(services) {
    setName(kClassName);
}

void TQLegalContentViewController::setContentType(std::int32_t type) {
    contentType_ = type;
    // An unknown type is still stored, but the title stays as it was.
    if (const auto key = TQLegalTexts::titleKey(type)) {
        setTitle(TQLocalization::localizedString(*key));
    }
}

bool TQLegalContentViewController::perform(std::string_view operation,
                                           const platform::Value& argument) {
    // Returning false tells the caller that the operation was not taken.
    if (operation != kSetContentType || !argument.isNumber()) {
        return false;
    }
    // A number with no integer value counts as type 0.
    setContentType(std::int32_t(argument.intValue().value_or(0)));
    return true;
}

void TQLegalContentViewController::viewDidLoad() {
    contentView().setBackgroundColor(pairing_style::kWhite);
    textView_ = new platform::ui::TextView(&contentView());
    textView_->setName("textView");
    textView_->setFontSize(kFontSize);
    QPalette palette = textView_->palette();
    palette.setColor(QPalette::Text, platform::ui::toQColor(pairing_style::kBodyText));
    textView_->setPalette(palette);
    // The text keeps the margins of the pages' other texts from the window's edges.
    textView_->document()->setDocumentMargin(kTextMargin);
    // Sized now, before the first appearance fills it.
    layoutSubviews();
}

void TQLegalContentViewController::layoutSubviews() {
    const platform::ui::Rect frame{0, 0, double(contentView().width()),
                                   double(contentView().height())};
    if (textView_ != nullptr) {
        textView_->setFrame(frame);
    }
    if (webView_ != nullptr) {
        webView_->setFrame(frame);
    }
}

void TQLegalContentViewController::viewDidAppear(bool /*animated*/) {
    initContent();
}

void TQLegalContentViewController::initContent() {
    // A type with no title is no known text, so the page is left as it was.
    if (!TQLegalTexts::titleKey(contentType_)) {
        return;
    }
    // A page never given a type shows the first text, and takes its title only now.
    setContentType(contentType_);
    if (TQLegalTexts::isOndra(contentType_) &&
        TQLegalTexts::isKoreanOndra(TQLegalTexts::ondraSalesCode(services_.defaults),
                                    firstPreferredLanguage())) {
        showKoreanOndra();
        return;
    }
    showText(TQLegalTexts::text(contentType_));
}

void TQLegalContentViewController::showText(std::string_view text) {
    // Hides the web view so that the text shows even after an earlier appearance showed the Korean
    // terms.
    if (webView_ != nullptr) {
        webView_->setHidden(true);
    }
    if (textView_ != nullptr) {
        textView_->setHidden(false);
        textView_->setText(text);
    }
}

// Made on first need: most pages never show the web view.
void TQLegalContentViewController::showKoreanOndra() {
    if (webView_ == nullptr) {
        auto made = services_.webViews.make(contentView());
        if (!made) {
            // The terms still show, as text.
            LG_ERROR("Legal : no web view for the Korean terms: %@", made.error().message);
            showText(TQLegalTexts::ondraContent());
            return;
        }
        webView_ = *made;
        webView_->setName("webView");
        webView_->setDelegate(this);
        layoutSubviews();
    }
    if (textView_ != nullptr) {
        textView_->setHidden(true);
    }
    webView_->setHidden(false);
    webView_->loadHTML(TQLegalTexts::koreanOndraHTML(), "");
}

NavigationPolicy TQLegalContentViewController::decidePolicy(const NavigationAction& action) {
    // Loads the page starts itself, such as the HTML, go ahead; only a clicked link is steered.
    if (action.type != NavigationType::linkActivated) {
        return NavigationPolicy::allow;
    }
    // Only web pages leave for the browser; a clicked link of another scheme goes nowhere.
    if (platform::isWebURL(action.url)) {
        (void)platform::AppHost::current().openURL(action.url);
    } else {
        LG_WARN("Legal : a link that is no web page was not opened");
    }
    // A clicked link is cancelled even when it opened outside, so the terms stay on screen.
    return NavigationPolicy::cancel;
}
