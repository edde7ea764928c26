/*
 * Sends the feedback mail through a MailComposer and tells the user how it ended. sendVocEmail
 * asks canSendMail first and shows the no-account alert without building a mail if it cannot.
 * Otherwise it builds the mail from the application's sources and passes compose a callback that
 * holds only a weak reference to the page. reportOutcome shows nothing when a mail program took
 * the mail. For a mail kept in the outbox, or one that failed, it shows the no-account alert plus
 * where the mail waits or the error. For a cancelled mail it shows a short notice.
 */
#include "screens/home/TQFeedbackMailSender.h"

#include <string>
#include <utility>

#include "logging/LGLog.h"
#include "platform/foundation/BuildVersion.h"
#include "platform/host/AppHost.h"
#include "platform/mail/Mail.h"
#include "platform/ui/Navigation.h"
#include "screens/home/TQFeedbackMail.h"
#include "ui/TQPageAlert.h"
#include "utils/TQLocalization.h"

namespace {

// A one-button alert with the localized "ok", no title and no handler; the result of present is
// ignored.
void tell(platform::ui::Page& page, std::string message) {
    (void)TQPageAlert::present(page,
                               platform::Alert{.title = {},
                                               .message = std::move(message),
                                               .buttons = {TQLocalization::localizedString("ok")},
                                               .pressed = {}});
}

// No mail program took the mail: the no-account alert, and what became of the mail.
void tellNoMailProgram(platform::ui::Page& page, const std::string& fate) {
    // A blank line separates the no-account text from the account of the mail's fate.
    tell(page, TQLocalization::localizedString("No mail account set up on device") + "\n\n" + fate);
}

void reportOutcome(platform::ui::Page& page,
                   const platform::Result<platform::mail::Delivery>& sent) {
    // A successful delivery of any kind other than outbox needs no message, so it falls through to
    // the return.
    if (sent.ok()) {
        if (sent->kind == platform::mail::Delivery::Kind::outbox) {
            LG_INFO("Feedback mail: saved in %@", sent->outboxFile.string());
            tellNoMailProgram(page, TQLocalization::localizedFormat("feedback_mail_kept",
                                                                    sent->outboxFile.string()));
        }
        return;
    }
    const platform::Error& error = sent.error();
    // A cancel is recognised by both domain and code, so the same code from another domain is
    // reported as a failure.
    if (error.domain == platform::mail::kErrorDomain && error.code == platform::mail::kCancelled) {
        LG_INFO("Feedback mail: cancelled");
        tell(page, TQLocalization::localizedString("feedback_mail_cancelled"));
        return;
    }
    LG_ERROR("Feedback mail: not sent (%@)", error.message);
    tellNoMailProgram(page, TQLocalization::localizedFormat("feedback_mail_failed", error.message));
}

}  // namespace

void TQFeedbackMailSender::sendVocEmail(platform::ui::Page& page,
                                        platform::mail::MailComposer& composer) {
    if (!composer.canSendMail()) {
        tell(page, TQLocalization::localizedString("No mail account set up on device"));
        return;
    }
    // The mail is built at the moment of the tap, so the log list and the database copy are as of
    // that moment.
    composer.compose(
        TQFeedbackMail::make(platform::kApplicationVersion, TQFeedbackMail::applicationSources()),
        [page = page.weakPage()](const platform::Result<platform::mail::Delivery>& sent) {
            if (!page) {
                LG_INFO("Feedback mail: answered after its page left; nothing is shown");
                return;
            }
            reportOutcome(*page, sent);
        });
}
