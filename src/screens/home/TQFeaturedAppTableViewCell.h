#pragma once

#include <array>

#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Table.h"
#include "store/TQFeaturedApps.h"

class TQFeaturedAppTableViewCell;

// Hears which featured application was tapped.
class TQFeaturedAppTableViewCellDelegate {
public:
    virtual ~TQFeaturedAppTableViewCellDelegate() = default;
    virtual void featuredAppTableViewCellAppButtonTouched(TQFeaturedAppTableViewCell& /*cell*/,
                                                          const TQFeaturedAppObject& /*app*/) {}
};

// The home hub's last row: up to four applications the store recommends, each an icon button
// (the store's icon, over a card while it loads) with its name below. A tap on an application
// tells the delegate; an empty slot does nothing.
class TQFeaturedAppTableViewCell final : public platform::ui::TableCell {
public:
    static constexpr const char* kReuseIdentifier = "TQFeaturedAppTableViewCell";
    static constexpr const char* kPlaceholderImage = "kavomanager_featured_card_bg";
    static constexpr std::size_t kSlots = 4;
    static constexpr double kSlotWidth = 88;
    static constexpr double kIconSide = 60;
    static constexpr double kTop = 16;
    static constexpr double kNameHeight = 15;
    static constexpr double kBottom = 12;

    TQFeaturedAppTableViewCell();

    // The saved archives of the featured list; the first four fill the slots.
    void setFeaturedApps(const platform::Array& featuredApps);
    void resetCell();
    void setDelegate(TQFeaturedAppTableViewCellDelegate* delegate) { delegate_ = delegate; }

    // Slot 1 to 4.
    [[nodiscard]] platform::ui::Button& appButton(std::size_t slot) {
        return *buttons_.at(slot - 1);
    }
    [[nodiscard]] platform::ui::Label& appTitleLabel(std::size_t slot) {
        return *titles_.at(slot - 1);
    }
    [[nodiscard]] static double rowHeight();

    void layoutSubviews() override;

private:
    void appButtonTouched(std::size_t tag);

    std::array<platform::ui::Button*, kSlots> buttons_{};
    std::array<platform::ui::Label*, kSlots> titles_{};
    platform::Array featuredApps_;
    TQFeaturedAppTableViewCellDelegate* delegate_ = nullptr;
};
