/*
 * Tests the feedback mail, whose subject carries the app version, whose body is fixed and which
 * attaches every rolled log file plus a copy of the database. The fixture adds a probe table with
 * two rows to the pairing air's database and writes three log files through a file logger before
 * each test. Tests reach the mail through the hub's More menu, the pairing pages' hidden button,
 * or a direct sendVocEmail call, and check which alert follows each composer answer. Two tests use
 * an XdgEmailComposer with an on-disk outbox, and AnswerWatch lets them run the loop until that
 * composer answers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "logging/LGClock.h"
#include "logging/LGFileLogger.h"
#include "logging/LGLog.h"
#include "logging/LGLogFileManager.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/mail/Mail.h"
#include "platform/mail/XdgEmailComposer.h"
#include "platform/oslog/ExtendedAttributes.h"
#include "platform/sql/SqlConnection.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Presentation.h"
#include "screens/home/TQFeedbackMail.h"
#include "screens/home/TQFeedbackMailSender.h"
#include "screens/home/TQViewController.h"
#include "screens/pairing/PairingFixture.h"
#include "support/LoopWait.h"
#include "support/TempDir.h"

namespace screens_test {
namespace {

namespace fs = std::filesystem;
namespace mail = platform::mail;

// A text ending in a line feed gains one empty last entry, so "a\nb\n" gives {"a", "b", ""}; the
// mail body's count of 18 lines includes that final empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // getline drops the empty line after a final line feed.
    if (!text.empty() && text.back() == '\n') {
        lines.emplace_back();
    }
    return lines;
}

// Binary mode keeps the bytes unchanged, so a received copy can be compared exactly with its
// source.
std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names kept in a database file's probe table, in order.
std::vector<std::string> probeNames(const fs::path& file) {
    std::vector<std::string> names;
    // EXPECT is used instead of ASSERT because this helper returns a value; a failed open is
    // recorded and yields an empty list, which then fails the caller's comparison with {"one",
    // "two"}.
    auto connection = platform::sql::Connection::open(file);
    EXPECT_TRUE(connection);
    if (!connection) {
        return names;
    }
    auto rows = connection->prepare("SELECT name FROM feedback_probe ORDER BY id");
    EXPECT_TRUE(rows);
    // Reads rows until step reports no further row; a failed prepare reads nothing.
    while (rows && *rows->step()) {
        names.emplace_back(rows->columnText(0));
    }
    return names;
}

// Hands every mail on to another composer and notes its answer.
class AnswerWatch final : public mail::MailComposer {
public:
    // Holds only a reference, so the inner composer must outlive the watch.
    explicit AnswerWatch(mail::MailComposer& inner) : inner_(inner) {}
    [[nodiscard]] bool canSendMail() const override { return inner_.canSendMail(); }
    void compose(mail::Mail mail, Completion completion) override {
        // The callback captures this, so the watch must stay alive until the answer arrives; the
        // tests keep it on the stack and run the loop until answered is set.
        inner_.compose(std::move(mail), [this, completion](const auto& result) {
            answered = true;
            completion(result);
        });
    }
    bool answered = false;

private:
    mail::MailComposer& inner_;
};

// The pairing air brings the database; the test brings a file logger with three rolling files
// and a live database with two rows.
class FeedbackMailTest : public PairingFixture {
protected:
    // The two inserted rows get ids 1 and 2, so probeNames reads them back as "one" then "two".
    FeedbackMailTest() {
        EXPECT_TRUE(air.database.createTable(
            "CREATE TABLE feedback_probe (id INTEGER PRIMARY KEY, name TEXT)"));
        EXPECT_TRUE(air.database.rawDeleteQuery(
            "INSERT INTO feedback_probe (name) VALUES ('one'), ('two')"));

        // The manager and logger are made here because they need logs, attributes and clock, which
        // are declared earlier and so are already initialized.
        manager = std::make_shared<LGLogFileManagerDefault>(logs.path(), "KavoManager", attributes,
                                                            clock);
        logger = std::make_shared<LGFileLogger>(manager, clock);
        LGLog::addLogger(logger);
        // One line goes to each file; rolling after the first two leaves the third as the current
        // file, which gives the three files counted below.
        for (int file = 1; file <= 3; ++file) {
            LGLog::log(true, "line of file " + std::to_string(file), LGLogLevelAll, LGLogFlagInfo,
                       0, "f.cpp", "f", 1, {});
            if (file < 3) {
                logger->rollLogFile();
            }
            // Flushing and then syncing with an empty block waits until the queued write is done,
            // so each file has its line before the next roll.
            LGLog::flushLog();
            logger->loggerQueue()->sync([] {});
        }
        EXPECT_EQ(manager->unsortedLogFileNames().size(), 3U);
    }

    TQViewController* showHub() {
        auto* hub = dynamic_cast<TQViewController*>(driver.show(TQViewController::kScene));
        EXPECT_NE(hub, nullptr);
        return hub;
    }
    // Clicks the right bar button of the top scene's navigation bar to open the "moreActionSheet",
    // then clicks the entry at index; settling after each click lets the sheet appear and the
    // chosen action run.
    void chooseMoreEntry(std::size_t index) {
        platform::ui::navigationOf(*driver.top())
            ->navigationBar()
            .barButton(platform::ui::BarSide::right)
            ->click();
        driver.settle();
        auto* sheet = driver.find<platform::ui::ActionSheet>("moreActionSheet");
        ASSERT_NE(sheet, nullptr);
        sheet->button(index).click();
        driver.settle();
    }
    // Keeps the manager's listing order, which expectAttachments compares against position by
    // position.
    [[nodiscard]] std::vector<fs::path> logFiles() const {
        std::vector<fs::path> paths;
        for (const auto& name : manager->unsortedLogFileNames()) {
            paths.push_back(logs.path() / name);
        }
        return paths;
    }
    // Every log file as text under its own name, in the manager's order, then the database.
    void expectAttachments(const mail::Mail& sent) const {
        const std::vector<fs::path> files = logFiles();
        // One attachment per log file plus the database, so three log files give four.
        ASSERT_EQ(sent.attachments.size(), files.size() + 1);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(sent.attachments[i].path, files[i]);
            EXPECT_EQ(sent.attachments[i].mimeType, "text/plain");
            EXPECT_EQ(sent.attachments[i].shownName(), files[i].filename().string());
        }
        const mail::Attachment& database = sent.attachments.back();
        EXPECT_EQ(database.mimeType, "application/x-sqlite3");
        EXPECT_EQ(database.shownName(), "db.sqlite");
        EXPECT_EQ(database.path.filename(), "db.sqlite");
        // The attached database must be a snapshot file, yet it still holds the live rows.
        EXPECT_NE(database.path, air.database.databasePath()) << "a copy, never the live file";
        EXPECT_EQ(probeNames(database.path), (std::vector<std::string>{"one", "two"}));
    }

    testing_support::TempDir logs;
    platform::HostExtendedAttributes attributes;
    LGRunLoopClock clock{driver.loop, 1456909500};
    LGLogHub hub;
    platform::ScopedInstall<LGLogHub> installHub{&hub};
    std::shared_ptr<LGLogFileManagerDefault> manager;
    std::shared_ptr<LGFileLogger> logger;
};

TEST_F(FeedbackMailTest, TheHubsMoreMenuOpensTheFormWithEveryLogFileAndACopyOfTheDatabase) {
    ASSERT_NE(showHub(), nullptr);
    chooseMoreEntry(2);

    ASSERT_EQ(driver.mail.mails.size(), 1U);
    const mail::Mail& sent = driver.mail.mails.front();
    EXPECT_EQ(sent.subject, "[KavoManager VOC] " + std::string(platform::kApplicationVersion));
    EXPECT_EQ(sent.recipients, (std::vector<std::string>{""}));

    const std::vector<std::string> lines = linesOf(sent.body);
    // The count includes the empty entry that linesOf adds after the final line feed.
    ASSERT_EQ(lines.size(), 18U);
    const struct {
        std::size_t line;  // from 1
        const char* text;
    } fixed[] = {
        {3, ""},
        {4,
         "Hello! If you have any troubles or inquiries, please fill in the below and send it "
         "to us."},
        {6, ""},
        {7, "발생절차 (Step to reproduce) :"},
        {8, "발생결과 (Occurance) :"},
        {9, "기대결과 (Expected result) :"},
        {10, "재현빈도 (Occurance rate) :"},
        {11, ""},
        {14, ""},
        {15, "Above information will be only used for improving our service."},
        {16, "Thank you so much."},
        {17, ""},
        {18, ""},
    };
    for (const auto& f : fixed) {
        EXPECT_EQ(lines[f.line - 1], f.text) << "line " << f.line;
    }
    // These lines are checked only for being non-empty.
    for (const std::size_t korean : {1, 2, 12, 13}) {
        EXPECT_FALSE(lines[korean - 1].empty()) << "line " << korean;
    }
    expectAttachments(sent);

    // Settling lets any alert that follows the handover appear before the check that none did.
    driver.settle();
    EXPECT_EQ(driver.alert(), nullptr) << "a mail handed over is not reported";
    EXPECT_EQ(driver.topScene(), TQViewController::kScene);
}

// The welcome page and the scan list send the same mail from their hidden log-mail button.
TEST_F(FeedbackMailTest, ThePairingPagesHiddenButtonSendsTheSameMail) {
    ASSERT_NE(showHub(), nullptr);
    chooseMoreEntry(2);
    ASSERT_EQ(driver.mail.mails.size(), 1U);
    const mail::Mail fromHub = driver.mail.mails.front();

    for (const char* scene : {"setupView", "deviceTablePageid"}) {
        SCOPED_TRACE(scene);
        // Clearing first makes front() the mail sent from this scene.
        driver.mail.mails.clear();
        ASSERT_NE(driver.show(scene), nullptr);
        auto* button = driver.top()->findChild<platform::ui::Button*>("sendLogOutlet");
        ASSERT_NE(button, nullptr);
        // The button is hidden, yet a programmatic click still sends the mail.
        EXPECT_TRUE(button->isHidden());
        button->click();
        driver.settle();

        ASSERT_EQ(driver.mail.mails.size(), 1U);
        const mail::Mail& sent = driver.mail.mails.front();
        EXPECT_EQ(sent.subject, fromHub.subject);
        EXPECT_EQ(sent.body, fromHub.body);
        EXPECT_EQ(sent.recipients, fromHub.recipients);
        expectAttachments(sent);
    }
}

TEST_F(FeedbackMailTest, WithoutAMailProgramTheNoAccountAlertShowsAndNoMailIsMade) {
    TQViewController* hub = showHub();
    ASSERT_NE(hub, nullptr);
    // With canSend false no mail is composed; only the no-account alert shows.
    driver.mail.canSend = false;
    hub->sendVocEmail();
    driver.settle();

    EXPECT_TRUE(driver.mail.mails.empty());
    platform::ui::AlertView* alert = driver.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->message(), "No mail program is set up on this device.");
    ASSERT_EQ(alert->buttonCount(), 1U);
    EXPECT_EQ(alert->button(0).title(), "OK");
    EXPECT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(driver.alert(), nullptr);
}

// A sent mail says nothing more. One no mail program took is told with the no-account
// alert: where it waits, or why it could not be kept. A cancelled one is told.
TEST_F(FeedbackMailTest, OnlyAMailThatWasSentIsNotReported) {
    TQViewController* hub = showHub();
    ASSERT_NE(hub, nullptr);
    // Each answer is either a Delivery or an Error; for "failed" the alert adds the error text
    // after a colon.
    const struct {
        const char* name;
        platform::Result<mail::Delivery> answer;
        const char* alert;  // null: none
    } cases[] = {
        {"sent", mail::Delivery{}, nullptr},
        {"saved", mail::Delivery{.kind = mail::Delivery::Kind::outbox, .outboxFile = "/o/1.eml"},
         "No mail program is set up on this device.\n\nThe feedback mail waits in /o/1.eml."},
        {"failed",
         platform::Error{mail::kErrorDomain, mail::kOutboxUnwritable, "the outbox is read-only"},
         "No mail program is set up on this device.\n\nThe feedback mail could not be sent or "
         "saved: the outbox is read-only"},
        {"cancelled", platform::Error{mail::kErrorDomain, mail::kCancelled, "closed"},
         "The feedback mail was not sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.mail.mails.clear();
        driver.mail.answer = c.answer;
        hub->sendVocEmail();
        driver.settle();
        // Every case composes exactly one mail; only the alert that follows differs.
        EXPECT_EQ(driver.mail.mails.size(), 1U);
        platform::ui::AlertView* alert = driver.alert();
        if (c.alert == nullptr) {
            EXPECT_EQ(alert, nullptr);
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->message(), c.alert);
        EXPECT_TRUE(driver.answerAlert("OK"));
        EXPECT_EQ(driver.topScene(), TQViewController::kScene);
    }
}

// On a desktop without a mail program the mail goes into the outbox, and the no-account alert
// says where it waits.
TEST_F(FeedbackMailTest, WithNoMailProgramTheAlertSaysWhereTheMailWaits) {
    TQViewController* hub = showHub();
    ASSERT_NE(hub, nullptr);
    // The composer gets an outbox folder, a time function returning zero, and a program path that
    // does not exist, so it keeps the mail in the outbox.
    const fs::path outbox = logs.path() / "Outbox";
    mail::XdgEmailComposer composer(driver.loop,
                                    mail::EmlOutbox(outbox, [] { return std::int64_t{0}; }),
                                    (logs.path() / "no-such-program").string());
    ASSERT_TRUE(composer.canSendMail()) << "the outbox takes it";
    AnswerWatch watch(composer);

    TQFeedbackMailSender::sendVocEmail(*hub, watch);
    // The composer answers through the loop, so the loop runs until AnswerWatch has seen that
    // answer.
    ASSERT_TRUE(testing_support::runLoopUntil(driver.loop, [&] { return watch.answered; }));
    driver.settle();

    std::vector<fs::path> kept;
    // The single file in the outbox is the kept mail, and its path must appear in the alert.
    for (const auto& entry : fs::directory_iterator(outbox)) {
        kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1U);
    platform::ui::AlertView* alert = driver.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "");
    const std::string where = "The feedback mail waits in " + kept.front().string() + ".";
    EXPECT_EQ(alert->message(), "No mail program is set up on this device.\n\n" + where);
    ASSERT_EQ(alert->buttonCount(), 1U);
    EXPECT_TRUE(driver.answerAlert("OK"));
    EXPECT_EQ(driver.alert(), nullptr);
    EXPECT_EQ(driver.topScene(), TQViewController::kScene);
}

// A log file gone since it was listed and a database that is not there: the mail still opens,
// without them.
TEST_F(FeedbackMailTest, FilesThatCannotBeReadAreLeftOut) {
    // removed.log sits between two real files; the checks at positions 0 and 1 show it is dropped
    // without reordering the rest.
    const std::vector<fs::path> files = logFiles();
    const struct {
        const char* name;
        fs::path database;
        std::size_t attachments;
    } cases[] = {
        {"no database file", logs.path() / "none.db", 2},
        {"not a database", files[0], 2},
        {"the live database", air.database.databasePath(), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const mail::Mail made = TQFeedbackMail::make(
            "9.9", {.logFiles = {files[0], logs.path() / "removed.log", files[2]},
                    .database = c.database,
                    .snapshotFolder = logs.path() / "snapshot"});
        EXPECT_EQ(made.subject, "[KavoManager VOC] 9.9");
        EXPECT_EQ(made.body, TQFeedbackMail::kBody);
        ASSERT_EQ(made.attachments.size(), c.attachments);
        EXPECT_EQ(made.attachments[0].path, files[0]);
        EXPECT_EQ(made.attachments[1].path, files[2]);
    }
    // Checking for the database must not create the file.
    EXPECT_FALSE(fs::exists(logs.path() / "none.db")) << "never made by looking";
}

// Once through a mail program on the machine: it gets every file by path, and what it reads
// is the log text and a database with the live rows.
TEST_F(FeedbackMailTest, AMailProgramReceivesEveryFileOfTheMail) {
    TQViewController* hub = showHub();
    ASSERT_NE(hub, nullptr);
    const fs::path bin = logs.path() / "bin";
    const fs::path received = logs.path() / "received";
    fs::create_directories(bin);
    fs::create_directories(received);
    const fs::path program = bin / "xdg-email";
    // The script walks its arguments, and for each --attach it copies the following path into
    // received and shifts once more, so only attached files are copied.
    std::ofstream(program) << "#!/bin/sh\n"
                              "while [ $# -gt 0 ]; do\n"
                              "  if [ \"$1\" = --attach ]; then cp \"$2\" '"
                           << received.string()
                           << "'/; shift; fi\n"
                              "  shift\n"
                              "done\n";
    // owner_all includes execute permission, which the composer needs to run the script.
    fs::permissions(program, fs::perms::owner_all);
    mail::XdgEmailComposer composer(
        driver.loop, mail::EmlOutbox(logs.path() / "Outbox", [] { return std::int64_t{0}; }),
        program.string());
    AnswerWatch watch(composer);

    TQFeedbackMailSender::sendVocEmail(*hub, watch);
    ASSERT_TRUE(testing_support::runLoopUntil(driver.loop, [&] { return watch.answered; }));
    driver.settle();

    EXPECT_EQ(driver.alert(), nullptr);
    // No outbox folder means the composer did not fall back to keeping the mail.
    EXPECT_FALSE(fs::exists(logs.path() / "Outbox")) << "the program took the mail";
    for (const fs::path& file : logFiles()) {
        // Each log arrives under its own file name with the same bytes, and db.sqlite holds the
        // live rows.
        EXPECT_EQ(contentOf(received / file.filename()), contentOf(file)) << file;
    }
    EXPECT_EQ(probeNames(received / "db.sqlite"), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace screens_test
