/*
 * Checks the named-image drawings in platform::image against a catalogue kept here. catalogue()
 * lists every name with its size and where it shows. One test compares the sorted names with
 * namedImageNames(), and another draws each image and requires its catalogue size and at least one
 * pixel with a nonzero top byte. ContactSheet lays every image out on white and on orange and
 * saves one PNG to the screenshot folder for a person to inspect.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/image/NamedImage.h"
#include "platform/image/QtBridge.h"
#include "ui/UiWorld.h"

namespace {

using platform::image::Image;
using platform::image::Size;

// Every picture the screens name, with the size it shows at and where.
struct Asset {
    std::string name;
    Size size;
    const char* where;
};

// Returns 55 entries: 35 listed, 12 loading frames and 8 connecting frames.
std::vector<Asset> catalogue() {
    std::vector<Asset> assets = {
        {"kavomanager_home_main_bg_01", {32, 32}, "home menu: notifications row, behind its icon"},
        {"kavomanager_home_main_bg_02", {32, 32}, "home menu: settings row"},
        {"kavomanager_home_main_bg_03", {32, 32}, "home menu: apps layout and find rows"},
        {"kavomanager_home_main_bg_04", {32, 32}, "home menu: store row"},
        {"kavomanager_home_main_notifications_ic", {32, 32}, "home menu icon"},
        {"kavomanager_home_main_appslayout_ic", {32, 32}, "home menu icon"},
        {"kavomanager_home_main_settings_ic", {32, 32}, "home menu icon"},
        {"kavomanager_home_main_findmykavo_ic", {32, 32}, "home menu icon"},
        {"kavomanager_home_main_kavoapps_ic", {32, 32}, "home menu icon"},
        {"km_home_main_notifications_ic_dim", {32, 32}, "home menu, row disabled"},
        {"km_home_main_appslayout_ic_dim", {32, 32}, "home menu, row disabled"},
        {"km_home_main_settings_ic_dim", {32, 32}, "home menu, row disabled"},
        {"km_home_main_findmykavo_ic_dim", {32, 32}, "home menu, row disabled"},
        {"km_home_main_kavoapps_ic_dim", {32, 32}, "home menu, row disabled"},
        {"kavomanager_featured_card_bg", {60, 60}, "featured row: icon placeholder"},
        {"recent_app_icon", {56, 56}, "apps layout: centre of the first page"},
        {"minus", {25, 25}, "blocked apps: locked phone application row"},
        {"km_list_btn_add_normal", {24, 24}, "buddy and template lists: add row"},
        {"km_list_btn_add_disabled", {24, 24}, "buddy and template lists: add row, full"},
        {"qrcode_focus_frame", {196, 196}, "QR code reader: over the camera"},
        {"fmk_ic_kavo01", {200, 200}, "find my watch: radar, idle"},
        {"fmk_ic_kavo02", {200, 200}, "find my watch: radar, ringing"},
        {"fmk_radar_sweep", {100, 100}, "find my watch and find popup: turning sweep"},
        {"fmk_btn_start", {72, 72}, "find my watch: the round Start button"},
        {"fmk_btn_stop", {72, 72}, "find my watch: the round Stop button"},
        {"kavomanager_help_image02", {280, 134}, "find-my-phone overlay: illustration"},
        {"kavomanager_welcome_image", {240, 180}, "welcome page (text of \"WelcomeImage\")"},
        {"km_check_box_off", {24, 24}, "permissions, consent, unlock: check box"},
        {"km_check_box_on", {24, 24}, "check box, ticked"},
        {"km_check_box_off_dim", {24, 24}, "check box, disabled"},
        {"km_check_box_on_dim", {24, 24}, "check box, ticked and disabled"},
        {"km_photo_check", {24, 24}, "photo picker: chosen photo"},
        {"km_list_arrow_down", {16, 16}, "about page: licence row arrow"},
        {"kavomanager_esim_guide_image", {320, 176}, "eSIM registration guide"},
        {"kavomanager_esim_register_image", {320, 176}, "eSIM register page"},
    };
    // The bounds are inclusive, giving loading_30 through loading_41, twelve frames of 80x10.
    for (int i = 30; i <= 41; ++i) {
        assets.push_back(
            {"loading_" + std::to_string(i), {80, 10}, "find-my-phone overlay frames"});
    }
    for (int i = 1; i <= 8; ++i) {
        assets.push_back({"350_" + std::to_string(i), {40, 40}, "connecting page animation"});
    }
    return assets;
}

// Returns at the first pixel whose value has a nonzero top byte. A fully zero-topped or empty
// bitmap returns false.
bool hasInk(const Image& image) {
    const auto& pixels = image.bitmap();
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            if ((pixels.pixel(x, y) >> 24) != 0) {
                return true;
            }
        }
    }
    return false;
}

TEST(NamedImagesTest, TheCatalogueAndTheDrawingsAreTheSameNames) {
    std::vector<std::string> listed;
    for (const auto& asset : catalogue()) {
        listed.push_back(asset.name);
    }
    // Sorted before the comparison, so equality needs namedImageNames() in the same sorted order,
    // with no extra, missing or duplicated name.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, platform::image::namedImageNames());
}

TEST(NamedImagesTest, EveryPictureIsDrawnForItsSizeAndShowsSomething) {
    for (const auto& asset : catalogue()) {
        SCOPED_TRACE(asset.name);
        EXPECT_EQ(platform::image::namedImageSize(asset.name), asset.size);
        // The name goes in with a .png suffix and a third argument of 2, and the result must still
        // have exactly the catalogue size.
        const Image image = platform::image::namedImage(asset.name + ".png", asset.size, 2);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), asset.size);
        EXPECT_TRUE(hasInk(image));
    }
}

// One sheet with every picture, on white and on the orange bar, for a person to look at.
TEST(NamedImagesTest, ContactSheet) {
    // A Qt application must exist before the QFont, metrics and painter below are used.
    ui_test::application();
    constexpr int kWidth = 1400;
    constexpr int kPad = 12;
    constexpr int kLabel = 16;
    const QColor orange(249, 168, 37);
    struct Placed {
        Asset asset;
        QRect cell;
    };
    std::vector<Placed> placed;
    int x = kPad;
    int y = kPad;
    int rowHeight = 0;
    QFont font;
    font.setPixelSize(10);
    const QFontMetrics metrics(font);
    for (const auto& asset : catalogue()) {
        // A cell is the wider of two image widths plus three pads and the name's width plus a pad.
        // For a 32x32 image with a short name, that is 64 + 36 = 100 wide and 32 + 24 + 16 = 72
        // high.
        const int w =
            std::max(static_cast<int>(asset.size.width) * 2 + 3 * kPad,
                     metrics.horizontalAdvance(QString::fromStdString(asset.name)) + kPad);
        const int h = static_cast<int>(asset.size.height) + 2 * kPad + kLabel;
        // A cell that would pass the 1400 edge starts a new row, below the tallest cell of the row
        // before.
        if (x + w > kWidth) {
            x = kPad;
            y += rowHeight + kPad;
            rowHeight = 0;
        }
        placed.push_back({asset, QRect(x, y, w, h)});
        x += w + kPad;
        rowHeight = std::max(rowHeight, h);
    }
    // The height ends after the last row, which the loop never closed, plus one pad.
    QImage sheet(kWidth, y + rowHeight + kPad, QImage::Format_ARGB32);
    sheet.fill(QColor(230, 230, 230));
    QPainter painter(&sheet);
    painter.setFont(font);
    for (const auto& [asset, cell] : placed) {
        // The left half is white and the right half orange, both above the label strip, with the
        // image centred in each half.
        const int half = cell.width() / 2;
        painter.fillRect(cell.x(), cell.y(), half, cell.height() - kLabel, Qt::white);
        painter.fillRect(cell.x() + half, cell.y(), cell.width() - half, cell.height() - kLabel,
                         orange);
        // Drawn by name alone here, without the suffix, size or scale used in the size test.
        const Image image = platform::image::namedImage(asset.name);
        ASSERT_FALSE(image.isNull()) << asset.name;
        const QImage& pixels = platform::image::qImageOf(image.bitmap());
        const int top = cell.y() + kPad;
        painter.drawImage(cell.x() + (half - pixels.width()) / 2, top, pixels);
        painter.drawImage(cell.x() + half + (cell.width() - half - pixels.width()) / 2, top,
                          pixels);
        painter.setPen(Qt::black);
        painter.drawText(QRect(cell.x(), cell.bottom() - kLabel + 2, cell.width(), kLabel),
                         Qt::AlignCenter, QString::fromStdString(asset.name));
    }
    painter.end();
    // The folder is created first, since the save below would fail without it.
    std::filesystem::create_directories(ui_test::screenshotFolder());
    const auto path = ui_test::screenshotFolder() / "named_images.png";
    EXPECT_TRUE(sheet.save(QString::fromStdString(path.string())));
}

}  // namespace
