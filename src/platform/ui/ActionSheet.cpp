/*
 * Builds the sheet as a sheet view holding two boxes, a group box with the title, message and
 * ordinary buttons and a separate cancel box, and places them all from one shown fraction between
 * 0 and 1. addButton creates each button and routes its press to press, which dismisses the sheet
 * and then calls the handler. setShown sets the dimming and lays out again; show animates the
 * fraction from 0 to 1, and dismiss animates it from its current value to 0 before hiding,
 * detaching and deleting the sheet. leaving_ lets a dismissal start only once and blocks presses
 * once it has.
 */
#include "platform/ui/ActionSheet.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "platform/ui/Animator.h"
#include "platform/ui/KeyCommands.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {
// Ground opacity at full show; setShown scales it, so at shown 0.5 the alpha is 0.2.
constexpr double kDim = 0.4;
constexpr double kTextSide = 16;
constexpr Color kDestructive{1, 0.23, 0.19, 1};
constexpr Color kTint{0, 0.48, 1, 1};
constexpr Color kSecondaryText{0.56, 0.56, 0.58, 1};

// A label with no text takes no height, so a missing title or message leaves no gap.
double labelHeight(Label& label, double width) {
    return label.text().empty() ? 0.0 : double(label.heightForWidth(static_cast<int>(width)));
}
}  // namespace

ActionSheet::ActionSheet(std::string_view title, std::string_view message, QWidget* parent)
    : View(parent),
      sheet_(new View(this)),
      group_(new View(sheet_)),
      cancelBox_(new View(sheet_)),
      title_(new Label(group_)),
      message_(new Label(group_)) {
    setName("actionSheet");
    for (View* box : {group_, cancelBox_}) {
        box->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
        box->setCornerRadius(13);
    }
    cancelBox_->hide();
    title_->setName("actionSheetTitle");
    title_->setText(title);
    title_->setFontSize(13);
    title_->setBold(true);
    message_->setName("actionSheetMessage");
    message_->setText(message);
    message_->setFontSize(13);
    for (Label* label : {title_, message_}) {
        label->setTextColor(kSecondaryText);
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::center);
    }
    // Laid out fully shown; an animated show resets this to 0 before it starts.
    setShown(1);
}

std::size_t ActionSheet::addButton(std::string_view title, ActionStyle style) {
    const std::size_t index = buttons_.size();
    // Only the first cancel-style button goes to the cancel box; a later one joins the group,
    // tinted like a normal button.
    const bool cancel = style == ActionStyle::cancel && !cancel_;
    auto* button = new Button(cancel ? cancelBox_ : group_);
    button->setName("actionSheetButton" + std::to_string(index));
    button->setTitle(title);
    button->setFont("", 20);
    button->setTitleColor(style == ActionStyle::destructive ? kDestructive : kTint);
    if (cancel) {
        cancel_ = index;
        QFont bold = button->font();
        bold.setBold(true);
        button->QWidget::setFont(bold);
        cancelBox_->show();
    }
    // The index is captured by value, so each button reports its own position in buttons_.
    button->onAction([this, index] { press(index); });
    button->show();
    buttons_.push_back(button);
    layoutSheet();
    return index;
}

void ActionSheet::press(std::size_t index) {
    if (leaving_) {
        return;
    }
    // A local copy is called, so the handler may replace pressed_ through onButton while it runs.
    auto pressed = pressed_;
    dismiss(true);
    if (pressed) {
        pressed(index);
    }
}

double ActionSheet::sheetHeight() const {
    return sheet_->frame().height;
}

void ActionSheet::layoutSheet() {
    // Example: a 390-wide sheet gives width 374, and the text inside is 342 wide.
    const double width = std::max(0.0, double(this->width()) - 2 * kMargin);
    const double inner = std::max(0.0, width - 2 * kTextSide);
    const double titleHeight = labelHeight(*title_, inner);
    const double messageHeight = labelHeight(*message_, inner);
    double y = 0;
    // With a title 18 high and a message 32 high, the title sits at 14, the message at 36, and the
    // buttons start at 82.
    if (titleHeight + messageHeight > 0) {
        y = 14;
        title_->setFrame({kTextSide, y, inner, titleHeight});
        y += titleHeight + (titleHeight > 0 && messageHeight > 0 ? 4 : 0);
        message_->setFrame({kTextSide, y, inner, messageHeight});
        y += messageHeight + 14;
    }
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (cancel_ == i) {
            // The cancel button sits at the top of its own box, not in the group's running y.
            buttons_[i]->setFrame({0, 0, width, kButtonHeight});
            continue;
        }
        buttons_[i]->setFrame({0, y, width, kButtonHeight});
        y += kButtonHeight;
    }
    group_->setFrame({0, 0, width, y});
    // With no text and only a cancel button, y stays 0 and the empty group is hidden.
    group_->setVisible(y > 0);
    double height = y;
    if (cancel_) {
        // The cancel box sits kMargin below the group, or at the top when the group is empty.
        const double top = y > 0 ? y + kMargin : 0;
        cancelBox_->setFrame({0, top, width, kButtonHeight});
        height = top + kButtonHeight;
    }
    const double rest = double(this->height()) - kMargin - height;
    // At shown 1 the sheet's bottom is kMargin above this view's bottom. At shown 0 it moves down
    // by height + kMargin, which puts its top exactly on this view's bottom edge.
    sheet_->setFrame({kMargin, rest + (1 - shown_) * (height + kMargin), width, height});
}

void ActionSheet::setShown(double shown) {
    shown_ = shown;
    setBackgroundColor(Color{0, 0, 0, kDim * shown});
    layoutSheet();
}

void ActionSheet::show(MainWindow& window, bool animated) {
    window.addOverlay(this, Layer::alert);
    View::show();
    if (!animated) {
        setShown(1);
        return;
    }
    setShown(0);
    // Each animation step goes through the guard and does nothing once the sheet is gone.
    ViewGuard<ActionSheet> self(this);
    Animator::current().animate(Animation{kDuration, Curve::easeOut,
                                          [self](double value) {
                                              if (self) {
                                                  self->setShown(value);
                                              }
                                          },
                                          {},
                                          {}});
}

void ActionSheet::dismiss(bool animated) {
    if (leaving_) {
        return;
    }
    // Set before anything else, so presses and a second dismiss during the exit animation return
    // early.
    leaving_ = true;
    setUserInteractionEnabled(false);
    ViewGuard<ActionSheet> self(this);
    const auto gone = [self](bool) {
        if (self) {
            self->hide();
            self->setParent(nullptr);
            self->deleteLater();
        }
    };
    if (!animated) {
        gone(true);
        return;
    }
    // Starts from the current fraction, so a dismiss in the middle of the show animation moves on
    // from where the sheet is.
    const double from = shown_;
    Animator::current().animate(Animation{kDuration, Curve::easeIn,
                                          [self, from](double value) {
                                              if (self) {
                                                  self->setShown(from * (1 - value));
                                              }
                                          },
                                          gone,
                                          {}});
}

void ActionSheet::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    layoutSheet();
}

void ActionSheet::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // The touch is accepted either way, so it never reaches the views beneath. A touch outside the
    // boxes counts as the cancel button only when there is one.
    if (cancel_ && !sheet_->geometry().contains(event->position().toPoint())) {
        press(*cancel_);
    }
}

void ActionSheet::keyPressEvent(QKeyEvent* event) {
    // A sheet has no default answer: Return presses only a focused button.
    if (const auto index = choiceButtonForKey(*event, std::nullopt, cancel_)) {
        event->accept();
        press(*index);
        return;
    }
    View::keyPressEvent(event);
}

}  // namespace platform::ui
