/*
 * Encodes text for the simulated back end's answers as percent escapes, HTML entities or JSON
 * string literals, and decodes form-encoded bodies into fields. Each function reads its input
 * once, byte by byte, into a new string. formFields splits on '&' and '=' and decodes each side
 * with formDecoded.
 */
#include "sim/store/WebText.h"

#include <cstdio>

#include "platform/foundation/Text.h"

namespace kavostore {

namespace {

constexpr const char* kHex = "0123456789ABCDEF";

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

std::string formDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '+') {
            out.push_back(' ');
            continue;
        }
        // Both hex digits must exist, so a trailing "%4" stays literal, as does a '%' followed by
        // non-hex characters.
        if (c == '%' && at + 2 < text.size()) {
            const int high = platform::hexDigitValue(text[at + 1]);
            const int low = platform::hexDigitValue(text[at + 2]);
            if (high >= 0 && low >= 0) {
                // "%41" gives 4*16+1 = 65, 'A'.
                out.push_back(static_cast<char>(high * 16 + low));
                // Skips the two digits; the loop's ++at then moves past the last one.
                at += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

}  // namespace

std::string percentEncoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (unreserved(c)) {
            out.push_back(c);
        } else {
            // Going through unsigned char keeps bytes above 0x7F non-negative, so 0xC3 indexes
            // kHex as "%C3".
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0F]);
        }
    }
    return out;
}

std::string htmlEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string jsonQuoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::multimap<std::string, std::string> formFields(std::string_view body) {
    std::multimap<std::string, std::string> fields;
    while (!body.empty()) {
        const auto end = body.find('&');
        const std::string_view pair = body.substr(0, end);
        // Empty pairs, as from "a=1&&b=2" or a trailing '&', add no field.
        if (!pair.empty()) {
            const auto equals = pair.find('=');
            // A name without '=' gets an empty value, and repeated names are all kept, in the
            // order they came.
            fields.emplace(formDecoded(pair.substr(0, equals)),
                           equals == std::string_view::npos ? std::string()
                                                            : formDecoded(pair.substr(equals + 1)));
        }
        if (end == std::string_view::npos) {
            break;
        }
        body.remove_prefix(end + 1);
    }
    return fields;
}

}  // namespace kavostore
