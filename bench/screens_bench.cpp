// The screens as a user meets them, each to its first frame: the whole window laid out and
// painted once into an image, after the layout and polish requests Qt had posted.
// - The settings screen of a connected watch with calls and eSIM, made through the storyboard
//   and pushed (not animated) over home on the window's navigation, beside a plain Qt page of
//   the same rows (QLabels in QVBoxLayouts: the same titles, descriptions, version and footer)
//   pushed the same way into the same window: the ratio is what the screen, its data table
//   and its cells add to a push.
// - Home with that watch in use and three featured applications stored, from making the window,
//   the storyboard and the window's services to home painted, beside a plain Qt Widgets window
//   made and painted the same way with the same rows, bar and banner (icons drawn from the same
//   SVG drawings with QSvgRenderer, the featured places as tool buttons with their placeholder).
// All on Qt's offscreen platform, in processor time; what the screen driver and its simulated
// watch set up, and what is torn down between runs, is not measured.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Ratios.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/image/NamedImage.h"
#include "platform/ui/DataTable.h"
#include "platform/ui/Presentation.h"
#include "screens/TQMainStoryboard.h"
#include "screens/home/TQFeaturedAppTableViewCell.h"
#include "screens/home/TQHomeTableViewCell.h"
#include "screens/home/TQSettingsViewController.h"
#include "screens/home/TQStatusTableHeaderView.h"
#include "screens/home/TQViewController.h"
#include "screens/support/PairingAir.h"
#include "screens/support/ScreenDriver.h"
#include "store/TQFeaturedApps.h"
#include "ui/TQCustomNavigationViewController.h"
#include "ui/TQWindowServices.h"
#include "ui/support/OffscreenApplication.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace {

using screens_test::PairingAir;
using screens_test::ScreenDriver;
using Settings = TQSettingsViewController;

constexpr int kFeatured = 3;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The widget with its background filled in that colour.
template <typename W>
W* filled(W* widget, QColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

const QColor kGround(239, 239, 244);

// The first frame: what Qt's loop does before it paints (the layout and polish requests), then
// one paint of the whole window.
void paintOnce(QWidget& window) {
    QCoreApplication::sendPostedEvents();
    QImage frame(window.size(), QImage::Format_ARGB32_Premultiplied);
    window.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

// The screen driver over the simulated air with the first watch connected and in use: a watch
// with calls and eSIM, three featured applications stored.
struct ConnectedWatch {
    ScreenDriver driver;
    PairingAir air{driver};
    bool connected = false;

    ConnectedWatch() {
        air.settleLink();
        driver.defaults.set("isWMSConnected", true);
        driver.defaults.set("POWER_SAVING_STATUS", 0);
        driver.defaults.set("support.manage.app", "true");
        driver.defaults.set("support.esim.activation", "true");
        driver.defaults.set("groupKavoInfo", platform::Value(platform::Dictionary{
                                                 {"kavoSalesCode", "XAR"}, {"voiceCall", "true"}}));
        platform::Array archives;
        for (int i = 1; i <= kFeatured; ++i) {
            TQFeaturedAppObject app;
            app.productID = std::to_string(1000 + i);
            app.productName = "App " + std::to_string(i);
            app.productIconImgURL = "http://127.0.0.1:9/icon" + std::to_string(i) + ".png";
            archives.push_back(platform::Value(app.encoded()));
        }
        driver.defaults.set(TQFeaturedApps::kAppListKey, platform::Value(std::move(archives)));
        air.powerOn(air.first);
        air.ap->scanForDevices();
        const auto identifier = std::span(&PairingAir::kFirstWatch, 1);
        if (!air.runUntil([&] { return !air.ap->getConnectedPeripherals(identifier).empty(); },
                          10)) {
            return;
        }
        air.ap->stopScanForDevices();
        air.ap->connectDevice(*air.ap->getConnectedPeripherals(identifier).front());
        connected = air.runUntil([&] { return air.ap->isConnected(); }, 30);
        driver.settle();
    }
};

// ---- the settings screen pushed ----

std::size_t rowCount(const TQMenuSections& sections) {
    std::size_t rows = 0;
    for (const auto& section : sections) {
        rows += section.size();
    }
    return rows;
}

// The settings screen's rows made of plain Qt widgets in the page's content: a white row a
// menu entry, its title over its description, the version or a disclosure mark at its end,
// and the quick messages' footer under the first section.
class PlainSettingsPage final : public platform::ui::Page {
public:
    explicit PlainSettingsPage(TQMenuSections sections)
        : Page("PlainSettingsPage"), sections_(std::move(sections)) {
        setTitle(localized("plugin_menu_settings"));
    }

    void viewDidLoad() override {
        auto* column = new QVBoxLayout(filled(&contentView(), kGround));
        column->setContentsMargins(0, 35, 0, 0);
        column->setSpacing(0);
        for (std::size_t s = 0; s < sections_.size(); ++s) {
            for (const TQSettingsMenu& item : sections_[s]) {
                column->addWidget(rowOf(item));
            }
            if (s == 0 && sections_[s].front().identifier == Settings::quickMessages) {
                auto* footer = new QLabel(qt(localized(
                    "WDS_WMGR_SBODY_COMPOSE_TEMPLATES_TO_REPLY_TO_CALLS_AND_MESSAGES_ABB")));
                footer->setWordWrap(true);
                footer->setContentsMargins(16, 8, 16, 8);
                column->addWidget(footer);
            } else {
                column->addSpacing(34);
            }
        }
        column->addStretch();
    }

private:
    static QWidget* rowOf(const TQSettingsMenu& item) {
        auto* row = filled(new QWidget, Qt::white);
        row->setMinimumHeight(44);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 10, 16, 10);
        auto* texts = new QVBoxLayout;
        texts->addWidget(new QLabel(qt(item.name)));
        if (!item.desc.empty()) {
            auto* description = new QLabel(qt(item.desc));
            description->setWordWrap(true);
            texts->addWidget(description);
        }
        line->addLayout(texts, 1);
        line->addWidget(new QLabel(item.identifier == Settings::appVersion
                                       ? qt(platform::kApplicationVersion)
                                       : QStringLiteral("\u203a")));
        return row;
    }

    TQMenuSections sections_;
};

// Pushes each page the make gives over home and paints the window once; pops it untimed.
template <typename Make>
void pushToFirstFrame(benchmark::State& state, ConnectedWatch& watch, Make make) {
    ScreenDriver& driver = watch.driver;
    for (auto _ : state) {
        std::unique_ptr<platform::ui::Page> page = make();
        driver.mainNavigation->pushPage(std::move(page), false);
        paintOnce(*driver.window);
        state.PauseTiming();
        driver.mainNavigation->popPage(false);
        driver.settle();
        state.ResumeTiming();
    }
}

// The watch, with home under the pushes; null (and the run skipped) when it is not in use.
std::unique_ptr<ConnectedWatch> watchUnderHome(benchmark::State& state) {
    auto watch = std::make_unique<ConnectedWatch>();
    if (!watch->connected || watch->driver.show(TQViewController::kScene) == nullptr ||
        watch->driver.mainNavigation == nullptr) {
        state.SkipWithError("the watch did not come into use under home");
        return nullptr;
    }
    return watch;
}

void BM_SettingsPushToFirstFrame(benchmark::State& state) {
    auto watch = watchUnderHome(state);
    if (!watch) {
        return;
    }
    ScreenDriver& driver = watch->driver;
    // The screen this measures shows every row of a watch with calls and eSIM.
    auto* shown = dynamic_cast<Settings*>(driver.show(Settings::kClassName));
    if (shown == nullptr || rowCount(shown->menuLists()) != 7 ||
        driver.show(TQViewController::kScene) == nullptr) {
        state.SkipWithError("the settings screen does not show the connected watch's rows");
        return;
    }
    pushToFirstFrame(state, *watch,
                     [&driver] { return driver.storyboard->instantiate(Settings::kClassName); });
}

void BM_PlainPagePushToFirstFrame(benchmark::State& state) {
    auto watch = watchUnderHome(state);
    if (!watch) {
        return;
    }
    const TQMenuSections sections = Settings::menuFor(
        {.watchInUse = true, .voiceCalls = true, .eSimSupported = true, .autoUpdate = 0});
    pushToFirstFrame(state, *watch,
                     [&sections] { return std::make_unique<PlainSettingsPage>(sections); });
}

// ---- home after launch ----

void BM_HomeFirstFrame(benchmark::State& state) {
    ConnectedWatch watch;
    if (!watch.connected) {
        state.SkipWithError("the watch did not connect");
        return;
    }
    ScreenDriver& driver = watch.driver;
    for (auto _ : state) {
        // As the driver and the program make them: the window, the storyboard, the services
        // over the window, then home at the root of a new navigation.
        auto window = std::make_unique<platform::ui::MainWindow>();
        window->setName("mainWindow");
        auto storyboard = TQMainStoryboard::make(driver.services);
        platform::ui::MainWindow& shownIn = *window;
        storyboard->setRootChanger(
            [&shownIn](std::unique_ptr<platform::ui::Page> root, platform::ui::Page&) {
                platform::ui::replaceRootView(
                    shownIn, new TQCustomNavigationViewController(std::move(root)));
            });
        auto services = std::make_unique<TQWindowServices>(*window, driver.loop, driver.host,
                                                           storyboard->pageFactory());
        window->makeKeyAndVisible();
        platform::ui::replaceRootView(*window,
                                      new TQCustomNavigationViewController(
                                          storyboard->instantiate(TQViewController::kScene)));
        // Home builds its rows on the loop's next turn, as the program's loop runs it before
        // the first paint.
        driver.loop.runUntilIdle();
        paintOnce(*window);
        state.PauseTiming();
        auto* table =
            window->findChild<platform::ui::DataTableView*>(QStringLiteral("homeTableView"));
        if (table == nullptr || table->numberOfSections() == 0 || table->numberOfRows(0) == 0) {
            state.SkipWithError("home showed no rows");
            break;
        }
        services.reset();
        window.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        storyboard.reset();
        driver.settle();
        state.ResumeTiming();
    }
}

// Home's rows as drawn: the icon (background and mark), the title, the footer; the header
// above the store's row.
struct HomeRow {
    const char* title;
    const char* background;
    const char* mark;
    const char* footer;  // nullptr: a gap
};

QPixmap drawn(std::initializer_list<const char*> names, double side) {
    QPixmap icon(static_cast<int>(side * 2), static_cast<int>(side * 2));
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    for (const char* name : names) {
        QSvgRenderer(QStringLiteral(":/kavo/images/%1.svg").arg(QLatin1String(name)))
            .render(&painter);
    }
    icon.setDevicePixelRatio(2);
    return icon;
}

QLabel* sectionHeader(const std::string& text) {
    auto* header = new QLabel(qt(text).toUpper());
    header->setContentsMargins(16, 16, 16, 6);
    return header;
}

void BM_PlainWindowFirstFrame(benchmark::State& state) {
    ui_test::application();
    // The drawings' resources, registered on first use.
    benchmark::DoNotOptimize(platform::image::namedImageNames());
    const HomeRow rows[] = {
        {"WDS_WMGR_MBODY_NOTIFICATIONS", "kavomanager_home_main_bg_01",
         "kavomanager_home_main_notifications_ic",
         "WDS_WMGR_SBODY_SELECT_WHICH_NOTIFICATIONS_WILL_BE_SHOWN_ON_YOUR_KAVO_ABB"},
        {"WDS_WMGR_MBODY_APPS_LAYOUT", "kavomanager_home_main_bg_03",
         "kavomanager_home_main_appslayout_ic", "WDS_WMGR_SBODY_REORDER_YOUR_KAVO_APPS_ABB"},
        {"plugin_menu_settings", "kavomanager_home_main_bg_02", "kavomanager_home_main_settings_ic",
         nullptr},
        {"find_my_kavo", "kavomanager_home_main_bg_03", "kavomanager_home_main_findmykavo_ic",
         "WDS_WMGR_SBODY_FIND_YOUR_KAVO_IF_IT_IS_LOST_OR_PREPARE_FOR_ITS_LOSS_ABB"},
        {nullptr, "kavomanager_home_main_bg_04", "kavomanager_home_main_kavoapps_ic",
         "WDS_WMGR_SBODY_DOWNLOAD_AND_INSTALL_APPS_FOR_YOUR_KAVO_ABB"},
    };
    for (auto _ : state) {
        auto window = std::make_unique<QWidget>();
        window->resize(414, 736);
        auto* page = new QVBoxLayout(window.get());
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);

        auto* bar = new QWidget;
        bar->setFixedHeight(44);
        auto* barLine = new QHBoxLayout(bar);
        barLine->addStretch();
        barLine->addWidget(new QLabel(qt(localized("WDS_WMGR_HEADER_QUORVEL_KAVO_R5_LITE_ABB"))));
        barLine->addStretch();
        barLine->addWidget(new QPushButton(qt(localized("more"))));
        page->addWidget(bar);

        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* content = filled(new QWidget, kGround);
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // The banner of a watch in use: a short strip.
        auto* banner = new QWidget;
        banner->setFixedHeight(static_cast<int>(TQStatusTableHeaderView::kShortHeight));
        column->addWidget(banner);
        for (const HomeRow& row : rows) {
            const std::string title =
                row.title != nullptr ? localized(row.title) : TQUtils::getQuorvelKavoAppsTitle();
            if (row.title == nullptr) {
                column->addWidget(sectionHeader(localized("WDS_WMGR_HEADER_GET_NEW_APPS_ABB")));
            }
            auto* line = filled(new QWidget, Qt::white);
            line->setFixedHeight(static_cast<int>(TQHomeTableViewCell::kRowHeight));
            auto* cells = new QHBoxLayout(line);
            auto* icon = new QLabel;
            icon->setPixmap(drawn({row.background, row.mark}, TQHomeTableViewCell::kIconSide));
            cells->addWidget(icon);
            cells->addWidget(new QLabel(qt(title)), 1);
            column->addWidget(line);
            if (row.footer != nullptr) {
                auto* footer = new QLabel(qt(localized(row.footer)));
                footer->setWordWrap(true);
                footer->setContentsMargins(16, 8, 16, 8);
                column->addWidget(footer);
            } else {
                column->addSpacing(35);
            }
        }
        column->addWidget(sectionHeader("Featured"));
        auto* featured = filled(new QWidget, Qt::white);
        auto* places = new QHBoxLayout(featured);
        for (int i = 1; i <= kFeatured; ++i) {
            auto* slot = new QVBoxLayout;
            auto* button = new QToolButton;
            const double side = TQFeaturedAppTableViewCell::kIconSide;
            const QPixmap card = drawn({TQFeaturedAppTableViewCell::kPlaceholderImage}, side);
            button->setIcon(card);
            button->setIconSize(QSize(static_cast<int>(side), static_cast<int>(side)));
            slot->addWidget(button);
            slot->addWidget(new QLabel(QStringLiteral("App %1").arg(i)));
            places->addLayout(slot);
        }
        places->addStretch();
        column->addWidget(featured);
        column->addStretch();
        scroll->setWidget(content);
        page->addWidget(scroll, 1);

        window->show();
        paintOnce(*window);
        state.PauseTiming();
        window.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_SettingsPushToFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPagePushToFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HomeFirstFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWindowFirstFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The tests' application: offscreen, with the tests' one font.
    ui_test::application();
    const bench::Ratio ratios[] = {
        {.benchmark = "BM_SettingsPushToFirstFrame",
         .reference = "BM_PlainPagePushToFirstFrame",
         .goal = 2},
        {.benchmark = "BM_HomeFirstFrame", .reference = "BM_PlainWindowFirstFrame"},
    };
    return bench::runWithRatios(argc, argv, ratios);
}
