/*
 * Builds an uninstall row with a name label and a hidden, disabled uninstall button. drawAppCell
 * stores the entry's name and package and resets the button each time the cell is reused, and
 * layoutSubviews fits the label between the margins.
 */
#include "screens/apps/TQAppUninstallTableViewCell.h"

#include "screens/pairing/TQPairingStyle.h"
#include "utils/TQLocalization.h"

TQAppUninstallTableViewCell::TQAppUninstallTableViewCell()
    : appNameLabel_(new platform::ui::Label(&contentView())),
      uninstallButton_(new platform::ui::Button(&contentView())) {
    setName("uninstallCell");
    setBackgroundColor(pairing_style::kWhite);
    setSelectionStyle(SelectionStyle::none);
    appNameLabel_->setName("appNameLabel");
    uninstallButton_->setName("uninstallButton");
    const std::string title =
        TQLocalization::localizedString("kavomanager_uninstalled_popup_title");
    uninstallButton_->setTitle(title);
    uninstallButton_->setVisible(false);
    uninstallButton_->setEnabled(false);
}

void TQAppUninstallTableViewCell::drawAppCell(std::string_view name, std::string_view packageName) {
    appName_ = name;
    packageName_ = packageName;
    appNameLabel_->setFontSize(kNameFontSize);
    appNameLabel_->setTextAlignment(pairing_style::naturalAlignment());
    appNameLabel_->setText(name);
    // Reset on every draw because dequeued cells are reused and could carry another row's button
    // state.
    uninstallButton_->setVisible(false);
    uninstallButton_->setEnabled(false);
    setRowHeight(kRowHeight * pairing_style::scale());
}

void TQAppUninstallTableViewCell::layoutSubviews() {
    TableCell::layoutSubviews();
    const double margin = leftLayoutMargin();
    const double width = contentView().width();
    const double height = contentView().height();
    // The label spans the width minus both margins, clamped at 0: width 320 with margin 16 gives
    // 288, and width 20 gives 0.
    appNameLabel_->setFrame({margin, 0, width > 2 * margin ? width - 2 * margin : 0.0, height});
}
