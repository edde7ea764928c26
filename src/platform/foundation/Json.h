#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Result.h"
#include "platform/foundation/Value.h"

namespace platform::json {

inline constexpr const char* kErrorDomain = "platform.json";

// Containers nested deeper than this are refused when reading, so that nothing which walks a
// parsed value recursively can run out of stack on hostile input.
inline constexpr int kMaxDepth = 256;
// Objects with more distinct keys than this are refused when reading: no document of ours
// comes near it, and it bounds what one hostile object can make a reader build.
inline constexpr std::size_t kMaxKeys = 100'000;

enum class Style { Compact, Pretty };

// Writes JSON text piece by piece, for a document too large to build as a value first; the
// text is what write() gives for the same value. Keys and values come in document order, a key
// before each value of an object. The first failure (text that is not UTF-8, a real that is
// not finite, a value JSON cannot carry) stays, and take() returns it.
class TextWriter {
public:
    explicit TextWriter(Style style = Style::Compact) : pretty_(style == Style::Pretty) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The key of the object's next entry; its value is what is written next.
    void key(std::string_view name);
    void string(std::string_view text);
    void integer(std::int64_t number);
    void real(double number);
    void boolean(bool value);
    void null();
    // A whole value, as write() writes it.
    void value(const Value& value);

    // Room for this many bytes of text: a writer that knows the size it will reach is spared
    // copying its text as it grows.
    void reserve(std::size_t bytes) { out_.reserve(bytes); }

    [[nodiscard]] bool failed() const { return !error_.empty(); }
    // The text written, or the first failure.
    [[nodiscard]] Result<std::string> take();

private:
    // The comma and line break before an array's item; nothing for the value of a key.
    void beginValue();
    void open(char bracket);
    void close(char bracket);
    void newline(std::size_t depth);
    void quoted(std::string_view text);
    void fail(std::string message);

    bool pretty_;
    std::string out_;
    // Per open container: whether it holds an entry yet.
    std::vector<bool> filled_;
    bool afterKey_ = false;
    std::string error_;
};

// Writes value as UTF-8 JSON text. Pretty text indents by two spaces and writes "key" : value.
// Fails for what JSON cannot carry: dates, bytes, non-finite reals, text that is not UTF-8.
// Reals are always written with a fraction or exponent so that they read back as reals.
Result<std::string> write(const Value& value, Style style = Style::Compact);

// Reads JSON text whose top level is an object or an array (the platform reader's default).
// Integers read back as signed unless they only fit unsigned; reals stay reals.
Result<Value> parse(std::string_view text);

}  // namespace platform::json
