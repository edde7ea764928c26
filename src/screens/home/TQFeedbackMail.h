#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/mail/Mail.h"

// Where the feedback mail's files come from.
struct TQFeedbackMailSources {
    std::vector<std::filesystem::path> logFiles{};  // attached in this order
    std::filesystem::path database{};               // the live file, never attached itself
    std::filesystem::path snapshotFolder{};         // where its copy for the mail is made
};

// Builds the feedback mail the user sends the developers: a fixed subject and form to fill
// in, every log file as text and a copy of the database. A file that cannot be read is left
// out (and logged) so that the mail still opens.
class TQFeedbackMail {
public:
    TQFeedbackMail() = delete;

    static constexpr std::string_view kSubjectFormat = "[KavoManager VOC] %@";
    static constexpr std::string_view kLogMimeType = "text/plain";
    static constexpr std::string_view kDatabaseMimeType = "application/x-sqlite3";
    // Also the copy's file name, so that a mail program that takes attachments by path shows
    // the same name.
    static constexpr std::string_view kDatabaseName = "db.sqlite";
    static const std::string_view kBody;

    // The log files of the first file logger registered, in its manager's order; none
    // without one.
    [[nodiscard]] static std::vector<std::filesystem::path> registeredLogFiles();
    // The application's: the registered log files, the database engine's file and the
    // caches' "Feedback" folder.
    [[nodiscard]] static TQFeedbackMailSources applicationSources();

    [[nodiscard]] static platform::mail::Mail make(std::string_view shortVersion,
                                                   const TQFeedbackMailSources& sources);
};
