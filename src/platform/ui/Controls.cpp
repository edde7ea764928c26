/*
 * Implements the toolkit's basic controls on top of Qt widgets: labels, buttons, switches, text
 * fields, a read-only text view, a progress bar, a spinner and an image view. Image-drawing
 * controls share shownPixels, which turns each bitmap upright before painting, and font setters
 * share namedFont, which keeps the system font when a family is not installed. Every text-field
 * edit goes through one path: the change is expressed as a range and a replacement, shouldChange_
 * is asked through allowed, the edit is applied with quiet_ set, and edited then runs the
 * listeners once. Animations and timers capture a ViewGuard, so a callback that fires after its
 * view is gone does nothing.
 */
#include "platform/ui/Controls.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/foundation/RunLoop.h"
#include "platform/image/QtBridge.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/Animator.h"
#include "platform/ui/InterfaceLocale.h"
#include "platform/ui/ScrollStyle.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

namespace {

// Gives the Qt image to paint for an image, turned upright when its orientation is anything but
// up; a null bitmap comes back as it is, without orienting.
QImage shownPixels(const image::Image& image) {
    const QImage& pixels = image::qImageOf(image.bitmap());
    if (pixels.isNull() || image.orientation() == image::Orientation::up) {
        return pixels;
    }
    return image::qImageOf(image.bitmap().oriented(image.orientation()));
}

// Whether the machine has the family, from the font database alone: matching a font to ask
// (QFontInfo) would load one, and a family it lacks would cost a search for a stand-in.
bool hasFamily(const QString& family) {
    if (family.isEmpty()) {
        return false;
    }
    // A family made by several foundries is listed as, say, "Sans [Foundry]", so the query "Sans"
    // must also match any entry that starts with "Sans [" and ends with the bracket.
    const QString byFoundry = family + QStringLiteral(" [");
    for (const QString& listed : QFontDatabase::families()) {
        // A family that several foundries make is listed once per foundry: "family [foundry]".
        if (listed == family || (listed.startsWith(byFoundry) && listed.endsWith(u']'))) {
            return true;
        }
    }
    return false;
}

// Starts from the system font at the wanted size and swaps only the family, so an uninstalled
// family leaves the system family in place instead of Qt's substitute.
QFont namedFont(std::string_view family, double size) {
    QFont font = systemFont(size);
    const QString name = toQString(family);
    if (hasFamily(name)) {
        font.setFamily(name);
    }
    return font;
}

}  // namespace

// Label

Label::Label(QWidget* parent) : Label(parent, 17) {}

Label::Label(QWidget* parent, double fontSize) : Framed<QLabel>(parent) {
    // Labels show names from outside (devices, applications, contacts, codes): read as markup
    // they would drop text, and an image tag would have Qt read whatever file it names.
    setTextFormat(Qt::PlainText);
    // Qualified because Label's own setFont(family, size) hides the base overloads.
    QLabel::setFont(systemFont(fontSize));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The previous text is kept so that labelTextChanged receives both the label and what it showed
// before.
void Label::setText(std::string_view text) {
    const QString before = QLabel::text();
    QLabel::setText(toQString(text));
    labelTextChanged(*this, before);
}

std::string Label::text() const {
    return toStdString(QLabel::text());
}

void Label::setFontSize(double size) {
    QLabel::setFont(systemFont(size));
}

void Label::setFont(std::string_view family, double size) {
    QLabel::setFont(namedFont(family, size));
}

// An unset textColor_ means the palette's colour; once set, it overrides the palette until changed
// again.
void Label::setTextColor(const Color& color) {
    textColor_ = toQColor(color);
    update();
}

// Falls back to the palette's foreground, taken from the disabled group while the label is
// disabled.
QColor Label::textColor() const {
    return textColor_.value_or(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
}

void Label::setBold(bool bold) {
    QFont font = QLabel::font();
    font.setBold(bold);
    QLabel::setFont(font);
}

// Zero means no limit, and negatives become zero; every value except 1 wraps, and layoutText caps
// the wrapped lines at lines_. For example, 3 wraps and shows at most three lines.
void Label::setNumberOfLines(int lines) {
    lines_ = std::max(0, lines);
    setWordWrap(lines_ != 1);
    update();
}

void Label::setTextAlignment(TextAlignment alignment) {
    // The vertical part depends on wordWrap at the time of this call: wrapped left-aligned text
    // starts at the top, everything else is centred. A later setNumberOfLines does not change it.
    const Qt::Alignment vertical = alignment == TextAlignment::left && wordWrap()
                                       ? Qt::AlignTop
                                       : Qt::AlignVCenter;
    switch (alignment) {
        case TextAlignment::left:
            setAlignment(Qt::AlignLeft | vertical);
            break;
        case TextAlignment::center:
            setAlignment(Qt::AlignHCenter | vertical);
            break;
        case TextAlignment::right:
            setAlignment(Qt::AlignRight | vertical);
            break;
    }
}

void Label::setEnabled(bool enabled) {
    QLabel::setEnabled(enabled);
}

// The one place that decides what the label shows. paintEvent, shownLines and isTruncated all call
// it, so they always agree.
Label::Layout Label::layoutText() const {
    Layout layout;
    const QString all = QLabel::text();
    const QRectF area = contentsRect();
    const QFontMetricsF metrics(font());
    // A fraction of a point is rounding, not text that does not fit.
    constexpr double slack = 0.5;
    if (!wordWrap()) {
        QString line = all;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (metrics.horizontalAdvance(line) <= area.width() + slack) {
            layout.lines.push_back(line);
        } else {
            layout.lines.push_back(metrics.elidedText(line, Qt::ElideRight, area.width()));
            layout.truncated = true;
        }
        return layout;
    }
    QString text = all;
    // Line separators break lines within one paragraph, so QTextLayout lays out the whole text in
    // a single pass.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout lines(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    lines.setTextOption(option);
    struct Span {
        int start;
        int length;
        double bottom;
    };
    std::vector<Span> spans;
    lines.beginLayout();
    double y = 0;
    // Each line takes the full width. Leading is added before each line, and the bottom of each
    // line is kept so it can be compared with the height.
    for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
        line.setLineWidth(area.width());
        y += metrics.leading();
        line.setPosition(QPointF(0, y));
        y += line.height();
        spans.push_back({line.textStart(), line.textLength(), y});
    }
    lines.endLayout();
    // lines_ caps the count, and so does the height. At least one line is always kept, even when
    // the first line does not fit. For example, with no cap and five lines of which three fit,
    // three are shown, and the third carries the rest of the text.
    std::size_t allowed = lines_ > 0 ? static_cast<std::size_t>(lines_) : spans.size();
    std::size_t fitting = 0;
    while (fitting < spans.size() && spans[fitting].bottom <= area.height() + slack) {
        ++fitting;
    }
    allowed = std::min(allowed, std::max<std::size_t>(1, fitting));
    // Spaces take the place of line separators, and each line is trimmed so that wrap points do
    // not leave spaces at either end.
    const auto lineText = [&text](int start, int length) {
        QString part = text.mid(start, length);
        part.replace(QChar::LineSeparator, QLatin1Char(' '));
        return part.trimmed();
    };
    for (std::size_t i = 0; i < spans.size() && i < allowed; ++i) {
        // The last allowed line takes all the remaining text plus an ellipsis before it is elided.
        // The ellipsis therefore still shows even when the remaining text would fit in the width.
        if (i + 1 == allowed && allowed < spans.size()) {
            // The rest of the text on one line, cut at the width with the ellipsis.
            QString rest = lineText(spans[i].start, int(text.size()) - spans[i].start);
            rest.append(QChar(0x2026));
            layout.lines.push_back(metrics.elidedText(rest, Qt::ElideRight, area.width()));
            layout.truncated = true;
        } else {
            layout.lines.push_back(lineText(spans[i].start, spans[i].length));
        }
    }
    return layout;
}

std::vector<std::string> Label::shownLines() const {
    std::vector<std::string> shown;
    for (const QString& line : layoutText().lines) {
        shown.push_back(toStdString(line));
    }
    return shown;
}

bool Label::isTruncated() const {
    return layoutText().truncated;
}

void Label::paintEvent(QPaintEvent* event) {
    // An untruncated single line is drawn the base's way, or by paintLine when a colour is set.
    // Every other case draws the laid-out lines, joined by newlines, in the contents rectangle
    // with the label's alignment.
    const Layout layout = layoutText();
    // Wrapped text is drawn as laid out here, so what shows is what shownLines says (Qt's own
    // wrapping lets a word longer than the line run out of the frame).
    if (!layout.truncated && !wordWrap()) {
        if (textColor_) {
            paintLine(*textColor_);
        } else {
            QLabel::paintEvent(event);
        }
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(textColor());
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    painter.drawText(QRectF(contentsRect()), int(horizontal | vertical),
                     layout.lines.join(QLatin1Char('\n')));
}

// One plain line as the base draws it (its tab stops and its direction taken from the text,
// no frame, margin or indent: a label sets none), in the colour given.
void Label::paintLine(const QColor& color) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    option.palette.setColor(QPalette::WindowText, color);
    const QString line = QLabel::text();
    const bool rightToLeft = line.isRightToLeft();
    // The visual alignment swaps left and right for right-to-left text, and the forced direction
    // matches what was detected from the text.
    const int flags =
        int(QStyle::visualAlignment(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight, alignment())) |
        Qt::TextExpandTabs | (rightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    style()->drawItemText(&painter, contentsRect(), flags, option.palette, isEnabled(), line,
                          foregroundRole());
}

// Button

Button::Button(QWidget* parent) : Framed<QAbstractButton>(parent) {
    QAbstractButton::setFont(systemFont(17));
    // The action runs from pressed when onTouchDown_ is set, and otherwise from clicked (a release
    // inside the button), so at most one of the two handlers runs it per press.
    QObject::connect(this, &QAbstractButton::pressed, this, [this] {
        if (onTouchDown_ && action_) {
            action_();
        }
    });
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (!onTouchDown_ && action_) {
            action_();
        }
    });
}

void Button::keyPressEvent(QKeyEvent* event) {
    // Space is the base's; Return presses as well, as on a desktop's buttons.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only the keypad modifier is tolerated. Auto-repeats are accepted but ignored, so holding
    // Return clicks once, and the accepted event does not reach the parent.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (!event->isAutoRepeat()) {
            click();
        }
        return;
    }
    Framed<QAbstractButton>::keyPressEvent(event);
}

void Button::setTitle(std::string_view title) {
    // followText gets the old and the new title.
    const QString before = text();
    setText(toQString(title));
    followText(*this, before, text());
}

std::string Button::title() const {
    return toStdString(text());
}

void Button::setTitleColor(const Color& color) {
    titleColor_ = color;
    update();
}

void Button::setFont(std::string_view family, double size) {
    QAbstractButton::setFont(namedFont(family, size));
}

void Button::setBackgroundColor(const Color& color) {
    background_ = color;
    update();
}

void Button::setImage(State state, image::Image image) {
    // The state's enum value indexes the image array.
    images_[static_cast<std::size_t>(state)] = std::move(image);
    update();
}

// Precedence is disabled, then pressed, then selected, then normal.
Button::State Button::state() const {
    if (!isEnabled()) {
        return State::disabled;
    }
    if (isDown()) {
        return State::highlighted;
    }
    return selected_ ? State::selected : State::normal;
}

const image::Image& Button::currentImage() const {
    const image::Image& own = images_[static_cast<std::size_t>(state())];
    // A state without an image of its own falls back to the image at index 0.
    return own.isNull() ? images_[0] : own;
}

void Button::setBackgroundImage(State state, image::Image image) {
    backgroundImages_[static_cast<std::size_t>(state)] = std::move(image);
    update();
}

const image::Image& Button::currentBackgroundImage() const {
    const image::Image& own = backgroundImages_[static_cast<std::size_t>(state())];
    return own.isNull() ? backgroundImages_[0] : own;
}

void Button::setSelectedState(bool selected) {
    selected_ = selected;
    update();
}

void Button::setActionOnTouchDown(bool onTouchDown) {
    onTouchDown_ = onTouchDown;
}

void Button::onAction(std::function<void()> action) {
    action_ = std::move(action);
}

// The layers are painted in order: fill colour, background image stretched over the whole button,
// image scaled to fit and centred, then the centred title. For example, a 20x20 image on a 100x40
// button is drawn 40x40 at x 30.
void Button::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (background_) {
        painter.fillRect(rect(), toQColor(*background_));
    }
    const QImage backdrop = shownPixels(currentBackgroundImage());
    if (!backdrop.isNull()) {
        painter.drawImage(rect(), backdrop);
    }
    const QImage pixels = shownPixels(currentImage());
    if (!pixels.isNull()) {
        const QSize size = pixels.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2),
                           size);
        painter.drawImage(target, pixels);
    }
    if (!text().isEmpty()) {
        Color color = titleColor_;
        // The title fades to 40% of its alpha while the button is pressed or disabled.
        if (state() == State::highlighted || state() == State::disabled) {
            color.alpha *= 0.4;
        }
        painter.setPen(toQColor(color));
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
}

// Switch

Switch::Switch(QWidget* parent) : Framed<QAbstractButton>(parent) {
    setCheckable(true);
    resize(sizeHint());
}

void Switch::onValueChanged(std::function<void(bool on)> changed) {
    // Only clicked is listened to, so programmatic setChecked reports nothing. Each call adds
    // another connection, and earlier callbacks keep running.
    QObject::connect(this, &QAbstractButton::clicked, this,
                     [changed = std::move(changed)](bool on) { changed(on); });
}

void Switch::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A switch that cannot be flipped shows faded, on or off.
    if (!isEnabled()) {
        painter.setOpacity(0.5);
    }
    // For example, a 51x31 switch has a 49x29 track from (1,1) and a 27-point knob at x 2 when
    // off, or x 22 when on (right edge 50, minus 27, minus 1).
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    const QColor on(76, 217, 100);
    painter.setPen(isChecked() ? Qt::NoPen : QPen(QColor(229, 229, 234), 1.5));
    painter.setBrush(isChecked() ? on : QColor(255, 255, 255));
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 2;
    const double x = isChecked() ? track.right() - knob - 1 : track.left() + 1;
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1, knob, knob));
}

// TextField

TextField::TextField(QWidget* parent) : Framed<QLineEdit>(parent) {
    QLineEdit::setFont(systemFont(17));
    QLineEdit::setFrame(false);
    // Return is also intercepted in keyPressEvent, which calls onReturn_ itself without passing
    // the key to the base.
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (onReturn_) {
            onReturn_();
        }
    });
    // quiet_ stops this handler while replace or stepHistory change the text themselves; those
    // methods call edited once afterwards.
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) {
        if (!quiet_) {
            edited();
        }
    });
}

// QLineEdit::setText does not emit textEdited, so neither the listeners nor shouldChange_ are
// involved.
void TextField::setText(std::string_view text) {
    QLineEdit::setText(toQString(text));
}

std::string TextField::text() const {
    return toStdString(QLineEdit::text());
}

// Counted in UTF-16 code units, the same unit every Range uses.
std::size_t TextField::length() const {
    return static_cast<std::size_t>(QLineEdit::text().size());
}

void TextField::setPlaceholder(std::string_view text) {
    const QString before = placeholderText();
    setPlaceholderText(toQString(text));
    followText(*this, before, placeholderText());
}

void TextField::setFontSize(double size) {
    QLineEdit::setFont(systemFont(size));
}

void TextField::onEditingChanged(std::function<void()> changed) {
    // Listeners accumulate and run in the order they were added; none is ever removed.
    onEdited_.push_back(std::move(changed));
}

void TextField::edited() {
    for (const auto& changed : onEdited_) {
        changed();
    }
}

TextField::Range TextField::selectionOrCursor() const {
    if (hasSelectedText()) {
        return {static_cast<std::size_t>(selectionStart()),
                static_cast<std::size_t>(selectedText().size())};
    }
    return {static_cast<std::size_t>(cursorPosition()), 0};
}

bool TextField::allowed(Range range, const QString& replacement) const {
    // With no shouldChange_ callback every change is allowed; otherwise the callback gets the
    // range and the replacement as UTF-8.
    return !shouldChange_ || shouldChange_(range, toStdString(replacement));
}

// Returns false, leaving the text untouched, when the field is read-only or the change is refused.
// Otherwise it selects the range and inserts over it; an empty range only places the cursor, so
// the insert lands at its location.
bool TextField::replace(Range range, const QString& replacement) {
    if (isReadOnly() || !allowed(range, replacement)) {
        return false;
    }
    quiet_ = true;
    setSelection(static_cast<int>(range.location), static_cast<int>(range.length));
    if (range.length == 0) {
        setCursorPosition(static_cast<int>(range.location));
    }
    insert(replacement);
    quiet_ = false;
    edited();
    return true;
}

// Lets Qt undo or redo, then finds what changed by trimming the common start and end. For example,
// "abcd" to "abXd" gives head 2 and tail 1, so range {2,1} with "X". A refused step is reversed by
// stepping the other way.
bool TextField::stepHistory(bool undo) {
    if (isReadOnly() || !(undo ? isUndoAvailable() : isRedoAvailable())) {
        return false;
    }
    const QString before = QLineEdit::text();
    quiet_ = true;
    undo ? QLineEdit::undo() : QLineEdit::redo();
    quiet_ = false;
    const QString after = QLineEdit::text();
    // A step that leaves the text as it was counts as no change, and the listeners are not called.
    if (after == before) {
        return false;
    }
    // The step's change as one replacement: what lies between the common ends.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == after[head]) {
        ++head;
    }
    qsizetype tail = 0;
    // Bounding tail by shorter minus head stops the two ends from overlapping. For example, "aa"
    // to "aaa" gives head 2 and tail 0, so an insertion of "a" at 2.
    while (tail < shorter - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    const Range range{static_cast<std::size_t>(head),
                      static_cast<std::size_t>(before.size() - head - tail)};
    if (!allowed(range, after.mid(head, after.size() - head - tail))) {
        quiet_ = true;
        undo ? QLineEdit::redo() : QLineEdit::undo();
        quiet_ = false;
        return false;
    }
    edited();
    return true;
}

// Returns whether the text changed, so copy and selectAll always return false.
bool TextField::perform(EditAction action) {
    switch (action) {
        case EditAction::undo:
            return stepHistory(true);
        case EditAction::redo:
            return stepHistory(false);
        case EditAction::cut: {
            // Cut needs a selection and Normal echo mode. allowed is asked before copying, so a
            // refused cut leaves the clipboard unchanged.
            if (!hasSelectedText() || echoMode() != Normal) {
                return false;
            }
            const Range range = selectionOrCursor();
            if (isReadOnly() || !allowed(range, {})) {
                return false;
            }
            copy();
            return replace(range, {});
        }
        case EditAction::copy:
            copy();
            return false;
        case EditAction::paste: {
            const QString pasted = QApplication::clipboard()->text();
            // An empty clipboard is a no-op, and shouldChange_ is not asked.
            if (pasted.isEmpty()) {
                return false;
            }
            return replace(selectionOrCursor(), pasted);
        }
        case EditAction::erase:
            return hasSelectedText() && replace(selectionOrCursor(), {});
        case EditAction::selectAll:
            selectAll();
            return false;
    }
    return false;
}

// Builds a fresh menu from the field's state at this moment, and the caller owns it. Each item
// stores its action's value as data and calls perform through a ViewGuard, so a menu that outlives
// the field does nothing. Select all is enabled only while some text is left unselected.
std::unique_ptr<QMenu> TextField::createEditMenu() {
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("editMenu"));
    const bool editable = !isReadOnly();
    const bool selected = hasSelectedText();
    const bool visible = echoMode() == Normal;
    const struct {
        EditAction action;
        bool enabled;
        bool separatorAfter;
    } entries[] = {
        {EditAction::undo, editable && isUndoAvailable(), false},
        {EditAction::redo, editable && isRedoAvailable(), true},
        {EditAction::cut, editable && selected && visible, false},
        {EditAction::copy, selected && visible, false},
        {EditAction::paste, editable && !QApplication::clipboard()->text().isEmpty(), false},
        {EditAction::erase, editable && selected, true},
        {EditAction::selectAll, !QLineEdit::text().isEmpty() &&
                                    selectedText().size() != QLineEdit::text().size(),
         false},
    };
    const InterfaceLocale& locale = InterfaceLocale::current();
    ViewGuard<TextField> self(this);
    for (const auto& entry : entries) {
        QAction* item = menu->addAction(toQString(locale.editMenuText(entry.action)));
        item->setData(static_cast<int>(entry.action));
        item->setEnabled(entry.enabled);
        QObject::connect(item, &QAction::triggered, this, [self, action = entry.action] {
            if (self) {
                self->perform(action);
            }
        });
        if (entry.separatorAfter) {
            menu->addSeparator();
        }
    }
    return menu;
}

void TextField::contextMenuEvent(QContextMenuEvent* event) {
    // exec blocks until the menu closes; the menu is then destroyed when this returns.
    const std::unique_ptr<QMenu> menu = createEditMenu();
    menu->exec(event->globalPos());
    event->accept();
}

void TextField::keyPressEvent(QKeyEvent* event) {
    // Return and Enter are always consumed here, whatever onReturn_ holds.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (onReturn_) {
            onReturn_();
        }
        event->accept();
        return;
    }
    // The shortcuts that change text are routed through perform, so they are checked like menu
    // edits; copy and select-all are left to the base.
    const std::pair<QKeySequence::StandardKey, EditAction> commands[] = {
        {QKeySequence::Paste, EditAction::paste},
        {QKeySequence::Cut, EditAction::cut},
        {QKeySequence::Undo, EditAction::undo},
        {QKeySequence::Redo, EditAction::redo},
    };
    for (const auto& [keys, action] : commands) {
        if (event->matches(keys)) {
            perform(action);
            event->accept();
            return;
        }
    }
    Range range = selectionOrCursor();
    const bool backspace = event->key() == Qt::Key_Backspace;
    const bool erase = event->key() == Qt::Key_Delete;
    // A bare Backspace or Delete becomes a one-unit range next to the cursor. For example,
    // Backspace with the cursor at 3 gives {2,1} with an empty replacement. At either end of the
    // text the range stays empty, and nothing is asked.
    if ((backspace || erase) && range.length == 0) {
        const std::size_t size = length();
        if (backspace && range.location > 0) {
            range = {range.location - 1, 1};
        } else if (erase && range.location < size) {
            range = {range.location, 1};
        }
    }
    const QString typed = event->text();
    const bool inserts = !typed.isEmpty() && typed.at(0).isPrint();
    // Refused keys are accepted so they are swallowed. Allowed keys go to the base, whose
    // textEdited then runs the listeners.
    if ((inserts && !allowed(range, typed)) ||
        ((backspace || erase) && range.length > 0 && !allowed(range, {}))) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TextField::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    // Only events that commit text or replace some are asked about; a composition still in
    // progress passes through unchecked.
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        Range range = selectionOrCursor();
        if (event->replacementLength() > 0) {
            // replacementStart is relative to the cursor and may be negative; a start before the
            // text is clamped to 0.
            const qsizetype start = cursorPosition() + event->replacementStart();
            range = {static_cast<std::size_t>(std::max<qsizetype>(0, start)),
                     static_cast<std::size_t>(event->replacementLength())};
        }
        if (!allowed(range, commit)) {
            // The composition ends without its text, so nothing half-entered stays on show.
            QInputMethodEvent ended;
            QLineEdit::inputMethodEvent(&ended);
            event->accept();
            return;
        }
    }
    QLineEdit::inputMethodEvent(event);
}

void TextField::dragMoveEvent(QDragMoveEvent* event) {
    // The base accepts the drag first; ignoring it afterwards shows that no drop is possible at
    // that point.
    QLineEdit::dragMoveEvent(event);
    const QMimeData* data = event->mimeData();
    if (data != nullptr && data->hasText()) {
        const auto at = static_cast<std::size_t>(cursorPositionAt(event->position().toPoint()));
        if (!allowed({at, 0}, data->text())) {
            event->ignore();
        }
    }
}

void TextField::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (data == nullptr || !data->hasText() || event->source() == this) {
        // A move within the field is the field's own business: its length does not change.
        QLineEdit::dropEvent(event);
        return;
    }
    const auto at = static_cast<std::size_t>(cursorPositionAt(event->position().toPoint()));
    // A drop from outside goes through replace, so it is asked about and the listeners run once.
    if (replace({at, 0}, data->text())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void TextField::mouseReleaseEvent(QMouseEvent* event) {
    QClipboard* clipboard = QApplication::clipboard();
    // On platforms with a selection clipboard, a middle click pastes that selection through
    // replace. The event is accepted even when nothing is pasted, so the base's own middle-click
    // paste never runs.
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
        // The desktop's selection paste, through the same question as every other paste.
        const QString pasted = clipboard->text(QClipboard::Selection);
        if (!pasted.isEmpty()) {
            replace({static_cast<std::size_t>(cursorPositionAt(event->position().toPoint())), 0},
                    pasted);
        }
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

// TextView

TextView::TextView(QWidget* parent) : Framed<QTextEdit>(parent) {
    // A display-only view: no cursor, no selection or editing, no context menu, and text set as
    // plain text.
    setReadOnly(true);
    setCursorWidth(0);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    usePhoneScrollBars(*this);
    QTextEdit::setFont(systemFont(15));
}

void TextView::setText(std::string_view text) {
    setPlainText(toQString(text));
}

std::string TextView::text() const {
    return toStdString(toPlainText());
}

void TextView::setFontSize(double size) {
    QTextEdit::setFont(systemFont(size));
}

// ProgressBar

ProgressBar::ProgressBar(QWidget* parent) : View(parent) {}

ProgressBar::~ProgressBar() = default;

void ProgressBar::setProgress(double progress, bool animated) {
    // Every call bumps generation_, so any running animation stops updating and the newest call
    // wins. An animation starts from the value currently drawn; for example, from 0.2 to 0.8, it
    // shows 0.5 halfway through.
    progress_ = std::clamp(progress, 0.0, 1.0);
    const int generation = ++generation_;
    if (!animated) {
        shown_ = progress_;
        update();
        return;
    }
    const double from = shown_;
    const double to = progress_;
    ViewGuard<ProgressBar> self(this);
    Animator::current().animate(Animation{
        0.25, Curve::easeOut,
        [self, from, to, generation](double value) {
            if (self && self->generation_ == generation) {
                self->shown_ = from + (to - from) * value;
                self->update();
            }
        },
        {},
        {}});
}

void ProgressBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF all = rect();
    // The corner radius is at most 2. The fill covers width times shown_, for example 60 of 200 at
    // 0.3, and is anchored to the right in right-to-left layouts.
    const double radius = std::min(all.height() / 2, 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(track_));
    painter.drawRoundedRect(all, radius, radius);
    if (shown_ > 0) {
        QRectF done = all;
        done.setWidth(all.width() * shown_);
        if (layoutDirection() == Qt::RightToLeft) {
            done.moveRight(all.right());
        }
        painter.setBrush(toQColor(fill_));
        painter.drawRoundedRect(done, radius, radius);
    }
}

// Spinner

Spinner::Spinner(QWidget* parent) : View(parent) {
    // The spinner never takes the mouse, and it stays hidden until it is started.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setVisible(false);
}

Spinner::~Spinner() {
    // Stopping invalidates the timer before the view goes away.
    stopAnimating();
}

void Spinner::setStyle(Style style) {
    style_ = style;
    update();
}

void Spinner::setColor(const Color& color) {
    color_ = color;
    update();
}

void Spinner::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // When idle, visibility follows the flag right away; while animating, it is applied by
    // stopAnimating.
    if (!isAnimating()) {
        setVisible(!hides);
    }
}

void Spinner::startAnimating() {
    // The spinner shows even when hidesWhenStopped_ is false. A second start keeps the existing
    // timer, so the speed never doubles.
    setVisible(true);
    if (timer_) {
        return;
    }
    ViewGuard<Spinner> self(this);
    // Twelve phases at twelve ticks a second make one full turn per second.
    timer_ = RunLoop::main().scheduleTimer(1.0 / 12, true, [self] {
        if (self) {
            self->phase_ = (self->phase_ + 1) % 12;
            self->update();
        }
    });
}

void Spinner::stopAnimating() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    if (hidesWhenStopped_) {
        setVisible(false);
    }
}

void Spinner::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double natural = style_ == Style::large ? kLargeSide : kStandardSide;
    // The side is the natural size for the style, limited by the widget's smaller dimension.
    // Spokes run from 22% to 45% of it and are 8% thick, with a minimum of 1.5.
    const double side =
        std::min({natural, static_cast<double>(width()), static_cast<double>(height())});
    painter.translate(width() / 2.0, height() / 2.0);
    const double inner = side * 0.22;
    const double outer = side * 0.45;
    QPen pen;
    pen.setCapStyle(Qt::RoundCap);
    pen.setWidthF(std::max(1.5, side * 0.08));
    for (int spoke = 0; spoke < 12; ++spoke) {
        // The spoke at phase_ has age 0 and full alpha; age 11 keeps 1 - 11/13, about 15%, of the
        // colour's alpha. Spoke 0 points up, and each spoke turns 30 degrees further clockwise.
        const int age = (phase_ - spoke + 12) % 12;
        QColor color = toQColor(color_);
        color.setAlphaF(static_cast<float>(color_.alpha * (1.0 - age / 13.0)));
        pen.setColor(color);
        painter.setPen(pen);
        const double angle = spoke * std::numbers::pi / 6;
        painter.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                         QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
}

// ImageView

ImageView::ImageView(QWidget* parent) : View(parent) {}

ImageView::~ImageView() {
    stopAnimating();
}

void ImageView::setImage(image::Image image) {
    image_ = std::move(image);
    update();
}

void ImageView::setContentMode(ContentMode mode) {
    mode_ = mode;
    update();
}

void ImageView::setAnimationImages(std::vector<image::Image> frames) {
    // Stopping first resets frame_, so it never indexes into a frame list of a different length.
    stopAnimating();
    frames_ = std::move(frames);
}

void ImageView::startAnimating() {
    // Needs frames and a positive duration_, and restarting while running is ignored. Each frame
    // lasts duration_ divided by the frame count, for example 0.25 s for 1 s and 4 frames.
    if (timer_ || frames_.empty() || duration_ <= 0) {
        return;
    }
    frame_ = 0;
    rounds_ = 0;
    update();
    ViewGuard<ImageView> self(this);
    timer_ = RunLoop::main().scheduleTimer(duration_ / static_cast<double>(frames_.size()), true,
                                           [self] {
                                               if (self) {
                                                   self->advance();
                                               }
                                           });
}

void ImageView::stopAnimating() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    frame_ = 0;
    update();
}

void ImageView::advance() {
    frame_ = (frame_ + 1) % frames_.size();
    // A round is counted each time the frames wrap to 0, and repeatCount_ 0 repeats forever. With
    // three frames and a count of 2, the frames shown are 0,1,2,0,1,2; the spinner then stops, and
    // image_ shows again.
    if (frame_ == 0 && repeatCount_ > 0 && ++rounds_ >= repeatCount_) {
        stopAnimating();
        return;
    }
    update();
}

void ImageView::paintEvent(QPaintEvent* event) {
    View::paintEvent(event);
    // While the timer runs, the current frame is drawn; otherwise image_ is drawn.
    const image::Image& shown = timer_ ? frames_[frame_] : image_;
    const QImage pixels = shownPixels(shown);
    if (pixels.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    transformContent(painter);
    QRectF target = rect();
    // scaleToFill stretches the image over the view; the other modes centre it, scaled by aspect
    // where asked. For example, a 200x200 image in a 100x50 view fits as 50x50 at x 25, or fills
    // as 100x100 at y -25, clipped to the view.
    if (mode_ != ContentMode::scaleToFill) {
        QSizeF size = pixels.size();
        if (mode_ == ContentMode::aspectFit) {
            size.scale(this->size(), Qt::KeepAspectRatio);
        } else if (mode_ == ContentMode::aspectFill) {
            size.scale(this->size(), Qt::KeepAspectRatioByExpanding);
        }
        target = QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                        size);
    }
    painter.drawImage(target, pixels);
}

}  // namespace platform::ui
