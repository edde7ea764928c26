/*
 * Implements the response serializers that validate a finished HTTP response and turn its body
 * into a result value, plus text-encoding helpers shared by them. Every serializer first runs
 * validateResponse, which checks status code and MIME type against the optional acceptable sets.
 * The parsing subclasses then call stopsAfterValidation to decide whether to return null at once
 * or go on parsing, and wrap their own parse error around whatever validation left in the caller's
 * error. encode and decode carry a serializer's settings through a property-list dictionary keyed
 * by class name. The encoding helpers cover only UTF-8, Latin-1 and ASCII, always producing or
 * reading UTF-8 text.
 */
#include "http/HCURLResponseSerialization.h"

#include <algorithm>
#include <cctype>

#include "http/HCCoding.h"
#include "http/HCImageResponseSerialization.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Utf8.h"

using platform::Bytes;
using platform::Value;
using platform::net::URLResponse;

namespace {

// Lowers bytes one at a time through unsigned char, so bytes above 0x7F are passed to tolower
// without undefined behaviour and multibyte text is left byte-for-byte.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The usual reason phrase of a status code, as the platform's text for it.
std::string statusText(int code) {
    switch (code) {
        case 400:
            return "bad request";
        case 401:
            return "unauthorized";
        case 403:
            return "forbidden";
        case 404:
            return "not found";
        case 405:
            return "method not allowed";
        case 409:
            return "conflict";
        case 410:
            return "no longer exists";
        case 429:
            return "too many requests";
        case 500:
            return "internal server error";
        case 501:
            return "unimplemented";
        case 502:
            return "bad gateway";
        case 503:
            return "service unavailable";
        case 504:
            return "gateway timed out";
        default:
            // Codes without their own phrase fall into ranges, so 418 gives "client error", 302
            // "redirected", 599 "server error", and anything below 200 or from 600 on goes by the
            // last two tests.
            if (code >= 300 && code < 400)
                return "redirected";
            if (code >= 400 && code < 500)
                return "client error";
            if (code >= 500)
                return "server error";
            return code >= 200 && code < 300 ? "success" : "informational";
    }
}

// Builds a serialization-domain error that carries the failing URL, the whole response and the
// body, so callers can inspect what was rejected.
HCError validationError(long code, std::string description, const URLResponse& response,
                        const std::optional<Bytes>& data) {
    HCError error;
    error.domain = kHCURLResponseSerializationErrorDomain;
    error.code = code;
    error.localizedDescription = std::move(description);
    error.failingURL = response.url;
    error.response = response;
    error.data = data;
    return error;
}

enum class TextEncoding { utf8, latin1, ascii, unknown };

// Matching ignores letter case, so "UTF-8" and "utf-8" both map to utf8; windows-1252 is decoded
// as plain Latin-1 here.
TextEncoding encodingNamed(const std::string& name) {
    const std::string key = lowered(name);
    if (key == "utf-8" || key == "utf8")
        return TextEncoding::utf8;
    if (key == "iso-8859-1" || key == "latin1" || key == "iso_8859-1" || key == "windows-1252")
        return TextEncoding::latin1;
    if (key == "us-ascii" || key == "ascii")
        return TextEncoding::ascii;
    return TextEncoding::unknown;
}

// The body as UTF-8 text, or nothing when it is not text in that encoding.
std::optional<std::string> decodeText(const Bytes& data, TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::utf8: {
            // UTF-8 needs no conversion, only a validity check over the copied bytes.
            std::string text(data.begin(), data.end());
            if (!platform::isValidUtf8(text)) {
                return std::nullopt;
            }
            return text;
        }
        case TextEncoding::ascii:
            // ASCII is a subset of UTF-8, so the bytes pass through unchanged once none has its
            // high bit set.
            if (std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b >= 0x80; })) {
                return std::nullopt;
            }
            return std::string(data.begin(), data.end());
        case TextEncoding::latin1: {
            std::string text;
            // Latin-1 bytes are code points 0 to 255, so each byte never fails and becomes one or
            // two UTF-8 bytes.
            for (const std::uint8_t b : data) {
                if (b < 0x80) {
                    text += static_cast<char>(b);
                } else {
                    // Two-byte UTF-8 form: for 0xE9 this gives 0xC0|3 = 0xC3 and then 0x80|0x29 =
                    // 0xA9, the encoding of é.
                    text += static_cast<char>(0xC0 | (b >> 6));
                    text += static_cast<char>(0x80 | (b & 0x3F));
                }
            }
            return text;
        }
        case TextEncoding::unknown:
            break;
    }
    return std::nullopt;
}

}  // namespace

bool HCIsKnownStringEncoding(std::string_view encoding) {
    return encodingNamed(std::string(encoding)) != TextEncoding::unknown;
}

std::optional<std::string> HCStringFromData(const Bytes& data, std::string_view encoding) {
    return decodeText(data, encodingNamed(std::string(encoding)));
}

std::optional<Bytes> HCDataFromString(std::string_view text, std::string_view encoding) {
    const TextEncoding named = encodingNamed(std::string(encoding));
    // Validating the whole input first lets the loop below read every continuation byte a lead
    // byte promises without bounds checks.
    if (named == TextEncoding::unknown || !platform::isValidUtf8(text)) {
        return std::nullopt;
    }
    if (named == TextEncoding::utf8) {
        return Bytes(text.begin(), text.end());
    }
    // Latin-1 can hold code points up to 0xFF and ASCII up to 0x7F; anything above fails the whole
    // conversion.
    const std::uint32_t highest = named == TextEncoding::latin1 ? 0xFF : 0x7F;
    Bytes out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::uint32_t point = lead;
        std::size_t length = 1;
        // A lead byte of 0xC0 or more starts a 2-, 3- or 4-byte sequence; smaller bytes are single
        // ASCII characters.
        if (lead >= 0xC0) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
            // three, 0x07 for four. For C3 A9 the point becomes 0x03, then (0x03<<6)|0x29 = 0xE9.
            point = lead & (0x3F >> (length - 1));
            for (std::size_t k = 1; k < length; ++k) {
                point = (point << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
            }
        }
        // Checked before pushing, so a code point such as 0xE9 rejects ASCII but is kept as one
        // byte for Latin-1.
        if (point > highest) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(point));
        i += length;
    }
    return out;
}

// ---- HCHTTPResponseSerializer ----

HCHTTPResponseSerializer::HCHTTPResponseSerializer() {
    // The default accepts exactly the 100 codes 200 to 299; the base class accepts any MIME type
    // because acceptableContentTypes stays empty.
    std::set<int> codes;
    for (int code = 200; code < 300; ++code) {
        codes.insert(code);
    }
    acceptableStatusCodes = std::move(codes);
}

std::shared_ptr<HCHTTPResponseSerializer> HCHTTPResponseSerializer::serializer() {
    return std::make_shared<HCHTTPResponseSerializer>();
}

bool HCHTTPResponseSerializer::validateResponse(const std::optional<URLResponse>& response,
                                                const std::optional<Bytes>& data,
                                                std::optional<HCError>* error) const {
    // With no response at all there is nothing to check, so it counts as valid and error is left
    // as it was.
    if (!response) {
        return true;
    }
    bool valid = true;
    std::optional<HCError> made;
    // The MIME type must match a set member exactly; a response with an empty MIME type fails
    // whenever a set is given.
    if (acceptableContentTypes && !acceptableContentTypes->contains(response->mimeType)) {
        valid = false;
        // An unacceptable type with no body or no URL still fails validation, but no error is made
        // for it.
        if (data && !data->empty() && !response->url.empty()) {
            made = HCErrorWithUnderlyingError(
                validationError(-1016,
                                "Request failed: unacceptable content-type: " + response->mimeType,
                                *response, data),
                std::nullopt);
        }
    }
    // A status failure is only recorded when the response has a URL; without one a bad code passes
    // this check.
    if (acceptableStatusCodes && !acceptableStatusCodes->contains(response->statusCode) &&
        !response->url.empty()) {
        valid = false;
        // The status error is built with the content-type error, if any, as its underlying error,
        // so both failures reach the caller in one chain.
        made = HCErrorWithUnderlyingError(
            validationError(-1011,
                            "Request failed: " + statusText(response->statusCode) + " (" +
                                std::to_string(response->statusCode) + ")",
                            *response, data),
            made);
    }
    // On success the caller's error is not touched, so a value it held before the call survives.
    if (error != nullptr && !valid) {
        *error = made;
    }
    return valid;
}

HCResponseObject HCHTTPResponseSerializer::responseObject(
    const std::optional<URLResponse>& response, const std::optional<Bytes>& data,
    std::optional<HCError>* error) const {
    (void)validateResponse(response, data, error);
    // The base serializer's result is the body bytes copied as they came, or null when there was
    // no body, whatever validation said.
    return data ? Value(*data) : Value();
}

HCResponseObject HCHTTPResponseSerializer::responseObjectTakingBody(
    const std::optional<URLResponse>& response, std::optional<Bytes>& data,
    std::optional<HCError>* error) const {
    // Only this class's result is the body itself; subclasses parse it.
    if (typeid(*this) != typeid(HCHTTPResponseSerializer)) {
        return HCURLResponseSerialization::responseObjectTakingBody(response, data, error);
    }
    (void)validateResponse(response, data, error);
    // Validation errors do not stop the body being handed over; the result is the body even for a
    // rejected response.
    return takeBody(data);
}

// Moves the bytes into the result and resets data, so the caller sees no body afterwards and no
// copy is made.
HCResponseObject HCHTTPResponseSerializer::takeBody(std::optional<Bytes>& data) {
    if (!data) {
        return Value();
    }
    Value body(std::move(*data));
    data.reset();
    return body;
}

// The copy carries only the two acceptable sets; the string encoding keeps its default.
std::unique_ptr<HCURLResponseSerialization> HCHTTPResponseSerializer::copy() const {
    auto made = std::make_unique<HCHTTPResponseSerializer>();
    made->acceptableStatusCodes = acceptableStatusCodes;
    made->acceptableContentTypes = acceptableContentTypes;
    return made;
}

Value HCHTTPResponseSerializer::encode() const {
    Value coded{{"class", Value(className())}};
    if (acceptableStatusCodes) {
        platform::Array codes;
        // The set iterates in ascending order, so codes are coded sorted, e.g. 200 through 299 for
        // the default.
        for (const int code : *acceptableStatusCodes) {
            codes.push_back(Value(code));
        }
        coded["acceptableStatusCodes"] = Value(std::move(codes));
    }
    if (acceptableContentTypes) {
        platform::Array types;
        for (const std::string& type : *acceptableContentTypes) {
            types.push_back(Value(type));
        }
        coded["acceptableContentTypes"] = Value(std::move(types));
    }
    return coded;
}

std::shared_ptr<HCHTTPResponseSerializer> HCHTTPResponseSerializer::decode(const Value& coded) {
    // A value that has no string under "class" is not a coded serializer.
    const std::string* name = coded["class"].stringIf();
    std::shared_ptr<HCHTTPResponseSerializer> made;
    if (name == nullptr) {
        return nullptr;
    }
    if (*name == "HCHTTPResponseSerializer") {
        made = std::make_shared<HCHTTPResponseSerializer>();
    } else if (*name == "HCJSONResponseSerializer") {
        auto json = std::make_shared<HCJSONResponseSerializer>();
        json->readingOptions = HCCodedUnsigned(coded["readingOptions"]);
        json->removesKeysWithNullValues =
            coded["removesKeysWithNullValues"].boolValue().value_or(false);
        made = json;
    } else if (*name == "HCXMLParserResponseSerializer") {
        made = std::make_shared<HCXMLParserResponseSerializer>();
    } else if (*name == "HCPropertyListResponseSerializer") {
        auto plist = std::make_shared<HCPropertyListResponseSerializer>();
        plist->format = HCCodedUnsigned(coded["format"]);
        plist->readOptions = HCCodedUnsigned(coded["readOptions"]);
        made = plist;
    } else if (*name == "HCImageResponseSerializer") {
        auto image = std::make_shared<HCImageResponseSerializer>();
        image->imageScale = coded["imageScale"].doubleValue().value_or(0);
        image->automaticallyInflatesResponseImage =
            coded["automaticallyInflatesResponseImage"].boolValue().value_or(false);
        made = image;
    } else if (*name == "HCCompoundResponseSerializer") {
        auto compound = std::make_shared<HCCompoundResponseSerializer>();
        // Members that fail to decode are dropped, so the compound may end up with fewer
        // serializers than were coded.
        if (const platform::Array* members = coded["responseSerializers"].arrayIf()) {
            for (const Value& member : *members) {
                if (auto decoded = decode(member)) {
                    compound->responseSerializers.push_back(std::move(decoded));
                }
            }
        }
        made = compound;
    } else {
        return nullptr;
    }
    // Resets the sets the constructor filled, so a JSON serializer coded without
    // "acceptableContentTypes" decodes accepting any type rather than the JSON types.
    made->acceptableStatusCodes.reset();
    if (const platform::Array* codes = coded["acceptableStatusCodes"].arrayIf()) {
        made->acceptableStatusCodes.emplace();
        for (const Value& code : *codes) {
            // Non-integer entries are skipped rather than failing the decode.
            if (const auto number = code.intValue()) {
                made->acceptableStatusCodes->insert(static_cast<int>(*number));
            }
        }
    }
    made->acceptableContentTypes.reset();
    if (const platform::Array* types = coded["acceptableContentTypes"].arrayIf()) {
        made->acceptableContentTypes.emplace();
        for (const Value& type : *types) {
            if (const std::string* text = type.stringIf()) {
                made->acceptableContentTypes->insert(*text);
            }
        }
    }
    return made;
}

// Returns true to stop parsing with a null result; false lets the caller parse the body.
bool HCHTTPResponseSerializer::stopsAfterValidation(const std::optional<URLResponse>& response,
                                                    const std::optional<Bytes>& data,
                                                    std::optional<HCError>* error) const {
    // A valid response always goes on to parsing.
    if (validateResponse(response, data, error)) {
        return false;
    }
    // With no error slot any failure stops; with one, only a content-type failure (-1016, own or
    // underlying) stops, so a bad status code with an acceptable type still has its body parsed,
    // and a failure that made no error goes on as well.
    return error == nullptr ||
           (*error && HCErrorOrUnderlyingErrorHasCodeInDomain(
                          **error, -1016, kHCURLResponseSerializationErrorDomain));
}

// ---- HCJSONResponseSerializer ----

HCJSONResponseSerializer::HCJSONResponseSerializer() {
    // JSON responses are accepted under any of these three MIME types; status codes keep the base
    // default of 200 to 299.
    acceptableContentTypes =
        std::set<std::string>{"application/json", "text/json", "text/javascript"};
}

std::shared_ptr<HCJSONResponseSerializer> HCJSONResponseSerializer::serializer() {
    return serializerWithReadingOptions(0);
}

std::shared_ptr<HCJSONResponseSerializer> HCJSONResponseSerializer::serializerWithReadingOptions(
    std::uint64_t options) {
    auto made = std::make_shared<HCJSONResponseSerializer>();
    made->readingOptions = options;
    return made;
}

HCResponseObject HCJSONResponseSerializer::responseObject(
    const std::optional<URLResponse>& response, const std::optional<Bytes>& data,
    std::optional<HCError>* error) const {
    // Returning here leaves the validation error in the caller's slot without adding a parse
    // error.
    if (stopsAfterValidation(response, data, error)) {
        return Value();
    }
    // The response's own charset wins only when it is one this file can decode; an unknown name
    // falls back to stringEncoding.
    TextEncoding encoding = encodingNamed(stringEncoding);
    if (response && !response->textEncodingName.empty() &&
        encodingNamed(response->textEncodingName) != TextEncoding::unknown) {
        encoding = encodingNamed(response->textEncodingName);
    }
    Value object;
    std::optional<HCError> ownError;
    // An absent body is decoded as empty bytes, so it goes through the same path as a zero-length
    // body.
    static const Bytes none;
    const Bytes& body = data ? *data : none;
    const std::optional<std::string> text = decodeText(body, encoding);
    if (!text) {
        // A body that is not text in its encoding is a decoding failure, not an empty success.
        HCError failure;
        failure.domain = kHCURLResponseSerializationErrorDomain;
        failure.code = -1016;
        failure.localizedDescription = "Data failed decoding as a UTF-8 string";
        // The reason shows at most the first 64 raw body bytes as they are, not converted.
        failure.failureReason =
            "Could not decode string: " +
            std::string(body.begin(),
                        body.begin() + static_cast<long>(std::min<std::size_t>(body.size(), 64)));
        ownError = failure;
    } else if (*text != " ") {
        // An empty body returns null before the error merge, so the caller's error keeps only what
        // validation put there.
        if (text->empty()) {
            return Value();
        }
        auto parsed = platform::json::parse(*text);
        if (parsed) {
            object = std::move(parsed).value();
        } else {
            ownError = HCError::fromError(parsed.error());
        }
    }
    // Only applied to a parsed, non-null document; on any failure object is still null and this is
    // skipped.
    if (removesKeysWithNullValues && !object.isNull()) {
        object = HCJSONObjectByRemovingKeysWithNullValues(object);
    }
    // The JSON error is made the outer error, with the validation error already in the slot as its
    // underlying one.
    if (error != nullptr) {
        *error = HCErrorWithUnderlyingError(ownError, *error);
    }
    return object;
}

Value HCJSONResponseSerializer::encode() const {
    Value coded = HCHTTPResponseSerializer::encode();
    coded["readingOptions"] = Value(readingOptions);
    coded["removesKeysWithNullValues"] = Value(removesKeysWithNullValues);
    return coded;
}

// Copies only the JSON settings; the new serializer's acceptable sets are those its constructor
// sets.
std::unique_ptr<HCURLResponseSerialization> HCJSONResponseSerializer::copy() const {
    auto made = std::make_unique<HCJSONResponseSerializer>();
    made->readingOptions = readingOptions;
    made->removesKeysWithNullValues = removesKeysWithNullValues;
    return made;
}

Value HCJSONObjectByRemovingKeysWithNullValues(const Value& value) {
    // Arrays are rebuilt element by element, so nulls directly inside them stay while dictionaries
    // nested in them are cleaned.
    if (const platform::Array* array = value.arrayIf()) {
        platform::Array out;
        out.reserve(array->size());
        for (const Value& element : *array) {
            out.push_back(HCJSONObjectByRemovingKeysWithNullValues(element));
        }
        return Value(std::move(out));
    }
    if (const platform::Dictionary* dictionary = value.dictionaryIf()) {
        platform::Dictionary out;
        for (const auto& [key, element] : *dictionary) {
            // Only dictionary entries whose value is null are dropped, e.g.
            // {"a":null,"b":[null,{"c":null}]} becomes {"b":[null,{}]}.
            if (element.isNull()) {
                continue;
            }
            out.set(key, element.isArray() || element.isDictionary()
                             ? HCJSONObjectByRemovingKeysWithNullValues(element)
                             : element);
        }
        return Value(std::move(out));
    }
    // Scalars, strings and nulls at top level are returned unchanged.
    return value;
}

// ---- HCXMLParserResponseSerializer ----

HCXMLParserResponseSerializer::HCXMLParserResponseSerializer() {
    // XML is accepted under these two MIME types only.
    acceptableContentTypes = std::set<std::string>{"application/xml", "text/xml"};
}

std::shared_ptr<HCXMLParserResponseSerializer> HCXMLParserResponseSerializer::serializer() {
    return std::make_shared<HCXMLParserResponseSerializer>();
}

HCResponseObject HCXMLParserResponseSerializer::responseObject(
    const std::optional<URLResponse>& response, const std::optional<Bytes>& data,
    std::optional<HCError>* error) const {
    if (stopsAfterValidation(response, data, error)) {
        return Value();
    }
    // An absent body gives empty bytes rather than null, so callers always receive bytes to parse
    // once validation lets it through.
    return Value(data.value_or(Bytes{}));
}

// The same exact-type test as in the base class: a subclass takes the copying default path so its
// own responseObject runs.
HCResponseObject HCXMLParserResponseSerializer::responseObjectTakingBody(
    const std::optional<URLResponse>& response, std::optional<Bytes>& data,
    std::optional<HCError>* error) const {
    if (typeid(*this) != typeid(HCXMLParserResponseSerializer)) {
        return HCURLResponseSerialization::responseObjectTakingBody(response, data, error);
    }
    if (stopsAfterValidation(response, data, error)) {
        return Value();
    }
    // With no body the result is empty bytes, matching responseObject; otherwise the body is moved
    // out and data is reset.
    return data ? takeBody(data) : Value(Bytes{});
}

// Unlike the JSON and property-list copies, this one carries the acceptable sets over.
std::unique_ptr<HCURLResponseSerialization> HCXMLParserResponseSerializer::copy() const {
    auto made = std::make_unique<HCXMLParserResponseSerializer>();
    made->acceptableStatusCodes = acceptableStatusCodes;
    made->acceptableContentTypes = acceptableContentTypes;
    return made;
}

// ---- HCPropertyListResponseSerializer ----

HCPropertyListResponseSerializer::HCPropertyListResponseSerializer() {
    // Property lists are accepted only as application/x-plist.
    acceptableContentTypes = std::set<std::string>{"application/x-plist"};
}

std::shared_ptr<HCPropertyListResponseSerializer> HCPropertyListResponseSerializer::serializer() {
    return serializerWithFormat(100, 0);
}

std::shared_ptr<HCPropertyListResponseSerializer>
HCPropertyListResponseSerializer::serializerWithFormat(std::uint64_t format,
                                                       std::uint64_t readOptions) {
    auto made = std::make_shared<HCPropertyListResponseSerializer>();
    made->format = format;
    made->readOptions = readOptions;
    return made;
}

// format and readOptions are not consulted here; parsing accepts whatever form the body is in.
HCResponseObject HCPropertyListResponseSerializer::responseObject(
    const std::optional<URLResponse>& response, const std::optional<Bytes>& data,
    std::optional<HCError>* error) const {
    if (stopsAfterValidation(response, data, error)) {
        return Value();
    }
    Value object;
    std::optional<HCError> parseError;
    // With no body the object stays null and no parse error is added.
    if (data) {
        // XML or binary, whatever the format asked for writing.
        auto parsed = platform::plist::parse(std::span<const std::uint8_t>(*data));
        if (parsed) {
            object = std::move(parsed).value();
        } else {
            parseError = HCError::fromError(parsed.error());
        }
    }
    // As in JSON parsing, the parse error becomes the outer error around any validation error
    // already in the slot.
    if (error != nullptr) {
        *error = HCErrorWithUnderlyingError(parseError, *error);
    }
    return object;
}

Value HCPropertyListResponseSerializer::encode() const {
    Value coded = HCHTTPResponseSerializer::encode();
    coded["format"] = Value(format);
    coded["readOptions"] = Value(readOptions);
    return coded;
}

// Only format and readOptions are copied; the acceptable sets come from the constructor.
std::unique_ptr<HCURLResponseSerialization> HCPropertyListResponseSerializer::copy() const {
    auto made = std::make_unique<HCPropertyListResponseSerializer>();
    made->format = format;
    made->readOptions = readOptions;
    return made;
}
