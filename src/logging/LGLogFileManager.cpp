/*
 * Finds, names, creates and prunes one application's log files in one directory. A file counts
 * only if its name is the application name, a space, a GMT minute stamp "yyyy-MM-dd HH-mm",
 * optionally a space and a counter, then ".log". parse turns such a name into its minute and
 * counter, and every listing builds LGLogFileInfo records from the names that parse. Sorting puts
 * the newest minute first and, within a minute, the highest counter first. createNewLogFile picks
 * a free name past that minute's highest counter, then prunes. Pruning also runs on the logging
 * queue whenever the file-count limit or the disk quota changes.
 */
#include "logging/LGLogFileManager.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

#include "logging/LGLog.h"
#include "logging/LGTime.h"
#include "platform/foundation/CivilTime.h"

namespace fs = std::filesystem;

namespace {

// Only a field of exactly digits ASCII digits passes, so signs, spaces and short fields fail
// before from_chars runs; with 2 digits, "07" gives 7 and "7" fails.
template <typename T>
bool readNumber(std::string_view text, std::size_t digits, T& value) {
    if (text.size() != digits ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    std::from_chars(text.data(), text.data() + text.size(), value);
    return true;
}

// "yyyy-MM-dd HH-mm" in GMT, strictly.
std::optional<double> parseNameDate(std::string_view text) {
    platform::CivilTime time;
    // The stamp is 16 characters with separators at positions 4, 7, 10 and 13, and the numeric
    // fields lie between them.
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != '-' || !readNumber(text.substr(0, 4), 4, time.year) ||
        !readNumber(text.substr(5, 2), 2, time.month) ||
        !readNumber(text.substr(8, 2), 2, time.day) ||
        !readNumber(text.substr(11, 2), 2, time.hour) ||
        !readNumber(text.substr(14, 2), 2, time.minute)) {
        return std::nullopt;
    }
    // Impossible stamps, such as month 13 or day 31 of a 30-day month, are rejected, so a name
    // that only looks right is not taken for a log file.
    if (time.month < 1 || time.month > 12 || time.day < 1 ||
        time.day > platform::daysInMonth(time.year, time.month) || time.hour > 23 ||
        time.minute > 59) {
        return std::nullopt;
    }
    // Returned as a double so it compares directly with creation dates and the clock.
    return static_cast<double>(platform::secondsFromCivil(time));
}

// Splits at every single space and keeps empty pieces: " a b" gives "", "a", "b", and text without
// spaces gives one piece.
std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t space; (space = text.find(' ', start)) != std::string_view::npos;) {
        pieces.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

constexpr std::string_view kExtension = ".log";

}  // namespace

namespace {

template <typename Projection>
auto eachOf(const std::vector<LGLogFileInfo>& infos, Projection projection) {
    // infos.front() appears only inside decltype and is never evaluated, so an empty vector is
    // fine.
    std::vector<std::decay_t<decltype(projection(infos.front()))>> result;
    result.reserve(infos.size());
    for (const auto& info : infos) {
        result.push_back(projection(info));
    }
    return result;
}

fs::path pathOf(const LGLogFileInfo& info) {
    return info.filePath();
}

std::string nameOf(const LGLogFileInfo& info) {
    return info.fileName();
}

}  // namespace

std::vector<fs::path> LGLogFileManager::unsortedLogFilePaths() {
    return eachOf(unsortedLogFileInfos(), pathOf);
}

std::vector<std::string> LGLogFileManager::unsortedLogFileNames() {
    return eachOf(unsortedLogFileInfos(), nameOf);
}

std::vector<fs::path> LGLogFileManager::sortedLogFilePaths() {
    return eachOf(sortedLogFileInfos(), pathOf);
}

std::vector<std::string> LGLogFileManager::sortedLogFileNames() {
    return eachOf(sortedLogFileInfos(), nameOf);
}

LGLogFileManagerDefault::LGLogFileManagerDefault(fs::path logsDirectory,
                                                 std::string applicationName,
                                                 platform::ExtendedAttributes& attributes,
                                                 const LGClock& clock)
    : directory_(std::move(logsDirectory)),
      applicationName_(std::move(applicationName)),
      attributes_(attributes),
      clock_(clock) {}

fs::path LGLogFileManagerDefault::defaultLogsDirectory(const fs::path& caches) {
    return caches / "Logs";
}

std::uint64_t LGLogFileManagerDefault::maximumNumberOfLogFiles() const {
    return maximumNumberOfLogFiles_.load();
}

void LGLogFileManagerDefault::setMaximumNumberOfLogFiles(std::uint64_t count) {
    // exchange returns the old value, so pruning is queued only on a real change; setting the same
    // value again does nothing.
    if (maximumNumberOfLogFiles_.exchange(count) != count) {
        deleteOldLogFilesLater();
    }
}

std::uint64_t LGLogFileManagerDefault::logFilesDiskQuota() const {
    return logFilesDiskQuota_.load();
}

void LGLogFileManagerDefault::setLogFilesDiskQuota(std::uint64_t bytes) {
    if (logFilesDiskQuota_.exchange(bytes) != bytes) {
        deleteOldLogFilesLater();
    }
}

void LGLogFileManagerDefault::deleteOldLogFilesLater() {
    // The manager lives as long as the logger that owns it, which the hub holds until its
    // removal has passed the logging queue.
    LGLog::loggingQueue().async([this] { deleteOldLogFiles(); });
}

// The directory is created whenever it is missing. On failure the error is reported but the path
// is still returned, so later listing or creation fails on its own.
fs::path LGLogFileManagerDefault::logsDirectory() {
    std::error_code error;
    if (!fs::is_directory(directory_, error)) {
        fs::create_directories(directory_, error);
        if (error) {
            lgReport("LGFileLogManagerDefault: Error creating logsDirectory: " + error.message());
        }
    }
    return directory_;
}

std::optional<LGLogFileManagerDefault::ParsedName> LGLogFileManagerDefault::parse(
    std::string_view name) const {
    // Cheap rejections come first. The 17 is the space after the application name plus the
    // 16-character stamp, the least a valid name can hold.
    if (!name.starts_with(applicationName_) || !name.ends_with(kExtension) ||
        name.size() < applicationName_.size() + kExtension.size() + 17) {
        return std::nullopt;
    }
    // For "App D T.log", middle is " D T", which splits into "", "D" and "T"; a fourth piece is
    // the counter.
    const std::string_view middle = name.substr(
        applicationName_.size(), name.size() - applicationName_.size() - kExtension.size());
    const auto pieces = splitAtSpaces(middle);
    if ((pieces.size() != 3 && pieces.size() != 4) || !pieces[0].empty()) {
        return std::nullopt;
    }
    const std::string dateAndTime = std::string(pieces[1]) + " " + std::string(pieces[2]);
    const auto date = parseNameDate(dateAndTime);
    if (!date) {
        return std::nullopt;
    }
    // A name without a counter is the first file of its minute, and fileNameWithCounter likewise
    // leaves counter 1 out of the name.
    unsigned counter = 1;
    if (pieces.size() == 4) {
        std::from_chars(pieces[3].data(), pieces[3].data() + pieces[3].size(), counter);
    }
    return ParsedName{*date, counter};
}

bool LGLogFileManagerDefault::isLogFile(std::string_view fileName) const {
    return parse(fileName).has_value();
}

std::vector<LGLogFileInfo> LGLogFileManagerDefault::unsortedLogFileInfos() {
    std::vector<LGLogFileInfo> infos;
    std::error_code error;
    // If opening or advancing the iterator fails, the listing ends with what was gathered so far.
    for (fs::directory_iterator it(logsDirectory(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (const auto parsed = parse(name)) {
            LGLogFileInfo info(it->path(), attributes_, parsed->creationDate);
            info.setCounter(parsed->counter);
            infos.push_back(std::move(info));
        }
    }
    return infos;
}

std::vector<LGLogFileInfo> LGLogFileManagerDefault::sortedLogFileInfos() {
    auto infos = unsortedLogFileInfos();
    // The name keeps the minute; the counter orders files of one minute.
    std::stable_sort(infos.begin(), infos.end(), [](const auto& a, const auto& b) {
        if (a.creationDate() != b.creationDate()) {
            return a.creationDate() > b.creationDate();
        }
        return a.counter() > b.counter();
    });
    return infos;
}

std::string LGLogFileManagerDefault::newLogFileName() const {
    // An offset of 0 gives GMT, matching parseNameDate, so a new name parses back to its own
    // minute.
    const LGCalendarTime time = lgCalendarTime(clock_.now(), 0);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04lld-%02u-%02u %02u-%02u",
                  static_cast<long long>(time.year), time.month, time.day, time.hour, time.minute);
    return applicationName_ + " " + stamp + std::string(kExtension);
}

std::string LGLogFileManagerDefault::fileNameWithCounter(const std::string& name,
                                                         unsigned n) const {
    // Counters 0 and 1 give the plain name; from 2 on, " n" goes before the extension, so counter
    // 3 turns "App D T.log" into "App D T 3.log".
    if (n < 2) {
        return name;
    }
    return name.substr(0, name.size() - kExtension.size()) + " " + std::to_string(n) +
           std::string(kExtension);
}

std::optional<LGLogFileInfo> LGLogFileManagerDefault::createNewLogFile() {
    // created keeps the clock's full time, while the name keeps only the minute.
    const double created = clock_.now();
    const std::string name = newLogFileName();
    const fs::path directory = logsDirectory();
    // Counting on past the minute's newest file, not into a gap the count left: a file named
    // into the gap would sort as the oldest and be deleted as soon as it was made.
    unsigned newest = 0;
    // Parsing the new name gives its minute in the same form the listing holds, so the equality
    // test compares like with like.
    const auto minute = parse(name);
    for (const LGLogFileInfo& info : unsortedLogFileInfos()) {
        if (minute && info.creationDate() == minute->creationDate) {
            newest = std::max(newest, info.counter());
        }
    }
    // If the minute already has files with counters 1 and 3, attempts start at 4; with none, they
    // start at 1, the plain name.
    for (unsigned attempt = newest + 1;; ++attempt) {
        const fs::path path = directory / fileNameWithCounter(name, attempt);
        const auto made = platform::AppendFile::create(path);
        if (made) {
            // Pruning runs after the new file exists, so the file is counted and, as the newest,
            // kept.
            deleteOldLogFiles();
            LGLogFileInfo info(path, attributes_, created);
            info.setCounter(attempt);
            return info;
        }
        // EEXIST means the name is taken and the next counter is tried; any other failure gives up
        // with no file.
        if (made.error().code != EEXIST) {
            return std::nullopt;
        }
    }
}

void LGLogFileManagerDefault::deleteOldLogFiles() {
    const auto infos = sortedLogFileInfos();
    // This is an index into the newest-first list; infos.size() means nothing is deleted.
    std::size_t firstToDelete = infos.size();
    // A quota of zero means no quota. Sizes are summed newest first, and the file that pushes the
    // total past the quota is deleted along with every older one; with quota 100 and sizes 60, 50,
    // 10, the second and third go.
    if (const auto quota = logFilesDiskQuota(); quota != 0) {
        std::uint64_t used = 0;
        for (std::size_t i = 0; i < infos.size(); ++i) {
            used += infos[i].fileSize();
            if (used > quota) {
                firstToDelete = i;
                break;
            }
        }
    }
    // A count of zero means no limit; otherwise only the newest count files are kept, and the
    // earlier of the two cut points wins: count 5 with 8 files cuts at index 5.
    if (const auto count = maximumNumberOfLogFiles(); count != 0) {
        firstToDelete = std::min<std::size_t>(firstToDelete, count);
    }
    // The file being written is never deleted.
    if (firstToDelete == 0 && !infos.empty() && !infos[0].isArchived()) {
        firstToDelete = 1;
    }
    for (std::size_t i = firstToDelete; i < infos.size(); ++i) {
        infos[i].removeFile();
    }
}
