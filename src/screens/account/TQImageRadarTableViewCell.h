#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/AnimatedImageView.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"

// Hears the radar's two buttons; both optional.
class TQImageRadarTableViewCellDelegate {
public:
    virtual ~TQImageRadarTableViewCellDelegate() = default;
    virtual void didButtonFindClick(platform::ui::Button& /*button*/) {}
    virtual void didButtonStopClick(platform::ui::Button& /*button*/) {}
};

// The find page's radar: a hint above, the watch on its rings, and one round button below
// that starts the search or stops it. While searching the watch shows lit, a sweep turns over
// the rings once every four seconds and the button says stop.
class TQImageRadarTableViewCell final : public platform::ui::TableCell {
public:
    static constexpr const char* kReuseIdentifier = "TQImageRadarTableViewCell";
    static constexpr double kSweepPeriod = 4.0;
    static constexpr const char* kIdleImage = "fmk_ic_kavo01";
    static constexpr const char* kSearchingImage = "fmk_ic_kavo02";
    static constexpr const char* kSweepImage = "fmk_radar_sweep";
    // The button's title in each look.
    static constexpr const char* kStartKey = "WDS_FMD_BUTTON_START";
    static constexpr const char* kStopKey = "WDS_FMD_BUTTON_STOP";

    [[nodiscard]] static const char* reuseIdentifier() { return kReuseIdentifier; }
    // A new cell, in the start look; the table owns it.
    [[nodiscard]] static TQImageRadarTableViewCell* loadNib();
    // The sweep for a radar of that side, to turn about the image's centre.
    [[nodiscard]] static platform::image::Image sweepImage(double radarSide);

    TQImageRadarTableViewCell();

    void setDelegate(TQImageRadarTableViewCellDelegate* delegate) { delegate_ = delegate; }
    void setMessage(std::string_view text);
    // The hint keeps room for the tallest of these texts, so that the radar stays put when
    // the message changes.
    void reserveMessageRoom(std::vector<std::string> texts) { reserved_ = std::move(texts); }

    // The searching look with the sweep turning, and back to the start look.
    void startAnimation();
    void stopAnimation();
    [[nodiscard]] bool isSearching() const { return searching_; }

    // The sizes, once, from the design scaled to the screen.
    void updateConstraints();
    // The row's height for the hint wrapped within width.
    [[nodiscard]] double fittingHeight(double width);

    [[nodiscard]] platform::ui::Label& labelFindMyKavoMsg() { return *labelFindMyKavoMsg_; }
    [[nodiscard]] platform::ui::Button& buttonFind() { return *buttonFind_; }
    [[nodiscard]] platform::ui::Button& buttonStopFind() { return *buttonStopFind_; }
    [[nodiscard]] platform::ui::ImageView& imageRadar() { return *imageRadar_; }
    [[nodiscard]] platform::ui::View& imageViewScaning() { return *imageViewScaning_; }
    [[nodiscard]] platform::ui::AnimatedImageView& imageScanning() { return *imageScanning_; }
    [[nodiscard]] platform::ui::Label& startStopLabel() { return *startStopLabel_; }
    [[nodiscard]] const char* radarImageName() const {
        return searching_ ? kSearchingImage : kIdleImage;
    }

    void layoutSubviews() override;

private:
    // Design values (points on the 736-point screen) until updateConstraints scales them.
    struct Metrics {
        double labelTop = 24;
        double labelSide = 20;
        double labelToRadar = 20;
        double messageFont = 15;
        double radarSide = 200;
        double radarToButton = 28;
        double buttonSide = 72;
        double buttonBottom = 28;
        double buttonFont = 17;
    };

    void buttonFindTouched();
    void buttonStopFindTouched();
    void showRadarImage();
    [[nodiscard]] double labelHeight(double width) const;

    platform::ui::Label* labelFindMyKavoMsg_;
    platform::ui::ImageView* imageRadar_;
    platform::ui::View* imageViewScaning_;
    platform::ui::AnimatedImageView* imageScanning_;
    platform::ui::Button* buttonFind_;
    platform::ui::Button* buttonStopFind_;
    platform::ui::Label* startStopLabel_;
    TQImageRadarTableViewCellDelegate* delegate_ = nullptr;
    std::vector<std::string> reserved_;
    Metrics metrics_;
    bool hasSetupConstraints_ = false;
    bool searching_ = false;
};
