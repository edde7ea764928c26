#pragma once

#include <memory>

#include "http/HCURLConnectionOperation.h"
#include "platform/net/URLSession.h"
#include "platform/ui/Table.h"
#include "ui/HCRequestStateObserver.h"

// A table's refresh control that shows refreshing while a session task or a request operation
// runs. Main thread.

// Follows, for one control, at most one task and one operation at a time.
class HCRefreshControlNotificationObserver {
public:
    explicit HCRefreshControlNotificationObserver(platform::ui::RefreshControl& control);

    // A running task begins refreshing and is followed (resume begins, suspend and completion
    // end); any other state, or none, ends refreshing and is not followed.
    void setRefreshingWithStateOfTask(const std::shared_ptr<platform::net::URLSessionTask>& task);
    // A finished operation, or none, changes nothing. An executing one begins refreshing, any
    // other ends it; from then on its start begins and its finish ends.
    void setRefreshingWithStateOfOperation(
        const std::shared_ptr<HCURLConnectionOperation>& operation);

    // Later, on the main queue.
    void hc_beginRefreshing() const { observer_.turnOn(); }
    void hc_endRefreshing() const { observer_.turnOff(); }

private:
    HCRequestStateObserver observer_;
};

namespace hc {

// Forward to the control's observer, made on first use and released with the control.
void setRefreshingWithStateOfTask(platform::ui::RefreshControl& control,
                                  const std::shared_ptr<platform::net::URLSessionTask>& task);
void setRefreshingWithStateOfOperation(platform::ui::RefreshControl& control,
                                       const std::shared_ptr<HCURLConnectionOperation>& operation);

}  // namespace hc
