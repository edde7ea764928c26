/*
 * Extracts a package's icon on a background queue and, once the install outcome is known, saves it
 * as a PNG under the model's app-icons folder or throws it away. The object and the extraction's
 * blocks share one State, so the State lives on while extraction runs, even after the object is
 * gone. A discard made during extraction is carried out when extraction ends: the main-thread
 * completion removes the extract folder instead of running the waiting callback. Calls go unpack
 * once, then whenUnpacked, then save or discard; the destructor discards.
 */
#include "store/TQInstalledAppIcon.h"

#include <system_error>
#include <utility>

#include "listener/TQWatchAppIcons.h"
#include "logging/LGLog.h"
#include "platform/foundation/Container.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/RunLoop.h"
#include "platform/image/Canvas.h"
#include "platform/image/ImageSource.h"
#include "store/TQAppManager.h"
#include "utils/TQUtils.h"

namespace fs = std::filesystem;

namespace {

// The package's icon as PNG; nothing for a file or a picture larger than an icon may be.
std::optional<platform::Bytes> pngOf(const fs::path& icon) {
    // The read is capped at kMaxIconBytes, so a missing, unreadable or oversized file gives
    // nothing.
    const auto file = platform::fs::readFile(icon, TQWatchAppIcons::kMaxIconBytes);
    if (!file.ok()) {
        return std::nullopt;
    }
    const std::string& bytes = file.value();
    platform::image::DecodeLimits limits;
    // Frames above kMaxIconPixels are refused by the decoder, so a huge picture yields nothing
    // instead of being decoded.
    limits.maxPixelsPerFrame = TQWatchAppIcons::kMaxIconPixels;
    const auto source = platform::image::ImageSource::create(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size()),
        platform::image::Completeness::whole, limits);
    // Only the first frame is encoded; a source with no frames gives nothing.
    if (!source.ok() || source.value().count() == 0) {
        return std::nullopt;
    }
    auto encoded = platform::image::encodePNG(source.value().frame(0));
    if (!encoded.ok()) {
        return std::nullopt;
    }
    return std::move(encoded).value();
}

}  // namespace

// Shared between the object and the extraction blocks; each flag is read and written on the main
// thread.
struct TQInstalledAppIcon::State {
    std::string modelNumber;
    std::string folder;
    bool started = false;
    // True from the dispatch until the main-thread completion runs; discard leaves removal to that
    // completion while it is set.
    bool extracting = false;
    bool discarded = false;
    std::optional<fs::path> icon;
    // The callback waiting for extraction; cleared before it runs, so it runs at most once.
    std::function<void()> then;

    void removeFolder() const {
        // An empty folder means unpack stopped at its checks and extracted nothing; without this
        // check the path would name the model's whole extract folder.
        if (folder.empty()) {
            return;
        }
        std::error_code error;
        fs::remove_all(platform::Container::current().documents() / modelNumber /
                           TQUtils::kExtractFolder / folder,
                       error);
    }
};

TQInstalledAppIcon::TQInstalledAppIcon(Lines lines)
    : lines_(lines), state_(std::make_shared<State>()) {}

TQInstalledAppIcon::~TQInstalledAppIcon() {
    discard();
}

bool TQInstalledAppIcon::started() const {
    return state_->started;
}

void TQInstalledAppIcon::unpack(const fs::path& package, std::optional<std::string> modelNumber,
                                std::string folder) {
    // One-shot: a second call is ignored even when the first failed its checks.
    if (state_->started) {
        return;
    }
    state_->started = true;
    // On failed checks extracting stays false, so whenUnpacked runs its callback at once and save
    // finds no icon.
    if (!modelNumber || !TQUtils::isSafePathComponent(*modelNumber) ||
        !TQUtils::isSafePathComponent(folder)) {
        LG_VERBOSE(lines_.iconFilePath, std::string("(null)"));
        return;
    }
    state_->modelNumber = std::move(*modelNumber);
    state_->folder = std::move(folder);
    state_->extracting = true;
    platform::DispatchQueue::global().async(
        [state = state_, package, line = lines_.iconFilePath]() mutable {
            auto icon = TQUtils::getWgtIconFilePath(package, state->modelNumber, state->folder);
            LG_VERBOSE(line, icon ? icon->string() : std::string("(null)"));
            // Results are applied on the main run loop, where the other methods read the State.
            platform::RunLoop::main().post([state = std::move(state), icon = std::move(icon)] {
                state->extracting = false;
                state->icon = icon;
                // A discard that came during extraction skipped the removal, so it happens here.
                if (state->discarded) {
                    state->removeFolder();
                } else if (auto then = std::exchange(state->then, nullptr)) {
                    then();
                }
            });
        });
}

void TQInstalledAppIcon::whenUnpacked(std::function<void()> then) {
    // While extracting, this replaces any earlier waiting callback; otherwise the callback runs
    // before this returns.
    if (state_->extracting) {
        state_->then = std::move(then);
    } else {
        then();
    }
}

void TQInstalledAppIcon::save(const std::string& packageName) {
    const State& state = *state_;
    if (!state.icon) {
        LG_VERBOSE(lines_.iconPathNil);
    } else if (auto png = pngOf(*state.icon); png && TQUtils::isSafePathComponent(packageName)) {
        const auto written =
            TQWatchAppIcons::writeIcon(platform::Container::current().documents() /
                                           state.modelNumber / TQAppManager::kAppIconsFolder,
                                       packageName, *png);
        if (written.folderError) {
            LG_VERBOSE(lines_.createDirectoryError, *written.folderError);
        }
        if (written.saved) {
            LG_VERBOSE(lines_.saved, written.path.string());
        } else {
            LG_VERBOSE(lines_.saveFailed);
        }
    } else {
        LG_VERBOSE(lines_.saveFailed);
    }
    // The extract folder is removed whatever the save's outcome.
    discard();
    LG_VERBOSE(lines_.folderRemoved);
}

void TQInstalledAppIcon::discard() {
    state_->then = nullptr;
    state_->discarded = true;
    // While extraction runs, the completion sees discarded and removes the folder itself.
    if (!state_->extracting) {
        state_->removeFolder();
    }
}
