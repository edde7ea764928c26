#pragma once

#include "platform/ui/Controls.h"

// An image that turns about its centre: each half turn is animated through the installed
// animator, starting from where the image is shown then, so quick taps stack up.
class TQTurningImageView final : public platform::ui::ImageView {
public:
    using ImageView::ImageView;

    void turnHalfWay(double seconds);
    // The angle shown now, in radians from 0 to 2π.
    [[nodiscard]] double angle() const;
    // The half turns asked for so far.
    [[nodiscard]] int halfTurns() const { return halfTurns_; }

protected:
    void transformContent(QPainter& painter) const override;

private:
    double shown_ = 0;
    int halfTurns_ = 0;
};
