#pragma once

namespace platform::mail {
class MailComposer;
}
namespace platform::ui {
class Page;
}

// `sendVocEmail` of the home hub, the welcome page and the scan list, the same for all three:
// the no-account alert when no mail can go, else the feedback mail handed to the mail layer.
// A mail that was neither sent nor saved is told to the user, so that nobody waits for an
// answer to a report that never left.
class TQFeedbackMailSender {
public:
    TQFeedbackMailSender() = delete;

    static void sendVocEmail(platform::ui::Page& page, platform::mail::MailComposer& composer);
};
