/*
 * Builds the legal page's titles and texts for each content type from localisation keys and
 * bundled resource files, and decides whether the voice assistant's terms should be the Korean
 * HTML page. titleKey and text switch on the same content types, and text hands each type to one
 * builder. The builders either join localised strings with fixed separators or read a resource
 * file; a failed read is logged and gives an empty text. The Korean choice reads the sales code
 * from the stored defaults, then tests it against a fixed list together with the first preferred
 * language.
 */
#include "screens/legal/TQLegalTexts.h"

#include "listener/TQWatchConnection.h"
#include "logging/LGLog.h"
#include "platform/foundation/UserDefaults.h"
#include "screens/legal/TQLegalResource.h"
#include "utils/TQLocalization.h"
#include "utils/TQUtils.h"

namespace {

// A plain comma-separated text, searched by substring in salesCodeListed rather than split into
// separate codes.
constexpr std::string_view kKoreanSalesCodes = "KOO, KTC, LUC, SKC, SKO";

// The maker's terms in reading order; a line break follows the tenth.
constexpr const char* kQuorvelLegalKeys[] = {
    "tnc_eula_010",          "tnc_eula_020",          "tnc_eula_030",
    "tnc_eula_040",          "tnc_eula_050",          "tnc_eula_060_modified",
    "tnc_eula_061_modified", "tnc_eula_062_modified", "tnc_eula_070_modified",
    "tnc_eula_080_modified", "tnc_eula_090",          "tnc_eula_100",
    "tnc_eula_110",          "tnc_eula_120",          "tnc_eula_130",
    "tnc_eula_140",          "tnc_eula_150",          "tnc_eula_160",
    "tnc_eula_170",          "tnc_eula_180",          "tnc_eula_190",
    "tnc_eula_200",
};
// Index into kQuorvelLegalKeys: the break goes before the eleventh key, that is, after the first
// ten.
constexpr std::size_t kLineBreakAfter = 10;

std::string localized(std::string_view key) {
    return TQLocalization::localizedString(key);
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    // Each search restarts just past the inserted text, so a replacement that contains the
    // searched marker is not replaced again. For example, replacing "%1$s" in "a %1$s b %1$s" with
    // "X" gives "a X b X".
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

std::string fileText(const char* name) {
    auto text = TQLegalResource::text(name);
    // A missing or unreadable file is logged and gives an empty text, which the page then shows as
    // empty.
    if (!text) {
        LG_ERROR("Legal : %@", text.error().message);
        return {};
    }
    return std::move(text).value();
}

}  // namespace

bool salesCodeListed(std::string_view list, std::string_view salesCode) {
    // Substring match: "SKC" is found in the list. An empty code is refused explicitly because an
    // empty view would be found in any list.
    return !salesCode.empty() && list.find(salesCode) != std::string_view::npos;
}

// eulaOndra, eulaFindMyKavo and eulaDiagnostic share one generic title key; any value outside the
// enumeration gives none.
std::optional<std::string_view> TQLegalTexts::titleKey(std::int32_t type) {
    switch (type) {
        case openSource:
            return "setting_opensource";
        case quorvelLegal:
            return "setting_quorvel_legal";
        case ondraVoice:
            return "new_eula_ondra_voice_functions";
        case eula:
            return "privacypolicy_eula_title";
        case eulaOndra:
        case eulaFindMyKavo:
        case eulaDiagnostic:
            return "title_eula";
        default:
            return std::nullopt;
    }
}

// quorvelLegal and eula share one text, as do ondraVoice and eulaOndra. The Korean HTML
// alternative is not chosen here; the caller picks it through isKoreanOndra and koreanOndraHTML.
std::string TQLegalTexts::text(std::int32_t type) {
    switch (type) {
        case openSource:
            return openSourceNotice();
        case quorvelLegal:
        case eula:
            return quorvelLegalContent();
        case ondraVoice:
        case eulaOndra:
            return ondraContent();
        case eulaFindMyKavo:
            return findMyKavoContent();
        case eulaDiagnostic:
            return diagnosticContent();
        default:
            return {};
    }
}

std::string TQLegalTexts::openSourceNotice() {
    return fileText(TQLegalResource::kOpenSourceNotice);
}

std::string TQLegalTexts::quorvelLegalContent() {
    std::string joined;
    // With the 22 keys, the result is keys 1 to 10 run together, one newline, then keys 11 to 22
    // run together; no other separator is added.
    for (std::size_t i = 0; i < std::size(kQuorvelLegalKeys); ++i) {
        if (i == kLineBreakAfter) {
            joined += '\n';
        }
        joined += localized(kQuorvelLegalKeys[i]);
    }
    return joined;
}

std::string TQLegalTexts::ondraContent() {
    return localized("tnc_ondra_voice_quorvel_engine_000") + "\n\n" +
           localized("tnc_ondra_voice_quorvel_engine_010");
}

std::string TQLegalTexts::findMyKavoContent() {
    std::string text = localized("privacypolicy_fmkfmd");
    const std::string name = localized("find_my_kavo");
    // Both placeholders take the same localised name, so the translated sentence may use either
    // one or both.
    replaceAll(text, "%1$s", name);
    replaceAll(text, "%2$s", name);
    return text;
}

std::string TQLegalTexts::diagnosticContent() {
    return localized("tnc_errorlog_010") + "\n\n" + localized("tnc_errorlog_020") + " " +
           localized("tnc_errorlog_030") + " " + localized("tnc_errorlog_040");
}

std::optional<std::string> TQLegalTexts::ondraSalesCode(const platform::UserDefaults& defaults) {
    std::optional<platform::Value> code;
    // Until set-up has completed, the code sits at the top level of the defaults; afterwards it is
    // read from inside the watch's information group. A missing flag counts as not completed.
    if (defaults.boolean(watch_connection::kOobeCompletedKey).value_or(false)) {
        if (const auto group = defaults.dictionary(TQUtils::kGroupKavoInfo)) {
            if (const platform::Value* found = group->find(TQUtils::kKavoSalesCode)) {
                code = *found;
            }
        }
    } else {
        code = defaults.object(TQUtils::kKavoSalesCode);
    }
    // A value that exists but is not a string, such as a number, gives no code, just as a missing
    // one does.
    const std::string* text = code ? code->stringIf() : nullptr;
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

bool TQLegalTexts::isKoreanOndra(const std::optional<std::string>& salesCode,
                                 std::string_view firstLanguage) {
    // Example: code "SKO" with first language "ko" gives true; the same code with "en", or no code
    // at all, gives false.
    return salesCode && salesCodeListed(kKoreanSalesCodes, *salesCode) && firstLanguage == "ko";
}

std::string TQLegalTexts::koreanOndraHTML() {
    return fileText(TQLegalResource::kKoreanVoiceTerms);
}
