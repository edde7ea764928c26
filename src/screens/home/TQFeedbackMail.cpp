/*
 * Assembles the feedback mail from files found elsewhere. registeredLogFiles takes the log files
 * from the first file logger in the logger registry, and applicationSources bundles them with the
 * database path and a "Feedback" folder under the caches. make turns any such sources into a mail.
 * It attaches each readable log file in the given order, then writes a backup of the database into
 * the snapshot folder and attaches that copy rather than the live file. A file that fails its
 * check or copy is logged and skipped, so make returns a mail with subject and body whatever
 * happens to the attachments.
 */
#include "screens/home/TQFeedbackMail.h"

#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "db/TQDBManagerImpl.h"
#include "logging/LGFileLogger.h"
#include "logging/LGLog.h"
#include "platform/foundation/Container.h"
#include "platform/sql/SqlBackup.h"
#include "utils/TQLocalization.h"

// The form the user fills in, Korean first, then English; the last two lines are empty.
const std::string_view TQFeedbackMail::kBody =
    "안녕하세요! 사용 중 불편하시거나 궁금하신 점이 있으시면 아래 항목을 작성하여 보내주세요. "
    "서비스 개선에 큰 도움이 됩니다.\n"
    "보내시기 전에 중요한 내용이나 개인정보가 포함되지 않았는지 확인해 주세요.\n"
    "\n"
    "Hello! If you have any troubles or inquiries, please fill in the below and send it to us.\n"
    "It helps us to improve. Please check that no important or personal information is "
    "included.\n"
    "\n"
    "발생절차 (Step to reproduce) :\n"
    "발생결과 (Occurance) :\n"
    "기대결과 (Expected result) :\n"
    "재현빈도 (Occurance rate) :\n"
    "\n"
    "보내주신 정보는 서비스 문제 해결과 내부 개선에만 사용됩니다.\n"
    "감사합니다.\n"
    "\n"
    "Above information will be only used for improving our service.\n"
    "Thank you so much.\n"
    "\n";

namespace {

// A failed status query fills the error code instead of throwing, and counts as unreadable. A path
// that is a regular file must also open for reading, so a directory or a file without read
// permission is skipped.
bool readable(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::is_regular_file(file, error) && std::ifstream(file).good();
}

}  // namespace

// Only the first LGFileLogger found is used; later file loggers are never consulted. Each name is
// joined to that manager's logs directory and kept in the order the manager gives. With no file
// logger registered, the list is empty.
std::vector<std::filesystem::path> TQFeedbackMail::registeredLogFiles() {
    for (const auto& logger : LGLog::allLoggers()) {
        if (auto* files = dynamic_cast<LGFileLogger*>(logger.get())) {
            LGLogFileManager& manager = files->logFileManager();
            const std::filesystem::path folder = manager.logsDirectory();
            std::vector<std::filesystem::path> paths;
            for (const std::string& name : manager.unsortedLogFileNames()) {
                paths.push_back(folder / name);
            }
            // Returning inside the loop is what limits the result to the first file logger.
            return paths;
        }
    }
    return {};
}

// The snapshot folder is only named here; make creates it before writing the copy.
TQFeedbackMailSources TQFeedbackMail::applicationSources() {
    return {.logFiles = registeredLogFiles(),
            .database = TQDBManagerImpl::getSharedInstance().databasePath(),
            .snapshotFolder = platform::Container::current().caches() / "Feedback"};
}

platform::mail::Mail TQFeedbackMail::make(std::string_view shortVersion,
                                          const TQFeedbackMailSources& sources) {
    platform::mail::Mail mail;
    // The short version fills the placeholder of kSubjectFormat.
    mail.subject = TQLocalization::format(kSubjectFormat, shortVersion);
    mail.recipients = {""};
    mail.body = std::string(kBody);
    // A log file that is missing or unreadable is dropped with a warning, so one bad path does not
    // stop the mail.
    for (const auto& file : sources.logFiles) {
        if (!readable(file)) {
            LG_WARN("Feedback mail: the log file %@ cannot be read; it is left out", file.string());
            continue;
        }
        // Each attachment is its path, its MIME type and the bare file name shown in the mail.
        mail.attachments.push_back({file, std::string(kLogMimeType), file.filename().string()});
    }
    // The error code keeps a failed folder creation from throwing; such a failure shows up as a
    // failed backup below.
    std::error_code error;
    std::filesystem::create_directories(sources.snapshotFolder, error);
    const std::filesystem::path snapshot = sources.snapshotFolder / kDatabaseName;
    // The database is copied through the SQL backup call and only that copy is attached. If the
    // copy fails, the mail goes without a database and the copy's error message is logged.
    if (auto copied = platform::sql::backupDatabase(sources.database, snapshot); copied.ok()) {
        mail.attachments.push_back(
            {snapshot, std::string(kDatabaseMimeType), std::string(kDatabaseName)});
    } else {
        LG_WARN("Feedback mail: the database %@ cannot be copied (%@); it is left out",
                sources.database.string(), copied.error().message);
    }
    return mail;
}
