/*
 * Base of the loggers. Each logger owns a serial queue named after it, and changes to its state
 * pass through the global logging queue into that queue, so they run in order with the records.
 * LGLogFormatter::appendFormatted lets a formatter report whether it dropped, changed or kept a
 * line.
 */
#include "logging/LGLog.h"
#include "logging/LGLogger.h"

LGFormatted LGLogFormatter::appendFormatted(const LGLogMessage& message, std::string& out) {
    auto text = formatLogMessage(message);
    // An empty result drops the line and appends nothing.
    if (!text) {
        return LGFormatted::dropped;
    }
    // Text equal to the raw message counts as unchanged, which lets a file logger add the newline
    // itself.
    const bool formatted = *text != message.message();
    out += *text;
    return formatted ? LGFormatted::formatted : LGFormatted::unchanged;
}

LGAbstractLogger::LGAbstractLogger(std::string name)
    : name_(std::move(name)), queue_(std::make_unique<platform::SerialQueue>(name_)) {}

LGAbstractLogger::~LGAbstractLogger() = default;

// The base takes records and does nothing with them.
void LGAbstractLogger::logMessage(const LGLogMessage& /*message*/) {}

std::shared_ptr<LGLogFormatter> LGAbstractLogger::logFormatter() {
    std::shared_ptr<LGLogFormatter> result;
    readInOrder([&] { result = formatter_; });
    return result;
}

void LGAbstractLogger::setLogFormatter(std::shared_ptr<LGLogFormatter> formatter) {
    // Always queued, even when called from the logger's own queue.
    runInOrder(
        [this, formatter = std::move(formatter)]() mutable {
            // Setting the same formatter again sends neither notification.
            if (formatter == formatter_) {
                return;
            }
            if (formatter_) {
                formatter_->willRemoveFromLogger(*this);
            }
            formatter_ = std::move(formatter);
            if (formatter_) {
                formatter_->didAddToLogger(*this);
            }
        },
        false);
}

void LGAbstractLogger::runInOrder(std::function<void()> change, bool atOnceHere) {
    // When already on the logger's queue and allowed to, the change runs at once and is in order
    // by construction.
    if (atOnceHere && queue_->isCurrent()) {
        change();
        return;
    }
    // The logging queue waits for the change so that its reference is never the last one
    // dropped on our own queue.
    std::weak_ptr<LGLogger> weak = weak_from_this();
    LGLog::loggingQueue().async([weak, change = std::move(change)] {
        // A logger destroyed before its turn skips the change.
        auto self = std::static_pointer_cast<LGAbstractLogger>(weak.lock());
        if (self) {
            self->queue_->syncHereWhenIdle(change);
        }
    });
}

void LGAbstractLogger::readInOrder(const std::function<void()>& read) {
    // Blocks the caller on both queues in turn, so the reference captures stay valid until read
    // has run.
    LGLog::syncOnLoggingQueue([&] { queue_->syncHereWhenIdle(read); });
}

bool LGAbstractLogger::isOnGlobalLoggingQueue() const {
    return LGLog::loggingQueue().isCurrent();
}

bool LGAbstractLogger::isOnInternalLoggerQueue() const {
    return queue_->isCurrent();
}
