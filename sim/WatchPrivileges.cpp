/*
 * Answers the privilege-information request with labels for each privilege name. The request's
 * locale is recorded and a reason is chosen. On success, every listed name is mapped by its suffix
 * to a group label and a description.
 */
#include "sim/WatchPrivileges.h"

#include <array>
#include <utility>

#include "logging/LGLog.h"

namespace kavowatch {

namespace {

struct Known {
    const char* suffix;
    const char* display;
    const char* description;
};
// labelsFor scans this table in order and takes the first entry whose suffix ends the name.
constexpr std::array<Known, 4> kKnown{{{"/location", "Location", "Read where the watch is"},
                                      {"/contact", "Contacts", "Read your contacts"},
                                      {"/healthinfo", "Health", "Read your exercise records"},
                                      {"/internet", "Network", "Reach the internet"}}};

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "en_us": a language and a region, each two or three lower-case letters.
bool knownLocale(const std::string& code) {
    // "en_us" and "eng_usa" pass; "en", "EN_us" and "en_us_x" fail, the last because its region
    // part "us_x" holds an underscore.
    const auto underscore = code.find('_');
    if (underscore == std::string::npos) {
        return false;
    }
    const auto letters = [](std::string_view part) {
        return part.size() >= 2 && part.size() <= 3 &&
               part.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string_view::npos;
    };
    const std::string_view view(code);
    return letters(view.substr(0, underscore)) && letters(view.substr(underscore + 1));
}

}  // namespace

WatchPrivileges::WatchPrivileges(Watch& watch) {
    watch.answer("mgr_privilege_info_list_req",
                 [this](const ReceivedMessage& request) { return answer(request); });
}

WatchPrivileges::Labels WatchPrivileges::labelsFor(const std::string& privilege) {
    for (const Known& known : kKnown) {
        if (endsWith(privilege, known.suffix)) {
            return {known.display, known.description};
        }
    }
    // An unmatched name keeps itself as the description: "org/camera" gives Other with
    // "org/camera", and a non-string entry gives Other with an empty description.
    return {"Other", privilege};
}

std::optional<platform::Value> WatchPrivileges::answer(const ReceivedMessage& request) {
    // Unanswered requests return here, before their locale is recorded.
    if (!request.json || !answer_) {
        return std::nullopt;
    }
    const platform::Value& json = *request.json;
    const std::string locale = json["param_locale_code"].stringValue().value_or("");
    locales_.push_back(locale);
    const platform::Array* names = json["param_privilege_list"].arrayIf();
    // Precedence: a queued failNext reason, consumed by this one answer, then an unknown locale,
    // then a missing list; an absent locale reads as "" and so counts as unknown.
    int reason = kSuccess;
    if (failNext_) {
        reason = *std::exchange(failNext_, std::nullopt);
    } else if (!knownLocale(locale)) {
        reason = kUnknownLocale;
    } else if (names == nullptr) {
        reason = kInvalidParameter;
    }
    platform::Value reply{{"msgId", "mgr_privilege_info_list_res"}, {"reason", reason}};
    if (reason == kSuccess) {
        platform::Array list;
        for (const platform::Value& name : *names) {
            const Labels labels = labelsFor(name.stringValue().value_or(""));
            list.push_back(
                platform::Value{{"display", labels.display}, {"description", labels.description}});
        }
        // The list is attached only on success; other replies carry msgId and reason alone.
        reply["privilege_list"] = platform::Value(std::move(list));
    }
    LG_INFO("kavowatch: privilege labels for %@: reason %d", locale, reason);
    return reply;
}

}  // namespace kavowatch
