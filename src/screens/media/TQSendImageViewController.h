#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/GridCollection.h"
#include "platform/ui/Navigation.h"

// Hears which photo the user sent from the picker.
class TQSendImageViewControllerDelegate {
public:
    virtual ~TQSendImageViewControllerDelegate() = default;
    virtual void didFinishWithAsset(const platform::photos::Photo& asset) = 0;
};

// The photo picker: the library's photos oldest first, three a row, the newest in view when
// it appears. One photo at a time is ticked (a second tap un-ticks it); Send hands the ticked
// photo to the delegate and goes back. Nothing in the application opens it yet.
class TQSendImageViewController final : public platform::ui::Page,
                                        private platform::ui::GridModel {
public:
    static constexpr const char* kClassName = "TQSendImageViewController";
    static constexpr std::size_t kColumns = 3;
    static constexpr double kSpacing = 1;

    // The library is borrowed: it outlives the page.
    explicit TQSendImageViewController(platform::photos::PhotoLibrary& photos);
    ~TQSendImageViewController() override;

    // Not owned, and may be null; it must outlive its use by the page.
    void setDelegate(TQSendImageViewControllerDelegate* delegate) { delegate_ = delegate; }

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void layoutSubviews() override;

    // Fills the assets from the library (asking the user first when the photos are not
    // decided yet) and reloads the grid.
    void getImageAsset();
    // Send.
    void rightBarButtonClicked();

    [[nodiscard]] const std::vector<platform::photos::Photo>& assets() const { return assets_; }
    [[nodiscard]] const std::optional<platform::photos::Photo>& selectedAsset() const {
        return selectedAsset_;
    }
    [[nodiscard]] std::optional<std::size_t> selectedIndexPath() const {
        return selectedIndexPath_;
    }
    // Null before the page loads.
    [[nodiscard]] platform::ui::GridCollectionView* collectionView() const {
        return collectionView_;
    }

private:
    // GridModel
    std::size_t numberOfItems(platform::ui::GridCollectionView& grid) override;
    platform::ui::View& itemView(platform::ui::GridCollectionView& grid,
                                 std::size_t index) override;
    void didSelectItem(platform::ui::GridCollectionView& grid, std::size_t index) override;

    void loadAssets();
    void showTick(std::size_t index, bool ticked);

    platform::photos::PhotoLibrary& photos_;
    TQSendImageViewControllerDelegate* delegate_ = nullptr;
    std::vector<platform::photos::Photo> assets_;
    std::optional<platform::photos::Photo> selectedAsset_;
    std::optional<std::size_t> selectedIndexPath_;
    platform::ui::GridCollectionView* collectionView_ = nullptr;
};
