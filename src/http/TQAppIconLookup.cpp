/*
 * Answers a watch's request for an application icon through two chained HTTP fetches.
 * processAppIcon asks the lookup service about the bundle identifier, lookedUp fetches the image
 * at the first result's artwork address, and answer sends the reply with the icon as line-wrapped
 * Base64 or null. pending_ goes up once per lookup and comes down where that chain ends, on each
 * failure path or after the image fetch. Completions reach the object only through weak pointers,
 * so a chain that ends after the object is gone does nothing.
 */
#include "http/TQAppIconLookup.h"

#include <utility>

#include "http/HCURLResponseSerialization.h"
#include "link/TQKMCommand.h"
#include "logging/LGLog.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/net/URL.h"

using platform::Value;

namespace {

constexpr std::uint32_t kNotificationAppId = 7;
constexpr std::size_t kLineLength = 64;

// Gives nothing when the body is not bytes or does not parse as JSON; artworkAddress then reports
// no artwork.
std::optional<platform::Value> jsonOf(const Value& body) {
    const platform::Bytes* data = body.bytesIf();
    if (data == nullptr) {
        return std::nullopt;
    }
    auto parsed = platform::json::parse(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    if (!parsed.ok()) {
        return std::nullopt;
    }
    return std::move(parsed).value();
}

}  // namespace

TQAppIconLookup::TQAppIconLookup(TQAP& kavoManager, platform::RunLoop& loop,
                                 std::string_view baseAddress, platform::net::URLLoader* loader)
    : kavoManager_(kavoManager),
      loop_(loop),
      baseAddress_(baseAddress),
      loader_(loader),
      addressed_(platform::net::URL::parse(baseAddress_).has_value()) {
    // The object stays usable, but processAppIcon then answers every request at once with a null
    // icon and never makes the client.
    if (!addressed_) {
        LG_ERROR("TQAppIconLookup: %@ is no address, icons cannot be looked up", baseAddress_);
    }
}

TQAppIconLookup::~TQAppIconLookup() = default;

HCHTTPSessionManager& TQAppIconLookup::client() {
    // Made on first use and then kept; the time-out and the plain HTTP response serializer are set
    // only here, and jsonOf and the image callback read that serializer's bodies as bytes.
    if (!client_) {
        client_ = std::make_unique<HCHTTPSessionManager>(baseAddress_, std::nullopt, loader_);
        client_->requestSerializer()->setTimeoutInterval(kTimeout);
        client_->setResponseSerializer(HCHTTPResponseSerializer::serializer());
    }
    return *client_;
}

std::string TQAppIconLookup::encodeIcon(std::span<const std::uint8_t> data) {
    const std::string flat = platform::base64::encode(data);
    std::string lines;
    // Room for the text plus one CR LF per full line: 100 bytes give 136 Base64 characters, split
    // into lines of 64, 64 and 8 with two breaks, 140 in all, which equals 136 + 136 / 64 * 2.
    lines.reserve(flat.size() + flat.size() / kLineLength * 2);
    // Empty data gives an empty string; a break goes only between lines, never after the last.
    for (std::size_t at = 0; at < flat.size(); at += kLineLength) {
        if (at != 0) {
            lines += "\r\n";
        }
        // append clamps the count, so the last line takes whatever is left.
        lines.append(flat, at, kLineLength);
    }
    return lines;
}

std::optional<std::string> TQAppIconLookup::artworkAddress(const Value& body) {
    const auto json = jsonOf(body);
    if (!json) {
        return std::nullopt;
    }
    // Only the first entry counts; a missing, non-array or empty "results" means no artwork.
    const platform::Array* results = (*json)["results"].arrayIf();
    if (results == nullptr || results->empty()) {
        return std::nullopt;
    }
    const std::string* address = results->front()["artworkUrl60"].stringIf();
    if (address == nullptr) {
        return std::nullopt;
    }
    return *address;
}

void TQAppIconLookup::processAppIcon(const Value& message) {
    // The identifier is echoed back in the reply as it came; when it is not a string, the query
    // sends an empty one.
    const Value bundleId = message["bundle_id"];
    if (!addressed_) {
        answer(bundleId, Value());
        return;
    }
    // Lowered in lookedUp when there is no artwork, otherwise in the image fetch's callbacks.
    ++pending_;
    const auto weak = weak_.weakPtr();
    // The serializer percent-encodes the identifier into the query.
    client().GET(
        "lookup", Value{{"bundleId", bundleId.stringValue().value_or("")}},
        [weak, bundleId](const auto&, const HCResponseObject& body) {
            if (auto* self = weak.get()) {
                // A body without the field goes on as no artwork, exactly like a failed lookup.
                self->lookedUp(bundleId, artworkAddress(body));
            }
        },
        [weak, bundleId](const auto&, const HCError& error) {
            LG_WARN("TQAppIconLookup: lookup failed: %@", error.localizedDescription);
            if (auto* self = weak.get()) {
                self->lookedUp(bundleId, std::nullopt);
            }
        });
}

void TQAppIconLookup::lookedUp(const Value& bundleId, const std::optional<std::string>& artwork) {
    if (!artwork) {
        --pending_;
        answer(bundleId, Value());
        return;
    }
    const auto weak = weak_.weakPtr();
    client().GET(
        *artwork, Value(),
        [weak, bundleId](const auto&, const HCResponseObject& body) {
            if (auto* self = weak.get()) {
                --self->pending_;
                const platform::Bytes* data = body.bytesIf();
                // Any bytes count as an icon; they are not checked to be an image.
                self->answer(bundleId, data != nullptr ? Value(encodeIcon(*data)) : Value());
            }
        },
        [weak, bundleId](const auto&, const HCError& error) {
            LG_WARN("TQAppIconLookup: icon not fetched: %@", error.localizedDescription);
            if (auto* self = weak.get()) {
                --self->pending_;
                self->answer(bundleId, Value());
            }
        });
}

void TQAppIconLookup::answer(const Value& bundleId, const Value& icon) {
    const Value reply{
        {"msgId", "msg_notification_app_icon_res"}, {"bundle_id", bundleId}, {"icon", icon}};
    LG_VERBOSE("%@", reply);
    TQKMCommand::processOutCommand(&kavoManager_, reply, kNotificationAppId,
                                   TQKMCommand::kNormalPriority);
}
