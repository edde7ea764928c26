/*
 * Builds a multipart/form-data request body as a sequence of streamed parts instead of one buffer
 * in memory. Each append wraps a body source and its length, together with its headers, into an
 * HCHTTPBodyPart; the source is bytes, a file path or an input stream. Every part carries this
 * instance's boundary and string encoding and is added to one shared body stream.
 * requestByFinalizingMultipartFormData marks the first and last boundaries and gives the request a
 * factory that copies the stream for each attempt. It also sets the Content-Type with the boundary
 * and the total Content-Length, so all parts are appended before it is called.
 */
#include "http/HCStreamingMultipartFormData.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/foundation/Entropy.h"
#include "platform/net/URLError.h"

namespace {

// Each thread has its own Mersenne Twister, seeded once from platform entropy. Two 32-bit draws
// print as 8 uppercase hex digits each: draws of 0x1A2B3C4D and 0x5E6F7081 give
// "Boundary+1A2B3C4D5E6F7081". That is 25 characters, which fits the 32-byte buffer together with
// its terminator.
std::string makeBoundary() {
    static thread_local std::mt19937 random{
        static_cast<std::mt19937::result_type>(platform::randomWord())};
    char text[32];
    std::snprintf(text, sizeof text, "Boundary+%08X%08X", static_cast<unsigned>(random()),
                  static_cast<unsigned>(random()));
    return text;
}

// A name inside a quoted header parameter: what could close the quotes or the line is
// percent-encoded, as browsers do.
std::string quoted(std::string_view text) {
    // Only the quote, CR and LF are replaced, so a name of a"b becomes a%22b and every other byte
    // passes unchanged.
    std::string out;
    for (const char c : text) {
        if (c == '"') {
            out += "%22";
        } else if (c == '\r') {
            out += "%0D";
        } else if (c == '\n') {
            out += "%0A";
        } else {
            out += c;
        }
    }
    return out;
}

platform::net::HTTPHeaders fileHeaders(std::string_view name, std::string_view fileName,
                                       std::string_view mimeType) {
    platform::net::HTTPHeaders headers;
    headers.set("Content-Disposition",
                "form-data; name=\"" + quoted(name) + "\"; filename=\"" + quoted(fileName) + "\"");
    // The MIME type is not inside quotes, but it gets the same escaping, which keeps CR and LF out
    // of the header line.
    headers.set("Content-Type", quoted(mimeType));
    return headers;
}

// Errors about the file URL are request-serialisation errors with the badURL code, and the reason
// doubles as the description.
HCError fileURLError(std::string reason, std::string_view url) {
    HCError error;
    error.domain = kHCURLRequestSerializationErrorDomain;
    error.code = platform::net::urlerror::badURL;
    error.failureReason = std::move(reason);
    error.localizedDescription = error.failureReason;
    error.failingURL = std::string(url);
    return error;
}

// The path of a "file:" URL, percent-decoded; nothing for any other URL.
std::optional<std::filesystem::path> pathOfFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size() ||
        !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme.size());
    if (rest.rfind("localhost/", 0) == 0) {
        rest.remove_prefix(std::string_view("localhost").size());
    }
    if (rest.empty() || rest.front() != '/') {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A '%' is decoded only when two hex digits follow it, so "/a%20b" becomes "/a b", while
        // "%zz" or a '%' at the very end stays literal.
        if (rest[i] == '%' && i + 2 < rest.size() &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return std::filesystem::path(path);
}

}  // namespace

// Takes the extension without its dot and matches it case-insensitively, so "JPG" gives
// "image/jpeg". An empty or unlisted extension gives "application/octet-stream".
std::string HCContentTypeForPathExtension(std::string_view extension) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"txt", "text/plain"},        {"html", "text/html"},
        {"htm", "text/html"},         {"css", "text/css"},
        {"csv", "text/csv"},          {"xml", "application/xml"},
        {"json", "application/json"}, {"js", "application/javascript"},
        {"pdf", "application/pdf"},   {"zip", "application/zip"},
        {"gz", "application/gzip"},   {"plist", "application/x-plist"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"bmp", "image/bmp"},         {"webp", "image/webp"},
        {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},         {"mov", "video/quicktime"},
    };
    std::string lowered(extension);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : kTypes) {
        if (lowered == known) {
            return type;
        }
    }
    return "application/octet-stream";
}

// The boundary is drawn once per form, and every part and the final Content-Type use that same
// value.
HCStreamingMultipartFormData::HCStreamingMultipartFormData(platform::net::URLRequest request,
                                                           std::string stringEncoding)
    : request_(std::move(request)),
      stringEncoding_(std::move(stringEncoding)),
      boundary_(makeBoundary()),
      bodyStream_(std::make_shared<HCMultipartBodyStream>(stringEncoding_)) {}

bool HCStreamingMultipartFormData::appendPartWithFileURL(std::string_view fileURL,
                                                         std::string_view name,
                                                         std::optional<HCError>* error) {
    // A URL that is not a file URL leaves the file name and extension empty; the overload below
    // then reports the error.
    const auto path = pathOfFileURL(fileURL);
    const std::string fileName = path ? path->filename().string() : std::string();
    std::string extension = path ? path->extension().string() : std::string();
    // path::extension() returns ".pdf", so the dot is removed before the type lookup.
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return appendPartWithFileURL(fileURL, name, fileName, HCContentTypeForPathExtension(extension),
                                 error);
}

bool HCStreamingMultipartFormData::appendPartWithFileURL(std::string_view fileURL,
                                                         std::string_view name,
                                                         std::string_view fileName,
                                                         std::string_view mimeType,
                                                         std::optional<HCError>* error) {
    // The checks run in order: it must be a file URL, then a regular file (a directory or a
    // missing file fails), then have a readable size. Each failure fills *error only when the
    // pointer is non-null, and then returns false without adding a part.
    const auto path = pathOfFileURL(fileURL);
    if (!path) {
        if (error != nullptr) {
            *error = fileURLError("Expected URL to be a file URL", fileURL);
        }
        return false;
    }
    std::error_code failed;
    if (!std::filesystem::is_regular_file(*path, failed)) {
        if (error != nullptr) {
            *error = fileURLError("File URL not reachable.", fileURL);
        }
        return false;
    }
    // A size error is passed on with the error_code's value and message in "NSCocoaErrorDomain".
    const auto size = std::filesystem::file_size(*path, failed);
    if (failed) {
        if (error != nullptr) {
            *error = HCError::fromError(
                platform::Error{"NSCocoaErrorDomain", failed.value(), failed.message()});
        }
        return false;
    }
    // The part reads the file from its path later, but its length is the size measured now.
    appendPart(fileHeaders(name, fileName, mimeType), *path, size);
    return true;
}

void HCStreamingMultipartFormData::appendPartWithInputStream(
    std::shared_ptr<platform::net::BodyStream> stream, std::string_view name,
    std::string_view fileName, std::int64_t length, std::string_view mimeType) {
    // A negative length is clamped to 0 before the unsigned cast, so it cannot wrap to a huge
    // length.
    appendPart(fileHeaders(name, fileName, mimeType), std::move(stream),
               static_cast<std::uint64_t>(std::max<std::int64_t>(length, 0)));
}

void HCStreamingMultipartFormData::appendPartWithFileData(platform::Bytes data,
                                                          std::string_view name,
                                                          std::string_view fileName,
                                                          std::string_view mimeType) {
    appendPartWithHeaders(fileHeaders(name, fileName, mimeType), std::move(data));
}

void HCStreamingMultipartFormData::appendPartWithFormData(platform::Bytes data,
                                                          std::string_view name) {
    platform::net::HTTPHeaders headers;
    headers.set("Content-Disposition", "form-data; name=\"" + quoted(name) + "\"");
    appendPartWithHeaders(std::move(headers), std::move(data));
}

void HCStreamingMultipartFormData::appendPartWithHeaders(platform::net::HTTPHeaders headers,
                                                         platform::Bytes body) {
    // The length is taken before the bytes are moved into the shared buffer.
    const std::uint64_t length = body.size();
    appendPart(std::move(headers), std::make_shared<const platform::Bytes>(std::move(body)),
               length);
}

void HCStreamingMultipartFormData::appendPart(platform::net::HTTPHeaders headers,
                                              HCHTTPBodyPart::Body body, std::uint64_t length) {
    auto part = std::make_unique<HCHTTPBodyPart>();
    part->stringEncoding = stringEncoding_;
    part->headers = std::move(headers);
    part->boundary = boundary_;
    part->body = std::move(body);
    part->bodyContentLength = length;
    bodyStream_->appendHTTPBodyPart(std::move(part));
}

void HCStreamingMultipartFormData::throttleBandwidthWithPacketSize(std::uint64_t numberOfBytes,
                                                                   double delay) {
    // These values are only stored on the shared body stream, which every part is read through.
    bodyStream_->numberOfBytesInPacket = numberOfBytes;
    bodyStream_->delay = delay;
}

platform::net::URLRequest HCStreamingMultipartFormData::requestByFinalizingMultipartFormData() {
    // A form with no parts leaves the request untouched, without any multipart headers.
    if (bodyStream_->isEmpty()) {
        return request_;
    }
    bodyStream_->setInitialAndFinalBoundaries();
    platform::net::URLRequest request = request_;
    // The stream becomes the request's only body, replacing any bytes or body file it had.
    request.body.reset();
    request.bodyFile.reset();
    // Each attempt reads its own copy from the first byte.
    request.bodyStream = [stream = std::shared_ptr<const HCMultipartBodyStream>(bodyStream_)] {
        return std::unique_ptr<platform::net::BodyStream>(stream->copy());
    };
    request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary_);
    // The Content-Length is the stream's total length, so it depends on each part's recorded
    // length matching what the part actually yields.
    request.headers.set("Content-Length", std::to_string(bodyStream_->contentLength()));
    return request;
}
