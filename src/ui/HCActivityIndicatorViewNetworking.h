#pragma once

#include <memory>

#include "http/HCURLConnectionOperation.h"
#include "platform/net/URLSession.h"
#include "platform/ui/Controls.h"
#include "ui/HCRequestStateObserver.h"

// An activity indicator that spins while a session task or a request operation runs. Main
// thread.

// Follows, for one indicator, at most one task and one operation at a time.
class HCActivityIndicatorViewNotificationObserver {
public:
    explicit HCActivityIndicatorViewNotificationObserver(platform::ui::Spinner& view);

    // A completed task, or none, changes nothing. A running one spins the view, a suspended
    // or cancelling one stops it; from then on it follows the task's resume, suspend and
    // completion.
    void setAnimatingWithStateOfTask(const std::shared_ptr<platform::net::URLSessionTask>& task);
    // A finished operation, or none, changes nothing. An executing one spins the view, any
    // other stops it; from then on it follows the operation's start and finish.
    void setAnimatingWithStateOfOperation(
        const std::shared_ptr<HCURLConnectionOperation>& operation);

    // Later, on the main queue.
    void hc_startAnimating() const { observer_.turnOn(); }
    void hc_stopAnimating() const { observer_.turnOff(); }

private:
    HCRequestStateObserver observer_;
};

namespace hc {

// Forward to the view's observer, made on first use and released with the view.
void setAnimatingWithStateOfTask(platform::ui::Spinner& view,
                                 const std::shared_ptr<platform::net::URLSessionTask>& task);
void setAnimatingWithStateOfOperation(platform::ui::Spinner& view,
                                      const std::shared_ptr<HCURLConnectionOperation>& operation);

}  // namespace hc
