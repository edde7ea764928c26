/*
 * A page listing the photo library's photos in a three-column grid. It acts as the grid's own
 * model, so the grid asks it for counts, cells and taps. viewDidLoad adds the Send button, builds
 * the grid, registers the cell factory and loads the photos, asking for access if the user has not
 * decided yet. The selection is kept as both the photo and its index, and both are reset whenever
 * the list is reloaded. Send passes the photo to the delegate, if any, and goes back.
 */
#include "screens/media/TQSendImageViewController.h"

#include <utility>

#include "logging/LGLog.h"
#include "platform/ui/Presentation.h"
#include "screens/media/TQPhotoCollectionViewCell.h"
#include "utils/TQLocalization.h"

namespace {
constexpr platform::ui::Color kWhite{1, 1, 1, 1};
constexpr const char* kTitleKey = "menu_gallery";
constexpr const char* kSendKey = "WDS_GALLERY_HEADER_SEND_ABB";
}  // namespace

TQSendImageViewController::TQSendImageViewController(platform::photos::PhotoLibrary& photos)
    : Page(kClassName), photos_(photos) {
    setName(kClassName);
    setTitle(TQLocalization::localizedString(kTitleKey));
}

TQSendImageViewController::~TQSendImageViewController() {
    // The grid is left with no model before the page it points at is destroyed.
    if (collectionView_ != nullptr) {
        collectionView_->setModel(nullptr);
    }
}

void TQSendImageViewController::viewDidLoad() {
    platform::ui::BarButtonItem send;
    send.title = TQLocalization::localizedString(kSendKey);
    send.action = guarded([this] { rightBarButtonClicked(); });
    navigationItem().setButton(platform::ui::BarSide::right, std::move(send));
    collectionView_ = new platform::ui::GridCollectionView(&contentView());
    collectionView_->setName("collectionView");
    collectionView_->setBackgroundColor(kWhite);
    collectionView_->setColumns(kColumns);
    collectionView_->setSpacing(kSpacing);
    collectionView_->registerItem(TQPhotoCollectionViewCell::kReuseIdentifier, [this] {
        return new TQPhotoCollectionViewCell(photos_);
    });
    collectionView_->setModel(this);
    layoutSubviews();
    getImageAsset();
}

void TQSendImageViewController::layoutSubviews() {
    if (collectionView_ != nullptr) {
        collectionView_->setFrame(
            {0, 0, double(contentView().width()), double(contentView().height())});
    }
}

void TQSendImageViewController::viewDidAppear(bool /*animated*/) {
    // The newest photos are last: bring them into view. The grid keeps the offset at 0 when
    // everything fits.
    if (collectionView_ != nullptr) {
        // Example: content 900 high in a 600-high view gives an offset of 300, showing the last
        // rows.
        collectionView_->setContentOffset(collectionView_->contentHeight() -
                                          collectionView_->visibleHeight());
    }
}

void TQSendImageViewController::getImageAsset() {
    // Loads once straight away with whatever access there is, and again only if the user grants
    // access in the prompt; a refusal keeps the first result.
    loadAssets();
    // The user is asked once, as the phone's own prompt would ask on the first look.
    if (photos_.authorization() == platform::Decision::notDetermined) {
        photos_.requestAuthorization(guarded([this](platform::Decision decision) {
            if (decision == platform::Decision::granted) {
                loadAssets();
            }
        }));
    }
}

void TQSendImageViewController::loadAssets() {
    assets_ = photos_.photos(platform::photos::Order::oldestFirst);
    // Positions of the list before mean nothing in this one.
    selectedAsset_.reset();
    selectedIndexPath_.reset();
    if (collectionView_ != nullptr) {
        collectionView_->reloadData();
    }
}

void TQSendImageViewController::rightBarButtonClicked() {
    // Without a ticked photo or a delegate nothing is handed over, but the page still goes back.
    if (selectedAsset_ && delegate_ != nullptr) {
        delegate_->didFinishWithAsset(*selectedAsset_);
    }
    if (auto* navigation = platform::ui::navigationOf(*this)) {
        navigation->popPage(true);
    } else {
        LG_ERROR("Gallery: not on a navigation, nothing to go back to");
    }
}

// ---- the grid ----

std::size_t TQSendImageViewController::numberOfItems(platform::ui::GridCollectionView& /*grid*/) {
    return assets_.size();
}

platform::ui::View& TQSendImageViewController::itemView(platform::ui::GridCollectionView& grid,
                                                       std::size_t index) {
    auto& cell = dynamic_cast<TQPhotoCollectionViewCell&>(
        grid.dequeueReusableItem(TQPhotoCollectionViewCell::kReuseIdentifier));
    // at throws on an index past the list, whereas didSelectItem checks its index and returns.
    cell.setAsset(assets_.at(index));
    // A reused cell keeps no tick of the photo it showed before.
    cell.setTicked(selectedIndexPath_ == index);
    return cell;
}

void TQSendImageViewController::didSelectItem(platform::ui::GridCollectionView& /*grid*/,
                                              std::size_t index) {
    // An index beyond the list is ignored.
    if (index >= assets_.size()) {
        return;
    }
    // Example: with 3 ticked, tapping 5 unticks 3 and ticks 5; tapping 5 again unticks it and
    // leaves nothing selected.
    if (selectedIndexPath_ == index) {
        showTick(index, false);
        selectedAsset_.reset();
        selectedIndexPath_.reset();
        return;
    }
    if (selectedIndexPath_) {
        showTick(*selectedIndexPath_, false);
    }
    showTick(index, true);
    selectedAsset_ = assets_[index];
    selectedIndexPath_ = index;
}

void TQSendImageViewController::showTick(std::size_t index, bool ticked) {
    // A cell scrolled out of view has none; its tick is set again when it comes back.
    if (auto* cell = dynamic_cast<TQPhotoCollectionViewCell*>(
            collectionView_ != nullptr ? collectionView_->itemView(index) : nullptr)) {
        cell->setTicked(ticked);
    }
}
