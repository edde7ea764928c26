#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/LGLog.h"
#include "logging/LGLogger.h"

namespace testing_support {

// Keeps the text of every record the log hub hands its loggers while this lives. Header only:
// the suites that use it link the logging library already.
class LogRecords {
public:
    LogRecords() { LGLog::addLogger(logger_); }
    ~LogRecords() {
        LGLog::flushLog();
        LGLog::removeLogger(logger_);
    }
    LogRecords(const LogRecords&) = delete;
    LogRecords& operator=(const LogRecords&) = delete;

    // Every record so far, once the hub delivered what was logged before the call.
    [[nodiscard]] std::vector<std::string> lines() const {
        LGLog::flushLog();
        return logger_->lines();
    }
    [[nodiscard]] std::size_t countHolding(std::string_view text) const {
        std::size_t count = 0;
        for (const std::string& line : lines()) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

private:
    class Logger final : public LGAbstractLogger {
    public:
        Logger() : LGAbstractLogger("test.records") {}
        void logMessage(const LGLogMessage& message) override {
            std::lock_guard lock(mutex_);
            lines_.push_back(message.message());
        }
        [[nodiscard]] std::vector<std::string> lines() const {
            std::lock_guard lock(mutex_);
            return lines_;
        }

    private:
        mutable std::mutex mutex_;
        std::vector<std::string> lines_;
    };

    std::shared_ptr<Logger> logger_ = std::make_shared<Logger>();
};

}  // namespace testing_support
