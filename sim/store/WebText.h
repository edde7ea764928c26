#pragma once

#include <map>
#include <string>
#include <string_view>

// The small text codings of the simulated back end's pages and answers.
namespace kavostore {

// The UTF-8 bytes of text with all but letters, digits and -._~ percent-escaped.
[[nodiscard]] std::string percentEncoded(std::string_view text);
// Text safe inside an HTML element or a quoted attribute.
[[nodiscard]] std::string htmlEscaped(std::string_view text);
// A JSON string literal, quotes included.
[[nodiscard]] std::string jsonQuoted(std::string_view text);
// The fields of an application/x-www-form-urlencoded body: "+" is a blank, an escape that is
// not one stays as written (the phone sends some values unescaped).
[[nodiscard]] std::multimap<std::string, std::string> formFields(std::string_view body);

}  // namespace kavostore
