#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"

namespace platform::camera {
class QrCamera;
}

// The QR code reader of the eSIM voucher: the camera's picture in a square with the focus
// frame over it. The first code read ends the reading: its text, exactly as read, shows under
// the square, the camera stops and the register page comes with the text. Without a camera,
// or without leave to use it, the page shows no picture and waits for "Cancel".
class TQBarCodeScanViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQBarCodeScanViewController";
    static constexpr const char* kRegisterPage = "TQESimActivationViewController";
    // A fixed title, as the code's own name.
    static constexpr const char* kTitle = "QR code";

    explicit TQBarCodeScanViewController(const TQScreenServices& services);
    ~TQBarCodeScanViewController() override;

    // "setInSetupWizard", as the guide hands it on.
    bool perform(std::string_view operation, const platform::Value& argument) override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    // Films and reads; false (logged) when there is no camera or it will not film.
    bool startReading();
    // The camera stops and the register page comes with the text read.
    void stopReading();
    void cancelButtonDidClicked();

    [[nodiscard]] bool isReading() const { return reading_; }
    [[nodiscard]] const std::string& qrValue() const { return qrValue_; }

private:
    // Asks for the camera where it was never decided, then reads.
    void startReadingWithLeave();
    void codeRead(std::string text);
    // The camera stops and the page lets go of it.
    void stopCamera();
    void onDisconnectDevice();

    const TQScreenServices& services_;
    bool inSetupWizard_ = false;
    // Borrowed from the services while filming.
    platform::camera::QrCamera* camera_ = nullptr;
    bool reading_ = false;
    // From appearing to disappearing: a late leave to film counts only then.
    bool shown_ = false;
    std::string qrValue_;
    std::vector<platform::NotificationCenter::Token> observers_;
    platform::ui::ImageView* viewPreview_ = nullptr;
    platform::ui::ImageView* focusFrame_ = nullptr;
    platform::ui::Label* hintsLabel_ = nullptr;
    platform::ui::Label* lblStatus_ = nullptr;
    platform::ui::Button* cancelButton_ = nullptr;
};
