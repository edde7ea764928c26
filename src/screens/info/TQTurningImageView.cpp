/*
 * Turns an image by half turns, keeping the angle asked for (halfTurns_) apart from the angle
 * painted (shown_), which painting applies as a rotation about the centre.
 */
#include "screens/info/TQTurningImageView.h"

#include <QPainter>
#include <QPointer>
#include <cmath>
#include <numbers>

#include "platform/ui/Animator.h"

void TQTurningImageView::turnHalfWay(double seconds) {
    ++halfTurns_;
    const double from = shown_;
    // The target counts every half turn asked for, so a second tap during an animation aims at 2π
    // from wherever shown_ is.
    const double to = halfTurns_ * std::numbers::pi;
    platform::ui::Animator::current().animate(platform::ui::Animation{
        .duration = seconds,
        .curve = platform::ui::Curve::easeInOut,
        .step =
            [view = QPointer<TQTurningImageView>(this), from, to](double value) {
                // QPointer drops steps that arrive after the view is gone.
                if (view) {
                    view->shown_ = from + (to - from) * value;
                    view->update();
                }
            },
        .completion = nullptr,
        .spring = {}});
}

double TQTurningImageView::angle() const {
    return std::fmod(shown_, 2 * std::numbers::pi);
}

void TQTurningImageView::transformContent(QPainter& painter) const {
    const QPointF pivot(width() / 2.0, height() / 2.0);
    painter.translate(pivot);
    painter.rotate(shown_ * 180 / std::numbers::pi);
    painter.translate(-pivot);
}
