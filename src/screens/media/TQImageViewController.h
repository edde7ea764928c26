#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "platform/foundation/Value.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Navigation.h"

// Shows an encoded image handed to it before it appears ("imageViewSegue" from the home
// hub); data that does not decode shows nothing.
class TQImageViewController final : public platform::ui::Page {
public:
    static constexpr const char* kClassName = "TQImageViewController";

    TQImageViewController();

    void setImageData(std::optional<platform::Bytes> imageData) { imageData_ = std::move(imageData); }
    [[nodiscard]] const std::optional<platform::Bytes>& imageData() const { return imageData_; }
    // "setImageData" (bytes, or null for none), as the opener hands it.
    bool perform(std::string_view operation, const platform::Value& argument) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void layoutSubviews() override;

    // Null before the page loads.
    [[nodiscard]] platform::ui::ImageView* imageView() const { return imageView_; }

private:
    std::optional<platform::Bytes> imageData_;
    platform::ui::ImageView* imageView_ = nullptr;
};
