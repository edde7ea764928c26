/*
 * Shows a form with three labelled fields, for an e-mail address, its password and an SMTP
 * address, and a save button under them. On load each field is filled from the keychain when its
 * stored value arrives. Saving checks the fields in order and stops at the first problem, showing
 * it as that field's placeholder. It then writes the three values to the keychain one at a time
 * through storeFrom, starting each write from the previous write's callback. The page pops once
 * all three are stored; a failed write stops the chain and shows an alert.
 */
#include "screens/info/TQEmailSettingsViewController.h"

#include <algorithm>

#include "logging/LGLog.h"
#include "platform/ui/Presentation.h"
#include "ui/TQPageAlert.h"
#include "utils/TQKeyChainWrapper.h"
#include "utils/TQLocalization.h"

namespace {

constexpr platform::ui::Color kBackground{239 / 255.0, 239 / 255.0, 244 / 255.0, 1};
constexpr platform::ui::Color kSecondaryText{109 / 255.0, 109 / 255.0, 114 / 255.0, 1};
constexpr double kMargin = 16;
constexpr double kLabelHeight = 24;
constexpr double kFieldHeight = 40;
// Each row takes 24 + 40 + 12 = 76: label, field, then a gap.
constexpr double kFieldStep = kLabelHeight + kFieldHeight + 12;

bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool inLocalPart(char c) {
    return isLetter(c) || isDigit(c) || std::string_view("._%+-").find(c) != std::string_view::npos;
}

bool inDomain(char c) {
    return isLetter(c) || isDigit(c) || c == '.' || c == '-';
}

std::string localized(const char* key) {
    return TQLocalization::localizedString(key);
}

}  // namespace

TQEmailSettingsViewController::TQEmailSettingsViewController() : Page(kClassName) {
    // The navigation bar reads the title as the page is pushed, before it loads.
    setTitle(localized("email_settings_title"));
    setName(kClassName);
}

// The pattern [A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4} over the whole text, matched
// by hand: linear, with no backtracking however long the text.
bool TQEmailSettingsViewController::validateEmail(std::string_view email) {
    const std::size_t at = email.find('@');
    // The split is at the first @. An empty local part fails here, and any further @ fails the
    // domain's character check below.
    if (at == 0 || at == std::string_view::npos) {
        return false;
    }
    const std::string_view local = email.substr(0, at);
    const std::string_view domain = email.substr(at + 1);
    if (!std::all_of(local.begin(), local.end(), inLocalPart) ||
        !std::all_of(domain.begin(), domain.end(), inDomain)) {
        return false;
    }
    // Counts the letters at the end of the domain; only these can make up the final two to four
    // letter part.
    std::size_t letters = 0;
    while (letters < domain.size() && isLetter(domain[domain.size() - 1 - letters])) {
        ++letters;
    }
    // Some split of the trailing letters must leave ".", two to four letters, and a domain of
    // at least one character before the dot.
    for (std::size_t tld = 2; tld <= std::min<std::size_t>(4, letters); ++tld) {
        const std::size_t dot = domain.size() - tld - 1;
        if (tld + 1 < domain.size() && domain[dot] == '.') {
            return true;
        }
    }
    return false;
}

void TQEmailSettingsViewController::viewDidLoad() {
    contentView().setBackgroundColor(kBackground);
    userIdTextField_ = makeField("userIdTextField", "email_settings_address");
    passwordTextField_ = makeField("passwordTextField", "email_settings_password");
    passwordTextField_->setEchoMode(QLineEdit::Password);
    smtpTextField_ = makeField("smtpTextField", "email_settings_smtp");
    saveButton_ = new platform::ui::Button(&contentView());
    saveButton_->setName("saveButton");
    saveButton_->setTitle(localized("email_settings_save"));
    saveButton_->onAction(guarded([this] { saveButton(); }));

    const std::pair<platform::ui::TextField*, const char*> stored[] = {
        {userIdTextField_, kEmailItem},
        {passwordTextField_, kPasswordItem},
        {smtpTextField_, kSmtpItem}};
    for (const auto& [field, identifier] : stored) {
        // A keychain that asks for its password fills the field once answered, unless the
        // person has typed in it meanwhile.
        TQKeyChainWrapper::whenKeychainString(
            identifier, guarded([field = field](const std::optional<std::string>& value) {
                // The field pointer is captured by value. An empty or absent stored value leaves
                // the field alone.
                if (value && !value->empty() && field->text().empty()) {
                    field->setText(*value);
                }
            }));
    }
    layoutSubviews();
}

platform::ui::TextField* TQEmailSettingsViewController::makeField(const char* name,
                                                                  const char* labelKey) {
    auto* label = new platform::ui::Label(&contentView());
    label->setName(std::string(name) + "Label");
    label->setTextColor(kSecondaryText);
    label->setText(localized(labelKey));
    auto* field = new platform::ui::TextField(&contentView());
    field->setName(name);
    // rows_ keeps the order of the makeField calls, which is the order in which layoutSubviews
    // stacks the rows.
    rows_.push_back({label, field});
    return field;
}

void TQEmailSettingsViewController::layoutSubviews() {
    // There is nothing to place until viewDidLoad has built the controls.
    if (saveButton_ == nullptr) {
        return;
    }
    const double width = std::max(0.0, double(contentView().width()) - 2 * kMargin);
    double top = kMargin;
    for (const auto& [label, field] : rows_) {
        label->setFrame({kMargin, top, width, kLabelHeight});
        field->setFrame({kMargin, top + kLabelHeight, width, kFieldHeight});
        top += kFieldStep;
    }
    // With three rows the labels sit at 16, 92 and 168, and the button at 244.
    saveButton_->setFrame({kMargin, top, width, 44});
}

void TQEmailSettingsViewController::saveButton() {
    const std::string email = userIdTextField_->text();
    const std::string password = passwordTextField_->text();
    const std::string smtp = smtpTextField_->text();
    // The checks run address, format, password, then SMTP. Each failure puts a hint on that field
    // and returns with nothing stored.
    if (email.empty()) {
        userIdTextField_->setPlaceholder(localized("Please enter email id"));
        return;
    }
    if (!validateEmail(email)) {
        userIdTextField_->setPlaceholder(localized("Please enter valid email"));
        // The rejected address is cleared so that the placeholder hint can show.
        userIdTextField_->setText("");
        return;
    }
    if (password.empty()) {
        passwordTextField_->setPlaceholder(localized("Please enter password"));
        return;
    }
    if (smtp.empty()) {
        smtpTextField_->setPlaceholder(localized("Please enter SMTP address"));
        return;
    }
    // Saving waits for the keychain, which may be asking the person for its password.
    saveButton_->setEnabled(false);
    // Disabling the button keeps a second chain of writes from starting while this one waits.
    storeFrom(0, {email, password, smtp});
}

// kItems lists the keychain identifiers in the same order as the values that saveButton passes, so
// index picks both. Reaching the end re-enables saving and pops the page.
void TQEmailSettingsViewController::storeFrom(std::size_t index, Values values) {
    static constexpr const char* kItems[] = {kEmailItem, kPasswordItem, kSmtpItem};
    if (index == values.size()) {
        saveButton_->setEnabled(true);
        if (auto* navigation = platform::ui::navigationOf(*this)) {
            navigation->popPage(true);
        }
        return;
    }
    const std::string value = values[index];
    TQKeyChainWrapper::storeKeychainValue(
        value, kItems[index], guarded([this, index, values = std::move(values)](bool stored) {
            if (stored) {
                storeFrom(index + 1, values);
                return;
            }
            // A failure ends the chain, and items stored before it stay stored.
            LG_ERROR("E-mail settings : %@ was not stored", kItems[index]);
            saveButton_->setEnabled(true);
            // The page stays with what was typed, so that saving again needs no retyping.
            TQPageAlert::present(
                *this, platform::Alert{.title = localized("email_settings_save_failed_title"),
                                       .message = localized("email_settings_save_failed_message"),
                                       .buttons = {localized("IDS_COM_SK_OK")},
                                       .pressed = [](std::size_t) {}});
        }));
}
