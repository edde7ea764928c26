#pragma once

namespace platform::mail {
class MailComposer;
}
namespace platform::ui {
class Page;
}

// `sendVocEmail` of the home hub, the welcome page and the scan list, the same for all three:
// the no-account alert when no mail can go, else the feedback mail handed to the mail layer.
// A mail no mail program took is told with the same alert, saying where the mail waits, or why
// it could not be kept; a cancelled one is told too, so that nobody waits for an answer to a
// report that never left.
class TQFeedbackMailSender {
public:
    TQFeedbackMailSender() = delete;

    static void sendVocEmail(platform::ui::Page& page, platform::mail::MailComposer& composer);
};
