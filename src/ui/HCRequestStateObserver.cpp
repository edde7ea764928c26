/*
 * Turns a view's activity on and off from task and operation notifications posted to a
 * notification center. Each observation is registered under one of two group keys, the addresses
 * of tasks_ and operations_, so tasks and operations can be dropped separately with removeAll. The
 * destructor removes both groups, so the center stops switching the view for this observer. Every
 * notification is forwarded through the main queue, so the switches run later and never inside the
 * posting call.
 */
#include "ui/HCRequestStateObserver.h"

#include <utility>

#include "http/HCURLSessionManager.h"
#include "platform/foundation/Dispatch.h"

HCRequestStateObserver::HCRequestStateObserver(Switch on, Switch off,
                                               platform::NotificationCenter& center)
    : on_(std::move(on)), off_(std::move(off)), center_(center) {}

HCRequestStateObserver::~HCRequestStateObserver() {
    stopObservingTasks();
    stopObservingOperations();
}

void HCRequestStateObserver::turnOn() const {
    platform::DispatchQueue::main().async(on_);
}

void HCRequestStateObserver::turnOff() const {
    platform::DispatchQueue::main().async(off_);
}

void HCRequestStateObserver::stopObservingTasks() {
    center_.removeAll(&tasks_);
}

void HCRequestStateObserver::stopObservingOperations() {
    center_.removeAll(&operations_);
}

void HCRequestStateObserver::observeTask(const platform::net::URLSessionTask& task) {
    observe(HCNetworkingTaskDidResumeNotification, &task, &tasks_, on_);
    observe(HCNetworkingTaskDidSuspendNotification, &task, &tasks_, off_);
    observe(HCNetworkingTaskDidCompleteNotification, &task, &tasks_, off_);
}

void HCRequestStateObserver::observeOperation(const HCURLConnectionOperation& operation) {
    observe(HCNetworkingOperationDidStartNotification, &operation, &operations_, on_);
    observe(HCNetworkingOperationDidFinishNotification, &operation, &operations_, off_);
}

void HCRequestStateObserver::followOperation(
    const std::shared_ptr<HCURLConnectionOperation>& operation) {
    stopObservingOperations();
    // A finished operation leaves the current activity as it is; otherwise set applies the state
    // at once, before any start or finish notification is heard.
    if (!operation || operation->isFinished()) {
        return;
    }
    set(operation->isExecuting());
    observeOperation(*operation);
}

void HCRequestStateObserver::observe(const char* name, const void* sender, const void* group,
                                     const Switch& change) {
    center_.addObserver(
        name,
        [change](const platform::Notification&) { platform::DispatchQueue::main().async(change); },
        group, sender);
}
