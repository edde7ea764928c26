#pragma once

#include <filesystem>
#include <string>

#include "platform/foundation/FileSystem.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/TextEditor.h"
#include "screens/TQScreenServices.h"

// The hidden editor of the store's debug configuration ("configFile.txt" in Documents), as
// raw text, with the debug mode's two switches. The switches are stored at once; the text only
// by "Done", which replaces the file whole or not at all and stays when it cannot.
class TQKavoAppConfiguratorViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQKavoAppConfiguratorViewController";
    static constexpr const char* kInitialKey = "WEB_APP_STORE_DEBUG_INITIAL";
    static constexpr const char* kDoneTitle = "Done";
    static constexpr double kDisabledAlpha = 0.5;

    // durability: what the save makes the file last through; borrowed, it outlives the page.
    explicit TQKavoAppConfiguratorViewController(
        const TQScreenServices& services,
        platform::fs::Durability& durability = platform::fs::Durability::system());

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void layoutSubviews() override;

    // The text last loaded or saved.
    [[nodiscard]] const std::string& content() const { return content_; }
    [[nodiscard]] const std::filesystem::path& filePath() const { return filePath_; }

private:
    void loadContent();
    // "Done": writes the text and leaves; stays when the file cannot be written.
    void actionMenu();
    void switchButtonTouched(bool on);
    void httpSwitchButtonTouched(bool on);
    void enableFeature();
    void disableFeature();
    void storeFlag(const char* key, bool on);

    const TQScreenServices& services_;
    platform::fs::Durability& durability_;
    std::filesystem::path filePath_;
    std::string content_;
    // The file was there but could not be read as text: the empty text shown is no copy of it.
    bool unreadable_ = false;
    platform::ui::TextEditor* textView_ = nullptr;
    platform::ui::Label* switchLabel_ = nullptr;
    platform::ui::Switch* switchButton_ = nullptr;
    platform::ui::Label* httpSwitchLabel_ = nullptr;
    platform::ui::Switch* httpSwitchButton_ = nullptr;
};
