/*
 * Tests TQUtils' handling of downloaded web application packages: a zip built in memory by
 * ZipBytes is unpacked under the documents tree, and its icon is found either from a config.xml
 * icon src or from a native manifest's icon text. The helpers getIconName and safeRelativePath are
 * checked on their own, and so is the start-up sweep that removes what interrupted unpackings left
 * inside each Extract folder. package() writes each archive to the same path, where later calls
 * overwrite it, and extracted() is the folder that the icon lookup for folder R5 and name app.wgt
 * unpacks into.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TQUtilsFixture.h"
#include "ZipBytes.h"
#include "utils/TQUtils.h"

namespace {

namespace fs = std::filesystem;
using zip_test::ZipBytes;

// Begins with the eight-byte PNG signature followed by filler, which is enough for the icon checks
// to accept it as an image, unlike the "not an image" case below.
const std::string kPng = std::string("\x89PNG\r\n\x1A\n", 8) + "rest of an image";

class TQUtilsPackageTest : public tqutils_test::TQUtilsTest {
protected:
    // Each call writes download.wgt in the fixture's folder afresh, so a test can build one
    // package after another at the same path.
    fs::path package(const ZipBytes& zip) {
        const fs::path path = dir_.path() / "download.wgt";
        std::ofstream(path, std::ios::binary) << zip.bytes();
        return path;
    }
    // The unpacking folder for getWgtIconFilePath(package, "R5", "app.wgt"): documents, then the
    // folder, then Extract, then the name.
    fs::path extracted() const { return documents() / "R5" / "Extract" / "app.wgt"; }
};

// With both a config.xml and a native manifest in the package, the icon path comes from the
// config's src, resolved inside the unpacked folder.
TEST_F(TQUtilsPackageTest, AWebApplicationsIconComesFromItsConfig) {
    const auto zip =
        ZipBytes()
            .add(ZipBytes::storedEntry(
                "config.xml",
                R"(<widget xmlns="http://www.w3.org/ns/widgets" id="a"><name>App</name>)"
                R"(<icon src="img/icon.png"/></widget>)"))
            .add(ZipBytes::storedEntry("img/icon.png", kPng))
            // A native manifest too: the config wins.
            .add(ZipBytes::storedEntry("nuvra-manifest.xml",
                                       "<manifest><icon>other.png</icon></manifest>"));
    const auto icon = TQUtils::getWgtIconFilePath(package(zip), "R5", "app.wgt");
    ASSERT_TRUE(icon);
    EXPECT_EQ(*icon, extracted() / "img" / "icon.png");
    EXPECT_TRUE(log_->logged("TQUtils: unzip success"));
}

// The manifest names two icons and the later one, inside app, is taken; its whitespace is trimmed
// before it is looked up under shared/res, while the log shows the text as it was found.
TEST_F(TQUtilsPackageTest, ANativePackagesIconComesFromItsManifest) {
    const auto zip =
        ZipBytes()
            .add(ZipBytes::storedEntry(
                "nuvra-manifest.xml",
                "<manifest><icon>first.png</icon><app><icon>\n  app.png \n</icon></app>"
                "</manifest>"))
            .add(ZipBytes::storedEntry("shared/res/app.png", kPng));
    const auto icon = TQUtils::getWgtIconFilePath(package(zip), "R5", "app.wgt");
    ASSERT_TRUE(icon);
    EXPECT_EQ(*icon, extracted() / "shared" / "res" / "app.png");
    EXPECT_TRUE(log_->logged("TQUtils: parser found text for icon:  \n  app.png \n"));
}

// Every case must yield no icon: names that climb out or are absolute, a package without an icon
// or without a manifest, an icon that is no image, and an empty archive.
TEST_F(TQUtilsPackageTest, IconsOutsideThePackageOrNotImagesAreRefused) {
    // An image the package would like to point at, beside its folder.
    fs::create_directories(extracted().parent_path());
    // A real image sits just outside the unpacking folder, so a climbing or absolute name would
    // find a file there if it were followed.
    std::ofstream(extracted().parent_path() / "x", std::ios::binary) << kPng;

    const struct {
        const char* what;
        ZipBytes zip;
    } cases[] = {
        {"config naming ../x", ZipBytes().add(ZipBytes::storedEntry(
                                   "config.xml", R"(<widget><icon src="../x"/></widget>)"))},
        {"config naming an absolute path",
         ZipBytes().add(ZipBytes::storedEntry(
             "config.xml", "<widget><icon src=\"" + (extracted().parent_path() / "x").string() +
                               "\"/></widget>"))},
        {"manifest naming ../../../x",
         ZipBytes().add(ZipBytes::storedEntry("nuvra-manifest.xml",
                                              "<manifest><icon>../../../x</icon></manifest>"))},
        {"config without an icon",
         ZipBytes().add(ZipBytes::storedEntry("config.xml", "<widget><name>n</name></widget>"))},
        {"manifest without an icon",
         ZipBytes().add(ZipBytes::storedEntry("nuvra-manifest.xml", "<manifest/>"))},
        {"icon that is no image",
         ZipBytes()
             .add(ZipBytes::storedEntry("config.xml", R"(<widget><icon src="icon.png"/></widget>)"))
             .add(ZipBytes::storedEntry("icon.png", "not an image"))},
        {"no manifest at all", ZipBytes().add(ZipBytes::storedEntry("readme", "r"))},
        {"not a package", ZipBytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the previous case's unpacking keeps its files from answering for this case.
        fs::remove_all(extracted());
        EXPECT_FALSE(TQUtils::getWgtIconFilePath(package(c.zip), "R5", "app.wgt"));
    }
    // The last case's package is reused; here the folder and the name passed in try to climb, and
    // both are refused.
    EXPECT_FALSE(TQUtils::getWgtIconFilePath(dir_.path() / "download.wgt", "..", "app.wgt"));
    EXPECT_FALSE(TQUtils::getWgtIconFilePath(dir_.path() / "download.wgt", "R5", "../app.wgt"));
}

// The last icon element wins; its text gathers that of nested elements but not the text around it;
// no icon gives nullopt, and an icon left unclosed gives an empty name.
TEST_F(TQUtilsPackageTest, ManifestIconNames) {
    EXPECT_EQ(TQUtils::getIconName("<m><icon>a.png</icon></m>"), "a.png");
    EXPECT_EQ(TQUtils::getIconName("<m><icon>a.png</icon><icon>b.png</icon></m>"), "b.png");
    EXPECT_EQ(TQUtils::getIconName("<m>outside<icon>a<b>c</b>d</icon>after</m>"), "acd");
    EXPECT_EQ(TQUtils::getIconName("<m/>"), std::nullopt);
    EXPECT_EQ(TQUtils::getIconName("<m><icon>a.png</m>"), "");
}

// A redundant ./ and doubled slashes normalise away; refused are empty and dot-only names,
// absolute paths, names that climb or collapse to nothing once normalised, and backslashes.
TEST_F(TQUtilsPackageTest, RelativePathsFromOutside) {
    EXPECT_EQ(TQUtils::safeRelativePath("img/icon.png"), fs::path("img/icon.png"));
    EXPECT_EQ(TQUtils::safeRelativePath("./img//icon.png"), fs::path("img/icon.png"));
    for (const char* refused : {"", ".", "/etc/passwd", "../x", "a/../../x", "a/..", "a\\b"}) {
        EXPECT_FALSE(TQUtils::safeRelativePath(refused)) << refused;
    }
}

// A kill in the middle of an unpacking leaves its folder: the start-up sweep takes every one,
// and nothing beside them or behind a link.
TEST_F(TQUtilsPackageTest, TheSweepTakesWhatUnpackingsLeftAndNothingElse) {
    // Writes text to file, making its folders first.
    const auto write = [](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    };
    write(extracted() / "img" / "icon.png", kPng);
    write(documents() / "R7" / "Extract" / "1234" / "config.xml", "<widget/>");
    write(documents() / "R7" / "Extract" / "loose", "a file of its own");
    write(documents() / "R5" / "kavo_info.plist", "the watch's");
    write(dir_.path() / "elsewhere" / "Extract" / "5" / "kept", "not the unpacking's");
    // R9 is a link to a folder outside documents whose Extract holds a folder, and R8/Extract is
    // itself a link; the sweep must go through neither.
    fs::create_directory_symlink(dir_.path() / "elsewhere", documents() / "R9");
    fs::create_directories(documents() / "R8");
    fs::create_directory_symlink(dir_.path() / "elsewhere" / "Extract",
                                 documents() / "R8" / "Extract");

    // Three leftovers: R5's app.wgt, R7's 1234 folder and R7's loose file, each a direct child of
    // an Extract folder under documents.
    EXPECT_EQ(TQUtils::removeUnpackLeftovers(documents()), 3u);
    EXPECT_EQ(filesInContainer(), (std::vector<std::string>{"elsewhere/Extract/5/kept",
                                                            "home/Documents/R5/kavo_info.plist"}));
    // The Extract folder itself stays, emptied, and a second sweep finds nothing more.
    EXPECT_TRUE(fs::is_directory(documents() / "R5" / "Extract"));
    EXPECT_EQ(TQUtils::removeUnpackLeftovers(documents()), 0u);
}

}  // namespace
