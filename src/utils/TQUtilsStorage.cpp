/*
 * Keeps two kinds of app state. Named preference groups are stored as dictionaries in the standard
 * user defaults. Per-watch files (XML text or property-list dictionaries) live under a documents
 * folder named by model number, or under kCommonFolder when no model number is given. Every file
 * function here builds its path through perWatchFile, and each save creates the folder before
 * writing. retrieveXml and retrieveDictionary report a missing, unreadable or malformed file as
 * nothing, while readStoredDictionary keeps a read failure apart from an absent file.
 */
#include <system_error>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf8.h"
#include "utils/TQUtils.h"

using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kClassName = "TQUtils";

// A failure is only logged and not returned; the caller goes on to write regardless.
void createFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        LG_VERBOSE("[%@] ERROR: attempting to write create MyFolder directory", kClassName);
    }
}

}  // namespace

// ---- preference groups ----

bool TQUtils::makesVoiceCalls(const std::optional<Dictionary>& group) {
    // Only the string "false" reads as no; a missing group, a missing key or a null value also
    // give false, and any other value, of whatever type, gives true.
    const platform::Value* voiceCall = group ? group->find("voiceCall") : nullptr;
    return voiceCall != nullptr && !voiceCall->isNull() &&
           !(voiceCall->isString() && *voiceCall->stringIf() == "false");
}

std::optional<Dictionary> TQUtils::getPreferenceByGroup(std::string_view group) {
    return platform::UserDefaults::standard().dictionary(group);
}

// Returns false when the value cannot be set or when synchronizing to storage fails, so true means
// both steps worked.
bool TQUtils::setPreferenceByGroup(std::string_view group, const Dictionary& dictionary) {
    auto& defaults = platform::UserDefaults::standard();
    if (!defaults.set(group, Value(dictionary))) {
        return false;
    }
    return defaults.synchronize().ok();
}

void TQUtils::synchronizeDefaults(std::string_view owner) {
    synchronizeDefaults(platform::UserDefaults::standard(), owner);
}

// A failed synchronize is only logged, tagged with owner to show which caller's write was lost.
void TQUtils::synchronizeDefaults(platform::UserDefaults& defaults, std::string_view owner) {
    if (const auto stored = defaults.synchronize(); !stored) {
        LG_WARN("%@: user defaults not stored: %@", owner, stored.error().message);
    }
}

// ---- per-watch files ----

std::string TQUtils::printableForLog(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Control bytes (0x00 to 0x1F and DEL) become '?', so a name cannot start new lines in the
        // log; bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
        out += u < 0x20 || u == 0x7F ? '?' : c;
    }
    return out;
}

bool TQUtils::isSafePathComponent(std::string_view name) {
    return platform::fs::isSafePathComponent(name);
}

// Splits on '/', drops empty and "." components and checks every other one with
// isSafePathComponent; "a//./b" gives a/b, while "/a", "./" and "" give nothing, the last two
// because no component remains.
std::optional<std::filesystem::path> TQUtils::safeRelativePath(std::string_view path) {
    if (path.starts_with('/')) {
        return std::nullopt;
    }
    std::filesystem::path relative;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (component.empty() || component == ".") {
            continue;
        }
        if (!isSafePathComponent(component)) {
            return std::nullopt;
        }
        relative /= component;
    }
    if (relative.empty()) {
        return std::nullopt;
    }
    return relative;
}

platform::Result<std::filesystem::path> TQUtils::perWatchFile(std::string_view folder,
                                                              std::string_view fileName) {
    // Both parts must pass isSafePathComponent as single components; the error names the first
    // that fails, in printable form.
    for (const std::string_view name : {folder, fileName}) {
        if (!isSafePathComponent(name)) {
            LG_VERBOSE("TQUtils: refusing unsafe path component \"%@\"", printableForLog(name));
            return platform::Error{kErrorDomain, kUnsafeName,
                                   "unsafe path component \"" + printableForLog(name) + "\""};
        }
    }
    return platform::Container::current().documents() / folder / fileName;
}

platform::Result<void> TQUtils::saveXml(std::string_view xml, std::string_view modelNumber,
                                        std::string_view fileName) {
    auto path = perWatchFile(modelNumber, fileName);
    if (!path) {
        return path.error();
    }
    createFolder(path->parent_path());
    LG_VERBOSE("Saving to file: %@", path->string());
    return platform::fs::writeFileAtomically(*path, xml);
}

std::optional<std::string> TQUtils::retrieveXml(std::string_view modelNumber,
                                                std::string_view fileName) {
    auto path = perWatchFile(modelNumber, fileName);
    if (!path) {
        return std::nullopt;
    }
    auto text = platform::fs::readFile(*path);
    // Text that is not valid UTF-8 is treated like a missing file.
    if (!text || !platform::isValidUtf8(*text)) {
        return std::nullopt;
    }
    return std::move(*text);
}

platform::Result<void> TQUtils::saveDictionary(const Dictionary& dictionary,
                                               std::optional<std::string_view> modelNumber,
                                               std::string_view fileName) {
    // Without a model number the file goes in kCommonFolder.
    auto path = perWatchFile(modelNumber.value_or(kCommonFolder), fileName);
    if (!path) {
        return path.error();
    }
    createFolder(path->parent_path());
    LG_VERBOSE("Saving to file: %@", path->string());
    return platform::plist::writeFile(*path, Value(dictionary));
}

std::optional<Dictionary> TQUtils::retrieveDictionary(std::optional<std::string_view> modelNumber,
                                                      std::string_view fileName) {
    auto stored = readStoredDictionary(modelNumber, fileName);
    // A read error and an absent or malformed file all come back as nothing.
    return stored ? std::move(stored).value() : std::nullopt;
}

platform::Result<std::optional<Dictionary>> TQUtils::readStoredDictionary(
    std::optional<std::string_view> modelNumber, std::string_view fileName) {
    auto path = perWatchFile(modelNumber.value_or(kCommonFolder), fileName);
    if (!path) {
        // An unusable folder or file name gives an empty result, not an error.
        return std::optional<Dictionary>();
    }
    std::error_code ec;
    // Only a clear "does not exist" answer returns empty at once; if existence cannot be checked,
    // the read below is tried and its result decides.
    if (!std::filesystem::exists(*path, ec) && !ec) {
        return std::optional<Dictionary>();
    }
    auto value = platform::plist::readFile(*path);
    // A failure that isReadFailure classes as a read failure is returned as an error, so callers
    // can tell it apart from a file that is absent or holds no dictionary; other failures fall
    // through to the empty result.
    if (!value && platform::fs::isReadFailure(value.error())) {
        return value.error();
    }
    if (!value || !value->isDictionary()) {
        return std::optional<Dictionary>();
    }
    return std::optional<Dictionary>(*value->dictionaryIf());
}
