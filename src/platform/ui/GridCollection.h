#pragma once

#include <QScrollArea>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ReusePool.h"
#include "platform/ui/View.h"

namespace platform::ui {

class GridCollectionView;

// The items of a grid: how many, each one's view, and the taps on them.
class GridModel {
public:
    virtual ~GridModel() = default;
    [[nodiscard]] virtual std::size_t numberOfItems(GridCollectionView& grid) = 0;
    // A view from grid.dequeueReusableItem, filled for the item.
    virtual View& itemView(GridCollectionView& grid, std::size_t index) = 0;
    virtual void didSelectItem(GridCollectionView& /*grid*/, std::size_t /*index*/) {}
};

// Equal squares, a number of them a row with the same spacing between items and between
// rows, filling the width, left to right and then down; it scrolls up and down. Only the rows
// in view have item views: those that scroll out go back for reuse, and the model fills
// them again for other items. A tap (a press and release on one item without moving away)
// selects the item.
class GridCollectionView : public Framed<QScrollArea> {
public:
    // How far a press may move and still be a tap.
    static constexpr double kTapSlop = 10;

    explicit GridCollectionView(QWidget* parent = nullptr);
    ~GridCollectionView() override;

    // The model outlives the grid's use of it; nothing is asked until reloadData.
    void setModel(GridModel* model) { model_ = model; }
    void setBackgroundColor(const Color& color);
    // At least one.
    void setColumns(std::size_t columns);
    void setSpacing(double spacing);
    [[nodiscard]] std::size_t columns() const { return columns_; }
    [[nodiscard]] double spacing() const { return spacing_; }
    // The side of every item: the width less the spacing between the columns, shared.
    [[nodiscard]] double itemSide() const;

    void registerItem(std::string identifier, std::function<View*()> make);
    // A view no item in view shows, else a new one, already at the item's size.
    [[nodiscard]] View& dequeueReusableItem(std::string_view identifier);

    // Asks the model for everything again; the views shown go back for reuse. The offset
    // stays where it was, as far as the new content allows.
    void reloadData();

    [[nodiscard]] std::size_t numberOfItems() const { return count_; }
    // The item's view while it is in view, else null.
    [[nodiscard]] View* itemView(std::size_t index) const;
    // The items that have views now, in order.
    [[nodiscard]] std::vector<std::size_t> visibleItems() const;
    [[nodiscard]] std::optional<std::size_t> indexOf(const View& item) const;
    [[nodiscard]] Rect frameOfItem(std::size_t index) const;

    // The rows' height with the spacing between them; 0 without items.
    [[nodiscard]] double contentHeight() const;
    [[nodiscard]] double visibleHeight() const;
    // How far the content is scrolled, in points from its top: from 0 to the content height
    // less the visible height, and 0 when the content fits.
    [[nodiscard]] double contentOffset() const;
    [[nodiscard]] double maxContentOffset() const;
    // Kept within the range above.
    void setContentOffset(double offset);

    // Places everything for the grid's size now.
    void layoutNow();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeCanvas();
    void recycleAll();
    // Gives back the views that left the view and asks for the items that came in.
    void updateVisibleItems();
    [[nodiscard]] std::pair<std::size_t, std::size_t> rangeInView() const;

    GridModel* model_ = nullptr;
    View* canvas_;
    std::size_t columns_ = 1;
    double spacing_ = 0;
    std::size_t count_ = 0;
    double laidOutSide_ = -1;
    std::map<std::size_t, View*> visible_;
    ReusePool<View> pool_;
    std::optional<QPointF> pressAt_;
    const View* pressed_ = nullptr;
};

}  // namespace platform::ui
