/*
 * Draws a list of styled text runs as one wrapped paragraph and makes runs with an action
 * clickable. relayout joins the runs into one QString, records where each run starts, and builds a
 * QTextLayout with one format range per run, the block centred vertically in the label. A press
 * finds the run under the pointer through characterIndexAt and runAt, and the release runs that
 * run's action only when it lands on the same run. Any change of runs, alignment or size rebuilds
 * the whole layout.
 */
#include "platform/ui/LinkLabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <utility>
#include <algorithm>

#include "platform/ui/AccessibleName.h"
#include "platform/ui/InterfaceLocale.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

// runStarts holds one entry per run, in order, so runStarts[i] pairs with runs_[i]; top is the
// offset that centres the text in the label's height, added when painting and subtracted when
// hit-testing.
struct LinkLabel::Layout {
    QString text;
    std::vector<std::size_t> runStarts;  // UTF-16 offset of each run
    QTextLayout layout;
    double height = 0;
    double top = 0;
};

namespace {

QFont fontOf(const TextRun& run) {
    QFont font = systemFont(run.size);
    if (!run.family.empty()) {
        // The system font stands in for a family the machine lacks.
        font.setFamilies({toQString(run.family), font.family()});
    }
    font.setBold(run.bold);
    return font;
}

// Lays the text out in lines of the width; gives the height.
double layOut(QTextLayout& layout, double width) {
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A zero or negative width is lifted to 1 so every line still gets a positive width.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : View(parent), layout_(std::make_unique<Layout>()) {
    setName("linkLabel");
}

LinkLabel::~LinkLabel() = default;

// The text is read before and after the change so followText sees both; a press in progress is
// dropped because its run index may not exist in the new runs.
void LinkLabel::setRuns(std::vector<TextRun> runs) {
    const QString before = toQString(text());
    runs_ = std::move(runs);
    followText(*this, before, toQString(text()));
    pressedRun_.reset();
    relayout();
}

std::string LinkLabel::text() const {
    std::string all;
    for (const TextRun& run : runs_) {
        all += run.text;
    }
    return all;
}

void LinkLabel::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    relayout();
}

void LinkLabel::relayout() {
    auto fresh = std::make_unique<Layout>();
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun& run : runs_) {
        // Offsets are counted in QString units, not in bytes of the run's std::string, so they
        // match the layout's cursor positions.
        fresh->runStarts.push_back(static_cast<std::size_t>(fresh->text.size()));
        const QString part = toQString(run.text);
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(fresh->text.size());
        range.length = static_cast<int>(part.size());
        range.format.setFont(fontOf(run));
        range.format.setForeground(toQColor(run.color));
        range.format.setFontUnderline(run.underline);
        formats.append(range);
        fresh->text += part;
    }
    const bool rightToLeft = InterfaceLocale::current().isRightToLeft();
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // The natural side follows the locale's direction; an explicit left or right overrides it, and
    // AlignAbsolute keeps left meaning left even in right-to-left text.
    Qt::Alignment horizontal = rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    if (alignment_ == TextAlignment::center) {
        horizontal = Qt::AlignHCenter;
    } else if (alignment_ == TextAlignment::left) {
        horizontal = Qt::AlignLeft;
    } else if (alignment_ == TextAlignment::right) {
        horizontal = Qt::AlignRight;
    }
    option.setAlignment(horizontal | Qt::AlignAbsolute);
    fresh->layout.setText(fresh->text);
    // With no runs the layout's base font is the system font at 17.
    fresh->layout.setFont(runs_.empty() ? systemFont(17) : fontOf(runs_.front()));
    fresh->layout.setTextOption(option);
    fresh->layout.setFormats(formats);
    fresh->height = layOut(fresh->layout, width());
    // A block taller than the label starts at 0 and spills below rather than above. E.g. a 40-high
    // label with 20 of text gives top 10.
    fresh->top = std::max(0.0, (height() - fresh->height) / 2);
    layout_ = std::move(fresh);
    update();
}

double LinkLabel::heightForWidth(double width) const {
    // Measures on a copy, so asking for a height never moves the lines of the layout that is
    // drawn.
    QTextLayout copy(layout_->text, layout_->layout.font());
    copy.setTextOption(layout_->layout.textOption());
    copy.setFormats(layout_->layout.formats());
    return layOut(copy, width);
}

std::optional<std::size_t> LinkLabel::characterIndexAt(Point point) const {
    const QTextLayout& layout = layout_->layout;
    const double y = point.y - layout_->top;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (y < line.y() || y >= line.y() + line.height()) {
            continue;
        }
        const QRectF drawn = line.naturalTextRect();
        // A point beside a line's glyphs, such as the empty space next to a short centred line,
        // hits no character.
        if (point.x < drawn.left() || point.x >= drawn.right()) {
            return std::nullopt;
        }
        const int cursor = line.xToCursor(point.x, QTextLine::CursorOnCharacter);
        // xToCursor may give the line's end position; that, or anything outside the line, counts
        // as no character.
        if (cursor < line.textStart() || cursor >= line.textStart() + line.textLength()) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(cursor);
    }
    return std::nullopt;
}

std::optional<std::size_t> LinkLabel::runAt(std::size_t characterIndex) const {
    const auto& starts = layout_->runStarts;
    // An empty run has length 0 and never matches, so an index always falls to the run that holds
    // it.
    for (std::size_t i = starts.size(); i-- > 0;) {
        const std::size_t length = static_cast<std::size_t>(toQString(runs_[i].text).size());
        if (characterIndex >= starts[i] && characterIndex < starts[i] + length) {
            return i;
        }
    }
    return std::nullopt;
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    View::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    layout_->layout.draw(&painter, QPointF(0, layout_->top));
}

void LinkLabel::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    relayout();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
    const auto index = characterIndexAt({event->position().x(), event->position().y()});
    pressedRun_ = index ? runAt(*index) : std::nullopt;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The press is cleared on every release, hit or not, so a later release cannot fire an old
    // press.
    const auto pressed = std::exchange(pressedRun_, std::nullopt);
    const auto index = characterIndexAt({event->position().x(), event->position().y()});
    // A link runs when the touch begins and ends on it.
    if (!pressed || !index || runAt(*index) != pressed) {
        return;
    }
    // The action is copied before it runs, so it stays whole even if it replaces the runs.
    auto action = runs_[*pressed].action;
    if (action) {
        action();
    }
    event->accept();
}

}  // namespace platform::ui
