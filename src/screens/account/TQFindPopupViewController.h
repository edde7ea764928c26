#pragma once

#include "platform/ui/AnimatedImageView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"
#include "screens/TQScreenServices.h"

class TQAP;

// The find feature's radar over the page that presents it: a card with the lit watch and a
// turning sweep, closed only by its stop button, which asks the watch to stop its alert on the
// find channel.
class TQFindPopupViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQFindPopupViewController";
    static constexpr double kSweepPeriod = 4.0;

    explicit TQFindPopupViewController(const TQScreenServices& services);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void layoutSubviews() override;

    // The stop button: the stop to the watch, then the popup goes. Once.
    void dismissButton();
    // Closes the popup; sends nothing.
    void stopFindMyKavoAlert();

    [[nodiscard]] platform::ui::View& mainView() { return *mainView_; }
    [[nodiscard]] platform::ui::Button& stopButton() { return *stopButton_; }
    [[nodiscard]] platform::ui::AnimatedImageView& radarImage() { return *radarImage_; }

private:
    [[nodiscard]] TQAP* kavoManager() const;
    void startSweep();

    const TQScreenServices& services_;
    platform::ui::View* mainView_ = nullptr;
    platform::ui::Label* titleLabel_ = nullptr;
    platform::ui::Label* messageLabel_ = nullptr;
    platform::ui::ImageView* watchImage_ = nullptr;
    platform::ui::AnimatedImageView* radarImage_ = nullptr;
    platform::ui::Button* stopButton_ = nullptr;
    bool stopping_ = false;
};
