/*
 * Gives scroll areas thin bars that lie over the content, showing a rounded thumb while the
 * content moves and fading it once the content rests. usePhoneScrollBars installs one
 * PhoneScrollStyle on the area and on both of its bars, and attaches a ScrollBarFader to each bar.
 * The fader writes an opacity into a dynamic property on its bar, and drawComplexControl reads it
 * back through thumbOpacity to tint the thumb. The style lays a bar out as a groove with no arrow
 * buttons and a thumb sized to the visible share of the range. Every control it does not override
 * goes to the Fusion base style.
 */
#include "platform/ui/ScrollStyle.h"

#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <algorithm>
#include <memory>

#include "platform/foundation/RunLoop.h"
#include "platform/ui/Animator.h"

namespace platform::ui {

namespace {

// Dynamic property that the fader writes and thumbOpacity reads; a bar that lacks it draws at full
// opacity.
constexpr const char* kOpacity = "kavoThumbOpacity";
// Shortest thumb in pixels, used for layout and also reported as PM_ScrollBarSliderMin.
constexpr int kMinimumThumb = 24;

// Shows a bar while its content moves and fades it once the content rests.
class ScrollBarFader final : public QObject {
public:
    // Parented to the bar, so Qt deletes the fader along with it. The bar starts at opacity 0 and
    // stays hidden until its first value or range change.
    explicit ScrollBarFader(QScrollBar& bar) : QObject(&bar), bar_(&bar) {
        bar.setProperty(kOpacity, 0.0);
        connect(&bar, &QScrollBar::valueChanged, this, [this] { wake(); });
        connect(&bar, &QScrollBar::rangeChanged, this, [this] { wake(); });
    }
    // Invalidates the idle timer still pending, if any, when the fader is destroyed with its bar.
    ~ScrollBarFader() override {
        if (idle_) {
            idle_->invalidate();
        }
    }

private:
    // Any move shows the bar fully and restarts the idle countdown: the earlier timer is
    // invalidated and a new one is scheduled, so fade() runs only after kIdleSeconds with no value
    // or range change. Bumping generation_ stops a fade already running from overwriting the 1.0.
    void wake() {
        ++generation_;
        set(1.0);
        if (idle_) {
            idle_->invalidate();
        }
        // The timer callback may outlive the fader; the QPointer becomes null when the fader is
        // deleted, and the callback then does nothing.
        QPointer<ScrollBarFader> self(this);
        idle_ = RunLoop::main().scheduleTimer(PhoneScrollStyle::kIdleSeconds, false, [self] {
            if (self) {
                self->fade();
            }
        });
    }

    // Eases the opacity from 1 to 0 over kFadeSeconds. Each step checks the generation it
    // captured, so a later wake() or fade() silences it: a fade started at generation 3 stops
    // writing once wake() makes it 4.
    void fade() {
        // The timer has fired, so the next wake() has nothing to invalidate.
        idle_.reset();
        const int generation = ++generation_;
        QPointer<ScrollBarFader> self(this);
        Animator::current().animate(Animation{
            PhoneScrollStyle::kFadeSeconds, Curve::easeOut,
            [self, generation](double value) {
                if (self && self->generation_ == generation) {
                    self->set(1.0 - value);
                }
            },
            {},
            {}});
    }

    // bar_ is a QPointer, so once the bar is gone this neither writes nor repaints.
    void set(double opacity) {
        if (bar_) {
            bar_->setProperty(kOpacity, opacity);
            bar_->update();
        }
    }

    QPointer<QScrollBar> bar_;
    std::shared_ptr<Timer> idle_;
    // Incremented by every wake and fade; it is the only record of which animation may still
    // write.
    int generation_ = 0;
};

}  // namespace

PhoneScrollStyle::PhoneScrollStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

int PhoneScrollStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                QStyleHintReturn* returnData) const {
    if (hint == SH_ScrollBar_Transient) {
        // Transient bars lie over the viewport instead of beside it.
        return 1;
    }
    if (hint == SH_ScrollBar_ContextMenu) {
        return 0;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int PhoneScrollStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                  const QWidget* widget) const {
    // Extent equals overlap, so a bar is kThickness thick and lies entirely over the content, and
    // zero spacing reserves nothing beside it.
    switch (metric) {
        case PM_ScrollBarExtent:
            return kThickness;
        case PM_ScrollBarSliderMin:
            return kMinimumThumb;
        case PM_ScrollView_ScrollBarOverlap:
            return kThickness;
        case PM_ScrollView_ScrollBarSpacing:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

// Non-scrollbar controls, or options without slider data, go to the base style. The thumb takes
// the page's share of the whole content, length * pageStep / (range + pageStep), clamped to the
// bar: length 400, range 600 and pageStep 200 give 400 * 200 / 800 = 100. With no range, the thumb
// fills the bar.
QRect PhoneScrollStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                       SubControl part, const QWidget* widget) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || slider == nullptr) {
        return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const QRect all = slider->rect;
    const int length = horizontal ? all.width() : all.height();
    const int range = slider->maximum - slider->minimum;
    int thumb = length;
    if (range > 0) {
        // Widened to long long so length * pageStep cannot overflow int; range > 0 keeps the
        // divisor positive.
        const long long share = static_cast<long long>(length) * slider->pageStep /
                                (static_cast<long long>(range) + slider->pageStep);
        // Taking the smaller of kMinimumThumb and length keeps clamp's low bound at or below its
        // high bound on bars shorter than 24 pixels.
        thumb = std::clamp(static_cast<int>(share), std::min(kMinimumThumb, length), length);
    }
    // Maps the position onto 0..length - thumb, so at maximum the thumb's far end meets the bar's
    // end. With length 400, thumb 100 and range 0..600, position 300 starts the thumb at 150.
    const int start = sliderPositionFromValue(slider->minimum, slider->maximum,
                                              slider->sliderPosition, length - thumb,
                                              slider->upsideDown);
    // Rect along the bar's axis from offset from, size long, spanning the bar's full thickness
    // across.
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(all.x() + from, all.y(), size, all.height())
                          : QRect(all.x(), all.y() + from, all.width(), size);
    };
    switch (part) {
        // Empty arrow rects leave no buttons to hit, and the groove spans the whole bar.
        case SC_ScrollBarAddLine:
        case SC_ScrollBarSubLine:
            return {};
        case SC_ScrollBarGroove:
            return all;
        case SC_ScrollBarSlider:
            return along(start, thumb);
        // The groove on either side of the thumb, so a click there pages toward it.
        case SC_ScrollBarSubPage:
            return along(0, start);
        case SC_ScrollBarAddPage:
            return along(start + thumb, length - start - thumb);
        default:
            return {};
    }
}

// Paints only the thumb: no groove and no buttons. With no widget there is no property to read, so
// the thumb draws at full opacity.
void PhoneScrollStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                          QPainter* painter, const QWidget* widget) const {
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const double opacity = widget != nullptr ? thumbOpacity(*widget) : 1.0;
    // Content that fits has no way through to show, whatever the area left the bar.
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (opacity <= 0 || (slider != nullptr && slider->maximum <= slider->minimum)) {
        return;
    }
    // Inset by one pixel on every side, keeping the thumb off the bar's edges.
    const QRectF thumb =
        QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(1, 1, -1, -1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // Black at 35% alpha scaled by the fade; at opacity 0.5 the alpha is 0.175.
    painter->setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(0.35 * opacity)));
    // Half the shorter side gives fully round ends.
    const double radius = std::min(thumb.width(), thumb.height()) / 2;
    painter->drawRoundedRect(thumb, radius, radius);
    painter->restore();
}

// A bar with no property has no fader, so it shows fully.
double PhoneScrollStyle::thumbOpacity(const QWidget& bar) {
    const QVariant value = bar.property(kOpacity);
    return value.isValid() ? value.toDouble() : 1.0;
}

// One style serves both bars and the area; it is parented to the area and deleted with it. Each
// fader is parented to its own bar.
void usePhoneScrollBars(QAbstractScrollArea& area) {
    auto* style = new PhoneScrollStyle;
    style->setParent(&area);
    for (QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
        bar->setStyle(style);
        new ScrollBarFader(*bar);
    }
    // The area asks its own style how to place the bars.
    area.setStyle(style);
}

}  // namespace platform::ui
