#include "screens/TQPlaceholderPage.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/ui/Controls.h"
#include "utils/TQLocalization.h"

namespace {
constexpr const char* kNotBuiltKey = "screen_not_built_yet";
constexpr double kMargin = 16;

// The class without its prefix and controller suffix, short enough for the bar.
std::string barTitle(std::string_view className) {
    // For example, "TQFindMyKavoTableViewController" loses "TQ" here and then
    // "TableViewController" below, which leaves "FindMyKavo".
    if (className.starts_with("TQ")) {
        className.remove_prefix(2);
    }
    // The longest suffix is tried first and the loop breaks after one match, so
    // "TableViewController" wins over "ViewController". The size check keeps a name that is only
    // the suffix, such as "Controller", from becoming empty.
    for (std::string_view suffix : {"TableViewController", "ViewController", "Controller"}) {
        if (className.size() > suffix.size() && className.ends_with(suffix)) {
            className.remove_suffix(suffix.size());
            break;
        }
    }
    return std::string(className);
}

}  // namespace

TQPlaceholderPage::TQPlaceholderPage(std::string className, std::string scene)
    : Page(std::move(className)), scene_(std::move(scene)) {
    setName(scene_);
    // The className parameter was moved into Page, so the title must read the stored copy.
    setTitle(barTitle(this->className()));
}

void TQPlaceholderPage::viewDidLoad() {
    label_ = new platform::ui::Label(&contentView());
    label_->setName("placeholderLabel");
    label_->setNumberOfLines(0);
    label_->setTextAlignment(platform::ui::TextAlignment::center);
    std::string text = className();
    // The scene line appears only when the scene differs from the class name.
    if (scene_ != className()) {
        text += "\n\"" + scene_ + "\"";
    }
    label_->setText(text + "\n\n" + TQLocalization::localizedString(kNotBuiltKey));
    layoutSubviews();
}

void TQPlaceholderPage::layoutSubviews() {
    if (label_ != nullptr) {
        // The width is clamped at zero when the page is narrower than two margins. The height
        // stays fixed at 160.
        label_->setFrame({kMargin, kMargin, std::max(0.0, width() - 2 * kMargin), 160});
    }
}

bool TQPlaceholderPage::perform(std::string_view operation, const platform::Value& argument) {
    // A repeated operation overwrites the earlier argument, so handed reports the latest one.
    handed_.insert_or_assign(std::string(operation), argument);
    return true;
}

const platform::Value* TQPlaceholderPage::handed(std::string_view operation) const {
    const auto found = handed_.find(operation);
    return found == handed_.end() ? nullptr : &found->second;
}
