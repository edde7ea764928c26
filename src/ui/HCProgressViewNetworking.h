#pragma once

#include <memory>

#include "http/HCURLConnectionOperation.h"
#include "platform/net/URLSession.h"
#include "platform/ui/Controls.h"

// A progress bar that follows a session task's or a request operation's upload or download.
// Set on the main thread; the bar moves later, on the main queue, as bytes go.
namespace hc {

// Observes the task's bytes sent (received) until it completes; while the task expects no
// bytes (0 or fewer), the bar does not move.
void setProgressWithUploadProgressOfTask(platform::ui::ProgressBar& view,
                                         const std::shared_ptr<platform::net::URLSessionTask>& task,
                                         bool animated);
void setProgressWithDownloadProgressOfTask(
    platform::ui::ProgressBar& view, const std::shared_ptr<platform::net::URLSessionTask>& task,
    bool animated);

// Chains a progress block to the operation's upload (download) progress: the block it had is
// still called first.
void setProgressWithUploadProgressOfOperation(
    platform::ui::ProgressBar& view, const std::shared_ptr<HCURLConnectionOperation>& operation,
    bool animated);
void setProgressWithDownloadProgressOfOperation(
    platform::ui::ProgressBar& view, const std::shared_ptr<HCURLConnectionOperation>& operation,
    bool animated);

// The flags last given for tasks; false when never set.
[[nodiscard]] bool uploadProgressAnimated(platform::ui::ProgressBar& view);
[[nodiscard]] bool downloadProgressAnimated(platform::ui::ProgressBar& view);

}  // namespace hc
