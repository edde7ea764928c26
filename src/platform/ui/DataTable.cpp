/*
 * Shows a model's rows in a scrolling list of sections and keeps the list in step as rows are
 * inserted, deleted, reloaded, swiped and dragged. The model supplies cells, heights, headers,
 * footers and editing rules. plannedFrames works out every widget's frame from the current
 * sections_, drag_ and confirming_ state, layoutNow applies those frames, and animateTo moves
 * widgets from earlier frames to planned ones. Insertions and deletions expect the model's counts
 * to already match the change; any mismatch, or any change during a drag, becomes a full
 * reloadData. Row callbacks capture cell pointers and look up the path when they fire, because
 * paths shift as rows move.
 */
#include "platform/ui/DataTable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/Animator.h"
#include "platform/ui/InterfaceLocale.h"
#include "platform/ui/ScrollStyle.h"

namespace platform::ui {

namespace {
constexpr Color kDeleteRed{1, 0.23, 0.19, 1};
// The least horizontal travel toward the leading side, in points, for a release on a row to count
// as a swipe that shows the delete confirmation.
constexpr double kSwipeDistance = 30;
// The delete control is a square of this side, 8 points in from the row's edge and centred
// vertically on the row.
constexpr double kDeleteControlSide = 22;

// The three lines of a reorder handle; its mouse drags the row.
class Grip : public View {
public:
    // Each callback gets the pointer's y in canvas coordinates so the table can compare it with
    // the frames it planned. Release passes no position.
    Grip(QWidget* canvas, std::function<void(double)> pressed, std::function<void(double)> moved,
         std::function<void()> released)
        : View(canvas),
          canvas_(canvas),
          pressed_(std::move(pressed)),
          moved_(std::move(moved)),
          released_(std::move(released)) {
        setName("reorderGrip");
        setAccessibleName(toQString(InterfaceLocale::current().reorderTitle()));
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setPen(QPen(QColor(199, 199, 204), 2));
        const double middle = height() / 2.0;
        for (int i = -1; i <= 1; ++i) {
            const double y = middle + i * 5.0;
            painter.drawLine(QPointF(width() / 2.0 - 9, y), QPointF(width() / 2.0 + 9, y));
        }
    }
    // Accepting the event keeps the press from reaching the widgets underneath.
    void mousePressEvent(QMouseEvent* event) override {
        pressed_(canvasY(*event));
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        moved_(canvasY(*event));
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        released_();
        event->accept();
    }

private:
    // Reading y in the canvas rather than in the grip matters because the grip moves with the
    // dragged row, so its own coordinates would shift under the pointer.
    double canvasY(const QMouseEvent& event) const {
        return mapTo(canvas_, event.position()).y();
    }

    QWidget* canvas_;
    std::function<void(double)> pressed_;
    std::function<void(double)> moved_;
    std::function<void()> released_;
};

// At t 0 this gives a and at t 1 gives b. A y going from 0 to 44 is 22 at t 0.5.
Rect lerp(const Rect& a, const Rect& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.width + (b.width - a.width) * t,
            a.height + (b.height - a.height) * t};
}

// Views and Buttons take the fractional frame. Any other widget gets its geometry rounded to whole
// pixels, so 10.5 becomes 11.
void place(QWidget* widget, const Rect& frame) {
    if (auto* view = dynamic_cast<View*>(widget)) {
        view->setFrame(frame);
    } else if (auto* button = dynamic_cast<Button*>(widget)) {
        button->setFrame(frame);
    } else {
        widget->setGeometry(static_cast<int>(std::lround(frame.x)),
                            static_cast<int>(std::lround(frame.y)),
                            static_cast<int>(std::lround(frame.width)),
                            static_cast<int>(std::lround(frame.height)));
    }
}

// A control may be taken away from inside its own event (a drop that reloads the table):
// it goes once the event is over.
template <typename T>
void discard(T*& control) {
    // Hiding takes the control off screen at once, deleteLater waits for the event loop, and
    // clearing the caller's pointer turns a second discard into nothing.
    if (control != nullptr) {
        control->hide();
        control->deleteLater();
        control = nullptr;
    }
}

// The table's scrolling content: its ground, and under every row the row's own ground across
// the whole width, so that the editing controls beside a row (the delete control in the
// indent, the grip at the end) stand on the row, not on the table.
class Canvas : public View {
public:
    // The bands are requested again on each paint, so they follow the current layout without being
    // stored.
    explicit Canvas(std::function<std::vector<std::pair<QRect, Color>>()> rows)
        : rows_(std::move(rows)) {}

protected:
    // The view's own ground is painted first, the row bands over it, and the child widgets over
    // both.
    void paintEvent(QPaintEvent* event) override {
        View::paintEvent(event);
        QPainter painter(this);
        for (const auto& [band, ground] : rows_()) {
            painter.fillRect(band, toQColor(ground));
        }
    }

private:
    std::function<std::vector<std::pair<QRect, Color>>()> rows_;
};

// Only Views carry an alpha, so any other widget stays fully shown through a fade.
void setAlphaOf(QWidget* widget, double alpha) {
    if (auto* view = dynamic_cast<View*>(widget)) {
        view->setAlpha(alpha);
    }
}
}  // namespace

// The canvas is not resized by the scroll area: layoutNow sets it to the viewport's width and the
// content's height, which is what lets it scroll vertically only.
DataTableView::DataTableView(QWidget* parent)
    : Framed<QScrollArea>(parent), canvas_(new Canvas([this] { return editingRowGrounds(); })) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    usePhoneScrollBars(*this);
    canvas_->setBackgroundColor(Color{1, 1, 1, 1});
    setWidget(canvas_);
    setWidgetResizable(false);
}

// Outside editing mode this is empty, so nothing is painted. Each visible cell gives a full-width
// band in its background or white: a cell at y 100, 44 high, on a canvas 320 wide gives QRect(0,
// 100, 320, 44).
std::vector<std::pair<QRect, Color>> DataTableView::editingRowGrounds() const {
    std::vector<std::pair<QRect, Color>> grounds;
    if (!editing_) {
        return grounds;
    }
    for (const Section& section : sections_) {
        for (const Row& row : section.rows) {
            if (row.cell == nullptr || !row.cell->isVisible()) {
                continue;
            }
            const QRect cell = row.cell->geometry();
            grounds.emplace_back(QRect(0, cell.y(), canvas_->width(), cell.height()),
                                 row.cell->backgroundColor().value_or(Color{1, 1, 1, 1}));
        }
    }
    return grounds;
}

// Passing the current header does nothing. Passing null removes it. The old header is deleted
// later, and the layout is redone because the header's height shifts every row.
void DataTableView::setTableHeaderView(View* header) {
    if (header_ == header) {
        return;
    }
    if (header_ != nullptr) {
        header_->hide();
        header_->deleteLater();
    }
    header_ = header;
    if (header_ != nullptr) {
        header_->setParent(canvas_);
        header_->show();
    }
    layoutNow();
}

// A header with a negative frame height counts as 0.
double DataTableView::headerHeight() const {
    return header_ != nullptr ? std::max(0.0, header_->frame().height) : 0.0;
}

DataTableView::~DataTableView() {
    // The cells go with the canvas; the filter must not outlive them as a dangling watcher.
    for (auto& section : sections_) {
        for (Row& row : section.rows) {
            row.cell->removeEventFilter(this);
        }
    }
}

void DataTableView::setBackgroundColor(const Color& color) {
    canvas_->setBackgroundColor(color);
}

void DataTableView::registerCell(std::string identifier, std::function<TableCell*()> make) {
    pool_.registerFactory(std::move(identifier), std::move(make));
}

// Reuse is left to the pool, which is handed the canvas.
TableCell& DataTableView::dequeueReusableCell(std::string_view identifier) {
    return pool_.take(identifier, *canvas_);
}

// Counts the rows shown, not the model's. A section past the end has 0.
std::size_t DataTableView::numberOfRows(std::size_t section) const {
    return section < sections_.size() ? sections_[section].rows.size() : 0;
}

// Null for any path outside the shown rows, so other methods use it as their bounds check.
TableCell* DataTableView::cell(IndexPath path) const {
    if (path.section >= sections_.size() || path.row >= sections_[path.section].rows.size()) {
        return nullptr;
    }
    return sections_[path.section].rows[path.row].cell;
}

// A linear search, so it reflects wherever inserts, deletes or a drag have moved the cell.
std::optional<IndexPath> DataTableView::indexPathOf(const TableCell& cell) const {
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        for (std::size_t r = 0; r < sections_[s].rows.size(); ++r) {
            if (sections_[s].rows[r].cell == &cell) {
                return IndexPath{s, r};
            }
        }
    }
    return std::nullopt;
}

// Null both for a path outside the table and for a row showing no delete control.
Button* DataTableView::deleteControl(IndexPath path) const {
    return cell(path) == nullptr ? nullptr : sections_[path.section].rows[path.row].deleteControl;
}

View* DataTableView::reorderGrip(IndexPath path) const {
    return cell(path) == nullptr ? nullptr : sections_[path.section].rows[path.row].grip;
}

// The alpha is reset because the cell may have been faded by an earlier animation. The event
// filter lets eventFilter see presses and swipes on it, and the touch handler finds the cell's
// path at the moment of the touch.
DataTableView::Row DataTableView::makeRow(IndexPath path) {
    TableCell& cell = model_->cellForRow(*this, path);
    pool_.adopt(cell, *canvas_);
    cell.setAlpha(1);
    cell.installEventFilter(this);
    cell.onTouched([this, target = &cell] { rowTouched(target); });
    cell.show();
    Row row{&cell};
    updateRowControls(row, path);
    return row;
}

// The filter is removed before the cell goes back to the pool, so a pooled cell no longer reports
// presses to this table.
void DataTableView::recycle(Row& row) {
    discard(row.deleteControl);
    discard(row.grip);
    row.cell->removeEventFilter(this);
    pool_.giveBack(*row.cell);
}

// Style, indent and movability are asked of the model on every call. An existing control is kept
// rather than made again, so calling this repeatedly adds nothing. The delete control shows only
// in editing mode for remove-style rows, and the grip only in editing mode for movable rows.
void DataTableView::updateRowControls(Row& row, IndexPath path) {
    row.style = model_->editingStyle(*this, path);
    row.indents = model_->shouldIndentWhileEditing(*this, path);
    row.movable = model_->canMoveRow(*this, path);
    const bool showsDelete = editing_ && row.style == EditingStyle::remove;
    if (showsDelete && row.deleteControl == nullptr) {
        auto* control = new Button(canvas_);
        control->setName("deleteControl");
        control->setAccessibleName(toQString(InterfaceLocale::current().deleteTitle()));
        control->setTitle("\u2212");
        control->setTitleColor(Color{1, 1, 1, 1});
        control->setBackgroundColor(kDeleteRed);
        // Tapping the control of the row already confirming hides the button. Any other row's
        // control moves the confirmation to that row.
        control->onAction([this, cell = row.cell] {
            const auto at = indexPathOf(*cell);
            if (!at) {
                return;
            }
            if (confirming_ == at) {
                hideDeleteConfirmation();
            } else {
                showDeleteConfirmation(*at);
            }
        });
        control->show();
        row.deleteControl = control;
    } else if (!showsDelete) {
        discard(row.deleteControl);
    }
    const bool showsGrip = editing_ && row.movable;
    if (showsGrip && row.grip == nullptr) {
        TableCell* cell = row.cell;
        // Only the press resolves the row's path. Moves and the release work on drag_, which keeps
        // that path from then on.
        row.grip = new Grip(
            canvas_,
            [this, cell](double y) {
                if (const auto at = indexPathOf(*cell)) {
                    beginDrag(*at, y);
                }
            },
            [this](double y) { dragTo(y); }, [this] { endDrag(); });
        row.grip->show();
    } else if (!showsGrip) {
        discard(row.grip);
    }
}

// Either view may be null. Heights are taken separately, so a section with a height but no view
// still leaves its space.
void DataTableView::takeHeadersAndFooters(Section& section, std::size_t index) {
    section.header = model_->headerView(*this, index);
    section.headerHeight = model_->headerHeight(*this, index);
    section.footer = model_->footerView(*this, index);
    section.footerHeight = model_->footerHeight(*this, index);
    for (View* view : {section.header, section.footer}) {
        if (view != nullptr) {
            view->setParent(canvas_);
            view->show();
        }
    }
}

void DataTableView::dropHeaderAndFooter(Section& section) {
    discard(section.header);
    discard(section.footer);
}

// The confirmation and the drag are cleared first so that neither names a row about to go. The
// dropped drag is never reported to the model. Without a model the table ends up empty.
void DataTableView::reloadData() {
    hideDeleteConfirmation();
    drag_.reset();
    for (Section& section : sections_) {
        for (Row& row : section.rows) {
            recycle(row);
        }
        dropHeaderAndFooter(section);
    }
    sections_.clear();
    if (model_ != nullptr) {
        const std::size_t count = model_->numberOfSections(*this);
        sections_.resize(count);
        for (std::size_t s = 0; s < count; ++s) {
            takeHeadersAndFooters(sections_[s], s);
            const std::size_t rows = model_->numberOfRows(*this, s);
            for (std::size_t r = 0; r < rows; ++r) {
                sections_[s].rows.push_back(makeRow({s, r}));
            }
        }
    }
    layoutNow();
}

// During a drag the rows stand in the order the pointer made, which the model has not heard of
// yet: its paths name other rows. The drag ends without a move and the table shows the model.
bool DataTableView::changedUnderDrag() {
    if (!drag_) {
        return false;
    }
    reloadData();
    return true;
}

// The model's methods take a non-const table, hence the cast. Shown counts {3, 2} with one
// insertion at (1, 2) expect the model to report {3, 3}.
bool DataTableView::modelCountsAre(const std::vector<std::size_t>& expected) const {
    auto& self = const_cast<DataTableView&>(*this);
    if (model_ == nullptr || model_->numberOfSections(self) != expected.size()) {
        return false;
    }
    for (std::size_t s = 0; s < expected.size(); ++s) {
        if (model_->numberOfRows(self, s) != expected[s]) {
            return false;
        }
    }
    return true;
}

std::vector<std::size_t> DataTableView::shownCounts() const {
    std::vector<std::size_t> counts;
    for (const Section& section : sections_) {
        counts.push_back(section.rows.size());
    }
    return counts;
}

// Paths name positions after the insertion. Inserting in ascending order puts each row at its
// final index: with 3 rows, inserting at 1 and then at 3 gives 5 rows with the new ones at 1 and
// 3. A path beyond the end, or model counts that disagree, fall back to an unanimated reload.
void DataTableView::insertRows(const std::vector<IndexPath>& paths, bool animated) {
    hideDeleteConfirmation();
    if (changedUnderDrag()) {
        return;
    }
    std::vector<IndexPath> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // The model is asked for no row before its counts agree with the change.
    std::vector<std::size_t> expected = shownCounts();
    for (const IndexPath& path : sorted) {
        if (path.section >= expected.size() || path.row > expected[path.section]) {
            reloadData();
            return;
        }
        ++expected[path.section];
    }
    if (!modelCountsAre(expected)) {
        reloadData();
        return;
    }
    // Frames are captured before the insert so existing rows slide from where they were. New cells
    // have no earlier frame, so they fade in where they land.
    const auto before = plannedFrames();
    std::vector<TableCell*> arriving;
    for (const IndexPath& path : sorted) {
        auto& rows = sections_[path.section].rows;
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(path.row), makeRow(path));
        arriving.push_back(rows[path.row].cell);
    }
    animateTo(before, {}, arriving, animated);
}

// Paths name rows as shown before the deletion. Descending order keeps each erase from shifting
// the rows still to be erased in the same section.
void DataTableView::deleteRows(const std::vector<IndexPath>& paths, bool animated) {
    hideDeleteConfirmation();
    if (changedUnderDrag()) {
        return;
    }
    std::vector<IndexPath> sorted = paths;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::size_t> expected = shownCounts();
    for (const IndexPath& path : sorted) {
        if (cell(path) == nullptr) {
            reloadData();
            return;
        }
        --expected[path.section];
    }
    if (!modelCountsAre(expected)) {
        reloadData();
        return;
    }
    // The removed cells keep their frames and fade out. Their controls go at once, and the cells
    // are recycled only when the animation ends.
    const auto before = plannedFrames();
    std::vector<Row> leaving;
    for (const IndexPath& path : sorted) {
        auto& rows = sections_[path.section].rows;
        Row row = rows[path.row];
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(path.row));
        discard(row.deleteControl);
        discard(row.grip);
        leaving.push_back(row);
    }
    animateTo(before, std::move(leaving), {}, animated);
}

// No counts are checked and no animation runs. Paths outside the shown rows are skipped, and each
// remaining row gets a fresh cell and fresh controls.
void DataTableView::reloadRows(const std::vector<IndexPath>& paths) {
    hideDeleteConfirmation();
    if (changedUnderDrag()) {
        return;
    }
    for (const IndexPath& path : paths) {
        if (cell(path) != nullptr) {
            Row& row = sections_[path.section].rows[path.row];
            recycle(row);
            row = makeRow(path);
        }
    }
    layoutNow();
}

// Frames are captured before the flag changes so indents and grip space animate. Controls made
// here have no earlier frame and appear at their place, while removed ones vanish at once.
void DataTableView::setEditing(bool editing, bool animated) {
    hideDeleteConfirmation();
    const auto before = plannedFrames();
    editing_ = editing;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        for (std::size_t r = 0; r < sections_[s].rows.size(); ++r) {
            updateRowControls(sections_[s].rows[r], {s, r});
        }
    }
    animateTo(before, {}, {}, animated);
}

// Only one row confirms at a time, and only a remove-style row. Insertions, deletions, reloads,
// editing changes and the start of a drag all hide it first, so the stored path keeps naming the
// same row.
void DataTableView::showDeleteConfirmation(IndexPath path) {
    hideDeleteConfirmation();
    if (cell(path) == nullptr || sections_[path.section].rows[path.row].style !=
                                     EditingStyle::remove) {
        return;
    }
    confirming_ = path;
    confirm_ = new Button(canvas_);
    confirm_->setName("deleteConfirmButton");
    confirm_->setTitle(InterfaceLocale::current().deleteTitle());
    confirm_->setTitleColor(Color{1, 1, 1, 1});
    confirm_->setBackgroundColor(kDeleteRed);
    // The path is copied because hiding clears confirming_. The button is discarded inside its own
    // action, which discard's deferred delete allows.
    confirm_->onAction([this] {
        const auto confirmed = confirming_;
        hideDeleteConfirmation();
        if (confirmed && model_ != nullptr) {
            model_->commitDelete(*this, *confirmed);
        }
    });
    confirm_->show();
    layoutNow();
}

void DataTableView::hideDeleteConfirmation() {
    if (confirm_ == nullptr) {
        return;
    }
    // The layout is redone so a row that slid aside for the button slides back.
    discard(confirm_);
    confirming_.reset();
    layoutNow();
}

// Frames are stacked from the top. With a table header 50 high, a section header 20 high and rows
// 44 high, the rows start at 70 and 114 and the footer at 158. Every frame is mirrored across the
// viewport's width for right-to-left.
std::map<QWidget*, Rect> DataTableView::plannedFrames() const {
    std::map<QWidget*, Rect> frames;
    const double width = viewport()->width();
    const bool mirrored = InterfaceLocale::current().isRightToLeft();
    const auto put = [&](QWidget* widget, const Rect& frame) {
        if (widget != nullptr) {
            frames[widget] = mirroredIf(mirrored, frame, width);
        }
    };
    double y = headerHeight();
    put(header_, {0, 0, width, y});
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        put(section.header, {0, y, width, section.headerHeight});
        y += section.headerHeight;
        for (std::size_t r = 0; r < section.rows.size(); ++r) {
            const Row& row = section.rows[r];
            const double height = row.cell->rowHeight();
            const double x = editing_ && row.indents ? kEditingIndent : 0;
            const double trailing = row.grip != nullptr ? kGripWidth : 0;
            const bool confirming = confirming_ == IndexPath{s, r};
            // A swiped row slides aside for the button; in editing mode the button covers
            // the grip and the row stays.
            const double shift = confirming && !editing_ ? kConfirmWidth : 0;
            double top = y;
            // The dragged row follows the pointer, less its grab offset, while y still advances by
            // its height, so a gap stays open in the slot it holds.
            if (drag_ && drag_->at == IndexPath{s, r}) {
                top = drag_->y - drag_->grabOffset;
            }
            put(row.cell, {x - shift, top, width - x - trailing, height});
            put(row.deleteControl, {8 - shift, top + (height - kDeleteControlSide) / 2,
                                    kDeleteControlSide, kDeleteControlSide});
            put(row.grip, {width - kGripWidth - shift, top, kGripWidth, height});
            if (confirming) {
                put(confirm_, {width - kConfirmWidth, top, kConfirmWidth, height});
            }
            y += height;
        }
        put(section.footer, {0, y, width, section.footerHeight});
        y += section.footerHeight;
    }
    return frames;
}

void DataTableView::layoutNow() {
    for (const auto& [widget, frame] : plannedFrames()) {
        place(widget, frame);
    }
    // The height ignores where a dragged row is drawn. The canvas is at least as tall as the
    // viewport, so its ground fills the space below the last row.
    double height = headerHeight();
    for (const Section& section : sections_) {
        height += section.headerHeight + section.footerHeight;
        for (const Row& row : section.rows) {
            height += row.cell->rowHeight();
        }
    }
    contentHeight_ = height;
    canvas_->setFrame(
        {0, 0, double(viewport()->width()), std::max(height, double(viewport()->height()))});
    // The dragged cell is raised above the rows it passes, and the confirm button above the grip
    // it covers in editing mode.
    if (drag_) {
        if (TableCell* dragged = cell(drag_->at)) {
            dragged->raise();
        }
    }
    if (confirm_ != nullptr) {
        confirm_->raise();
    }
}

// Unanimated, leaving rows are recycled at once. Animated, each planned widget moves from its
// earlier frame, or stays put when it had none, while leaving cells fade 1 to 0 and arriving ones
// 0 to 1. QPointer skips widgets deleted mid-animation.
void DataTableView::animateTo(const std::map<QWidget*, Rect>& before, std::vector<Row> leaving,
                              const std::vector<TableCell*>& arriving, bool animated) {
    if (!animated) {
        for (Row& row : leaving) {
            recycle(row);
        }
        layoutNow();
        return;
    }
    struct Move {
        QPointer<QWidget> widget;
        Rect from;
        Rect to;
    };
    std::vector<Move> moves;
    for (const auto& [widget, to] : plannedFrames()) {
        const auto was = before.find(widget);
        moves.push_back({widget, was != before.end() ? was->second : to, to});
    }
    std::vector<QPointer<QWidget>> fading;
    for (const Row& row : leaving) {
        fading.emplace_back(row.cell);
    }
    std::vector<QPointer<QWidget>> appearing(arriving.begin(), arriving.end());
    ViewGuard<DataTableView> self(this);
    const auto step = [moves, fading, appearing](double value) {
        for (const Move& move : moves) {
            if (move.widget) {
                place(move.widget, lerp(move.from, move.to, value));
            }
        }
        for (const auto& widget : fading) {
            if (widget) {
                setAlphaOf(widget, 1 - value);
            }
        }
        for (const auto& widget : appearing) {
            if (widget) {
                setAlphaOf(widget, value);
            }
        }
    };
    // Applying the start at once keeps arriving cells from flashing at full alpha before the first
    // frame.
    step(0);
    Animator::current().animate(Animation{
        kAnimationDuration, Curve::easeInOut, step,
        [self, leaving = std::move(leaving)](bool) mutable {
            if (!self) {
                return;
            }
            for (Row& row : leaving) {
                row.cell->setAlpha(1);
                self->recycle(row);
            }
            self->layoutNow();
        },
        {}});
}

// Gives the slot a dragged row would take if its middle were at y, counting rows without the
// dragged one. A row is passed once y reaches its middle: with rows 44 high from 0, y 20 gives row
// 0, y 30 row 1 and y 70 row 2. A y inside a footer gives the end of that section, and a y below
// all sections gives the end of the last.
std::optional<IndexPath> DataTableView::pathAtCanvasY(double y) const {
    if (sections_.empty()) {
        return std::nullopt;
    }
    double top = headerHeight();
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        top += section.headerHeight;
        std::size_t k = 0;
        for (std::size_t r = 0; r < section.rows.size(); ++r) {
            if (drag_ && drag_->at == IndexPath{s, r}) {
                continue;
            }
            const double height = section.rows[r].cell->rowHeight();
            if (y < top + height / 2) {
                return IndexPath{s, k};
            }
            top += height;
            ++k;
        }
        if (y < top + section.footerHeight || s + 1 == sections_.size()) {
            return IndexPath{s, k};
        }
        top += section.footerHeight;
    }
    return std::nullopt;
}

// Ignored unless in editing mode, with a model and a shown, movable row. The grab offset is the
// pointer's distance below the row's top, so the row does not jump to the pointer.
void DataTableView::beginDrag(IndexPath path, double y) {
    TableCell* dragged = cell(path);
    if (!editing_ || dragged == nullptr || !sections_[path.section].rows[path.row].movable ||
        model_ == nullptr) {
        return;
    }
    hideDeleteConfirmation();
    drag_ = Drag{path, path, y - dragged->frame().y, y, std::nullopt};
    layoutNow();
}

void DataTableView::dragTo(double y) {
    if (!drag_) {
        return;
    }
    drag_->y = y;
    const TableCell* dragged = cell(drag_->at);
    // The dragged row's middle picks the slot. The model is asked only when the proposed slot
    // changes, not on every move.
    const double middle = y - drag_->grabOffset + dragged->rowHeight() / 2;
    const auto proposed = pathAtCanvasY(middle);
    if (proposed && proposed != drag_->lastProposed) {
        drag_->lastProposed = proposed;
        const IndexPath target = model_->targetForMove(*this, drag_->from, *proposed);
        // A target outside the table leaves the row where it is.
        const bool sameSection = target.section == drag_->at.section;
        // In its own section the row already counts, so a 3-row section accepts rows 0 to 2.
        // Another 3-row section also accepts 3, to append.
        const bool valid = target.section < sections_.size() &&
                           target.row < sections_[target.section].rows.size() + (sameSection ? 0 : 1);
        // The row moves in sections_ at once, and the model hears of it only at endDrag.
        if (valid && target != drag_->at) {
            auto& source = sections_[drag_->at.section].rows;
            const Row row = source[drag_->at.row];
            source.erase(source.begin() + static_cast<std::ptrdiff_t>(drag_->at.row));
            auto& destination = sections_[target.section].rows;
            destination.insert(destination.begin() + static_cast<std::ptrdiff_t>(target.row), row);
            drag_->at = target;
        }
    }
    layoutNow();
}

// The row settles into its slot before the model is told. The model gets the original and final
// paths even when they are equal.
void DataTableView::endDrag() {
    if (!drag_) {
        return;
    }
    const Drag finished = *drag_;
    drag_.reset();
    layoutNow();
    if (model_ != nullptr) {
        model_->moveRow(*this, finished.from, finished.at);
    }
}

void DataTableView::rowTouched(TableCell* touched) {
    // The flag is consumed here, so it eats exactly one touch.
    if (std::exchange(swallowTouch_, false)) {
        return;
    }
    // No model means no selection, and editing mode allows selection only when
    // selectionWhileEditing_ is set.
    if (model_ == nullptr || (editing_ && !selectionWhileEditing_)) {
        return;
    }
    if (const auto path = indexPathOf(*touched)) {
        model_->didSelectRow(*this, *path);
    }
}

// Only cells' events are looked at, and false is always returned, so cells still see every event.
bool DataTableView::eventFilter(QObject* watched, QEvent* event) {
    auto* touched = dynamic_cast<TableCell*>(watched);
    if (touched == nullptr) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        pressAt_ = Point{static_cast<QMouseEvent*>(event)->globalPosition().x(),
                         static_cast<QMouseEvent*>(event)->globalPosition().y()};
        // Each press clears the flag, so a flag left by a release that never became a touch cannot
        // eat this one.
        swallowTouch_ = false;
        // A touch anywhere while a confirm button shows only takes it away.
        if (confirming_) {
            hideDeleteConfirmation();
            // Dropping the press position keeps the release from being read as a swipe.
            pressAt_.reset();
            swallowTouch_ = true;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease && pressAt_) {
        const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
        const double dx = at.x() - pressAt_->x;
        const double dy = at.y() - pressAt_->y;
        pressAt_.reset();
        // Left to right, a press at x 200 and a release at x 160 give dx -40 and 40 toward the
        // leading side, a swipe if the vertical travel is under 40. Right to left flips the sign.
        const double towardsLeading = InterfaceLocale::current().isRightToLeft() ? dx : -dx;
        if (!editing_ && towardsLeading >= kSwipeDistance && std::abs(dx) > std::abs(dy)) {
            if (const auto path = indexPathOf(*touched)) {
                showDeleteConfirmation(*path);
            }
            // The cell still sees the release, to drop its highlight, but selects nothing.
            swallowTouch_ = true;
        }
    }
    return false;
}

// Every frame depends on the viewport's width, so a resize redoes the layout.
void DataTableView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutNow();
}

}  // namespace platform::ui
