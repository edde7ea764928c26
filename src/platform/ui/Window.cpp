/*
 * Keeps the window's overlays stacked by layer, hands the keyboard to the top overlay that takes
 * it, builds an in-window alert box, and drives the main run loop from Qt's event loop. addOverlay
 * and setRootView parent views to the window and call restack, which orders overlays_ by layer and
 * raises them in that order. updateKeyboard pushes or pops holders_ as keyboardOwner changes,
 * moving focus in or restoring it. The application-wide eventFilter uses isBlocked and takeBack to
 * drop input below the owner and send the user's back to the root navigation. childEvent drops an
 * overlay's entry once the view leaves the window.
 */
#include "platform/ui/Window.h"

#include <QAbstractScrollArea>
#include <QChildEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/foundation/Process.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/KeyCommands.h"
#include "platform/ui/Navigation.h"
#include "platform/ui/TextMetrics.h"

namespace platform::ui {

// MainWindow

MainWindow::MainWindow(QWidget* parent) : View(parent) {
    // The window starts at the installed Screen's bounds; resizeEvent writes the size back into
    // Screen, so the two stay the same.
    const Size bounds = Screen::main().bounds();
    resize(static_cast<int>(std::lround(bounds.width)), static_cast<int>(std::lround(bounds.height)));
    setBackgroundColor(Color{1, 1, 1, 1});
    // Input reaches a widget without passing its parents, so the window watches all of it to
    // keep what lies under a modal overlay out of reach.
    QCoreApplication::instance()->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // Undoes the application-wide filter installed in the constructor.
    QCoreApplication::instance()->removeEventFilter(this);
}

namespace {

bool takesKeyboard(Layer layer) {
    // Page and banner overlays never take the keyboard, so a banner above an alert stays live.
    return layer == Layer::pageOverlay || layer == Layer::alert || layer == Layer::loading;
}

// Only these types are dropped for a blocked widget; paint, show, focus and other events still
// reach it.
bool isInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
    }
}

bool within(const QWidget* outer, const QWidget* widget) {
    // Inclusive: a widget counts as within itself.
    return outer == widget || outer->isAncestorOf(widget);
}

// Where Tab stops inside scope: a control a person can tap; not a scroll area, nor a text that
// is only read.
bool takesTab(const QWidget& widget, const QWidget& scope) {
    if (!widget.isEnabled() || !widget.isVisibleTo(&scope) ||
        (widget.focusPolicy() & Qt::TabFocus) == 0) {
        return false;
    }
    // Text edits take Tab only when they can be edited; any other scroll area never does.
    if (const auto* text = qobject_cast<const QTextEdit*>(&widget)) {
        return !text->isReadOnly();
    }
    if (const auto* text = qobject_cast<const QPlainTextEdit*>(&widget)) {
        return !text->isReadOnly();
    }
    return qobject_cast<const QAbstractScrollArea*>(&widget) == nullptr;
}

}  // namespace

View* MainWindow::keyboardOwner() const {
    // Walks from the top of the stack, which restack keeps sorted by layer, skipping overlays
    // moved elsewhere or hidden; so a loading overlay wins over an alert.
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        if (it->view && it->view->parent() == this && !it->view->isHidden() &&
            takesKeyboard(it->layer)) {
            return it->view.data();
        }
    }
    return nullptr;
}

bool MainWindow::isBlocked(const QWidget* widget) const {
    const View* owner = keyboardOwner();
    if (owner == nullptr || widget == nullptr || !isAncestorOf(widget)) {
        return false;
    }
    // Becomes true at the owner's entry: a widget in the owner or in any overlay after it stays
    // live. With [page overlay A, alert B (owner), banner C], widgets in B or C pass, and widgets
    // in A or the root view are blocked.
    bool above = false;
    for (const auto& entry : overlays_) {
        if (entry.view.data() == owner) {
            above = true;
        }
        if (above && entry.view && within(entry.view.data(), widget)) {
            return false;
        }
    }
    return true;
}

// The application's filter sees the objects of every library, the web engine's among them,
// which are built without type information: the sanitizer's check of the dynamic type would
// take them for broken objects. Only QObject's own flag and parent are read from them.
__attribute__((no_sanitize("vptr"))) bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Blocked input and a back request this window took are both accepted and consumed, so the
    // target never sees them.
    if (isInput(type)) {
        if (watched->isWidgetType() && (isBlocked(static_cast<QWidget*>(watched)) ||
                                        takeBack(*static_cast<QWidget*>(watched), *event))) {
            event->accept();
            return true;
        }
    } else if ((type == QEvent::Show || type == QEvent::Hide) && watched->parent() == this &&
               std::any_of(overlays_.begin(), overlays_.end(),
                           [watched](const Entry& e) { return e.view.data() == watched; })) {
        updateKeyboard();
    }
    return View::eventFilter(watched, event);
}

bool MainWindow::takeBack(const QWidget& widget, const QEvent& event) {
    const BackRequest request = backRequest(event);
    // An overlay with the keyboard answers Escape itself; the pages' back is out of reach.
    if (request == BackRequest::none || keyboardOwner() != nullptr || !isAncestorOf(&widget)) {
        return false;
    }
    auto* navigation = dynamic_cast<NavigationController*>(root_);
    // A mouseFollow request never reaches the navigation. Only an untaken key request goes on to
    // the widget; mouseFollow and the other non-key requests are consumed whether taken or not.
    const bool taken = request != BackRequest::mouseFollow && navigation != nullptr &&
                       navigation->goBackIfOffered();
    // The mouse's back button means nothing else in the window (a web view's history is not
    // the user's way back), so no part of its click goes further.
    return taken || request != BackRequest::key;
}

void MainWindow::focusInto(View* owner) {
    // The first Tab-taking descendant after the owner in the focus chain gets focus; with none,
    // the owner itself, which addOverlay gave ClickFocus.
    QWidget* target = owner;
    for (QWidget* w = owner->nextInFocusChain(); w != nullptr && w != owner;
         w = w->nextInFocusChain()) {
        if (owner->isAncestorOf(w) && takesTab(*w, *owner)) {
            target = w;
            break;
        }
    }
    target->setFocus(Qt::OtherFocusReason);
}

void MainWindow::updateKeyboard() {
    View* owner = keyboardOwner();
    QPointer<QWidget> restore;
    bool released = false;
    // Drop the holders that are gone; one still on screen under a new owner stays.
    while (!holders_.empty() && holders_.back().owner.data() != owner) {
        const Holder& back = holders_.back();
        const bool stillHolds =
            back.owner && back.owner->parent() == this && !back.owner->isHidden();
        if (stillHolds) {
            break;
        }
        restore = back.focusBefore;
        released = true;
        holders_.pop_back();
    }
    // A new owner records the focus it takes over, unless that focus already lies inside it, and
    // then receives focus. A previous focus is not restored here.
    if (owner != nullptr && (holders_.empty() || holders_.back().owner.data() != owner)) {
        QWidget* had = focusWidget();
        holders_.push_back({ViewGuard<View>(owner),
                            QPointer<QWidget>(had != nullptr && !within(owner, had) ? had : nullptr)});
        focusInto(owner);
        return;
    }
    if (released) {
        // The saved widget gets focus back only if the remaining owner does not block it;
        // otherwise focus goes into that owner.
        if (restore && !isBlocked(restore)) {
            restore->setFocus(Qt::OtherFocusReason);
        } else if (owner != nullptr) {
            focusInto(owner);
        }
    }
}

bool MainWindow::focusNextPrevChild(bool next) {
    View* owner = keyboardOwner();
    // Tab cycles within the overlay that has the keyboard, else within the window.
    QWidget* scope = owner != nullptr ? static_cast<QWidget*>(owner) : this;
    QWidget* focus = focusWidget();
    // Starts from the current focus if it lies in scope, else from the scope. It stops after a
    // full turn of the chain or at its end.
    QWidget* start = focus != nullptr && within(scope, focus) ? focus : scope;
    QWidget* w = start;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w != scope && within(scope, w) && takesTab(*w, *scope)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w != nullptr && w != start);
    // Nothing in the overlay takes Tab, so focus stays on the overlay. Returning true either way
    // keeps Qt from moving focus outside the scope.
    if (owner != nullptr) {
        owner->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void MainWindow::setRootView(View* root) {
    if (root_ != nullptr && root_ != root) {
        // deleteLater frees the old root only once the event loop runs again; hiding it keeps it
        // from drawing until then.
        root_->deleteLater();
        root_->hide();
    }
    root_ = root;
    if (root != nullptr) {
        root->setParent(this);
        root->setFrame({0, 0, double(width()), double(height())});
        root->show();
    }
    // Lowers the new root beneath the overlays. showNetworkActivity then applies the current
    // indicator state to the new root's bar.
    restack();
    showNetworkActivity();
}

void MainWindow::setNetworkActivityIndicatorVisible(bool visible) {
    networkActivity_ = visible;
    showNetworkActivity();
}

void MainWindow::showNetworkActivity() {
    if (auto* navigation = dynamic_cast<NavigationController*>(root_)) {
        navigation->navigationBar().setActivityIndicatorVisible(networkActivity_);
    }
}

void MainWindow::addOverlay(View* overlay, Layer layer, bool keepFrame) {
    overlay->setParent(this);
    if (!keepFrame) {
        overlay->setFrame({0, 0, double(width()), double(height())});
    }
    if (takesKeyboard(layer)) {
        // Gives focusInto a fallback: the overlay itself can hold focus when none of its children
        // take Tab.
        overlay->setFocusPolicy(Qt::ClickFocus);
    }
    overlays_.push_back(Entry{ViewGuard<View>(overlay), layer, keepFrame});
    restack();
    // Shown before updateKeyboard because keyboardOwner skips hidden overlays.
    overlay->show();
    updateKeyboard();
}

std::vector<View*> MainWindow::overlays(Layer layer) const {
    std::vector<View*> found;
    for (const auto& entry : overlays_) {
        // An overlay that was moved to another parent is left out, even before restack removes its
        // entry.
        if (entry.view && entry.layer == layer && entry.view->parent() == this) {
            found.push_back(entry.view.data());
        }
    }
    return found;
}

View* MainWindow::frontView() const {
    for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
        // Unlike keyboardOwner, every layer counts here, banners included.
        if (it->view && it->view->parent() == this && !it->view->isHidden()) {
            return it->view.data();
        }
    }
    return root_;
}

void MainWindow::makeKeyAndVisible() {
    key_ = true;
    show();
}

void MainWindow::restack() {
    // Drops entries whose view is gone or moved. The stable sort keeps the order of addition
    // within a layer, so the last overlay added is raised last and ends up on top.
    std::erase_if(overlays_, [this](const Entry& e) { return !e.view || e.view->parent() != this; });
    std::stable_sort(overlays_.begin(), overlays_.end(),
                     [](const Entry& a, const Entry& b) { return a.layer < b.layer; });
    if (root_ != nullptr) {
        root_->lower();
    }
    for (const auto& entry : overlays_) {
        entry.view->raise();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    // Set before View::resizeEvent so that layouts and size observers reading Screen::main see the
    // new size.
    Screen::main().setBounds(Size{double(width()), double(height())});
    View::resizeEvent(event);
    const Rect all{0, 0, double(width()), double(height())};
    if (root_ != nullptr) {
        root_->setFrame(all);
    }
    for (const auto& entry : overlays_) {
        // Overlays added with keepFrame keep their own frame across window resizes.
        if (entry.view && !entry.keepFrame) {
            entry.view->setFrame(all);
        }
    }
}

void MainWindow::childEvent(QChildEvent* event) {
    View::childEvent(event);
    if (event->removed()) {
        // An alert's dismiss (setParent(nullptr)) lands here: the entry goes and updateKeyboard
        // gives the focus back.
        std::erase_if(overlays_, [child = event->child()](const Entry& e) {
            return !e.view || e.view.data() == child;
        });
        updateKeyboard();
    }
}

// AlertView

namespace {
constexpr double kAlertWidth = 270;
constexpr double kAlertMargin = 16;
constexpr double kAlertButtonHeight = 44;
}  // namespace

AlertView::AlertView(std::string_view title, std::string_view message,
                     std::vector<std::string> buttons, QWidget* parent)
    : View(parent), box_(new View(this)), title_(new Label(box_)), message_(new Label(box_)) {
    setName("alert");
    setBackgroundColor(Color{0, 0, 0, 0.4});
    box_->setBackgroundColor(Color{0.97, 0.97, 0.97, 1});
    box_->setCornerRadius(13);
    title_->setName("alertTitle");
    title_->setText(title);
    title_->setFontSize(17);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->QLabel::setFont(bold);
    title_->setNumberOfLines(0);
    title_->setTextAlignment(TextAlignment::center);
    message_->setName("alertMessage");
    message_->setText(message);
    message_->setFontSize(13);
    message_->setNumberOfLines(0);
    message_->setTextAlignment(TextAlignment::center);
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        auto* button = new Button(box_);
        button->setName("alertButton" + std::to_string(i));
        button->setTitle(buttons[i]);
        button->onAction([this, i] {
            // The call runs from a local copy because dismiss has already detached this alert and
            // queued it for deletion.
            auto pressed = pressed_;
            dismiss();
            if (pressed) {
                pressed(i);
            }
        });
        buttons_.push_back(button);
    }
    layoutBox();
}

std::optional<std::size_t> AlertView::cancelButtonIndex() const {
    // An index set out of range counts as unset. With one button that button is the cancel button;
    // with two or more there is none.
    if (cancel_ && *cancel_ < buttons_.size()) {
        return cancel_;
    }
    return buttons_.size() == 1 ? std::optional<std::size_t>(0) : std::nullopt;
}

std::optional<std::size_t> AlertView::defaultButtonIndex() const {
    const std::optional<std::size_t> cancel = cancelButtonIndex();
    // Scans from the last button. Three buttons with cancel 2 give 1; one button that is the
    // cancel button gives 0; no buttons give none.
    for (std::size_t i = buttons_.size(); i > 0; --i) {
        if (cancel != i - 1) {
            return i - 1;
        }
    }
    return cancel;
}

void AlertView::keyPressEvent(QKeyEvent* event) {
    // A focused button took its own Return; what reaches the alert is for the alert.
    if (const auto index = choiceButtonForKey(*event, defaultButtonIndex(), cancelButtonIndex())) {
        event->accept();
        buttons_[*index]->click();
        return;
    }
    View::keyPressEvent(event);
}

void AlertView::dismiss() {
    // Leaving the window triggers its childEvent, which returns the keyboard. deleteLater lets a
    // button handler still running on this alert finish.
    hide();
    setParent(nullptr);
    deleteLater();
}

void AlertView::setContentView(View* content, double height) {
    if (content_ && content_ != content) {
        content_->hide();
        // Deleted later because a button inside the old content may be the one making this call.
        content_->deleteLater();
    }
    content_ = content;
    contentHeight_ = height;
    if (content != nullptr) {
        content->setParent(box_);
        content->show();
    }
    layoutBox();
}

void AlertView::layoutBox() {
    // As wide as a phone's alert, narrower only when the window is (an alert not yet given a
    // size has Qt's default one, which says nothing).
    const double available =
        testAttribute(Qt::WA_Resized) ? width() - 2.0 * kAlertMargin : kAlertWidth;
    // A 320-point window gives 288, clamped to 270 with 238 inside the 16-point margins; a
    // 280-point window gives 248 and 216.
    const double boxWidth = std::clamp(available, 0.0, kAlertWidth);
    const double inner = boxWidth - 32;
    const auto heightOf = [inner](Label& label) {
        if (label.text().empty()) {
            return 0.0;
        }
        return double(label.heightForWidth(static_cast<int>(inner)));
    };
    const double titleHeight = heightOf(*title_);
    // Empty texts take no height. The 4-point gap below the title exists only when there is a
    // message.
    const double messageHeight = heightOf(*message_);
    double y = 20;
    title_->setFrame({16, y, inner, titleHeight});
    y += titleHeight + (messageHeight > 0 ? 4 : 0);
    message_->setFrame({16, y, inner, messageHeight});
    y += messageHeight;
    if (content_ != nullptr) {
        y += 8;
        content_->setFrame({0, y, boxWidth, contentHeight_});
        y += contentHeight_;
    }
    y += 20;
    // Exactly two buttons share one row; any other count stacks them. Title 22 and message 32 with
    // no content put the buttons at 98, so the box is 142 tall with two buttons and 230 with
    // three.
    const bool sideBySide = buttons_.size() == 2;
    const double buttonWidth = sideBySide ? boxWidth / 2 : boxWidth;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const double x = sideBySide ? buttonWidth * double(i) : 0;
        const double top = sideBySide ? y : y + kAlertButtonHeight * double(i);
        buttons_[i]->setFrame({x, top, buttonWidth, kAlertButtonHeight});
    }
    const double boxHeight =
        y + kAlertButtonHeight * (sideBySide ? 1.0 : double(buttons_.size()));
    box_->setFrame({(width() - boxWidth) / 2, (height() - boxHeight) / 2, boxWidth, boxHeight});
}

void AlertView::resizeEvent(QResizeEvent* event) {
    View::resizeEvent(event);
    layoutBox();
}

// Application

void Application::useOwnEventLoop() {
    // Only sets the environment variable Qt reads, which is why it must come before the
    // QApplication is made.
    platform::setOwnEnvironment("QT_NO_GLIB", "1");
}

Application::Application(int& argc, char** argv, FontReader fonts)
    : app_(std::make_unique<QApplication>(argc, argv)), fonts_(std::move(fonts)) {
    // Told only after the QApplication exists; fonts_ is declared after app_, so it is destroyed
    // first.
    fonts_.applicationMade();
}

Application::~Application() = default;

bool Application::useFontFile(std::string_view path, double defaultSize) {
    // Fails when the file cannot be loaded or names no family. The size is rounded to whole
    // pixels, and hinting is turned off.
    const int id = QFontDatabase::addApplicationFont(toQString(path));
    if (id < 0) {
        return false;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return false;
    }
    QFont font(families.front());
    font.setPixelSize(static_cast<int>(std::lround(defaultSize)));
    font.setHintingPreference(QFont::PreferNoHinting);
    QApplication::setFont(font);
    return true;
}

int Application::exec(RunLoop& loop) {
    QTimer timer;
    timer.setSingleShot(true);
    auto reschedule = [&loop, &timer] {
        // The loop's times are scaled by 1000 into the timer's milliseconds. A deadline 0.0012
        // away arms the timer for 2 ms, a past one for 0, an infinite one not at all until a
        // wake-up.
        const double next = loop.nextDeadline() - loop.now();
        if (!std::isfinite(next)) {
            return;
        }
        timer.start(static_cast<int>(std::clamp(std::ceil(next * 1000), 0.0, 1e9)));
    };
    // The loop's stop() (a stopping signal) ends Qt's loop too.
    QObject::connect(&timer, &QTimer::timeout, [&loop, reschedule] {
        loop.processDue();
        if (loop.takeStopRequest()) {
            QApplication::quit();
            return;
        }
        reschedule();
    });
    loop.setWakeUpHandler([&timer] {
        // Wake-ups may come from any thread, so the restart is queued to the timer's thread
        // instead of calling start directly.
        QMetaObject::invokeMethod(&timer, [&timer] { timer.start(0); }, Qt::QueuedConnection);
    });
    // A stop asked for before the start returns 0 without ever entering Qt's loop.
    if (loop.takeStopRequest()) {
        loop.setWakeUpHandler({});
        return 0;
    }
    reschedule();
    const int code = QApplication::exec();
    // Cleared before the local timer goes out of scope, so a late wake-up cannot reach it.
    loop.setWakeUpHandler({});
    return code;
}

void Application::quit() {
    QApplication::quit();
}

}  // namespace platform::ui
