/*
 * Serves the carrier's two simulated pages from one State that the constructor hands to both
 * routes. A request for the log-in page counts a visit and returns a form with the test subscriber
 * already filled in. The form posts to the sign-in path, which checks the user and password and
 * records each attempt with whether it was accepted. The getters copy the counter and the list
 * under the same mutex the handlers take, so tests can read them while store threads are
 * answering.
 */
#include "sim/store/CarrierPage.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "sim/store/WebText.h"

namespace kavostore {

namespace {

// The content type of every answer these pages give, including the 405 and 401 ones.
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kTitle = "Your carrier account";

// The status passes through unchanged, so refused requests still get a whole styled document, with
// content placed inside main as given.
StoreAnswer page(int status, std::string_view content) {
    return {status, kHtml,
            std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                        "<title>") +
                kTitle +
                "</title><style>"
                "body{margin:0;font-family:sans-serif;background:#f4f4f4;color:#1d1d1d}"
                "header{background:#0a5aa8;color:#fff;padding:14px 16px}"
                "header h1{margin:0;font-size:20px}"
                "main{padding:20px 16px;display:flex;flex-direction:column;gap:12px}"
                "form{display:flex;flex-direction:column;gap:8px}"
                "input{font-size:16px;padding:10px;border:1px solid #b8bcc2;border-radius:6px}"
                "button{margin-top:12px;font-size:16px;padding:12px;border:0;border-radius:22px;"
                "background:#0a5aa8;color:#fff}"
                "</style></head>\n<body><header><h1>" +
                kTitle + "</h1></header>\n<main>" + std::string(content) +
                "</main>\n</body></html>\n"};
}

}  // namespace

// Held through a shared_ptr that each route lambda copies, so the handlers keep working even after
// the CarrierPage object is gone; mutex guards visits and signIns.
struct CarrierPage::State {
    mutable std::mutex mutex;
    int visits = 0;
    std::vector<CarrierSignIn> signIns;

    // Counts every request of the page path whatever its method; the lock is released before the
    // HTML is built.
    StoreAnswer logIn(const StoreRequest&) {
        {
            std::lock_guard lock(mutex);
            ++visits;
        }
        return page(200, std::string("<h2>Manage NumberSync</h2>"
                                     "<p>Log in to set up NumberSync for your watch.</p>"
                                     "<form id=\"") +
                             kFormId + "\" method=\"post\" action=\"" + kSignInPath + "\">" +
                             "<label for=\"user\">User ID</label>"
                             "<input id=\"user\" name=\"user\" type=\"email\" value=\"" +
                             htmlEscaped(kTestSubscriber) +
                             "\"><label for=\"password\">Password</label>"
                             "<input id=\"password\" name=\"password\" type=\"password\">"
                             "<button id=\"" +
                             kSignInButtonId + "\" type=\"submit\">Log in</button></form>");
    }

    StoreAnswer signIn(const StoreRequest& request) {
        // Only a POST counts as a sign-in; anything else gets 405 and is not recorded.
        if (request.method != "POST") {
            return page(405, "<p>Log in from the log-in page.</p>");
        }
        const std::string user = request.parameter("user");
        // Both fields must match exactly; a missing parameter reads as an empty string and so
        // fails.
        const bool accepted =
            user == kTestSubscriber && request.parameter("password") == kTestPassword;
        {
            std::lock_guard lock(mutex);
            // Every POST is recorded, refused ones too, with the user id exactly as it was typed.
            signIns.push_back({user, accepted});
        }
        if (!accepted) {
            // Both outcomes carry kResultId, so a test can find the result text by the same id
            // whether it passed or failed.
            return page(401, std::string("<p id=\"") + kResultId +
                                 "\">The user ID or password is not right.</p>");
        }
        return page(200, std::string("<p id=\"") + kResultId +
                             "\">NumberSync is being set up for your number. Your watch will "
                             "tell you when it is ready; you can go back to the app.</p>");
    }
};

// Each route captures its own copy of state_, which is why either the store or this object may be
// destroyed first.
CarrierPage::CarrierPage(StoreServer& store) : state_(std::make_shared<State>()) {
    store.addRoute(kPagePath,
                   [state = state_](const StoreRequest& request) { return state->logIn(request); });
    store.addRoute(kSignInPath, [state = state_](const StoreRequest& request) {
        return state->signIn(request);
    });
}

int CarrierPage::pageVisits() const {
    // Returns a copy taken under the lock, never a reference into the shared state.
    std::lock_guard lock(state_->mutex);
    return state_->visits;
}

std::vector<CarrierSignIn> CarrierPage::signIns() const {
    std::lock_guard lock(state_->mutex);
    return state_->signIns;
}

}  // namespace kavostore
