/*
 * Drives a progress bar from the upload or download of a URL session task or a connection
 * operation. For a task it observes key changes, posts the byte share to the main queue, and
 * removes itself once the task completes. For an operation it wraps the progress block already
 * set, so earlier listeners keep running. Per-direction animation flags attached to the bar are
 * read at display time for tasks only; operations use the flag given in the call.
 */
#include "ui/HCProgressViewNetworking.h"

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/foundation/Dispatch.h"

namespace ui = platform::ui;
using platform::net::URLSessionTask;

namespace hc {
namespace {

constexpr const char* kProgressStateKey = "HCProgressViewNetworking";

struct ProgressAnimation {
    // Set only by followTask, so uploadProgressAnimated and downloadProgressAnimated report the
    // last task call, never an operation call.
    bool upload = false;
    bool download = false;
};

ProgressAnimation& animationOf(ui::ProgressBar& view) {
    return ui::attached<ProgressAnimation>(view, kProgressStateKey);
}

enum class Direction { upload, download };

// Later, on the main queue: the share done, in single precision as the bar takes it, when the
// total is known.
void showLater(const ui::ViewGuard<ui::ProgressBar>& guard, std::int64_t done,
               std::int64_t expected, Direction direction) {
    platform::DispatchQueue::main().async([guard, done, expected, direction] {
        // An expected total of zero or less is treated as unknown and shows nothing, which also
        // keeps the division from using zero.
        if (!guard || expected <= 0) {
            return;
        }
        // Read when the update runs, so a later call with another animated flag changes updates
        // that are already queued.
        const ProgressAnimation& animated = animationOf(*guard);
        // For example, 512 bytes done of 2048 expected gives 0.25f.
        guard->setProgress(static_cast<float>(done) / static_cast<float>(expected),
                           direction == Direction::upload ? animated.upload : animated.download);
    });
}

void followTask(ui::ProgressBar& view, const std::shared_ptr<URLSessionTask>& task, bool animated,
                Direction direction) {
    // A null task or operation changes nothing, not even the stored animation flag.
    if (!task) {
        return;
    }
    (direction == Direction::upload ? animationOf(view).upload : animationOf(view).download) =
        animated;
    const std::string_view countKey = direction == Direction::upload
                                          ? URLSessionTask::kCountOfBytesSentKey
                                          : URLSessionTask::kCountOfBytesReceivedKey;
    // The observer may hear the end before its token is known: both sides then remove it.
    auto token = std::make_shared<std::atomic<URLSessionTask::ObserverToken>>(0);
    // The observer holds the task only weakly, so it adds no strong reference to the task it
    // watches.
    const std::weak_ptr<URLSessionTask> weak = task;
    const auto made = task->addObserver([guard = ui::ViewGuard<ui::ProgressBar>(&view), weak, token,
                                         countKey, direction](std::string_view key) {
        const auto followed = weak.lock();
        if (!followed) {
            return;
        }
        if (key == countKey) {
            // A count of 0 or below expected moves nothing (showLater's own test).
            const bool upload = direction == Direction::upload;
            showLater(guard,
                      upload ? followed->countOfBytesSent() : followed->countOfBytesReceived(),
                      upload ? followed->countOfBytesExpectedToSend()
                             : followed->countOfBytesExpectedToReceive(),
                      direction);
        } else if (key == URLSessionTask::kStateKey &&
                   followed->state() == URLSessionTask::State::completed) {
            followed->removeObserver(token->load());
        }
    });
    // Stored before the state check below. A completion heard before this store finds the token
    // still 0, and that check then removes the observer with the real token.
    token->store(made);
    if (task->state() == URLSessionTask::State::completed) {
        task->removeObserver(made);
    }
}

void followOperation(ui::ProgressBar& view,
                     const std::shared_ptr<HCURLConnectionOperation>& operation, bool animated,
                     Direction direction) {
    if (!operation) {
        return;
    }
    const bool upload = direction == Direction::upload;
    // The block already installed is captured and called first, so each call adds one more layer
    // and earlier progress listeners still run.
    auto kept = upload ? operation->uploadProgressBlock() : operation->downloadProgressBlock();
    HCURLConnectionOperation::ProgressBlock chained =
        [kept = std::move(kept), guard = ui::ViewGuard<ui::ProgressBar>(&view), animated](
            std::uint64_t bytes, std::int64_t total, std::int64_t expected) {
            if (kept) {
                kept(bytes, total, expected);
            }
            // Only total and expected drive the bar; bytes is passed on only to the kept block.
            platform::DispatchQueue::main().async([guard, total, expected, animated] {
                if (guard && expected > 0) {
                    guard->setProgress(static_cast<float>(total) / static_cast<float>(expected),
                                       animated);
                }
            });
        };
    if (upload) {
        operation->setUploadProgressBlock(std::move(chained));
    } else {
        operation->setDownloadProgressBlock(std::move(chained));
    }
}

}  // namespace

void setProgressWithUploadProgressOfTask(ui::ProgressBar& view,
                                         const std::shared_ptr<URLSessionTask>& task,
                                         bool animated) {
    followTask(view, task, animated, Direction::upload);
}

void setProgressWithDownloadProgressOfTask(ui::ProgressBar& view,
                                           const std::shared_ptr<URLSessionTask>& task,
                                           bool animated) {
    followTask(view, task, animated, Direction::download);
}

void setProgressWithUploadProgressOfOperation(
    ui::ProgressBar& view, const std::shared_ptr<HCURLConnectionOperation>& operation,
    bool animated) {
    followOperation(view, operation, animated, Direction::upload);
}

void setProgressWithDownloadProgressOfOperation(
    ui::ProgressBar& view, const std::shared_ptr<HCURLConnectionOperation>& operation,
    bool animated) {
    followOperation(view, operation, animated, Direction::download);
}

bool uploadProgressAnimated(ui::ProgressBar& view) {
    return animationOf(view).upload;
}

bool downloadProgressAnimated(ui::ProgressBar& view) {
    return animationOf(view).download;
}

}  // namespace hc
