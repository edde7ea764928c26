/*
 * Measures text for layout. FontTextMetrics asks Qt's font metrics and keeps the last measurement.
 * FakeTextMetrics derives sizes from character counts alone, with fixed widths and word wrapping.
 * Screen reports a scale relative to a 736-point long side. current() and main() return whatever
 * installedOr yields, else a static default.
 */
#include "platform/ui/TextMetrics.h"

#include <QApplication>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace platform::ui {

// Uses the application font at the rounded pixel size, at least 1 because setPixelSize needs a
// positive value.
QFont systemFont(double size) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    return font;
}

TextMetrics& TextMetrics::current() {
    return installedOr([]() -> TextMetrics& {
        static FontTextMetrics metrics;
        return metrics;
    });
}

namespace {

// Empty text measures zero. Text is word-wrapped at maxWidth with an effectively unbounded height.
Size measured(const QFont& font, std::string_view text, double maxWidth) {
    if (text.empty()) {
        return {};
    }
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(
        QRectF(0, 0, maxWidth, std::numeric_limits<int>::max()),
        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, toQString(text));
    return {bounds.width(), bounds.height()};
}

}  // namespace

Size FontTextMetrics::boundingSize(const QFont& font, std::string_view text,
                                   double maxWidth) const {
    // The mutex guards a single cached entry. A repeat request for the same font, text and width
    // reuses it, but alternating between two texts measures each time.
    const std::lock_guard lock(lastMutex_);
    if (last_ && last_->maxWidth == maxWidth && last_->text == text && last_->font == font) {
        return last_->size;
    }
    const Size size = measured(font, text, maxWidth);
    last_ = Measured{font, std::string(text), maxWidth, size};
    return size;
}

Size FontTextMetrics::boundingSize(std::string_view text, double fontSize, double maxWidth) const {
    return boundingSize(systemFont(fontSize), text, maxWidth);
}

Size FontTextMetrics::boldBoundingSize(std::string_view text, double fontSize,
                                       double maxWidth) const {
    QFont font = systemFont(fontSize);
    font.setBold(true);
    return boundingSize(font, text, maxWidth);
}

double FontTextMetrics::lineWidth(std::string_view text, double fontSize) const {
    return QFontMetricsF(systemFont(fontSize)).horizontalAdvance(toQString(text));
}

namespace {

// Every character is half the font size wide.
double widthOf(std::u32string_view text, double fontSize) {
    return static_cast<double>(text.size()) * fontSize / 2;
}

}  // namespace

// 1.2 times the size, rounded: 17 gives 20.4, which rounds to 20.
double FakeTextMetrics::lineHeight(double fontSize) {
    return std::round(fontSize * 1.2);
}

double FakeTextMetrics::lineWidth(std::string_view text, double fontSize) const {
    return widthOf(toQString(text).toStdU32String(), fontSize);
}

// Fits at least one character per line. Words join with one space, and a word that no longer fits
// starts a new line. Words longer than a line are cut into full lines, newlines end lines, and
// runs of spaces collapse. For "ab cde fg" at size 10 and width 30, perLine is 6: the lines are
// "ab cde" (6) and "fg" (2), giving width 30 and height 2 * 12 = 24.
Size FakeTextMetrics::boundingSize(std::string_view text, double fontSize, double maxWidth) const {
    if (text.empty()) {
        return {};
    }
    const std::u32string all = toQString(text).toStdU32String();
    const auto perLine = static_cast<std::size_t>(
        std::max(1.0, std::floor(maxWidth / (fontSize / 2))));
    std::vector<std::size_t> lines;  // characters on each line
    std::size_t current = 0;
    std::size_t i = 0;
    while (i < all.size()) {
        if (all[i] == U'\n') {
            lines.push_back(current);
            current = 0;
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < all.size() && all[end] != U' ' && all[end] != U'\n') {
            ++end;
        }
        std::size_t word = end - i;
        const std::size_t space = current > 0 ? 1 : 0;
        if (current + space + word <= perLine) {
            current += space + word;
        } else {
            if (current > 0) {
                lines.push_back(current);
                current = 0;
            }
            // A 14-character word with perLine 6 fills two lines and leaves 2 on the current line.
            while (word > perLine) {
                lines.push_back(perLine);
                word -= perLine;
            }
            current = word;
        }
        i = end;
        while (i < all.size() && all[i] == U' ') {
            ++i;
        }
    }
    // The last line is always pushed, so lines is never empty when max_element reads it; a
    // trailing newline adds an empty line to the height.
    lines.push_back(current);
    const std::size_t widest = *std::max_element(lines.begin(), lines.end());
    return {static_cast<double>(widest) * fontSize / 2,
            static_cast<double>(lines.size()) * lineHeight(fontSize)};
}

// The default 414 by 736 screen gives 1.0.
double Screen::scaleFactor() const {
    return std::max(bounds_.width, bounds_.height) / 736.0;
}

Screen& Screen::main() {
    return installedOr([]() -> Screen& {
        static Screen screen(Size{414, 736});
        return screen;
    });
}

}  // namespace platform::ui
