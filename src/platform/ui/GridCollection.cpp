/*
 * Shows a model's items as a grid of equal squares on a canvas inside a vertical scroll area, with
 * views only for the rows in view. reloadData, layoutNow and each scroll bar change end in
 * updateVisibleItems. It takes the half-open index range from rangeInView, gives back to the pool
 * the views outside it and asks the model for the indices newly inside it, keeping them by index
 * in visible_. Each shown item has the grid as its event filter, which turns a press and a short
 * release on that item into didSelectItem.
 */
#include "platform/ui/GridCollection.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/ScrollStyle.h"

namespace platform::ui {

GridCollectionView::GridCollectionView(QWidget* parent)
    : Framed<QScrollArea>(parent), canvas_(new View) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    usePhoneScrollBars(*this);
    setWidget(canvas_);
    // The canvas keeps the size placeCanvas gives it rather than being stretched to the area.
    setWidgetResizable(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int /*value*/) { updateVisibleItems(); });
}

GridCollectionView::~GridCollectionView() {
    // The items go with the canvas after this; they must not call a grid that is gone.
    for (const auto& [index, item] : visible_) {
        item->removeEventFilter(this);
    }
}

void GridCollectionView::setBackgroundColor(const Color& color) {
    canvas_->setBackgroundColor(color);
}

void GridCollectionView::setColumns(std::size_t columns) {
    // Zero columns would divide by zero in itemSide, frameOfItem and contentHeight.
    columns_ = std::max<std::size_t>(columns, 1);
    layoutNow();
}

void GridCollectionView::setSpacing(double spacing) {
    spacing_ = std::max(0.0, spacing);
    layoutNow();
}

double GridCollectionView::itemSide() const {
    // For a width of 320 with 3 columns and spacing 10, the gaps are 20 and each side is 100.
    const double gaps = spacing_ * double(columns_ - 1);
    return std::max(0.0, (double(viewport()->width()) - gaps) / double(columns_));
}

void GridCollectionView::registerItem(std::string identifier, std::function<View*()> make) {
    pool_.registerFactory(std::move(identifier), std::move(make));
}

View& GridCollectionView::dequeueReusableItem(std::string_view identifier) {
    View& item = pool_.take(identifier, *canvas_);
    const double side = itemSide();
    // The origin is a placeholder; updateVisibleItems sets the item's real frame after the model
    // returns it.
    item.setFrame({0, 0, side, side});
    return item;
}

void GridCollectionView::reloadData() {
    recycleAll();
    // Without a model the count is 0, so the canvas shrinks to the viewport and no item is shown.
    count_ = model_ != nullptr ? model_->numberOfItems(*this) : 0;
    placeCanvas();
    updateVisibleItems();
}

View* GridCollectionView::itemView(std::size_t index) const {
    const auto found = visible_.find(index);
    return found == visible_.end() ? nullptr : found->second;
}

std::vector<std::size_t> GridCollectionView::visibleItems() const {
    std::vector<std::size_t> indices;
    indices.reserve(visible_.size());
    for (const auto& [index, item] : visible_) {
        indices.push_back(index);
    }
    return indices;
}

std::optional<std::size_t> GridCollectionView::indexOf(const View& item) const {
    for (const auto& [index, shown] : visible_) {
        if (shown == &item) {
            return index;
        }
    }
    return std::nullopt;
}

Rect GridCollectionView::frameOfItem(std::size_t index) const {
    const double side = itemSide();
    const double column = double(index % columns_);
    const double row = double(index / columns_);
    // With 3 columns, side 100 and spacing 10, index 4 is column 1, row 1, at (110, 110).
    return {column * (side + spacing_), row * (side + spacing_), side, side};
}

double GridCollectionView::contentHeight() const {
    if (count_ == 0) {
        return 0;
    }
    // Rounds the rows up: 7 items in 3 columns make 3 rows, so the height is 3 sides plus 2
    // spacings.
    const double rows = double((count_ + columns_ - 1) / columns_);
    return rows * itemSide() + (rows - 1) * spacing_;
}

double GridCollectionView::visibleHeight() const {
    return viewport()->height();
}

double GridCollectionView::contentOffset() const {
    return verticalScrollBar()->value();
}

double GridCollectionView::maxContentOffset() const {
    // Rounds up as placeCanvas does, so this limit matches the scroll bar's range.
    return std::max(0.0, std::ceil(contentHeight()) - visibleHeight());
}

void GridCollectionView::setContentOffset(double offset) {
    const int target = static_cast<int>(std::lround(std::clamp(offset, 0.0, maxContentOffset())));
    verticalScrollBar()->setValue(target);
}

void GridCollectionView::layoutNow() {
    // A new side changes what every item shows: the model fills them again.
    if (itemSide() != laidOutSide_) {
        recycleAll();
    }
    placeCanvas();
    for (const auto& [index, item] : visible_) {
        // Items kept under the same side may still move, because the columns or spacing changed.
        item->setFrame(frameOfItem(index));
    }
    updateVisibleItems();
}

void GridCollectionView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutNow();
}

void GridCollectionView::placeCanvas() {
    laidOutSide_ = itemSide();
    const QSize area = viewport()->size();
    // The canvas is at least as high as the viewport, so its background fills the area when the
    // content is short.
    const int height = std::max(static_cast<int>(std::ceil(contentHeight())), area.height());
    canvas_->resize(area.width(), height);
    // The area does not always follow a resize of its content at once; the range must, so
    // that the offset is kept within the content now.
    verticalScrollBar()->setRange(0, height - area.height());
}

void GridCollectionView::recycleAll() {
    for (const auto& [index, item] : visible_) {
        // The filter comes off before the view goes back, so a view reused elsewhere never reports
        // presses to this grid.
        item->removeEventFilter(this);
        pool_.giveBack(*item);
    }
    visible_.clear();
    pressed_ = nullptr;
}

std::pair<std::size_t, std::size_t> GridCollectionView::rangeInView() const {
    const double side = itemSide();
    if (count_ == 0 || side <= 0 || visibleHeight() <= 0) {
        return {0, 0};
    }
    const double pitch = side + spacing_;
    const double top = contentOffset();
    const double bottom = top + visibleHeight();
    // With side 100 and spacing 10, the pitch is 110. An offset of 250 and a height of 400 give
    // rows 2 to 6 (ceil 5.9). With 3 columns that is indices 6 to 18, cut at the count.
    const auto firstRow = static_cast<std::size_t>(std::max(0.0, std::floor(top / pitch)));
    const auto lastRow = static_cast<std::size_t>(std::max(0.0, std::ceil(bottom / pitch)));
    const std::size_t first = std::min(count_, firstRow * columns_);
    const std::size_t end = std::min(count_, lastRow * columns_);
    return {first, end};
}

void GridCollectionView::updateVisibleItems() {
    if (model_ == nullptr) {
        return;
    }
    const auto [first, end] = rangeInView();
    // Views leave before new ones are asked for, so the model's dequeue calls below can reuse
    // them.
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (it->first < first || it->first >= end) {
            it->second->removeEventFilter(this);
            // A press on a view that scrolls away no longer waits for its release.
            if (pressed_ == it->second) {
                pressed_ = nullptr;
            }
            pool_.giveBack(*it->second);
            it = visible_.erase(it);
        } else {
            ++it;
        }
    }
    for (std::size_t index = first; index < end; ++index) {
        if (visible_.contains(index)) {
            continue;
        }
        View& item = model_->itemView(*this, index);
        pool_.adopt(item, *canvas_);
        item.setFrame(frameOfItem(index));
        item.installEventFilter(this);
        item.show();
        visible_[index] = &item;
    }
}

bool GridCollectionView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    auto* item = dynamic_cast<View*>(watched);
    // Only views shown now count; anything else passes the event on.
    if (item == nullptr || !indexOf(*item)) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        pressAt_ = static_cast<QMouseEvent*>(event)->globalPosition();
        pressed_ = item;
        // The press is consumed, so the item itself never sees it.
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && pressAt_ && pressed_ == item) {
        const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
        const QPointF moved = at - *pressAt_;
        pressAt_.reset();
        pressed_ = nullptr;
        const bool inside = item->rect().contains(item->mapFromGlobal(at).toPoint());
        // A tap must release inside the same item, within kTapSlop of the press: a move of (6, 8)
        // is exactly 10 and still counts.
        if (inside && std::hypot(moved.x(), moved.y()) <= kTapSlop && model_ != nullptr) {
            if (const auto index = indexOf(*item)) {
                model_->didSelectItem(*this, *index);
            }
        }
        // The release is consumed even when it was not a tap.
        return true;
    }
    return false;
}

}  // namespace platform::ui
