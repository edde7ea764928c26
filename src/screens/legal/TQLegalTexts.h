#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class UserDefaults;
}

// What the legal text page shows for a content type: the title and the text, built from the
// localisation table and the application's own files. Read anew on every call, so that a
// changed sales code or language shows at the next appearance.
class TQLegalTexts {
public:
    TQLegalTexts() = delete;

    // The content types, as the legal menu and the consent page hand them over.
    enum ContentType : std::int32_t {
        openSource = 0,
        quorvelLegal = 1,
        ondraVoice = 2,
        eula = 3,
        eulaOndra = 4,
        eulaFindMyKavo = 5,
        eulaDiagnostic = 6,
    };

    // The key of the type's page title; none for a type no text answers.
    [[nodiscard]] static std::optional<std::string_view> titleKey(std::int32_t type);
    // Whether the type shows the voice assistant's terms, which may be the Korean web page.
    [[nodiscard]] static bool isOndra(std::int32_t type) {
        return type == ondraVoice || type == eulaOndra;
    }
    // The text view's text for the type; empty for a type no text answers and for a missing
    // file. The voice assistant's terms are the joined keys here (see koreanOndraHTML).
    [[nodiscard]] static std::string text(std::int32_t type);

    // The parts.
    [[nodiscard]] static std::string openSourceNotice();
    [[nodiscard]] static std::string quorvelLegalContent();
    [[nodiscard]] static std::string ondraContent();
    [[nodiscard]] static std::string findMyKavoContent();
    [[nodiscard]] static std::string diagnosticContent();

    // The sales code the voice-assistant choice reads: the watch's information group's once
    // the set-up has ended, the set-up's own before; none when it is not text.
    [[nodiscard]] static std::optional<std::string> ondraSalesCode(
        const platform::UserDefaults& defaults);
    // Korean terms: a Korean sales code and "ko" as the first preferred language.
    [[nodiscard]] static bool isKoreanOndra(const std::optional<std::string>& salesCode,
                                            std::string_view firstLanguage);
    // The Korean terms, an HTML page; empty when the file is missing.
    [[nodiscard]] static std::string koreanOndraHTML();
};

// Whether the text list holds the code: a substring test, where an empty code is in no list.
[[nodiscard]] bool salesCodeListed(std::string_view list, std::string_view salesCode);
