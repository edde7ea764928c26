#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"

// The user's e-mail account (address, password, outgoing server) kept in the keychain under
// "EmailID", "Password" and "SmtpServer". Save checks the fields in that order and shows what
// is wrong as the first failing field's placeholder; when all are there it stores the three and
// leaves once the keychain took them, or, when the keychain refuses one, says so in an alert and
// stays with what was typed.
// Nothing else in the application reads them.
class TQEmailSettingsViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQEmailSettingsViewController";
    static constexpr const char* kEmailItem = "EmailID";
    static constexpr const char* kPasswordItem = "Password";
    static constexpr const char* kSmtpItem = "SmtpServer";

    TQEmailSettingsViewController();

    void viewDidLoad() override;
    void layoutSubviews() override;
    // The save action.
    void saveButton();

    // The whole text is local part, "@", domain and a top-level domain of two to four letters.
    [[nodiscard]] static bool validateEmail(std::string_view email);

    // Null before the page loads.
    [[nodiscard]] platform::ui::TextField* userIdTextField() const { return userIdTextField_; }
    [[nodiscard]] platform::ui::TextField* passwordTextField() const { return passwordTextField_; }
    [[nodiscard]] platform::ui::TextField* smtpTextField() const { return smtpTextField_; }

private:
    // Address, password and server, in the order stored.
    using Values = std::array<std::string, 3>;

    platform::ui::TextField* makeField(const char* name, const char* labelKey);
    // Stores the values from index on, one after the keychain took the other, then leaves; at
    // the first the keychain refuses, says so and stays.
    void storeFrom(std::size_t index, Values values);

    platform::ui::TextField* userIdTextField_ = nullptr;
    platform::ui::TextField* passwordTextField_ = nullptr;
    platform::ui::TextField* smtpTextField_ = nullptr;
    platform::ui::Button* saveButton_ = nullptr;
    // Each field under its label, top to bottom.
    std::vector<std::pair<platform::ui::Label*, platform::ui::TextField*>> rows_;
};
