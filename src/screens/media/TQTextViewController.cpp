/*
 * A page that shows a plain text handed to it before it appears. The text arrives through perform
 * or setReceivedText and is kept until viewWillAppear copies it into the text view, or an empty
 * text when none is set. viewDidLoad builds that view with a fixed margin.
 */
#include "screens/media/TQTextViewController.h"

#include <QTextDocument>
#include <utility>

#include "screens/media/TQViewerPage.h"

namespace {

// As far from the window's edges as the legal texts.
constexpr double kTextMargin = 14;

}  // namespace

TQTextViewController::TQTextViewController() : Page(kClassName) {
    setName(kClassName);
}

// Returns false for other operations, and for an argument that is neither null nor a string; in
// both cases the stored text is left as it was.
bool TQTextViewController::perform(std::string_view operation, const platform::Value& argument) {
    if (operation != "setReceivedText") {
        return false;
    }
    if (argument.isNull()) {
        receivedText_.reset();
        return true;
    }
    const std::string* text = argument.stringIf();
    if (text == nullptr) {
        return false;
    }
    receivedText_ = *text;
    return true;
}

void TQTextViewController::viewDidLoad() {
    viewer_page::showNavigationBar(*this);
    textView_ = new platform::ui::TextView(&contentView());
    textView_->setName("textView");
    textView_->document()->setDocumentMargin(kTextMargin);
    layoutSubviews();
}

void TQTextViewController::viewWillAppear(bool /*animated*/) {
    if (textView_ != nullptr) {
        textView_->setText(receivedText_.value_or(std::string()));
    }
}

void TQTextViewController::layoutSubviews() {
    if (textView_ != nullptr) {
        textView_->setFrame({0, 0, double(contentView().width()), double(contentView().height())});
    }
}
