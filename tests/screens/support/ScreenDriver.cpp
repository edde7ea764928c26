/*
 * Drives the application's screens in one process for tests. The constructor builds the main
 * window, storyboard and window services on the driver's run loop, with a scripted network monitor
 * standing in for the system's. The other methods find widgets by object or accessible name, tap,
 * type, flip switches, answer alerts and read table rows. Lookups search the top visible alert
 * first, then the top page, then the whole window. Most interactions end in settle(), and
 * advance() drains the loop before moving its virtual clock. Link notifications and watch messages
 * are posted straight into the notification centre.
 */
#include "screens/support/ScreenDriver.h"

#include <sys/socket.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <iostream>
#include <span>

#include "link/TQAP.h"
#include "listener/TQCoreManager.h"
#include "platform/foundation/Json.h"
#include "platform/host/AppHost.h"
#include "platform/host/BluetoothSettings.h"
#include "platform/ui/Controls.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Presentation.h"
#include "platform/ui/Screenshot.h"
#include "platform/ui/Table.h"
#include "screens/TQMainStoryboard.h"
#include "store/TQKavoAppsBridge.h"
#include "ui/TQCustomNavigationViewController.h"
#include "ui/TQWindowHost.h"
#include "ui/TQWindowLifeCycle.h"
#include "ui/TQWindowServices.h"
#include "ui/support/KeyPresses.h"
#include "ui/support/OffscreenApplication.h"

namespace screens_test {

using platform::ui::Page;

namespace {

// The root counts when it bears the name itself; otherwise the first visible descendant with that
// object name, in findChildren's order. Hidden matches are skipped, so a hidden first match does
// not hide a visible later one.
QWidget* visibleChild(QWidget& root, std::string_view name) {
    const QString wanted = platform::ui::toQString(name);
    if (root.objectName() == wanted && root.isVisible()) {
        return &root;
    }
    for (QWidget* child : root.findChildren<QWidget*>(wanted)) {
        if (child->isVisible()) {
            return child;
        }
    }
    return nullptr;
}

// Every label the row shows, in the order the row made them.
std::string rowText(const platform::ui::TableCell* cell) {
    // Joined with " | ", as in "Name | Connected"; hidden or empty labels add nothing, and a null
    // cell gives "".
    std::string text;
    if (cell == nullptr) {
        return text;
    }
    for (const auto* label : cell->findChildren<platform::ui::Label*>()) {
        if (!label->isHidden() && !label->text().empty()) {
            text += (text.empty() ? "" : " | ") + label->text();
        }
    }
    return text;
}

bool usable(QWidget* widget) {
    return widget != nullptr && widget->isVisible() && widget->isEnabled();
}

// A control that shows it takes a tap: a button or switch, or a row that lights up when
// touched.
bool touchable(QWidget& widget) {
    // A hidden or disabled widget is never touchable; a table cell counts only if its selection
    // style is not none.
    if (!usable(&widget)) {
        return false;
    }
    const auto* cell = dynamic_cast<platform::ui::TableCell*>(&widget);
    return dynamic_cast<QAbstractButton*>(&widget) != nullptr ||
           (cell != nullptr &&
            cell->selectionStyle() != platform::ui::TableCell::SelectionStyle::none);
}

}  // namespace

namespace {

// Offline is the wireless link up with no route; online adds an IPv4 route event on the same link
// index 3.
platform::net::NetEvents onlinePicture(bool online) {
    platform::net::NetEvent link;
    link.type = platform::net::NetEvent::Type::newLink;
    link.link = {3, "wlan0", platform::net::LinkKind::wireless, true};
    if (!online) {
        return {link};
    }
    platform::net::NetEvent route;
    route.type = platform::net::NetEvent::Type::newRoute;
    route.route = {AF_INET, 3, 0};
    return {link, route};
}

// The monitor owns the source, while the out parameter keeps a raw pointer so that setOnline can
// push events later; the source starts online.
std::unique_ptr<platform::net::NetworkMonitor> scriptedNetwork(
    platform::RunLoop& loop, platform::net::ScriptedNetlinkSource*& source) {
    auto made = std::make_unique<platform::net::ScriptedNetlinkSource>();
    made->setPicture(onlinePicture(true));
    source = made.get();
    return std::make_unique<platform::net::NetworkMonitor>(loop, std::move(made));
}

}  // namespace

ScreenDriver::ScreenDriver(platform::ui::Size screen, platform::ui::web::WebViewFactory* engine)
    : engine(engine),
      network(scriptedNetwork(loop, netlink)),
      installNetwork(network.get()),
      reachability(HCNetworkReachabilityManager::managerForAddress({}, *network)),
      installReachability(reachability.get()),
      screen_(screen) {
    // The application must exist before any widget is made.
    ui_test::application();
    webViews.setLinkSchemes({std::string(TQKavoAppsBridge::kScheme)});
    window = std::make_unique<platform::ui::MainWindow>();
    window->setName("mainWindow");
    // The storyboard is made on the driver's services, so pages it makes reach whatever has been
    // placed in those services when they ask.
    storyboard = TQMainStoryboard::make(services);
    // What the application delegate does for a new root: the page in a new root navigation.
    storyboard->setRootChanger([this](std::unique_ptr<Page> root, Page& /*from*/) {
        platform::ui::replaceRootView(*window,
                                      new TQCustomNavigationViewController(std::move(root)));
    });
    // Needs the storyboard's page factory, so it is made after it.
    windowServices_ = std::make_unique<TQWindowServices>(*window, loop, host,
                                                         storyboard->pageFactory());
    window->makeKeyAndVisible();
}

ScreenDriver::~ScreenDriver() {
    // The images' answers still on their way reach the pages while they stand, as the
    // application's context shuts the loading down first; what the cache handed the loop on the
    // way is taken now, not dropped when the loop goes after the centre it reaches.
    imageLoading.shutDown();
    // Runs pending loop work while the pages still stand.
    loop.runUntilIdle();
    // Life cycle, then window services, then window: each goes before the window it was built on.
    lifeCycle_.reset();
    windowServices_.reset();
    window.reset();
    // Frees what was handed to deleteLater while the loop and centre still stand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Page* ScreenDriver::show(std::string_view scene) {
    // An unknown scene returns null and leaves the current root in place.
    auto page = storyboard->instantiate(scene);
    if (!page) {
        return nullptr;
    }
    // The pointer is taken before the page moves into the navigation, which then owns it; it stays
    // valid while that root is shown.
    Page* shown = page.get();
    platform::ui::replaceRootView(*window, new TQCustomNavigationViewController(std::move(page)));
    settle();
    return shown;
}

Page* ScreenDriver::top() const {
    return platform::ui::topMostPage(*window);
}

std::string ScreenDriver::topScene() const {
    const Page* page = top();
    // Empty when the window shows no page.
    return page == nullptr ? std::string() : TQStoryboard::sceneOf(*page);
}

TQAP* ScreenDriver::linkFacade() const {
    // Null until a pairing air sets coreManager, and again after it clears it.
    return coreManager != nullptr ? &coreManager->kavoManager() : nullptr;
}

// The window comes last, so widgets outside the top page, such as overlays, are still found.
std::vector<QWidget*> ScreenDriver::searchScopes() const {
    std::vector<QWidget*> scopes;
    if (platform::ui::AlertView* shown = alert()) {
        scopes.push_back(shown);
    }
    if (Page* page = top()) {
        scopes.push_back(page);
    }
    scopes.push_back(window.get());
    return scopes;
}

QWidget* ScreenDriver::findWidget(std::string_view name) const {
    for (QWidget* scope : searchScopes()) {
        if (QWidget* found = visibleChild(*scope, name)) {
            return found;
        }
    }
    return nullptr;
}

QWidget* ScreenDriver::findAccessibleWidget(
    std::string_view name, const std::function<bool(QWidget&)>& wanted) const {
    const QString spoken = platform::ui::toQString(name);
    for (QWidget* scope : searchScopes()) {
        for (QWidget* child : scope->findChildren<QWidget*>()) {
            if (child->accessibleName() == spoken && child->isVisible() && wanted(*child)) {
                return child;
            }
        }
    }
    return nullptr;
}

bool ScreenDriver::tap(std::string_view name) {
    // A missing, hidden or disabled button returns false without clicking or settling.
    auto* button = find<QAbstractButton>(name);
    if (!usable(button)) {
        return false;
    }
    button->click();
    settle();
    return true;
}

bool ScreenDriver::tapCell(QWidget* cell, bool settle) {
    if (cell == nullptr) {
        return false;
    }
    // Clicks the centre of the cell; settle false lets a caller tap several times before the
    // screen settles.
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    if (settle) {
        this->settle();
    }
    return true;
}

std::shared_ptr<std::vector<std::vector<std::string>>> ScreenDriver::recordBluetoothPanels() {
    // Returns null when the current host is not a window host; otherwise it replaces the host's
    // Bluetooth settings, so panels are recorded instead of started.
    auto* host = dynamic_cast<TQWindowAppHost*>(&platform::AppHost::current());
    if (host == nullptr) {
        return nullptr;
    }
    auto started = std::make_shared<std::vector<std::vector<std::string>>>();
    host->setBluetoothSettings(platform::DesktopBluetoothSettings(
        [](std::string_view program) { return std::filesystem::path("/opt/panels") / program; },
        [started](std::span<const std::string> arguments) {
            started->emplace_back(arguments.begin(), arguments.end());
            return true;
        }));
    return started;
}

void ScreenDriver::followLifeCycle() {
    // Opt-in: the life cycle follows the window only after this call, and it needs the window
    // services made by the constructor.
    lifeCycle_ = std::make_unique<TQWindowLifeCycle>(*window, windowServices_->host(), center);
}

void ScreenDriver::focus(bool focused) {
    // Emits the change as if the system had done it, then settles so the pages react.
    emit qApp->applicationStateChanged(focused ? Qt::ApplicationActive : Qt::ApplicationInactive);
    settle();
}

std::string ScreenDriver::linkName(const platform::ui::TextRun& run) {
    return platform::ui::toStdString(platform::ui::toQString(run.text).trimmed());
}

// One entry per touchable widget, plus one per actionable run of each usable link label, named by
// that run's trimmed text.
std::vector<ScreenDriver::Tappable> ScreenDriver::tappables() const {
    std::vector<Tappable> found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (touchable(*widget)) {
            found.push_back({widget, platform::ui::toStdString(widget->accessibleName())});
        }
        auto* label = dynamic_cast<platform::ui::LinkLabel*>(widget);
        if (label == nullptr || !usable(label)) {
            continue;
        }
        for (const auto& run : label->runs()) {
            if (run.action) {
                found.push_back({label, linkName(run)});
            }
        }
    }
    return found;
}

bool ScreenDriver::tapAccessible(std::string_view name) {
    // Buttons are clicked; rows and switches that are not buttons get a mouse click at their
    // centre.
    if (QWidget* found = findAccessibleWidget(name, &touchable)) {
        if (auto* button = dynamic_cast<QAbstractButton*>(found)) {
            button->click();
        } else {
            QTest::mouseClick(found, Qt::LeftButton, {}, found->rect().center());
        }
        settle();
        return true;
    }
    // When no widget matches, the first actionable link run whose trimmed text equals the name is
    // tapped instead.
    for (QWidget* scope : searchScopes()) {
        for (auto* label : scope->findChildren<platform::ui::LinkLabel*>()) {
            if (!usable(label)) {
                continue;
            }
            const auto& runs = label->runs();
            for (std::size_t run = 0; run < runs.size(); ++run) {
                if (runs[run].action && linkName(runs[run]) == name) {
                    return tapLink(*label, run);
                }
            }
        }
    }
    return false;
}

bool ScreenDriver::type(std::string_view name, std::string_view text) {
    auto* field = find<platform::ui::TextField>(name);
    if (!usable(field)) {
        return false;
    }
    // Focus first, so the key clicks reach this field.
    field->setFocus();
    QTest::keyClicks(field, platform::ui::toQString(text));
    settle();
    return true;
}

bool ScreenDriver::setSwitch(std::string_view name, bool on) {
    auto* control = find<platform::ui::Switch>(name);
    if (!usable(control)) {
        return false;
    }
    // Clicks only when the state differs, but still settles and returns true when the switch is
    // already as asked.
    if (control->isOn() != on) {
        control->click();
    }
    settle();
    return true;
}

bool ScreenDriver::tapLink(platform::ui::LinkLabel& label, std::size_t run, bool inside) {
    // Scans odd pixel points in steps of 2, row by row; points over no character are skipped. With
    // inside true it clicks the first character of the wanted run, with false the first character
    // of any other run. A label with no such character returns false without settling.
    for (int y = 1; y < label.height(); y += 2) {
        for (int x = 1; x < label.width(); x += 2) {
            const auto character = label.characterIndexAt({double(x), double(y)});
            if (!character) {
                continue;
            }
            if ((label.runAt(*character) == run) == inside) {
                QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(x, y));
                settle();
                return true;
            }
        }
    }
    return false;
}

bool ScreenDriver::clickWebView(QWidget& webView, platform::ui::Point at, Qt::MouseButton button) {
    const QPoint point(static_cast<int>(at.x), static_cast<int>(at.y));
    // The page is drawn by a child widget, so the click goes to whichever child lies under the
    // point; none there returns false.
    QWidget* target = webView.childAt(point);
    if (target == nullptr) {
        return false;
    }
    const QPoint inside = target->mapFrom(&webView, point);
    // Moves first, so the page sees the pointer over the spot before the click; no settle follows.
    QTest::mouseMove(target, inside);
    QTest::mouseClick(target, button, {}, inside);
    return true;
}

void ScreenDriver::pressInWebView(QWidget& webView, Qt::Key key, std::string_view text,
                                  int repeats) {
    // Keys go to the child at the top-left corner, or to the view itself when there is none.
    QWidget* target = webView.childAt(QPoint(1, 1));
    ui_test::pressKey(target != nullptr ? *target : webView, key,
                      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), repeats);
}

platform::ui::AlertView* ScreenDriver::alert() const {
    const auto shown = window->overlays(platform::ui::Layer::alert);
    // Searched from the end of the overlay list, so the last visible alert wins.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (auto* view = dynamic_cast<platform::ui::AlertView*>(*it); view && view->isVisible()) {
            return view;
        }
    }
    return nullptr;
}

void ScreenDriver::dismissAlerts() {
    // Every alert overlay is dismissed, visible or not.
    for (auto* view : window->overlays(platform::ui::Layer::alert)) {
        if (auto* shown = dynamic_cast<platform::ui::AlertView*>(view)) {
            shown->dismiss();
        }
    }
    settle();
}

bool ScreenDriver::answerAlert(std::string_view buttonTitle) {
    platform::ui::AlertView* shown = alert();
    if (shown == nullptr) {
        return false;
    }
    // The first button whose title matches exactly is clicked; no alert or no match returns false
    // without settling.
    for (std::size_t i = 0; i < shown->buttonCount(); ++i) {
        if (shown->button(i).title() == buttonTitle) {
            shown->button(i).click();
            settle();
            return true;
        }
    }
    return false;
}

std::vector<std::string> ScreenDriver::rows(std::string_view tableName) const {
    std::vector<std::string> texts;
    const auto* table = find<platform::ui::TableView>(tableName);
    // A plain table is read first; otherwise a data table is read section by section. When neither
    // is found, the result is empty.
    if (table == nullptr) {
        if (const auto* data = find<platform::ui::DataTableView>(tableName)) {
            for (std::size_t section = 0; section < data->numberOfSections(); ++section) {
                for (std::size_t row = 0; row < data->numberOfRows(section); ++row) {
                    texts.push_back(rowText(data->cell({section, row})));
                }
            }
        }
        return texts;
    }
    for (const auto& section : table->sections()) {
        for (const auto* cell : section.cells) {
            texts.push_back(rowText(cell));
        }
    }
    return texts;
}

void ScreenDriver::advance(double seconds) {
    // Pending work runs at the current time before the clock moves, so nothing queued now fires
    // after timers due later.
    loop.runUntilIdle();
    loop.advance(seconds);
    // What left the screen is freed now, not at some later turn of Qt's loop.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ScreenDriver::setOnline(bool online) {
    if (online) {
        // Online pushes both the link and the route again; offline deletes only the route, so the
        // link stays up.
        netlink->push(onlinePicture(true));
    } else {
        platform::net::NetEvent route;
        route.type = platform::net::NetEvent::Type::delRoute;
        route.route = {AF_INET, 3, 0};
        netlink->push({route});
    }
    // Drained at once, so the monitor has seen the change before the caller looks.
    loop.runUntilIdle();
}

void ScreenDriver::linkEvent(std::string_view notification, platform::Value object) {
    center.post(std::string(notification), nullptr, std::move(object));
}

void ScreenDriver::watchMessage(const platform::Value& message, int appId) {
    const auto written = platform::json::write(message);
    // A message that cannot be written is sent as "{}".
    const std::string json = written ? written.value() : std::string("{}");
    const platform::Value object{{"data", platform::Bytes(json.begin(), json.end())},
                                 {"appId", appId}};
    linkEvent("onDataReceivedNotification", object);
}

platform::ui::PermissionAlertPrompt& ScreenDriver::permissionPrompt() {
    return windowServices_->permissionPrompt();
}

// Failures are printed to standard error and give false, and nothing is thrown.
bool ScreenDriver::saveScreenshot(const std::filesystem::path& file) {
    const auto saved = platform::ui::saveScreenshot(*window, file);
    if (!saved) {
        std::cerr << "screenshot " << file << ": " << saved.error().message << "\n";
        return false;
    }
    return true;
}

}  // namespace screens_test
