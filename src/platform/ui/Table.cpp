/*
 * Lays out grouped tables. TableView stacks each section's header, cells and footer from top to
 * bottom on a canvas inside a scroll area. TableCell draws one row: a label and content view made
 * on demand, an accessory glyph, a selection highlight and a bottom separator. Frames are computed
 * only in setSections, resizeEvent and setRefreshControl, so a change to a cell's rowHeight needs
 * another layoutNow. Cells report taps through onTouched when the press is released inside them.
 */
#include "platform/ui/Table.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "platform/ui/AccessibleName.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/ScrollStyle.h"

namespace platform::ui {

namespace {
constexpr Color kGroupedBackground{0.937, 0.937, 0.957, 1};
constexpr Color kSeparator{0.78, 0.78, 0.8, 1};
// Width reserved at the trailing edge when a cell shows an accessory; the content narrows by this
// much.
constexpr double kAccessoryWidth = 34;
}  // namespace

TableCell::TableCell(QWidget* parent) : View(parent) {
    // Made before a table takes it, the cell is a window of its own: with no screen named, each
    // part made in it would look for one at the cell's place to size its font.
    if (parent == nullptr) {
        setScreen(QGuiApplication::primaryScreen());
    }
    // White, 320 by 44 until a table frames it.
    setBackgroundColor(Color{1, 1, 1, 1});
    resize(320, 44);
}

// Sized to the full height and contentWidth. A child added to a widget already shown stays hidden
// until show(), hence the explicit call.
View& TableCell::contentView() {
    if (content_ == nullptr) {
        content_ = new View(this);
        // Under every other part of the cell, as if made first.
        content_->lower();
        content_->setFrame({0, 0, contentWidth(), double(height())});
        if (isVisible()) {
            content_->show();
        }
    }
    return *content_;
}

QWidget& TableCell::contentParent() {
    if (content_ != nullptr) {
        return *content_;
    }
    return *this;
}

double TableCell::contentWidth() const {
    // As wide as the content view would be made: never less than nothing.
    return std::max(0.0, width() - accessoryWidth());
}

// Takes the enabled state set before it existed, and gets its frame at once through
// layoutSubviews.
Label& TableCell::textLabel() {
    if (textLabel_ == nullptr) {
        textLabel_ = new Label(this);
        textLabel_->setFontSize(17);
        textLabel_->setEnabled(textLabelEnabled_);
        nameControl(*textLabel_, *this);
        layoutSubviews();
        if (isVisible()) {
            textLabel_->show();
        }
    }
    return *textLabel_;
}

// Remembered so a label made later starts in the same state.
void TableCell::setTextLabelEnabled(bool enabled) {
    textLabelEnabled_ = enabled;
    if (textLabel_ != nullptr) {
        textLabel_->setEnabled(enabled);
    }
}

// contentWidth depends on the accessory, so the layout reruns; update() repaints the glyph.
void TableCell::setAccessory(Accessory accessory) {
    if (accessory == accessory_) {
        return;
    }
    accessory_ = accessory;
    layoutSubviews();
    update();
}

double TableCell::accessoryWidth() const {
    return accessory_ == Accessory::none ? 0 : kAccessoryWidth;
}

// The content view and the label stop before the accessory, and the label is indented by
// leftLayoutMargin. A 320-wide cell with a checkmark gives a content width of 286 and a label at x
// 16, 270 wide.
void TableCell::layoutSubviews() {
    if (content_ != nullptr) {
        content_->setFrame({0, 0, contentWidth(), double(height())});
    }
    if (textLabel_ != nullptr) {
        textLabel_->setFrame(
            {leftLayoutMargin(), 0, contentWidth() - leftLayoutMargin(), double(height())});
    }
}

// Fills the background, then the highlight, the accessory and the separator, so the line stays
// visible on a highlighted row. The highlight uses the cell's own colour, else the appearance's,
// else light grey.
void TableCell::paintEvent(QPaintEvent* event) {
    View::paintEvent(event);
    QPainter painter(this);
    if (highlighted_ && selectionStyle_ != SelectionStyle::none) {
        const auto& selected = selectedBackground_ ? selectedBackground_
                                                   : Appearance::current().selectedCellBackground;
        painter.fillRect(rect(), selected ? toQColor(*selected) : QColor(217, 217, 217));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Glyphs sit 16 pixels in from the right edge, centred vertically.
    const double right = width() - 16;
    const double middle = height() / 2.0;
    if (accessory_ == Accessory::disclosureIndicator) {
        painter.setPen(QPen(QColor(199, 199, 204), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(right - 6, middle - 6.5), QPointF(right, middle),
                                        QPointF(right - 6, middle + 6.5)}));
    } else if (accessory_ == Accessory::checkmark) {
        painter.setPen(QPen(QColor(0, 122, 255), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF({QPointF(right - 12, middle), QPointF(right - 7, middle + 5),
                                        QPointF(right + 1, middle - 6)}));
    }
    // A half-pixel hairline from the layout margin to the right edge; y = height - 0.5 centres it
    // on the last pixel row.
    painter.setPen(QPen(toQColor(separator_.value_or(kSeparator)), 0.5));
    painter.drawLine(QPointF(leftLayoutMargin(), height() - 0.5),
                     QPointF(width(), height() - 0.5));
}

// Accepting the press makes Qt send the matching release to this cell.
void TableCell::mousePressEvent(QMouseEvent* event) {
    highlighted_ = true;
    update();
    event->accept();
}

// The highlight always clears, but touched_ runs only if the release lands inside the cell, so
// dragging off cancels the tap.
void TableCell::mouseReleaseEvent(QMouseEvent* event) {
    highlighted_ = false;
    update();
    if (rect().contains(event->position().toPoint()) && touched_) {
        touched_();
    }
}

// With widgetResizable off, the canvas is sized by layoutNow, not by the area.
TableView::TableView(QWidget* parent) : Framed<QScrollArea>(parent), canvas_(new View) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    usePhoneScrollBars(*this);
    canvas_->setBackgroundColor(kGroupedBackground);
    setWidget(canvas_);
    setWidgetResizable(false);
}

// Deletes the previous sections' headers, footers and cells before taking the new ones. Each new
// view is reparented to the canvas and shown, since children added to a visible widget stay
// hidden.
void TableView::setSections(std::vector<TableSection> sections) {
    for (const auto& section : sections_) {
        delete section.header;
        delete section.footer;
        for (TableCell* cell : section.cells) {
            delete cell;
        }
    }
    sections_ = std::move(sections);
    for (const auto& section : sections_) {
        for (View* view : {section.header, section.footer}) {
            if (view != nullptr) {
                view->setParent(canvas_);
                view->show();
            }
        }
        for (TableCell* cell : section.cells) {
            cell->setParent(canvas_);
            cell->show();
        }
    }
    layoutNow();
}

// Out-of-range indexes give null rather than failing.
TableCell* TableView::cell(std::size_t section, std::size_t row) const {
    if (section >= sections_.size() || row >= sections_[section].cells.size()) {
        return nullptr;
    }
    return sections_[section].cells[row];
}

// Runs y down through each header height, row height and footer height; these heights count even
// with no view, so a section can reserve empty space. A header of 30, two rows of 44 and a footer
// of 20 total 138. The canvas is at least the viewport's height so the grey ground fills it, while
// contentHeight_ keeps the true total.
void TableView::layoutNow() {
    const double width = viewport()->width();
    double y = 0;
    for (const auto& section : sections_) {
        if (section.header != nullptr) {
            section.header->setFrame({0, y, width, section.headerHeight});
        }
        y += section.headerHeight;
        for (TableCell* cell : section.cells) {
            cell->setFrame({0, y, width, cell->rowHeight()});
            y += cell->rowHeight();
        }
        if (section.footer != nullptr) {
            section.footer->setFrame({0, y, width, section.footerHeight});
        }
        y += section.footerHeight;
    }
    contentHeight_ = y;
    canvas_->setFrame({0, 0, width, std::max(y, double(viewport()->height()))});
    if (refreshControl_ != nullptr) {
        // The control lives on the viewport, not the canvas, so it stays at the top whatever the
        // scroll position.
        refreshControl_->setFrame({0, 0, width, RefreshControl::kHeight});
    }
}

// The base runs first so the viewport has its new size before the layout.
void TableView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutNow();
}

// Passing the current control again returns early, so it is not deleted. If the old control is
// already gone, the QPointer yields null and delete does nothing.
void TableView::setRefreshControl(RefreshControl* control) {
    if (control == refreshControl_) {
        return;
    }
    delete refreshControl_.data();
    refreshControl_ = control;
    if (control != nullptr) {
        control->setParent(viewport());
        layoutNow();
    }
}

// Hidden until beginRefreshing; layoutSubviews centres the 20 by 20 spinner.
RefreshControl::RefreshControl(QWidget* parent) : View(parent), spinner_(new Spinner(this)) {
    setVisible(false);
    spinner_->setFrame({0, 0, 20, 20});
}

void RefreshControl::beginRefreshing() {
    setVisible(true);
    // Raised above the viewport's other children, the canvas among them.
    raise();
    spinner_->startAnimating();
}

void RefreshControl::endRefreshing() {
    spinner_->stopAnimating();
    setVisible(false);
}

void RefreshControl::layoutSubviews() {
    spinner_->setCenter({width() / 2.0, height() / 2.0});
}

}  // namespace platform::ui
