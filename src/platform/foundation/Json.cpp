/*
 * Reads JSON text into Value trees and writes Value trees back as JSON text. For reading,
 * nlohmann's SAX parser calls Builder, which keeps a stack of open containers and a parallel stack
 * of keys still waiting for their values, and puts each finished value into its parent or makes it
 * the root. For writing, TextWriter appends to one string and records, for each open container,
 * whether it already holds an entry, which decides commas and indentation; write() walks a Value
 * through it. Both directions refuse nesting beyond kMaxDepth and keep the first failure they
 * meet.
 */
#include "platform/foundation/Json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/foundation/Utf8.h"

namespace platform::json {

namespace {

Error jsonError(long code, std::string message) {
    return Error{kErrorDomain, code, std::move(message)};
}

enum ErrorCode : long { kNotJson = 1, kSyntax = 2, kTopLevel = 3, kTooDeep = 4, kTooManyKeys = 5 };

// ---- reading ----------------------------------------------------------------------------

// Builds a Value straight from the parser's events, with an explicit stack instead of
// recursion, and refuses nesting beyond kMaxDepth and objects beyond kMaxKeys.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add(Value()); }
    bool boolean(bool b) override { return add(Value(b)); }
    bool number_integer(number_integer_t i) override { return add(Value(std::int64_t{i})); }
    // Numbers up to INT64_MAX become signed, so 5 reads as an Int; only 2^63 and above stay
    // unsigned.
    bool number_unsigned(number_unsigned_t u) override {
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return add(Value(static_cast<std::int64_t>(u)));
        }
        return add(Value(std::uint64_t{u}));
    }
    bool number_float(number_float_t d, const string_t&) override { return add(Value(d)); }
    bool string(string_t& s) override { return add(Value(std::move(s))); }
    bool binary(binary_t&) override { return fail(kSyntax, "binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Value(Dictionary())); }
    bool key(string_t& k) override {
        // stack_.back() is the dictionary that start_object opened. A key the object already holds
        // passes the limit, because it does not add an entry. The key waits in keys_ until add
        // pairs it with its value.
        const Dictionary& object = *stack_.back().dictionaryIf();
        if (object.size() >= kMaxKeys && !object.contains(k)) {
            return fail(kTooManyKeys,
                        "object with more than " + std::to_string(kMaxKeys) + " keys");
        }
        keys_.push_back(std::move(k));
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value(Array())); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& e) override {
        // Returning false, as every fail does, makes the parser stop.
        return fail(kSyntax, "invalid JSON at byte " + std::to_string(position) + ": " +
                                 std::string(e.what()));
    }

    Result<Value> result() {
        if (error_) {
            return *error_;
        }
        return std::move(root_);
    }

private:
    // Only the first error is kept, so a later failure cannot hide its cause.
    bool fail(long code, std::string message) {
        if (!error_) {
            error_ = jsonError(code, std::move(message));
        }
        return false;
    }

    bool open(Value container) {
        // An empty stack with a root already set means a second top-level value has started after
        // the first one closed.
        if (stack_.empty() && !root_.isNull()) {
            return fail(kSyntax, "more than one top-level value");
        }
        // With kMaxDepth at 256, the 257th nested container is refused.
        if (static_cast<int>(stack_.size()) >= kMaxDepth) {
            return fail(kTooDeep, "nesting deeper than " + std::to_string(kMaxDepth));
        }
        stack_.push_back(std::move(container));
        return true;
    }

    bool close() {
        // The finished container goes through add like a scalar, so it lands in its parent or
        // becomes the root.
        Value done = std::move(stack_.back());
        stack_.pop_back();
        return add(std::move(done));
    }

    bool add(Value value) {
        if (stack_.empty()) {
            // A bare scalar at the top, such as the text "5", fails here.
            if (!value.isArray() && !value.isDictionary()) {
                return fail(kTopLevel, "top level is neither an object nor an array");
            }
            root_ = std::move(value);
            return true;
        }
        Value& parent = stack_.back();
        if (Array* array = parent.mutableArray()) {
            array->push_back(std::move(value));
        } else {
            // Inside a dictionary, the value pairs with the key pushed last.
            parent.mutableDictionary()->set(std::move(keys_.back()), std::move(value));
            keys_.pop_back();
        }
        return true;
    }

    std::vector<Value> stack_;
    std::vector<std::string> keys_;
    Value root_;
    std::optional<Error> error_;
};

}  // namespace

// ---- writing ----------------------------------------------------------------------------

void TextWriter::fail(std::string message) {
    // Keeps only the first failure; take reports it.
    if (error_.empty()) {
        error_ = std::move(message);
    }
}

void TextWriter::newline(std::size_t depth) {
    if (pretty_) {
        out_ += '\n';
        // Each level of depth indents two spaces; compact output gets no line break at all.
        out_.append(depth * 2, ' ');
    }
}

void TextWriter::beginValue() {
    // A value right after its key gets no comma, and neither does the top-level value. Otherwise a
    // comma goes in if the container already holds an entry. The second item of a top-level array
    // gets ",\n  " when pretty.
    if (std::exchange(afterKey_, false) || filled_.empty()) {
        return;
    }
    if (filled_.back()) {
        out_ += ',';
    }
    filled_.back() = true;
    newline(filled_.size());
}

void TextWriter::open(char bracket) {
    beginValue();
    out_ += bracket;
    filled_.push_back(false);
}

void TextWriter::close(char bracket) {
    if (filled_.empty()) {
        return fail("a container closed that was not open");
    }
    const bool filled = filled_.back();
    filled_.pop_back();
    // An empty container closes right after its bracket ("{}" even when pretty); a filled one puts
    // its bracket on a new line at the parent's depth.
    if (filled) {
        newline(filled_.size());
    }
    out_ += bracket;
}

void TextWriter::key(std::string_view name) {
    beginValue();
    quoted(name);
    if (pretty_) {
        out_ += " : ";
    } else {
        out_ += ':';
    }
    afterKey_ = true;
}

void TextWriter::string(std::string_view text) {
    beginValue();
    quoted(text);
}

void TextWriter::integer(std::int64_t number) {
    beginValue();
    // 24 bytes hold the 20 characters of INT64_MIN.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
}

void TextWriter::real(double number) {
    beginValue();
    // beginValue has already written any comma, but the failure keeps take from returning the
    // text.
    if (!std::isfinite(number)) {
        return fail("non-finite number has no JSON form");
    }
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    out_ += text;
    // to_chars writes 3.0 as "3", so ".0" is added to make it read back as a real; "1e+20" already
    // has an exponent and is left as it is.
    if (text.find_first_of(".eE") == std::string_view::npos) {
        out_ += ".0";
    }
}

void TextWriter::boolean(bool value) {
    beginValue();
    out_ += value ? "true" : "false";
}

void TextWriter::null() {
    beginValue();
    out_ += "null";
}

namespace {

// An ASCII character JSON takes only escaped.
bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

// Text that goes into JSON as it is: ASCII that needs no escape.
bool plain(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code >= 0x80 || needsEscape(code);
    });
}

}  // namespace

void TextWriter::quoted(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Keys and most texts: in with their quotes in one piece.
    if (plain(text)) {
        const std::size_t at = out_.size();
        out_.resize(at + text.size() + 2);
        char* to = out_.data() + at;
        to[0] = '"';
        std::memcpy(to + 1, text.data(), text.size());
        to[text.size() + 1] = '"';
        return;
    }
    out_ += '"';
    // Runs that need no escape go in whole; only text beyond ASCII is checked for UTF-8.
    std::size_t run = 0;
    bool ascii = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            ascii = false;
            continue;
        }
        if (!needsEscape(c)) {
            continue;
        }
        out_.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\f':
                out_ += "\\f";
                break;
            default:
                out_ += "\\u00";
                out_ += kHex[(c >> 4) & 0xF];
                out_ += kHex[c & 0xF];
        }
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
    // Only text with a byte of 0x80 or more is checked, and only after it has been written; the
    // failure makes take return an error instead of this text.
    if (!ascii && !isValidUtf8(text)) {
        fail("text is not UTF-8");
    }
}

void TextWriter::value(const Value& value) {
    if (failed()) {
        return;
    }
    // filled_.size() counts the containers open around this value, so a nested value is refused
    // once more than kMaxDepth containers are open.
    if (filled_.size() > static_cast<std::size_t>(kMaxDepth)) {
        return fail("nesting deeper than " + std::to_string(kMaxDepth));
    }
    switch (value.type()) {
        case Value::Type::Null:
            return null();
        case Value::Type::Bool:
            return boolean(*value.boolValue());
        case Value::Type::Int:
            return integer(*value.intValue());
        case Value::Type::UInt:
            // The text that stringValue gives for the number is written as it stands, without
            // quotes.
            beginValue();
            out_ += *value.stringValue();
            return;
        case Value::Type::Double:
            return real(*value.doubleValue());
        case Value::Type::String:
            return string(*value.stringIf());
        case Value::Type::Array:
            beginArray();
            for (const Value& item : *value.arrayIf()) {
                this->value(item);
                // On the first failure the walk stops and leaves its containers open; take returns
                // the error and not the partial text.
                if (failed()) {
                    return;
                }
            }
            return endArray();
        case Value::Type::Dictionary:
            beginObject();
            for (const auto& [name, item] : *value.dictionaryIf()) {
                key(name);
                this->value(item);
                if (failed()) {
                    return;
                }
            }
            return endObject();
        case Value::Type::Bytes:
            return fail("bytes have no JSON form");
        case Value::Type::Date:
            return fail("dates have no JSON form");
        case Value::Type::Object:
            return fail("objects have no JSON form");
    }
    fail("unknown value type");
}

Result<std::string> TextWriter::take() {
    if (failed()) {
        // Every failure is reported with the code kNotJson, whatever its cause.
        return jsonError(kNotJson, error_);
    }
    return std::move(out_);
}

Result<std::string> write(const Value& value, Style style) {
    // The one-call form; its output is the same text that piece-by-piece writing gives for this
    // value.
    TextWriter writer(style);
    writer.value(value);
    return writer.take();
}

Result<Value> parse(std::string_view text) {
    Builder builder;
    // The SAX interface reports failures through parse_error; it never throws here.
    nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                              nlohmann::detail::input_format_t::json, true);
    return builder.result();
}

}  // namespace platform::json
