#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Result.h"

// The legal texts the application carries as files of its own (resources/legal, and the
// open-source notice that the program's build writes), read as UTF-8 text by file name.
class TQLegalResource {
public:
    TQLegalResource() = delete;

    static constexpr const char* kErrorDomain = "kavo.legal";
    enum ErrorCode : long {
        // No file of that name: none is carried, or the name reaches outside the folder.
        kMissing = 1,
    };

    static constexpr const char* kOpenSourceNotice = "open-source-notice.txt";
    static constexpr const char* kKoreanVoiceTerms = "ondra_quorvel_ko.txt";

    // The file's text; kMissing when there is none so named.
    [[nodiscard]] static platform::Result<std::string> text(std::string_view fileName);
};
