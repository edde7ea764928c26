#pragma once

#include <cstdint>
#include <optional>

#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Controls.h"
#include "platform/ui/View.h"

// One square of the photo picker's grid: a photo's thumbnail filling it, and a check mark in
// its corner while the photo is ticked. Reused for other photos as the grid scrolls.
class TQPhotoCollectionViewCell final : public platform::ui::View {
public:
    static constexpr const char* kReuseIdentifier = "PhotoCell";
    static constexpr const char* kCheckImage = "km_photo_check";
    static constexpr double kTickedAlpha = 0.7;

    // The library is borrowed: it outlives the cell.
    explicit TQPhotoCollectionViewCell(platform::photos::PhotoLibrary& library,
                                       QWidget* parent = nullptr);
    ~TQPhotoCollectionViewCell() override;
    TQPhotoCollectionViewCell(const TQPhotoCollectionViewCell&) = delete;
    TQPhotoCollectionViewCell& operator=(const TQPhotoCollectionViewCell&) = delete;

    // Shows the photo: its thumbnail at the cell's size, aspect-filled, once it arrives.
    void setAsset(const platform::photos::Photo& asset);
    [[nodiscard]] const std::optional<platform::photos::Photo>& asset() const { return asset_; }

    // Ticked: the check mark shows and the picture dims.
    void setTicked(bool ticked);
    [[nodiscard]] bool isTicked() const;

    [[nodiscard]] platform::ui::ImageView& photoImageView() { return *photoImageView_; }
    [[nodiscard]] platform::ui::ImageView& checkMark() { return *checkMark_; }

    void layoutSubviews() override;

private:
    void cancelRequest();
    void thumbnailArrived(const platform::photos::Photo& asked,
                          std::optional<platform::image::Image> thumbnail);

    platform::photos::PhotoLibrary& library_;
    std::optional<platform::photos::Photo> asset_;
    platform::image::Size askedSize_;
    std::optional<std::uint64_t> request_;
    platform::ui::ImageView* photoImageView_;
    platform::ui::ImageView* checkMark_;
};
