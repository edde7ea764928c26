/*
 * Expands printf-style format strings against a span of tagged arguments and appends the result to
 * a std::string. appendFormatArgs copies the literal text between '%' signs and tries appendPlain
 * for bare integer and text conversions. Anything else is parsed into a Spec and handed to
 * convert. convert picks a reading of the argument (textOf, integerOf, realOf) and writes it
 * through pad, appendInteger or a rebuilt printf format. Arguments are taken strictly in order,
 * including those consumed by '*'. Unknown conversions stay as written, and a conversion with no
 * argument left is copied as text.
 */
#include "logging/LGFormat.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>

namespace lg {

namespace {

// What a conversion's length modifier means here: the width of unsigned and hexadecimal
// conversions of negative numbers.
enum class Length { none, hh, h, wide, other };

// Plain values, so that reading one costs no memory.
struct Spec {
    // The flags given, as bits of kFlags: repeating one changes nothing.
    unsigned flags = 0;
    // Absent when no digits and no '*' are given, or when the '*' argument has no integer reading.
    std::optional<int> width;
    // A '.' with no digits sets 0, as printf does, so "%.s" writes nothing.
    std::optional<int> precision;
    Length length = Length::none;
    char conversion = 0;
};

// Bit i of Spec::flags stands for kFlags[i], so flagBit and printfSpec must keep this order.
constexpr std::string_view kFlags = "-+ #0";
// The bit of '-', the first character of kFlags.
constexpr unsigned kLeft = 1;

// By position in kFlags, without a search: it runs for every conversion.
unsigned flagBit(char c) {
    // 0 for any other character, which ends the flag loop.
    switch (c) {
        case '-':
            return 1u << 0;
        case '+':
            return 1u << 1;
        case ' ':
            return 1u << 2;
        case '#':
            return 1u << 3;
        case '0':
            return 1u << 4;
        default:
            return 0;
    }
}

// 'n' is not listed, so "%n" is copied as text and takes no argument.
bool isConversion(char c) {
    switch (c) {
        case 'd': case 'i': case 'u': case 'o': case 'x': case 'X': case 'c': case 's': case '@':
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': case 'p':
            return true;
        default:
            return false;
    }
}

bool isLengthModifier(char c) {
    // Any run of these characters is consumed, and lengthOf then judges the whole run.
    return c == 'h' || c == 'l' || c == 'q' || c == 'z' || c == 't' || c == 'j' || c == 'L';
}

Length lengthOf(std::string_view text) {
    if (text.empty()) {
        return Length::none;
    }
    // Runs such as "lll", "hl" or "L" fall through to other, which convert masks to 32 bits like
    // none.
    if (text == "l" || text == "ll" || text == "q" || text == "z" || text == "t" || text == "j") {
        return Length::wide;
    }
    return text == "hh" ? Length::hh : text == "h" ? Length::h : Length::other;
}

// Reads the text of an argument for %s and %@.
std::string textOf(const FormatArg& arg) {
    // string_view is copied, a null pointer reads "(null)" and other pointers are written with %p.
    // Any other alternative is wrapped in a platform::Value and read through stringValue.
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string_view>) {
                return std::string(v);
            } else if constexpr (std::is_same_v<T, const platform::Value*>) {
                return v->description();
            } else if constexpr (std::is_same_v<T, const void*>) {
                if (v == nullptr) {
                    return "(null)";
                }
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, "%p", v);
                return buffer;
            } else {
                return *platform::Value(v).stringValue();
            }
        },
        arg.data());
}

// Texts and pointers have no integer reading, so %d of a text falls back to textOf in
// appendFormatArgs.
std::optional<std::int64_t> integerOf(const FormatArg& arg) {
    return std::visit(
        [](const auto& v) -> std::optional<std::int64_t> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::uint64_t>) {
                // Reinterpreted as two's complement, so 2^64-1 reads as -1.
                return static_cast<std::int64_t>(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return platform::Value(v).intValue();
            } else if constexpr (std::is_same_v<T, const platform::Value*>) {
                return v->isNumber() ? v->intValue() : std::nullopt;
            } else {
                return std::nullopt;
            }
        },
        arg.data());
}

// Integers above 2^53 may round, for example 2^53+1 becomes 2^53.
std::optional<double> realOf(const FormatArg& arg) {
    return std::visit(
        [](const auto& v) -> std::optional<double> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t> ||
                          std::is_same_v<T, double>) {
                return static_cast<double>(v);
            } else if constexpr (std::is_same_v<T, const platform::Value*>) {
                return v->isNumber() ? v->doubleValue() : std::nullopt;
            } else {
                return std::nullopt;
            }
        },
        arg.data());
}

void pad(std::string& out, std::string_view text, const Spec& spec) {
    // With no width this is 0, and the text is appended unchanged.
    const std::size_t width = spec.width ? static_cast<std::size_t>(*spec.width) : 0;
    if (text.size() >= width) {
        out += text;
        return;
    }
    const bool left = (spec.flags & kLeft) != 0;
    // Padding is always spaces, with the '0' flag ignored here: width 5 gives "   ab", or "ab   "
    // with '-'.
    if (!left && text.size() < width) {
        out.append(width - text.size(), ' ');
    }
    out += text;
    if (left && text.size() < width) {
        out.append(width - text.size(), ' ');
    }
}

// Flags come out in kFlags order however they were written or repeated. For example '0' and '-'
// with width 8, precision 3, "ll" and 'd' give "%-08.3lld".
std::string printfSpec(const Spec& spec, std::string_view length, char conversion) {
    std::string f = "%";
    for (std::size_t i = 0; i < kFlags.size(); ++i) {
        if ((spec.flags & (1u << i)) != 0) {
            f += kFlags[i];
        }
    }
    if (spec.width) {
        f += std::to_string(*spec.width);
    }
    if (spec.precision) {
        f += "." + std::to_string(*spec.precision);
    }
    f += length;
    f += conversion;
    return f;
}

// Formats into a 512-byte stack buffer first, since snprintf returns the full length it needed.
template <typename T>
void appendPrintf(std::string& out, const std::string& f, T value) {
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, f.c_str(), value);
    // A negative result, an encoding error, appends nothing.
    if (n < 0) {
        return;
    }
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    // One extra byte for the terminator snprintf writes, dropped by the resize below.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    out += big;
}

// Integers with no flag, width or precision, the most common conversions of log lines, as
// printf writes them, without building a printf format.
template <typename T>
void appendInteger(std::string& out, const Spec& spec, char conversion, T value) {
    // The rebuilt format always says "ll", so callers must pass long long or unsigned long long.
    if (spec.flags != 0 || spec.width || spec.precision) {
        appendPrintf(out, printfSpec(spec, "ll", conversion), value);
        return;
    }
    // 'd' and 'u' are decimal. 'c' never reaches here.
    const int base = conversion == 'o' ? 8 : conversion == 'x' || conversion == 'X' ? 16 : 10;
    char buffer[32];
    // 32 bytes hold any 64-bit value, with octal needing the most at 22 digits.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, base).ptr;
    // to_chars writes lowercase digits, so 255 under 'X' becomes "ff" and then "FF".
    if (conversion == 'X') {
        for (char* c = buffer; c != end; ++c) {
            *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
        }
    }
    out.append(buffer, end);
}

// Returns false when the argument has no reading for the conversion.
bool convert(std::string& out, const Spec& spec, const FormatArg& arg) {
    switch (spec.conversion) {
        case 's':
        case '@': {
            // Precision keeps a prefix of the text before padding.
            if (const auto* view = std::get_if<std::string_view>(&arg.data())) {
                // A text is written as it stands: no copy of it first.
                pad(out,
                    view->substr(0, spec.precision ? static_cast<std::size_t>(*spec.precision)
                                                   : std::string_view::npos),
                    spec);
                return true;
            }
            // Whole numbers (and flags) read as Value's description writes them, without one.
            char digits[24];
            std::string_view number;
            if (const auto* i = std::get_if<std::int64_t>(&arg.data())) {
                number = {digits, std::to_chars(digits, digits + sizeof digits, *i).ptr};
            } else if (const auto* u = std::get_if<std::uint64_t>(&arg.data())) {
                number = {digits, std::to_chars(digits, digits + sizeof digits, *u).ptr};
            }
            // Empty only when the argument is neither integer alternative, since to_chars writes
            // at least one digit.
            if (!number.empty()) {
                pad(out,
                    number.substr(0, spec.precision ? static_cast<std::size_t>(*spec.precision)
                                                    : std::string_view::npos),
                    spec);
                return true;
            }
            std::string text = textOf(arg);
            // Precision truncates only when shorter than the text.
            if (spec.precision && static_cast<std::size_t>(*spec.precision) < text.size()) {
                text.resize(static_cast<std::size_t>(*spec.precision));
            }
            pad(out, text, spec);
            return true;
        }
        case 'd':
        case 'i': {
            // Unsigned values print as unsigned, so 2^63 reads 9223372036854775808, not a negative
            // number.
            if (std::holds_alternative<std::uint64_t>(arg.data())) {
                appendInteger(out, spec, 'u',
                              static_cast<unsigned long long>(std::get<std::uint64_t>(arg.data())));
                return true;
            }
            const auto i = integerOf(arg);
            if (!i) {
                return false;
            }
            // The cast matches the "ll" that appendInteger's printf path uses.
            appendInteger(out, spec, 'd', static_cast<long long>(*i));
            return true;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        case 'c': {
            std::uint64_t u = 0;
            if (std::holds_alternative<std::uint64_t>(arg.data())) {
                u = std::get<std::uint64_t>(arg.data());
            } else if (const auto i = integerOf(arg)) {
                // Negative values keep their two's complement bits, so -1 becomes 2^64-1 before
                // masking.
                u = static_cast<std::uint64_t>(*i);
            } else {
                return false;
            }
            if (spec.conversion == 'c') {
                // Only the low byte is written, with no padding.
                out += static_cast<char>(u);
                return true;
            }
            // A negative number shows in the width the caller's length modifier names.
            if (spec.length != Length::wide) {
                // -1 under %x gives "ffffffff", under %hhx "ff" and under %lx sixteen 'f's. Larger
                // non-negative values lose their high bits too, so 2^32+1 under %x gives "1".
                u &= spec.length == Length::hh  ? 0xFFu
                     : spec.length == Length::h ? 0xFFFFu
                                                : 0xFFFFFFFFu;
            }
            appendInteger(out, spec, spec.conversion, static_cast<unsigned long long>(u));
            return true;
        }
        case 'p': {
            // Only a pointer argument has a %p reading. Anything else is shown through textOf.
            const auto* p = std::get_if<const void*>(&arg.data());
            if (p == nullptr) {
                return false;
            }
            appendPrintf(out, printfSpec(spec, "", 'p'), *p);
            return true;
        }
        // Only the real conversions remain here. The length text is dropped because the value
        // passed is always a double.
        default: {  // reals
            const auto d = realOf(arg);
            if (!d) {
                return false;
            }
            appendPrintf(out, printfSpec(spec, "", spec.conversion), *d);
            return true;
        }
    }
}

// The commonest conversions of log lines, with nothing between the '%' and the conversion
// but a length that makes it wide: a whole number for d, i, u, x, s or @, or a text for s or
// @, written as convert writes it without reading a Spec. False for anything else.
bool appendPlain(std::string& out, char conversion, bool wide, const FormatArg& arg) {
    // Appends only when returning true, so the caller can parse the same conversion afresh on
    // false.
    if (const auto* text = std::get_if<std::string_view>(&arg.data())) {
        if (conversion != 's' && conversion != '@') {
            return false;
        }
        out += *text;
        return true;
    }
    // Reals, pointers and Values take the full path.
    const auto* i = std::get_if<std::int64_t>(&arg.data());
    const auto* u = std::get_if<std::uint64_t>(&arg.data());
    if (i == nullptr && u == nullptr) {
        return false;
    }
    char digits[24];
    char* end = nullptr;
    switch (conversion) {
        case 'd':
        case 'i':
        case 's':
        case '@':
            // Signed or unsigned as the argument holds it, with no masking.
            end = i != nullptr ? std::to_chars(digits, digits + sizeof digits, *i).ptr
                               : std::to_chars(digits, digits + sizeof digits, *u).ptr;
            break;
        case 'u':
        case 'x': {
            // Same masking as convert: without "l", "ll" or "z", -1 under %x gives "ffffffff". 'X'
            // and 'o' are not handled and return false.
            std::uint64_t value = i != nullptr ? static_cast<std::uint64_t>(*i) : *u;
            if (!wide) {
                value &= 0xFFFFFFFFu;
            }
            end = std::to_chars(digits, digits + sizeof digits, value, conversion == 'x' ? 16 : 10)
                      .ptr;
            break;
        }
        default:
            return false;
    }
    out.append(digits, end);
    return true;
}

}  // namespace

// Starts from an empty string.
std::string formatArgs(std::string_view format, std::span<const FormatArg> args) {
    std::string out;
    appendFormatArgs(out, format, args);
    return out;
}

void appendFormatArgs(std::string& out, std::string_view format, std::span<const FormatArg> args) {
    // An estimate only: texts count their length and other arguments 16 bytes. Longer output just
    // grows the string.
    std::size_t room = format.size();
    for (const FormatArg& arg : args) {
        const auto* text = std::get_if<std::string_view>(&arg.data());
        room += text != nullptr ? text->size() : 16;
    }
    out.reserve(out.size() + room);
    std::size_t next = 0;
    std::size_t i = 0;
    // Consumes the next argument even when it has no integer reading, in which case the width or
    // precision stays absent.
    const auto takeInt = [&]() -> std::optional<int> {
        if (next >= args.size()) {
            return std::nullopt;
        }
        const auto v = integerOf(args[next++]);
        return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
    };
    while (i < format.size()) {
        // Each run of literal text is copied in one append.
        const std::size_t percent = format.find('%', i);
        if (percent == std::string_view::npos) {
            out += format.substr(i);
            break;
        }
        out.append(format.data() + i, percent - i);
        std::size_t j = percent + 1;
        // "%%" takes no argument.
        if (j < format.size() && format[j] == '%') {
            out += '%';
            i = j + 1;
            continue;
        }
        // The shortcut sees only a conversion character, optionally after "l", "ll" or "z". For
        // example "%lld" leaves k on 'd', while "%5d" or "%hd" fail and go through the full parse.
        if (next < args.size()) {
            std::size_t k = j;
            const bool wide = k < format.size() && (format[k] == 'l' || format[k] == 'z');
            if (wide && format[k++] == 'l' && k < format.size() && format[k] == 'l') {
                ++k;
            }
            if (k < format.size() && appendPlain(out, format[k], wide, args[next])) {
                ++next;
                i = k + 1;
                continue;
            }
        }
        Spec spec;
        // Flags may come in any order and repeat.
        while (j < format.size()) {
            const unsigned bit = flagBit(format[j]);
            if (bit == 0) {
                break;
            }
            spec.flags |= bit;
            ++j;
        }
        // A negative '*' width means left-justify: "%*d" with -6 and 7 gives "7     ".
        if (j < format.size() && format[j] == '*') {
            spec.width = takeInt();
            if (spec.width && *spec.width < 0) {
                spec.flags |= kLeft;
                spec.width = -*spec.width;
            }
            ++j;
        } else {
            int w = 0;
            bool any = false;
            // Digits stop being read once the value reaches 10000, so a sixth digit is left behind
            // and the conversion is then copied as text.
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && w < 10000) {
                w = w * 10 + (format[j++] - '0');
                any = true;
            }
            if (any) {
                spec.width = w;
            }
        }
        if (j < format.size() && format[j] == '.') {
            ++j;
            if (j < format.size() && format[j] == '*') {
                spec.precision = takeInt();
                // A negative '*' precision counts as none, as in printf.
                if (spec.precision && *spec.precision < 0) {
                    spec.precision.reset();
                }
                ++j;
            } else {
                int p = 0;
                while (j < format.size() && format[j] >= '0' && format[j] <= '9' && p < 10000) {
                    p = p * 10 + (format[j++] - '0');
                }
                spec.precision = p;
            }
        }
        const std::size_t lengthStart = j;
        while (j < format.size() && isLengthModifier(format[j])) {
            ++j;
        }
        spec.length = lengthOf(format.substr(lengthStart, j - lengthStart));
        // For example "%k" copies "%" here and 'k' as literal text next. Any argument already
        // taken by '*' stays consumed.
        if (j >= format.size() || !isConversion(format[j])) {
            // Not a conversion we know: keep the text as written.
            out += format.substr(percent, j - percent);
            i = j;
            continue;
        }
        spec.conversion = format[j];
        // No argument left: the conversion is copied as written, such as "%5d".
        if (next >= args.size()) {
            out += format.substr(percent, j + 1 - percent);
        } else {
            const FormatArg& arg = args[next++];
            const auto* text = std::get_if<std::string_view>(&arg.data());
            if (text != nullptr && (spec.conversion == '@' || spec.conversion == 's') &&
                spec.flags == 0 && !spec.width && !spec.precision) {
                // The commonest of all, a text in its place: as it stands.
                out += *text;
            } else if (!convert(out, spec, arg)) {
                // The argument has no reading for this conversion: show what it holds.
                pad(out, textOf(arg), spec);
            }
        }
        // Resumes just after the conversion character.
        i = j + 1;
    }
}

}  // namespace lg
