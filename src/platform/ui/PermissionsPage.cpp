/*
 * Shows one row per feature in kAllFeatures, each a label beside a switch that mirrors and changes
 * that feature's decision in Permissions, under a bar with a title and a close button. The
 * constructor builds the rows and fills each switch through showDecision. A flip asks Permissions
 * to record granted or denied, and a refusal resets the switch from the stored decision.
 * layoutSubviews places everything from the page's width.
 */
#include "platform/ui/PermissionsPage.h"

#include <algorithm>
#include <utility>

#include "platform/ui/AccessibleName.h"

namespace platform::ui {

namespace {

constexpr Color kGround{0.94, 0.94, 0.96, 1};
constexpr Color kTint{0, 0.48, 1, 1};
constexpr double kSide = 16;
constexpr double kGroupTop = 35;

// Row index of a feature, since rows_ follows kAllFeatures order; a feature not found there maps
// to row 0.
std::size_t indexOf(Feature feature) {
    for (std::size_t i = 0; i < kAllFeatures.size(); ++i) {
        if (kAllFeatures[i] == feature) {
            return i;
        }
    }
    return 0;
}

}  // namespace

PermissionsPage::PermissionsPage(Permissions& permissions, Texts texts, QWidget* parent)
    : View(parent),
      permissions_(permissions),
      bar_(new View(this)),
      title_(new Label(bar_)),
      close_(new Button(bar_)) {
    setName("permissionsPage");
    setBackgroundColor(kGround);
    bar_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
    title_->setName("permissionsTitle");
    title_->setText(texts.title);
    title_->setBold(true);
    title_->setTextAlignment(TextAlignment::center);
    close_->setName("permissionsClose");
    close_->setTitle(texts.close);
    close_->setTitleColor(kTint);
    close_->onAction([this] { close(); });
    for (std::size_t i = 0; i < kAllFeatures.size(); ++i) {
        const Feature feature = kAllFeatures[i];
        const std::string name(featureName(feature));
        Row& row = rows_[i];
        row.view = new View(this);
        row.view->setBackgroundColor(Color{1, 1, 1, 1});
        row.label = new Label(row.view);
        row.label->setName("permissionLabel." + name);
        row.label->setText(texts.feature ? texts.feature(feature) : name);
        row.toggle = new Switch(row.view);
        row.toggle->setName("permissionSwitch." + name);
        // A screen reader says which feature the switch decides.
        nameControl(*row.label, *row.toggle);
        row.toggle->onValueChanged([this, feature](bool on) {
            if (!permissions_.setDecision(feature, on ? Decision::granted : Decision::denied)) {
                showDecision(feature);  // nothing to decide after all: back as it stands
            }
        });
        showDecision(feature);
    }
}

Switch& PermissionsPage::toggle(Feature feature) {
    return *rows_[indexOf(feature)].toggle;
}

// Only granted shows the switch on. A restricted feature keeps its switch, but the user cannot
// change it.
void PermissionsPage::showDecision(Feature feature) {
    const Decision decision = permissions_.decision(feature);
    Switch& toggle = *rows_[indexOf(feature)].toggle;
    toggle.setOn(decision == Decision::granted);
    toggle.setEnabled(decision != Decision::restricted);
}

void PermissionsPage::close() {
    hide();
    // deleteLater frees the page from the event loop, so it still exists while the closed callback
    // runs.
    deleteLater();
    if (auto closed = std::move(closed_)) {
        closed();
    }
}

void PermissionsPage::layoutSubviews() {
    const double width = frame().width;
    bar_->setFrame(Rect{0, 0, width, kBarHeight});
    const double barContent = kBarHeight - 44;  // below the status bar
    const QSize closeSize = close_->sizeHint();
    const double closeWidth = std::max(60.0, double(closeSize.width()));
    close_->setFrame(Rect{width - closeWidth - 8, barContent, closeWidth, 44});
    // The title sits between two margins, each as wide as the close button plus 8, so it stays
    // centred on the page. A page narrower than both margins gives it zero width.
    title_->setFrame(Rect{closeWidth + 8, barContent, std::max(0.0, width - 2 * (closeWidth + 8)), 44});
    double y = kBarHeight + kGroupTop;
    for (Row& row : rows_) {
        // Each row is half a point shorter than its step, leaving a line of the ground colour
        // between rows.
        row.view->setFrame(Rect{0, y, width, kRowHeight - 0.5});
        const QSize toggleSize = row.toggle->sizeHint();
        row.toggle->setFrame(Rect{width - kSide - toggleSize.width(),
                                  (kRowHeight - toggleSize.height()) / 2,
                                  double(toggleSize.width()), double(toggleSize.height())});
        // Three side insets: left of the label, between label and switch, and right of the switch.
        // At width 320 with a 51-wide switch, the label is 320 - 48 - 51 = 221 wide.
        row.label->setFrame(
            Rect{kSide, 0, std::max(0.0, width - 3 * kSide - toggleSize.width()), kRowHeight});
        y += kRowHeight;
    }
}

}  // namespace platform::ui
