/*
 * Writes log records to files that a LGLogFileManager provides, rolling to a new file by size, by
 * age or when the file is removed from outside. Records come in through logMessages on the
 * logger's queue. appendLine formats them into the lines_ buffer and opens the current file when
 * first needed, and writeLines sends the buffer to the file. currentLogFileInfo picks the file to
 * write, reusing the newest one when it may. rollLogFileNow closes and archives that file and
 * clears current_, so the next line picks again. Setters and timer checks go through runInOrder,
 * so they run in order with the records.
 */
#include "logging/LGFileLogger.h"

#include "logging/LGLogFileFormatterDefault.h"
#include "logging/LGTime.h"

LGFileLogger::LGFileLogger(std::shared_ptr<LGLogFileManager> manager, const LGClock& clock)
    : LGAbstractLogger("kavo.logging.fileLogger"), manager_(std::move(manager)), clock_(clock) {
    // Set directly, since no other owner can reach the object yet and there is no queue to go
    // through.
    formatter_ = std::make_shared<LGLogFileFormatterDefault>();
}

LGFileLogger::~LGFileLogger() {
    // The timer's callback holds only a weak pointer; invalidating it here just stops it from
    // firing.
    if (rollingTimer_) {
        rollingTimer_->invalidate();
    }
}

std::uint64_t LGFileLogger::maximumFileSize() {
    return readField(maximumFileSize_);
}

double LGFileLogger::rollingFrequency() {
    return readField(rollingFrequency_);
}

void LGFileLogger::setMaximumFileSize(std::uint64_t bytes) {
    runInOrder([this, bytes] {
        maximumFileSize_ = bytes;
        // A lower limit rolls the current file at once if it is already that large.
        maybeRollLogFileDueToSize();
    });
}

void LGFileLogger::setRollingFrequency(double seconds) {
    runInOrder([this, seconds] {
        rollingFrequency_ = seconds;
        // If the file is not yet that old, the timer is rescheduled for the new frequency.
        maybeRollLogFileDueToAge();
    });
}

void LGFileLogger::setDoNotReuseLogFiles(bool doNotReuse) {
    runInOrder([this, doNotReuse] { doNotReuseLogFiles_ = doNotReuse; });
}

void LGFileLogger::setAutomaticallyAppendNewlineForCustomFormatters(bool append) {
    runInOrder([this, append] { automaticallyAppendNewline_ = append; });
}

void LGFileLogger::rollLogFile(std::function<void()> completion) {
    runInOrder([this, completion = std::move(completion)] {
        rollLogFileNow();
        if (completion) {
            // The completion runs on the clock's loop after the roll, not on the logger's queue.
            clock_.loop().post(completion);
        }
    });
}

std::optional<LGLogFileInfo> LGFileLogger::currentLogFileInfo() {
    if (current_) {
        return current_;
    }
    auto infos = manager_->sortedLogFileInfos();
    if (!infos.empty()) {
        LGLogFileInfo& newest = infos.front();
        const bool archived = newest.isArchived();
        // A limit of 0 means no size limit, and a frequency of 0 or less means no age limit.
        const bool full = maximumFileSize_ != 0 && newest.fileSize() >= maximumFileSize_;
        const bool old = rollingFrequency_ > 0 && newest.age(clock_.now()) >= rollingFrequency_;
        const bool toArchive = !archived && (full || old);
        // Example: limit 1024 and a newest unarchived file of 2000 bytes give toArchive, so that
        // file is archived and a new one is made. With doNotReuseLogFiles_ set and a fresh newest
        // file, neither branch runs and a new file is made beside it.
        if (!doNotReuseLogFiles_ && !toArchive && !archived) {
            current_ = std::move(newest);
        } else if (toArchive) {
            newest.setIsArchived(true);
            manager_->didArchiveLogFile(newest.filePath());
        }
    }
    if (!current_) {
        current_ = manager_->createNewLogFile();
    }
    return current_;
}

bool LGFileLogger::openCurrentLogFile() {
    if (file_) {
        return true;
    }
    if (!currentLogFileInfo()) {
        return false;
    }
    auto opened = platform::AppendFile::open(current_->filePath());
    if (!opened) {
        // The next line chooses again.
        current_.reset();
        reportError(opened.error().message);
        return false;
    }
    file_ = std::move(opened).value();
    // Age is measured from the file's creation date, so a reused file rolls sooner.
    scheduleTimerToRollLogFileDueToAge();
    return true;
}

void LGFileLogger::logMessage(const LGLogMessage& message) {
    // A single record is passed as a one-element span and takes the batch path.
    const LGLogMessage* const one[] = {&message};
    logMessages(one);
}

void LGFileLogger::logMessages(std::span<const LGLogMessage* const> messages) {
    // A file deleted or renamed from outside is finished; these lines start the next.
    if (file_ && !file_->isStillAt(current_->filePath())) {
        rollLogFileNow();
    }
    for (const LGLogMessage* message : messages) {
        if (!appendLine(*message)) {
            continue;
        }
        // The file ends with the line that takes it to the limit, as if written line by line.
        if (maximumFileSize_ != 0 && file_->offset() + lines_.size() >= maximumFileSize_) {
            writeLines();
            maybeRollLogFileDueToSize();
        }
    }
    // Whatever stayed under the limit goes out in one write.
    writeLines();
}

bool LGFileLogger::appendLine(const LGLogMessage& message) {
    const std::size_t start = lines_.size();
    LGFormatted formatted = LGFormatted::unchanged;
    if (formatter_) {
        formatted = formatter_->appendFormatted(message, lines_);
        if (formatted == LGFormatted::dropped) {
            // Nothing was appended for a dropped record.
            return false;
        }
    } else {
        lines_ += message.message();
    }
    const bool endsLine = lines_.size() > start && lines_.back() == '\n';
    // A line that a formatter changed keeps its own ending unless automaticallyAppendNewline_ is
    // set; an unchanged line always ends in a newline.
    if ((formatted != LGFormatted::formatted || automaticallyAppendNewline_) && !endsLine) {
        lines_ += '\n';
    }
    // An open file needs no call: this runs for every line.
    if (!file_ && !openCurrentLogFile()) {
        // When the file cannot be opened, the line is taken back out of the buffer.
        lines_.resize(start);
        return false;
    }
    return true;
}

void LGFileLogger::writeLines() {
    if (lines_.empty() || !file_) {
        return;
    }
    if (auto written = file_->write(lines_); !written) {
        reportError(written.error().message);
    }
    // The buffer is cleared even after a failed write, so those lines are not written again.
    lines_.clear();
}

void LGFileLogger::reportError(const std::string& text) {
    // At most ten errors are reported; the tenth is followed by a notice and later errors stay
    // silent.
    if (errorsReported_ >= 10) {
        return;
    }
    lgReport("LGFileLogger.logMessage: " + text);
    if (++errorsReported_ == 10) {
        lgReport("LGFileLogger.logMessage: Too many exceptions -- will not log any more of them.");
    }
}

void LGFileLogger::maybeRollLogFileDueToSize() {
    if (file_ && maximumFileSize_ != 0 && file_->offset() >= maximumFileSize_) {
        rollLogFileNow();
    }
}

void LGFileLogger::maybeRollLogFileDueToAge() {
    if (current_ && rollingFrequency_ > 0 && current_->age(clock_.now()) >= rollingFrequency_) {
        rollLogFileNow();
    } else {
        scheduleTimerToRollLogFileDueToAge();
    }
}

void LGFileLogger::scheduleTimerToRollLogFileDueToAge() {
    if (rollingTimer_) {
        rollingTimer_->invalidate();
        rollingTimer_.reset();
    }
    if (!current_ || rollingFrequency_ <= 0) {
        return;
    }
    // Example: created at 1000, frequency 86400, now 50000: the timer fires in 37400 seconds. An
    // overdue file gives a delay of 0.
    const double delay = std::max(0.0, current_->creationDate() + rollingFrequency_ - clock_.now());
    // The timer fires on the loop; the check runs here, in order with the records.
    std::weak_ptr<LGLogger> weak = weak_from_this();
    rollingTimer_ = clock_.loop().scheduleTimer(delay, false, [weak] {
        // A logger that is gone before the timer fires is left alone.
        if (auto self = std::static_pointer_cast<LGFileLogger>(weak.lock())) {
            self->runInOrder([raw = self.get()] { raw->maybeRollLogFileDueToAge(); }, false);
        }
    });
}

void LGFileLogger::rollLogFileNow() {
    if (!file_) {
        return;
    }
    // Checked before closing: a file removed or renamed from outside is not marked archived,
    // though the manager is still told.
    const bool stillThere = file_->isStillAt(current_->filePath());
    file_->syncAndClose();
    file_.reset();
    if (stillThere) {
        current_->setIsArchived(true);
    }
    manager_->didRollAndArchiveLogFile(current_->filePath());
    // With current_ cleared, the next line chooses a file again through currentLogFileInfo.
    current_.reset();
    if (rollingTimer_) {
        // The age timer belonged to the closed file; the next open schedules a new one.
        rollingTimer_->invalidate();
        rollingTimer_.reset();
    }
}

void LGFileLogger::willRemoveLogger() {
    // A logger that is being removed closes and archives its current file.
    rollLogFileNow();
}
