#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "logging/LGLog.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/XmlParser.h"
#include "utils/TQUtils.h"
#include "utils/XMLDictParser.h"
#include "utils/ZAZipArchive.h"

namespace fs = std::filesystem;

namespace {

// Largest manifest read, 1 << 20 = 1,048,576 bytes, handed to readFile as its limit.
constexpr std::size_t kMaxManifestBytes = std::size_t{1} << 20;

// A manifest the package brings, when it is a plain file of its own (not a link out).
std::optional<std::string> readManifest(const fs::path& path) {
    std::error_code ec;
    // symlink_status, not status: a config.xml that is a link is not a regular file here, so it is
    // refused rather than followed.
    const auto status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) {
        return std::nullopt;
    }
    auto text = platform::fs::readFile(path, kMaxManifestBytes);
    if (!text) {
        return std::nullopt;
    }
    return std::move(*text);
}

// The entries of a folder, read to the end before anything in it is removed; none when it
// cannot be read.
std::vector<fs::path> entriesOf(const fs::path& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    // A read error ends the loop, so a folder that fails part way gives the entries gathered up to
    // then.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
    }
    return entries;
}

// name, from inside the package, as a path below base that stays inside folder once links are
// followed; nothing otherwise.
std::optional<fs::path> pathInside(const fs::path& folder, const fs::path& base,
                                   std::string_view name) {
    const auto relative = TQUtils::safeRelativePath(name);
    if (!relative) {
        LG_VERBOSE("TQUtils: refusing icon name \"%@\"", TQUtils::printableForLog(name));
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(folder, ec);
    // weakly_canonical follows links in the part that exists, so an icon name that passes through
    // a link in the package to somewhere outside is caught by the comparison below.
    const fs::path resolved = fs::weakly_canonical(base / *relative, ec);
    if (ec) {
        return std::nullopt;
    }
    // The comparison goes by component. For a root of /D/M/Extract/p, the path
    // /D/M/Extract/p/img/a.png matches the whole root, while /D/M/Extract/p2/a.png stops at "p2".
    // A string-prefix test would wrongly have let the second through.
    const auto [rootEnd, _] =
        std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (rootEnd != root.end()) {
        LG_VERBOSE("TQUtils: refusing icon name \"%@\"", TQUtils::printableForLog(name));
        return std::nullopt;
    }
    // The unresolved path is returned; isImage then uses symlink_status, so an icon whose last
    // component is a link fails there.
    return base / *relative;
}

// Whether path is a regular file that begins as a PNG, JPEG, GIF, BMP or WebP image does.
bool isImage(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    std::string head(12, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than 12 bytes leaves only what was read. "BM" alone still passes, but WebP
    // needs all 12 bytes.
    head.resize(static_cast<std::size_t>(file.gcount()));
    const std::string_view bytes = head;
    return bytes.starts_with("\x89PNG\r\n\x1A\n") || bytes.starts_with("\xFF\xD8\xFF") ||
           bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a") || bytes.starts_with("BM") ||
           (bytes.starts_with("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP");
}

// The text of the last "icon" element of a native package's manifest.
class IconNameReader final : public platform::xml::Handler {
public:
    void startElement(std::string_view name,
                      std::span<const platform::xml::Attribute> /*attributes*/) override {
        if (name == "icon") {
            // Each "icon" start restarts both strings, so the last icon wins, and one with no text
            // gives "".
            iconName_.emplace();
            text_.emplace();
        }
    }
    void endElement(std::string_view name) override {
        if (name == "icon" && text_) {
            iconName_ = std::move(*text_);
            text_.reset();
            LG_VERBOSE("TQUtils: parser found text for icon:  %@", *iconName_);
        }
    }
    void characters(std::string_view text) override {
        // Only text_ is checked, so text inside elements nested in an icon is appended too.
        if (text_) {
            text_->append(text);
        }
    }

    std::optional<std::string> take() { return std::move(iconName_); }

private:
    std::optional<std::string> iconName_;
    std::optional<std::string> text_;
};

// The "src" of the "icon" of a web application's "config.xml" (the first icon when several).
std::optional<std::string> webApplicationIcon(std::string_view config) {
    const auto parsed = xmldict::dictionaryWithXMLString(config);
    if (!parsed.ok() || !parsed.dictionary || xmldict::nodeName(*parsed.dictionary) != "widget") {
        return std::nullopt;
    }
    const auto icon = xmldict::dictionaryValueForKeyPath(*parsed.dictionary, "icon");
    if (!icon) {
        return std::nullopt;
    }
    const auto attributes = xmldict::attributes(*icon);
    const platform::Value* source = attributes ? attributes->find("src") : nullptr;
    return source != nullptr ? source->stringValue() : std::nullopt;
}

}  // namespace

std::optional<std::string> TQUtils::getIconName(std::string_view manifest) {
    IconNameReader reader;
    // A manifest that does not parse gives "". safeRelativePath finds no name in it, so pathInside
    // refuses it later.
    if (!platform::xml::parse(manifest, reader)) {
        return std::string();
    }
    return reader.take();
}

std::size_t TQUtils::removeUnpackLeftovers(const fs::path& documents) {
    std::size_t removed = 0;
    for (const auto& model : entriesOf(documents)) {
        const fs::path extract = model / kExtractFolder;
        std::error_code ec;
        // Never through a link: what it points at is not the unpacking's.
        if (!fs::is_directory(fs::symlink_status(model, ec)) ||
            !fs::is_directory(fs::symlink_status(extract, ec))) {
            continue;
        }
        for (const auto& left : entriesOf(extract)) {
            // remove_all's count is of files removed; removed counts top-level entries instead,
            // one per entry.
            if (fs::remove_all(left, ec) > 0 && !ec) {
                ++removed;
            }
        }
    }
    return removed;
}

std::optional<fs::path> TQUtils::getWgtIconFilePath(const fs::path& package,
                                                    std::string_view modelNumber,
                                                    std::string_view fileName) {
    // Both names are checked before they become path components, so ".." or "a/b" cannot move the
    // destination out of Documents/<model number>/Extract.
    if (!isSafePathComponent(modelNumber) || !isSafePathComponent(fileName)) {
        LG_VERBOSE("TQUtils: refusing package \"%@\" of model \"%@\"", printableForLog(fileName),
                   printableForLog(modelNumber));
        return std::nullopt;
    }
    const fs::path destination =
        platform::Container::current().documents() / modelNumber / kExtractFolder / fileName;
    if (!ZAZipArchive::unzipFileAtPath(package, destination)) {
        LG_VERBOSE("TQUtils: unzip error");
        return std::nullopt;
    }
    LG_VERBOSE("TQUtils: unzip success");

    std::optional<fs::path> iconPath;
    std::string iconName;
    // config.xml takes precedence: when it is there without an icon, the result is nothing and
    // nuvra-manifest.xml is never tried.
    if (const auto config = readManifest(destination / "config.xml")) {
        const auto source = webApplicationIcon(*config);
        if (!source) {
            return std::nullopt;
        }
        iconPath = pathInside(destination, destination, *source);
        if (iconPath) {
            LG_VERBOSE("TQUtils: FileType: .wgt iconFilePath: %@", iconPath->string());
        }
    } else if (const auto manifest = readManifest(destination / "nuvra-manifest.xml")) {
        const auto name = getIconName(*manifest);
        if (!name) {
            return std::nullopt;
        }
        // Surrounding white space from the manifest's formatting would otherwise become part of
        // the file name.
        iconName = trimmedWhiteSpaceAndNewlines(*name);
        // The name is taken below shared/res but only has to stay inside the whole unpacked
        // folder.
        iconPath = pathInside(destination, destination / "shared" / "res", iconName);
        if (iconPath) {
            LG_VERBOSE("TQUtils: FileType: .npk iconFilePath: %@", iconPath->string());
        }
    } else {
        return std::nullopt;
    }

    if (iconPath && isImage(*iconPath)) {
        LG_VERBOSE("TQUtils: found image at path %@", iconName);
        return iconPath;
    }
    LG_VERBOSE("TQUtils: No image found at path %@", iconPath ? iconPath->string() : iconName);
    LG_VERBOSE("TQUtils: unzip error");
    return std::nullopt;
}
