#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/image/Image.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

// One page of the applications layout: the picture of the watch's screen with up to eight
// application icons on a ring around the recent-apps image, and the page's number under it.
class TQManageAppCollectionViewCell final : public platform::ui::View {
public:
    static constexpr const char* kReuseIdentifier = "TQManageAppCollectionViewCell";
    static constexpr std::size_t kSlots = 8;
    static constexpr const char* kRecentAppsImage = "recent_app_icon";
    static constexpr double kPictureSide = 168;
    static constexpr double kIconSide = 25;
    static constexpr double kDimmedAlpha = 0.5;
    static constexpr double kLabelGap = 12;
    static constexpr double kLabelHeight = 20;

    // An image's two placement constraints: its space from the picture's top, and from the
    // picture's leading edge (points before the screen scale).
    struct Placement {
        double top = 0;
        double leading = 0;
    };
    static constexpr Placement kRecentAppsPlacement{20, 104};
    static constexpr std::array<Placement, kSlots> kSlotPlacements{{{46, 126},
                                                                    {79.3, 130},
                                                                    {110, 116},
                                                                    {128, 88},
                                                                    {128, 54},
                                                                    {110, 26},
                                                                    {79.3, 12},
                                                                    {46, 16}}};

    TQManageAppCollectionViewCell();

    void setPageNumber(std::string_view text);
    void setRecentAppsShown(bool shown);
    // The slot's icon; nothing hides the slot.
    void setSlotIcon(std::size_t slot, const std::optional<platform::image::Image>& icon);
    // The centre image and every slot dimmed for a drag, and back.
    void addBlur();
    void removeBlur();
    void setSlotAlpha(std::size_t slot, double alpha);

    [[nodiscard]] platform::ui::ImageView& backgroundImage() { return *backgroundImage_; }
    [[nodiscard]] platform::ui::ImageView& recentappsImage() { return *recentappsImage_; }
    [[nodiscard]] platform::ui::ImageView& appImage(std::size_t slot) { return *slots_.at(slot); }
    [[nodiscard]] platform::ui::Label& pageNumberLabel() { return *kavopageNumber_; }

    void layoutSubviews() override;

private:
    // The placements and sizes at the screen's scale, as the page is loaded.
    void setupAppLayoutIcon();
    void appIconReSize(double side);

    platform::ui::ImageView* backgroundImage_;
    platform::ui::ImageView* recentappsImage_;
    std::array<platform::ui::ImageView*, kSlots> slots_{};
    platform::ui::Label* kavopageNumber_;
    Placement recentApps_;
    std::array<Placement, kSlots> placements_{};
    double recentAppIconSide_ = kIconSide;
    std::array<double, kSlots> appIconSides_{};
};
