// The photo picker on the offscreen platform over the photo library in memory: the grid of
// the library's photos, the tick, Send to the delegate, and the grid's offset on appearing.
#include <gtest/gtest.h>

#include <QTest>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Canvas.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/PicturesFolderLibrary.h"
#include "platform/ui/Presentation.h"
#include "screens/RecordingPage.h"
#include "screens/media/TQPhotoCollectionViewCell.h"
#include "screens/media/TQSendImageViewController.h"
#include "screens/support/ScreenDriver.h"
#include "support/LoopWait.h"
#include "support/TempDir.h"

namespace screens_test {
namespace {

using platform::Decision;
using platform::Feature;
using platform::image::Bitmap;
using platform::image::Image;
using platform::photos::Photo;
using platform::ui::Page;
using Picker = TQSendImageViewController;
using Cell = TQPhotoCollectionViewCell;

// Scene name of the recording opener page that every picker is pushed over; the tests compare
// `topScene()` with it to see that the picker has gone back.
constexpr const char* kRootScene = "pickerOpener";

// A colour of its own for each photo, so that a thumbnail tells whose it is.
std::uint32_t colourOf(int number) {
    // Alpha is always 0xff; each channel is derived from the number, so for 1 the channels are 37,
    // 91 and 242, and for 2 they are 74, 182 and 229. The `%` binds before the `-`, so blue is 255
    // minus (13n mod 256).
    return 0xff000000u | (static_cast<std::uint32_t>(number * 37 % 256) << 16) |
           (static_cast<std::uint32_t>(number * 91 % 256) << 8) |
           static_cast<std::uint32_t>(255 - number * 13 % 256);
}

std::string nameOf(int number) {
    // For example, 5 gives "IMG_1005.png"; the tests use this name as the photo's identifier when
    // checking order and what the delegate received.
    return "IMG_" + std::to_string(1000 + number) + ".png";
}

// Keeps, in order, the identifier of each asset the picker hands over on Send; an empty `received`
// means nothing was sent.
class RecordingDelegate : public TQSendImageViewControllerDelegate {
public:
    // Only the identifier is kept, so comparisons against `nameOf` stay plain strings.
    void didFinishWithAsset(const Photo& asset) override { received.push_back(asset.identifier); }
    std::vector<std::string> received;
};

class PhotoPickerTest : public ::testing::Test {
protected:
    // Registers the opener scene and grants the photos permission, so by default the library can
    // be read. The permission test sets its own decision per case.
    PhotoPickerTest() {
        addRecordingScene(driver, kRootScene, "Opener", journal);
        driver.photosPermissions.setDecision(Feature::photos, Decision::granted);
    }

    // Photo n, made at n days in; the picture wide, so that aspect-filling shows.
    void addPhotos(const std::vector<int>& numbers) {
        for (int n : numbers) {
            // The creation time is n days in seconds, so the library's oldest-first order follows
            // n, not the order passed in. For example, {5, 2, 9, 1} lists as 1, 2, 5, 9. Every
            // picture is 400 by 200, twice as wide as high.
            driver.photos.add(Photo{nameOf(n), 86400.0 * n},
                              Image(Bitmap::filled({400, 200}, colourOf(n), false)));
        }
    }

    // The picker pushed over an opener, settled, with the delegate (none when null).
    Picker* open(TQSendImageViewControllerDelegate* delegate) {
        Page* root = driver.show(kRootScene);
        // The picker comes from the driver's storyboard by class name. Its photos then come from
        // `driver.photos`, unlike the folder test, which builds a picker on its own library.
        auto page = driver.storyboard->instantiate(Picker::kClassName);
        auto* picker = dynamic_cast<Picker*>(page.get());
        if (root == nullptr || picker == nullptr) {
            // A non-fatal failure and a null return, so each caller's `ASSERT_NE` stops that test
            // or case.
            ADD_FAILURE() << "no picker";
            return nullptr;
        }
        picker->setDelegate(delegate);
        platform::ui::navigationOf(*root)->pushPage(std::move(page), true);
        // Settling lets the animated push finish, so the picker is on top and its grid is laid out
        // before the test reads it.
        driver.settle();
        return picker;
    }

    Cell* cell(Picker& picker, std::size_t index) const {
        // Returns null for an index with no view, for example one scrolled out of sight, since
        // `dynamic_cast` of null is null.
        return dynamic_cast<Cell*>(picker.collectionView()->itemView(index));
    }
    void tap(Picker& picker, std::size_t index) {
        Cell* shown = cell(picker, index);
        // The `ASSERT` returns only from this helper; the calling test carries on and checks the
        // outcome itself.
        ASSERT_NE(shown, nullptr) << index;
        QTest::mouseClick(shown, Qt::LeftButton, {}, shown->rect().center());
        driver.settle();
    }
    // The cells in view that show their tick.
    std::vector<std::size_t> ticked(Picker& picker) const {
        std::vector<std::size_t> shown;
        // Only items in view are checked, and each of them is expected to have a cell.
        for (std::size_t index : picker.collectionView()->visibleItems()) {
            if (cell(picker, index)->isTicked()) {
                shown.push_back(index);
            }
        }
        return shown;
    }
    bool send() {
        // Reads the right bar button of the top page's navigation bar. It returns false if that
        // button is missing or is not titled "Send", so tests can `ASSERT_TRUE` that the tap
        // happened.
        auto* navigation = platform::ui::navigationOf(*driver.top());
        platform::ui::Button* button =
            navigation->navigationBar().barButton(platform::ui::BarSide::right);
        if (button == nullptr || button->title() != "Send") {
            return false;
        }
        button->click();
        // Settles so that the pop back to the opener has finished before the caller checks the top
        // scene.
        driver.settle();
        return true;
    }

    ScreenDriver driver;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
};

TEST_F(PhotoPickerTest, TheGridShowsTheLibraryOldestFirstThreeARowEachThumbnailAtItsSquare) {
    addPhotos({5, 2, 9, 1});
    Picker* picker = open(nullptr);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(driver.top(), picker);
    EXPECT_EQ(picker->title(), "Gallery");

    std::vector<std::string> order;
    for (const Photo& asset : picker->assets()) {
        order.push_back(asset.identifier);
    }
    EXPECT_EQ(order, (std::vector<std::string>{nameOf(1), nameOf(2), nameOf(5), nameOf(9)}));

    auto& grid = *picker->collectionView();
    // Three columns with two one-point gaps: for example, a width of 320 gives (320 - 2) / 3 = 106
    // per square.
    const double side = (grid.width() - 2) / 3.0;
    EXPECT_DOUBLE_EQ(grid.itemSide(), side);
    EXPECT_EQ(grid.width(), picker->width());
    const int numbers[] = {1, 2, 5, 9};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Cell* shown = cell(*picker, i);
        ASSERT_NE(shown, nullptr);
        // Each cell's frame must match the grid's own layout of that index.
        EXPECT_EQ(shown->frame(), grid.frameOfItem(i));
        EXPECT_EQ(shown->asset()->identifier, nameOf(numbers[i]));
        EXPECT_EQ(shown->backgroundColor(), (platform::ui::Color{1, 1, 1, 1}));
        const Image& thumbnail = shown->photoImageView().image();
        ASSERT_FALSE(thumbnail.isNull());
        EXPECT_EQ(thumbnail.bitmap().pixel(0, 0), colourOf(numbers[i]));
        // Filling the square: as high as the square, twice as wide.
        EXPECT_NEAR(thumbnail.bitmap().height(), side, 1);
        EXPECT_NEAR(thumbnail.bitmap().width(), 2 * side, 1);
        EXPECT_FALSE(shown->isTicked());
    }
    // One row plus the one-point gap, since index 3 is the first item of the second row.
    EXPECT_EQ(grid.frameOfItem(3).y, side + 1) << "the fourth photo starts the second row";
}

// The application's library: the picture files of a folder, oldest first by their dates,
// their thumbnails read and decoded off the main loop.
TEST_F(PhotoPickerTest, TheGridShowsThePicturesOfAFolderOldestFirst) {
    namespace stdfs = std::filesystem;
    // Three PNG files, one in a subfolder, each dated January 1 of its year, plus a text file that
    // must not be listed. The expected order follows the dates (2012, 2019, 2021), not the names.
    // Identifiers are paths relative to the folder.
    testing_support::TempDir pictures;
    const auto write = [&](const char* name, int number, int year) {
        const auto bitmap = Bitmap::filled({40, 20}, colourOf(number), false);
        const auto png = platform::image::encodePNG(bitmap).value();
        const stdfs::path path = pictures.path() / name;
        stdfs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()),
                   static_cast<std::streamsize>(png.size()));
        using namespace std::chrono;
        // Builds midnight of January 1 in system time, then converts it to the file clock so it
        // can be set as the modification time.
        const sys_seconds day{sys_days{std::chrono::year{year} / January / 1}.time_since_epoch()};
        stdfs::last_write_time(path, file_clock::from_sys(day));
    };
    write("holiday/beach.png", 3, 2019);
    write("cat.png", 1, 2021);
    write("old.png", 2, 2012);
    std::ofstream(pictures.path() / "notes.txt") << "not a picture";
    // Thumbnails are decoded on the global queue and handed back on the driver's loop; the wakes
    // let the wait below sleep until the loop has work.
    testing_support::LoopWakes wakes{driver.loop};
    platform::photos::PicturesFolderLibrary library{pictures.path(), driver.photosPermissions,
                                                    driver.loop, platform::DispatchQueue::global()};

    Page* root = driver.show(kRootScene);
    ASSERT_NE(root, nullptr);
    // Built directly on the folder library rather than from the storyboard, so the grid lists the
    // files and not `driver.photos`.
    auto page = std::make_unique<Picker>(library);
    Picker* picker = page.get();
    platform::ui::navigationOf(*root)->pushPage(std::move(page), true);
    driver.settle();

    std::vector<std::string> order;
    for (const Photo& asset : picker->assets()) {
        order.push_back(asset.identifier);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"old.png", "holiday/beach.png", "cat.png"}));
    const int colours[] = {2, 3, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Cell* shown = cell(*picker, i);
        ASSERT_NE(shown, nullptr);
        // Up to 500 steps of 0.02 seconds, that is 10 seconds of driver time, until the decoded
        // thumbnail arrives.
        for (int step = 0; step < 500 && shown->photoImageView().image().isNull(); ++step) {
            driver.advance(0.02);
            wakes.waitBriefly();
        }
        const Image& thumbnail = shown->photoImageView().image();
        ASSERT_FALSE(thumbnail.isNull());
        EXPECT_EQ(thumbnail.bitmap().pixel(0, 0), colourOf(colours[i]));
    }
}

TEST_F(PhotoPickerTest, OnePhotoIsTickedAtATimeAndASecondTapUnticksIt) {
    const struct {
        const char* name;
        std::vector<std::size_t> taps;
        std::optional<std::size_t> ticked;
    } cases[] = {
        {"one tap", {0}, 0},
        {"another photo takes the tick", {0, 2}, 2},
        {"the same photo twice", {1, 1}, std::nullopt},
        {"untick, then another", {1, 1, 3}, 3},
    };
    addPhotos({1, 2, 3, 4});
    // Every case opens a fresh picker on the same four photos, so no tick carries over from an
    // earlier case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picker* picker = open(nullptr);
        ASSERT_NE(picker, nullptr);
        for (std::size_t index : c.taps) {
            tap(*picker, index);
        }
        EXPECT_EQ(picker->selectedIndexPath(), c.ticked);
        EXPECT_EQ(ticked(*picker),
                  c.ticked ? std::vector<std::size_t>{*c.ticked} : std::vector<std::size_t>{});
        for (std::size_t index : picker->collectionView()->visibleItems()) {
            // An empty optional is unequal to every index, so in the unticked cases no cell counts
            // as ticked.
            const bool on = c.ticked == index;
            // The ticked cell's picture is dimmed to 0.7; all other cells stay at full opacity.
            EXPECT_DOUBLE_EQ(cell(*picker, index)->photoImageView().alpha(), on ? 0.7 : 1.0);
        }
        if (c.ticked) {
            EXPECT_EQ(picker->selectedAsset(), picker->assets()[*c.ticked]);
        } else {
            EXPECT_FALSE(picker->selectedAsset());
        }
    }
}

// With photos 1, 2 and 3 listed oldest first, taps on 0 then 2 leave index 2, photo 3, ticked.
// Every case must still return to the opener, with or without a delegate.
TEST_F(PhotoPickerTest, SendHandsTheTickedPhotoToTheDelegateAndAlwaysGoesBack) {
    const struct {
        const char* name;
        std::vector<std::size_t> taps;
        bool withDelegate;
        std::vector<std::string> received;
    } cases[] = {
        {"a ticked photo", {0, 2}, true, {nameOf(3)}},
        {"nothing ticked", {}, true, {}},
        {"ticked, then unticked", {1, 1}, true, {}},
        {"no delegate", {0}, false, {}},
    };
    addPhotos({1, 2, 3});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        Picker* picker = open(c.withDelegate ? &delegate : nullptr);
        ASSERT_NE(picker, nullptr);
        for (std::size_t index : c.taps) {
            tap(*picker, index);
        }
        ASSERT_TRUE(send());
        EXPECT_EQ(delegate.received, c.received);
        EXPECT_EQ(driver.topScene(), kRootScene);
    }
}

// An absent decision is set as not determined, which makes the picker ask. `questionsAsked` is
// compared as a difference, because the prompt's count is not reset between cases.
TEST_F(PhotoPickerTest, WithoutLeaveTheGridIsEmptyAndAnUndecidedUserIsAskedOnce) {
    const struct {
        const char* name;
        std::optional<Decision> decided;  // nothing: not asked yet
        std::optional<bool> answer;
        std::size_t photos;
        int questions;
    } cases[] = {
        {"denied", Decision::denied, std::nullopt, 0, 0},
        {"undecided, then granted", std::nullopt, true, 2, 1},
        {"undecided, then declined", std::nullopt, false, 0, 1},
    };
    addPhotos({1, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.photosPermissions.setDecision(Feature::photos,
                                             c.decided.value_or(Decision::notDetermined));
        driver.photosPrompt.setAnswer(Feature::photos, c.answer);
        const int before = driver.photosPrompt.questionsAsked();
        RecordingDelegate delegate;
        Picker* picker = open(&delegate);
        ASSERT_NE(picker, nullptr);
        // Two photos appear only when the answer grants leave; "denied" is never asked and shows
        // none.
        EXPECT_EQ(picker->collectionView()->numberOfItems(), c.photos);
        EXPECT_EQ(driver.photosPrompt.questionsAsked() - before, c.questions);
        ASSERT_TRUE(send());
        EXPECT_TRUE(delegate.received.empty());
        EXPECT_EQ(driver.topScene(), kRootScene);
    }
}

// Forty photos make 14 rows, more than the page holds, so the grid opens scrolled to its end. Two
// photos fit in one row and stay at offset 0.
TEST_F(PhotoPickerTest, OnAppearingTheNewestAreInViewAndTheOffsetIsNeverNegative) {
    const struct {
        const char* name;
        int photos;
        bool scrolls;
    } cases[] = {
        {"none", 0, false},
        {"one row", 2, false},
        {"more rows than the page holds", 40, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The library is shared by all cases, so it is emptied before each case adds its own
        // count.
        driver.photos.clear();
        std::vector<int> numbers;
        for (int n = 1; n <= c.photos; ++n) {
            numbers.push_back(n);
        }
        addPhotos(numbers);
        Picker* picker = open(nullptr);
        ASSERT_NE(picker, nullptr);
        auto& grid = *picker->collectionView();
        if (!c.scrolls) {
            EXPECT_DOUBLE_EQ(grid.contentOffset(), 0);
            continue;
        }
        EXPECT_GT(grid.contentHeight(), grid.visibleHeight());
        EXPECT_NEAR(grid.contentOffset(), grid.contentHeight() - grid.visibleHeight(), 1);
        // The newest photo has the last index, `photos - 1`; its cell must exist, while index 0
        // has scrolled out of view and has none.
        Cell* newest = cell(*picker, static_cast<std::size_t>(c.photos - 1));
        ASSERT_NE(newest, nullptr) << "the newest photo is in view";
        EXPECT_EQ(newest->photoImageView().image().bitmap().pixel(0, 0), colourOf(c.photos));
        EXPECT_EQ(cell(*picker, 0), nullptr);
    }
}

// A library whose thumbnails wait until the test lets them go, in the order it chooses.
class HeldPhotoLibrary final : public platform::photos::PhotoLibrary {
public:
    using PhotoLibrary::PhotoLibrary;
    // The held delivery callback for each identifier. A second request for the same identifier
    // replaces the first callback.
    std::map<std::string, Deliver> held;

protected:
    // Lists nothing, so the only thumbnail requests come from the cell under test.
    std::vector<Photo> listPhotos() override { return {}; }
    void makeThumbnail(const Photo& photo, platform::image::Size /*target*/,
                       platform::photos::ContentMode /*mode*/, Deliver deliver) override {
        held[photo.identifier] = std::move(deliver);
    }
};

// The cell is built on the held library without a picker. It is switched from the first photo to
// the second before either thumbnail arrives, and the deliveries then come in reverse order.
TEST_F(PhotoPickerTest, AReusedCellIgnoresTheLateThumbnailOfThePhotoItShowedBefore) {
    HeldPhotoLibrary library(driver.photosPermissions, driver.loop);
    Cell shown(library);
    shown.setFrame({0, 0, 100, 100});
    const Photo first{nameOf(1), 1};
    const Photo second{nameOf(2), 2};
    shown.setAsset(first);
    shown.setAsset(second);  // reused before the first picture came
    EXPECT_TRUE(shown.photoImageView().image().isNull());

    library.held.at(second.identifier)(Image(Bitmap::filled({10, 10}, colourOf(2), false)));
    // Lets anything the delivery posted to the loop run before the next step.
    driver.loop.runUntilIdle();
    library.held.at(first.identifier)(Image(Bitmap::filled({10, 10}, colourOf(1), false)));
    driver.loop.runUntilIdle();
    // The first photo's late thumbnail must not replace the second photo's picture.
    EXPECT_EQ(shown.photoImageView().image().bitmap().pixel(0, 0), colourOf(2));

    // Reused again: the second photo's picture does not stand for the third while it loads.
    shown.setAsset(Photo{nameOf(3), 3});
    // Setting a new asset clears the picture at once, before its own thumbnail is delivered.
    EXPECT_TRUE(shown.photoImageView().image().isNull());
}

}  // namespace
}  // namespace screens_test
