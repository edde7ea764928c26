// Writes the seed inputs of every fuzz target, made with the project's own writers, into
// <folder>/<target>/<name>: fuzz_seeds fuzz/corpus

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "LinkService.h"
#include "image/support/ImageFixtures.h"
#include "link/TQAP.h"
#include "link/TQFileSegments.h"
#include "link/TQProtocol.h"
#include "link/TQXMLParser.h"
#include "listener/TQWebProxyFrame.h"
#include "platform/bluetooth/Advertisement.h"
#include "platform/bluetooth/AttClient.h"
#include "platform/bluetooth/AttServer.h"
#include "platform/foundation/Base64.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/PropertyList.h"
#include "sim/CommandRequests.h"
#include "sim/Png.h"
#include "sim/WatchState.h"
#include "utils/DataCompression.h"
#include "utils/DataGZip.h"
#include "utils/XMLDictParser.h"
#include "utils/ZAZipArchive.h"

namespace {

using namespace platform::bluetooth;
using platform::Bytes;
using platform::Value;

// Set once by main from its only argument before any seed function runs; every seed file is
// written below this folder.
std::filesystem::path root;

// Unwraps a writer's optional result. An empty result prints a note and ends the program with
// status 1, so a writer failure never leaves a silent gap in the corpus; otherwise the value is
// moved out to the caller.
template <typename T>
T must(std::optional<T> value) {
    if (!value) {
        std::fprintf(stderr, "fuzz_seeds: a writer failed\n");
        std::exit(1);
    }
    return std::move(*value);
}
// The same for writers that return platform::Result, except that the printed line carries the
// error's own message.
template <typename T>
T must(platform::Result<T> value) {
    if (!value) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", value.error().message.c_str());
        std::exit(1);
    }
    return std::move(*value);
}

// Writes one seed to <root>/<target>/<name>, making the target folder first; create_directories
// does nothing when it already exists. For example, seed("json", "message", ...) ends up in
// <folder>/json/message.
void seed(std::string_view target, std::string_view name, std::string_view bytes) {
    const auto folder = root / target;
    std::filesystem::create_directories(folder);
    // Binary mode keeps NUL bytes and "\r\n" pairs exactly as given, and trunc makes a second run
    // replace a seed of the same name instead of appending to it.
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
// Views the byte vector as chars in place, so both overloads write the same bytes to disk.
void seed(std::string_view target, std::string_view name, const Bytes& bytes) {
    seed(target, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Shared by the json, protocol, handshake, inflate and gunzip seeds. It mixes a nested array of
// dictionaries, an integer, a double, a bool, the largest std::uint64_t, and a note with non-ASCII
// UTF-8 bytes, quotes and a newline that any writer must escape.
const Value kAppOrder = {
    {"msgId", "mgr_apps_order_res"},
    {"data", Value::array({Value{{"name", "Clock"}, {"order", 1}},
                           Value{{"name", "Weather"}, {"order", 2}, {"size", 4.5}}})},
    {"uid", std::uint64_t{18446744073709551615U}},
    {"enabled", true},
    {"note", "caf\xC3\xA9 \"quoted\"\n"},
};

// Three seeds from the JSON writer: kAppOrder compact, kAppOrder in the pretty style, and a
// top-level array of signed, fractional, string and default-constructed values.
void jsonSeeds() {
    seed("json", "message", must(platform::json::write(kAppOrder)));
    seed("json", "pretty", must(platform::json::write(kAppOrder, platform::json::Style::Pretty)));
    seed("json", "array", must(platform::json::write(Value::array({1, -2, 3.25, "x", Value()}))));
}

// One dictionary written three ways, covering booleans, integers, reals, raw bytes, a string array
// and a fractional Date, so text and binary plist readers both get every kind of value.
void plistSeeds() {
    Value settings = {{"isWMSConnected", true},
                      {"currentSendWindowSet", 1},
                      {"volume", 0.75},
                      {"token", Bytes{0xDE, 0xAD, 0xBE, 0xEF}},
                      {"watches", Value::array({"Kavo R5 (1A2B)", "Kavo R5 (3C4D)"})},
                      {"lastSeen", platform::Date{631152000.5}}};
    seed("plist", "preferences", must(platform::plist::write(settings)));
    seed("plist", "array", must(platform::plist::write(Value::array({-1, "two", false}))));
    // Same settings as the "preferences" seed, so the two formats can be compared for the same
    // content.
    seed("plist", "binary", must(platform::plist::writeBinary(settings)));
}

// One seed comes from the project's dictionary-to-XML converter, so it has exactly the shape that
// converter emits; "w&x" forces it to escape an ampersand.
void xmlSeeds() {
    const platform::Dictionary apps{
        {"applications",
         Value{{"application", Value::array({Value{{"name", "Clock"}, {"id", "com.kavo.clock"}},
                                             Value{{"name", "Weather"}, {"id", "w&x"}}})},
               {"count", "2"}}}};
    seed("xml", "applications", TQXMLParser::convertDictionaryToXML(apps, std::nullopt, true));
    // Written by hand to reach what the converter never emits: attributes, a self-closing element,
    // a CDATA section, an entity and a numeric character reference.
    seed("xml", "status",
         std::string_view("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<status version=\"2\"><feature name=\"gps\" on=\"true\"/>"
                          "<battery>80</battery><![CDATA[a<b]]>&amp;&#x41;</status>\n"));
}

// Two advertisements: a named one with manufacturer data, and one with service UUIDs in both the
// short 16-bit form and the full 128-bit form, plus a solicited service.
void advertisementSeeds() {
    AdvertisementData watch;
    watch.localName = "Kavo R5 (1A2B)";
    watch.manufacturerData = Bytes{0x51, 0x7E, 0x10, 0x20, 0x30, 0x40, 0x50, 0x01, 0x03};
    // Any encoding failure ends the run through must.
    seed("advertisement", "watch", must(encodeAdvertisement(watch)));
    AdvertisementData phone;
    phone.serviceUuids = {Uuid::fromShort(0x180F),
                          *Uuid::parse("9A3F68E0-86CE-11E5-A309-0002A5D5C51B")};
    phone.solicitedServiceUuids = {Uuid::fromShort(0x1811)};
    seed("advertisement", "services", must(encodeAdvertisement(phone)));
}

Bytes textBytes(std::string_view text) {
    // Copies the characters one byte each, without a terminating NUL.
    return Bytes(text.begin(), text.end());
}

// A link message: the header byte, then the body.
Bytes linkMessage(std::uint8_t priority, std::uint8_t appId, const Bytes& body) {
    // The callers use priorities 1 to 3 and application identifiers 1, 2, 3 and 5, so the
    // receiving side meets several header values.
    return TQAP::addPriority(priority, appId, body);
}

// Text that barely compresses, so its message takes several packets.
Bytes noisyText(std::size_t size) {
    // A linear congruential generator with a fixed start state, so every run writes identical
    // bytes and the corpus stays stable. Unsigned arithmetic wraps modulo 2^32.
    Bytes text(size);
    std::uint32_t state = 12345;
    for (auto& byte : text) {
        state = state * 1103515245 + 12345;
        // Bits 16 and up give a value from 0 to 89, added to '!' (33), so every byte is a
        // printable character from '!' to 'z' (122).
        byte = static_cast<std::uint8_t>('!' + (state >> 16) % 90);
    }
    return text;
}

// The packets of a message as the watch sends it, numbered from firstSequence.
std::vector<Bytes> messagePackets(const Bytes& message, bool arq, int firstSequence) {
    // The message is deflated first, then split into packets by the protocol's own packetiser,
    // with ARQ requested through the second argument when arq is set.
    auto packets =
        TQProtocol::packetsFromPayload(must(compression::dataDeflate(message)), arq ? 1 : 0);
    int sequence = firstSequence;
    for (auto& packet : packets) {
        // Keeps the high four bits of the first byte and replaces the low ones: successive
        // sequence numbers from firstSequence when arq is set, zero otherwise. With firstSequence
        // 0 the packets carry 0, 1, 2 and so on.
        packet[0] = static_cast<std::uint8_t>((packet[0] & 0xF0) | (arq ? sequence++ : 0));
    }
    return packets;
}

Bytes control(std::uint32_t command, std::uint32_t payload) {
    // The control model yields a list of packets; only the first is used as the control packet.
    return TQProtocol::packetsFromControlModel({command, payload}).front();
}

// Starts from an ack control packet and overwrites bytes 1 and 2 with the mask, high byte first:
// 0x8000 gives 0x80 then 0x00.
Bytes ackPacket(std::uint16_t mask) {
    Bytes packet = control(TQProtocol::ack, 0);
    packet[1] = static_cast<std::uint8_t>(mask >> 8);
    packet[2] = static_cast<std::uint8_t>(mask & 0xFF);
    return packet;
}

// Each seed is a stream of fuzz::Records, one per packet, each with its own flags byte, built from
// real packets so the receiver sees valid framing before the fuzzer mutates it.
void protocolSeeds() {
    const Bytes json = linkMessage(1, 1, textBytes(must(platform::json::write(kAppOrder))));
    // Appends every packet with the same flags byte; the lambda returns a fresh buffer each call.
    const auto records = [](const std::vector<Bytes>& packets, std::uint8_t flags) {
        Bytes out;
        for (const Bytes& packet : packets) {
            fuzz::Records::append(out, flags, packet);
        }
        return out;
    };
    // A whole ARQ message numbered from 0, then the same message without ARQ, where every sequence
    // field is zero.
    seed("protocol_receive", "message", records(messagePackets(json, true, 0), 0));
    seed("protocol_receive", "unacknowledged", records(messagePackets(json, false, 0), 0));
    // Noisy text barely shrinks under deflate, so 1300 bytes stay large enough to need more
    // packets than a short message.
    seed("protocol_receive", "two-windows",
         records(messagePackets(linkMessage(1, 2, noisyText(1300)), true, 0), 0));
    // The last packet arrives late, after T_RECV and T_ACK ran out.
    auto late = messagePackets(linkMessage(2, 3, noisyText(400)), true, 0);
    // All packets but the last get flags 0x06 and the last gets 0x00, so the final packet comes
    // after the others under different conditions; late must hold at least one packet for end() -
    // 1 to be valid.
    Bytes lateRecords = records({late.begin(), late.end() - 1}, 0x06);
    fuzz::Records::append(lateRecords, 0x00, late.back());
    seed("protocol_receive", "late", lateRecords);
    // The phone sends; the watch pings, acknowledges, and resets.
    Bytes controls;
    // Control packets only: a ping, an ack with only the top mask bit set, an ack with an empty
    // mask, and a reset, each under its own flags byte.
    fuzz::Records::append(controls, 0x20 | 0x02, control(TQProtocol::ping, 0));
    fuzz::Records::append(controls, 0x00, ackPacket(0x8000));
    fuzz::Records::append(controls, 0x20 | 0x08, ackPacket(0x0000));
    fuzz::Records::append(controls, 0x00, control(TQProtocol::reset, 0));
    seed("protocol_receive", "controls", controls);
}

// A handshake record: the type, then the watch's name at its offset.
Bytes bapRecord(std::uint8_t type, std::string_view name) {
    // A zeroed record of kBAPRecordSize bytes with the type in byte 0 and the name copied from
    // byte 33. The name must fit in the bytes after offset 33; the names used here have fourteen
    // characters, and the rest of the record stays zero.
    Bytes record(TQAP::kBAPRecordSize, 0);
    record[0] = type;
    std::copy(name.begin(), name.end(), record.begin() + 33);
    return record;
}

// Each handshake seed starts with one stage byte, then a request record, a complete record under
// flags 0x02, the shared JSON message, and a three-byte message on priority 3 and application 5.
void handshakeSeeds() {
    const Bytes message = linkMessage(1, 1, textBytes(must(platform::json::write(kAppOrder))));
    // Captures message by reference; it outlives every call, since all calls happen inside this
    // function.
    const auto run = [&](std::uint8_t stage, std::string_view name) {
        Bytes out{stage};
        fuzz::Records::append(out, 0x00, bapRecord(TQAP::kBAPRequest, name));
        fuzz::Records::append(out, 0x02, bapRecord(TQAP::kBAPComplete, ""));
        fuzz::Records::append(out, 0x00, message);
        fuzz::Records::append(out, 0x00, linkMessage(3, 5, Bytes{1, 2, 3}));
        return out;
    };
    // The first four seeds differ only in the stage byte and the watch name, so the same record
    // sequence is tried from several starting states and with a second name.
    seed("handshake", "new-watch", run(0x00, "Kavo R5 (1A2B)"));
    seed("handshake", "paired-watch", run(0x0B, "Kavo R5 (1A2B)"));
    seed("handshake", "paired-watch-new-central", run(0x09, "Kavo R5 (1A2B)"));
    seed("handshake", "other-watch", run(0x09, "Kavo R5 (9F9F)"));
    // Stage 0x10, the complete record under flags 0x0B, and then a reject packet in place of the
    // messages.
    Bytes sentAway{0x10};
    fuzz::Records::append(sentAway, 0x00, bapRecord(TQAP::kBAPRequest, "Kavo R5 (1A2B)"));
    fuzz::Records::append(sentAway, 0x0B, bapRecord(TQAP::kBAPComplete, ""));
    fuzz::Records::append(sentAway, 0x00, TQAP::makeBAPRejectPacket());
    seed("handshake", "sent-away", sentAway);
}

// Steps of the file handler target: the action in bits 3-6, the clock step in bits 0-2.
void fileSegmentSeeds() {
    namespace fs = file_segment;
    // Action values shifted into bits 3-6: kSegment 0, kAccept 8, kResumeAccept 24, kQueue 40,
    // kLinkLost 48, kResume 56. A clock step is ORed in, so kLinkLost | 4 is 52.
    constexpr std::uint8_t kSegment = 0 << 3, kAccept = 1 << 3, kQueue = 5 << 3, kLinkLost = 6 << 3,
                           kResume = 7 << 3, kResumeAccept = 3 << 3;
    // 200 bytes of one repeated value as a file to queue for sending.
    const Bytes content(200, 0x5A);
    // A segment as the watch sends it: the position byte, the sequence number low byte first, then
    // n filler bytes of 0x33. Sequence 2 with n 100 gives 0x02, 0x00 and 103 bytes in all.
    const auto watchSegment = [](std::uint8_t position, std::uint16_t sequence, std::size_t n) {
        Bytes segment{position, static_cast<std::uint8_t>(sequence),
                      static_cast<std::uint8_t>(sequence >> 8)};
        segment.resize(3 + n, 0x33);
        return segment;
    };

    // Queues a 200-byte file and a one-byte file, then feeds the watch's accept, ack and nak, an
    // ack after clock step 6, and a reject after clock step 7.
    Bytes sending;
    fuzz::Records::append(sending, kQueue, content);
    fuzz::Records::append(sending, kQueue, Bytes{1});
    fuzz::Records::append(sending, kSegment, fs::control(fs::kAccept));
    fuzz::Records::append(sending, kSegment, fs::control(fs::kAck));
    fuzz::Records::append(sending, kSegment, fs::control(fs::kNak));
    fuzz::Records::append(sending, kSegment | 6, fs::control(fs::kAck));
    fuzz::Records::append(sending, kSegment | 7, fs::control(fs::kReject));
    seed("file_segments", "sending", sending);

    // A transfer that loses the link after two acks and clock step 4, resumes, and then gets
    // resume accepts at offset 1 and at the largest 16-bit value.
    Bytes resuming;
    fuzz::Records::append(resuming, kQueue, content);
    fuzz::Records::append(resuming, kSegment, fs::control(fs::kAccept));
    fuzz::Records::append(resuming, kSegment, fs::control(fs::kAck));
    fuzz::Records::append(resuming, kSegment, fs::control(fs::kAck));
    fuzz::Records::append(resuming, kLinkLost | 4, {});
    fuzz::Records::append(resuming, kResume, {});
    fuzz::Records::append(resuming, kSegment, fs::resumeAccept(1));
    fuzz::Records::append(resuming, kSegment, fs::control(fs::kAck));
    fuzz::Records::append(resuming, kSegment, fs::resumeAccept(0xFFFF));
    seed("file_segments", "resuming", resuming);

    // The watch announces a 300-byte file, sends segments out of order (2 before 1), asks to
    // resume the same file, and finishes; then a zero-size file arrives as one empty segment and
    // is cancelled.
    Bytes receiving;
    fuzz::Records::append(receiving, kSegment, fs::announcement(fs::kInfo, "in.bin", 300));
    fuzz::Records::append(receiving, kAccept, {});
    fuzz::Records::append(receiving, kSegment, watchSegment(fs::kFirst, 0, 100));
    fuzz::Records::append(receiving, kSegment, watchSegment(fs::kMiddle, 2, 100));
    fuzz::Records::append(receiving, kSegment, watchSegment(fs::kMiddle, 1, 100));
    fuzz::Records::append(receiving, kSegment, fs::announcement(fs::kResumeRequest, "in.bin", 300));
    fuzz::Records::append(receiving, kResumeAccept, {});
    fuzz::Records::append(receiving, kSegment, watchSegment(fs::kLast, 2, 100));
    fuzz::Records::append(receiving, kSegment, fs::announcement(fs::kInfo, "next", 0));
    fuzz::Records::append(receiving, kAccept, {});
    fuzz::Records::append(receiving, kSegment, watchSegment(fs::kOnly, 0, 0));
    fuzz::Records::append(receiving, kSegment, fs::control(fs::kCancel));
    seed("file_segments", "receiving", receiving);
}

// Requests a client sends to the server, built with the ATT writer: an MTU exchange of 185, then
// service, characteristic and information discovery over the whole handle range 1 to 0xFFFF, and a
// search by the 128-bit service UUID.
void attServerSeeds() {
    using namespace platform::bluetooth::att;
    const Uuid service = *Uuid::parse("9A3F68E0-86CE-11E5-A309-0002A5D5C51B");
    Bytes discovery;
    fuzz::Records::append(discovery, 0x01, Writer(exchangeMtuRequest).u16(185).take());
    fuzz::Records::append(
        discovery, 0x01,
        Writer(readByGroupTypeRequest).u16(1).u16(0xFFFF).u16(kPrimaryService).take());
    fuzz::Records::append(discovery, 0x01,
                          Writer(readByTypeRequest).u16(1).u16(0xFFFF).u16(kCharacteristic).take());
    fuzz::Records::append(discovery, 0x01,
                          Writer(findInformationRequest).u16(1).u16(0xFFFF).take());
    fuzz::Records::append(discovery, 0x01,
                          Writer(readByTypeRequest).u16(1).u16(0xFFFF).uuid(service).take());
    seed("att_server", "discovery", discovery);
    // Reads, writes with response and a write command on a few handles, under varied flags bytes,
    // ending with a handle value confirmation.
    Bytes values;
    fuzz::Records::append(values, 0x01, Writer(readRequest).u16(3).take());
    fuzz::Records::append(values, 0x20 | 0x02, Writer(readRequest).u16(6).take());
    fuzz::Records::append(values, 0x01, Writer(writeRequest).u16(7).u16(1).take());
    fuzz::Records::append(values, 0x08 | 0x02, Writer(writeRequest).u16(9).u8(0x41).take());
    fuzz::Records::append(values, 0x00, Writer(writeCommand).u16(9).u8(0x42).take());
    fuzz::Records::append(values, 0x00, Writer(readRequest).u16(6).take());
    fuzz::Records::append(values, 0x00, Writer(readRequest).u16(3).take());
    fuzz::Records::append(values, 0x02, Writer(handleValueConfirmation).take());
    seed("att_server", "values", values);
}

// What a server of the project answers to a client that discovers everything, in order.
class Loopback final : public AttServer::Host {
public:
    // The database holds one service with a readable characteristic whose value is the single byte
    // 99, plus the link service; the add results are discarded.
    Loopback() {
        (void)database.add(MutableService{Uuid::fromShort(0x180F),
                                          true,
                                          {{Uuid::fromShort(0x2A19), CharacteristicProperties::read,
                                            AttributePermissions::readable, Bytes{99}}}});
        (void)database.add(fuzz::linkService());
    }
    // Everything the server sends is queued for the client instead of going out at once, so pump
    // decides the order of delivery.
    void sendPdu(Bytes pdu) override { toClient.push_back(std::move(pdu)); }
    void readRequested(const GattAttribute&) override {
        // Every read is answered at once with the one byte 'v', from inside the server's own
        // callback.
        server.respondToRead(AttError::success, Bytes{'v'});
    }
    // Only a write with response needs an answer; a write command is dropped without a reply.
    void writeRequested(const GattAttribute&, Bytes, bool withResponse) override {
        if (withResponse) {
            server.respondToWrite(AttError::success);
        }
    }
    void subscriptionChanged(const GattAttribute&, bool) override {}

    // Alternates one PDU each way until both queues are empty. The client's reactions push further
    // requests into toServer, so the loop runs until the whole discovery chain has finished. Each
    // PDU is taken off its queue before it is handled, so anything the handler queues lands behind
    // it.
    void pump() {
        while (!toServer.empty() || !toClient.empty()) {
            if (!toServer.empty()) {
                const Bytes pdu = toServer.front();
                toServer.pop_front();
                (void)server.receive(pdu);
            }
            if (!toClient.empty()) {
                const Bytes pdu = toClient.front();
                toClient.pop_front();
                // Only server-to-client PDUs are recorded, each with flags 0, so answers is the
                // byte stream a client would receive and becomes the client seed.
                fuzz::Records::append(answers, 0, pdu);
                (void)client.receive(pdu);
            }
        }
    }

    // Members are built in declaration order: database comes before server, which uses it, and
    // toServer comes before client, whose send function pushes into it. Reordering these members
    // would hand the constructors objects that are not yet built.
    GattDatabase database;
    AttServer server{database, *this};
    std::deque<Bytes> toServer;
    std::deque<Bytes> toClient;
    AttClient client{[this](Bytes pdu) { toServer.push_back(std::move(pdu)); }};
    Bytes answers;
};

void attClientSeeds() {
    // The requests below only queue PDUs and register callbacks; nothing reaches the server until
    // pump runs.
    Loopback loopback;
    loopback.client.exchangeMtu();
    // Each callback returns early on a failed result. Otherwise every service found leads to
    // characteristic discovery, and every characteristic to descriptor discovery, a read and a
    // write of two bytes.
    loopback.client.discoverServices([&](auto services) {
        if (!services) {
            return;
        }
        for (const auto& service : *services) {
            loopback.client.discoverCharacteristics(service.start, service.end, [&](auto found) {
                if (!found) {
                    return;
                }
                for (const auto& characteristic : *found) {
                    // The descriptor range is the two handles after the characteristic's value
                    // handle; the cast wraps to 16 bits.
                    loopback.client.discoverDescriptors(
                        static_cast<std::uint16_t>(characteristic.value + 1),
                        static_cast<std::uint16_t>(characteristic.value + 2), [](auto) {});
                    loopback.client.read(characteristic.value, [](auto) {});
                    loopback.client.write(characteristic.value, Bytes{1, 0}, [](auto) {});
                }
            });
        }
    });
    // The callbacks capture loopback by reference, which holds because pump finishes them all
    // before loopback is destroyed.
    loopback.pump();
    seed("att_client", "discovery", loopback.answers);
    // Hand-made server PDUs the loopback never produces: a notification on handle 3 and error
    // responses to the MTU exchange and to service discovery.
    Bytes notified;
    fuzz::Records::append(notified, 0, AttServer::notification(3, Bytes{1, 2, 3}));
    fuzz::Records::append(
        notified, 0,
        att::makeErrorResponse(att::exchangeMtuRequest, 0, AttError::requestNotSupported));
    fuzz::Records::append(
        notified, 0,
        att::makeErrorResponse(att::readByGroupTypeRequest, 1, AttError::attributeNotFound));
    seed("att_client", "notification-and-errors", notified);
}

// A frame of the local-socket air: the length, least significant byte first, then the bytes.
void appendFrame(Bytes& out, const Bytes& payload) {
    // The length takes two bytes, low byte first: a 300-byte payload is written as 0x2C, 0x01
    // before its bytes.
    out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

void socketSeeds() {
    // The hello payload is the text "KAIR", the byte 1, then the bytes of the peer UUID, sent as
    // the first frame of every socket seed.
    Bytes hello = textBytes("KAIR");
    hello.push_back(1);
    const Uuid peer = *Uuid::parse("E87988E0-4990-487F-A502-9CFEDA7ED834");
    hello.insert(hello.end(), peer.bytes().begin(), peer.bytes().end());
    Bytes greeting;
    appendFrame(greeting, hello);
    seed("socket_frames", "greeting", greeting);
    // The greeting is followed by an MTU exchange of 517, a notification carrying 300 noisy bytes,
    // and a write command.
    Bytes exchange = greeting;
    appendFrame(exchange, att::Writer(att::exchangeMtuRequest).u16(517).take());
    appendFrame(exchange, AttServer::notification(3, noisyText(300)));
    appendFrame(exchange, att::Writer(att::writeCommand).u16(9).u8(0x41).take());
    seed("socket_frames", "exchange", exchange);
    Bytes cut = greeting;
    appendFrame(cut, att::Writer(att::readRequest).u16(3).take());
    // Dropping the last byte leaves the final frame shorter than its declared length.
    cut.pop_back();
    seed("socket_frames", "cut-short", cut);
}

// A deflated link message, the same message through gzip::compress at level 9 with 15, and 2000
// noisy bytes that barely compress.
void inflateSeeds() {
    const Bytes json = linkMessage(1, 1, textBytes(must(platform::json::write(kAppOrder))));
    seed("inflate", "gzip", must(compression::dataDeflate(json)));
    seed("inflate", "zlib", must(gzip::compress(json, 9, 15)));
    seed("inflate", "gzip-noisy", must(compression::dataDeflate(noisyText(2000))));
}

// Each stream follows one mode byte. The seed names pair the last argument 31 with gzip, 15 with
// zlib and -15 with raw, as zlib's window-bits convention does; level -1 stands for the default
// level in that convention.
void gunzipSeeds() {
    const Bytes json = textBytes(must(platform::json::write(kAppOrder)));
    const auto prefixed = [](std::uint8_t mode, const Bytes& stream) {
        Bytes out{mode};
        out.insert(out.end(), stream.begin(), stream.end());
        return out;
    };
    seed("gunzip", "gzip", prefixed(0x00, must(gzip::compress(json, -1, 31))));
    seed("gunzip", "zlib", prefixed(0x01, must(gzip::compress(json, 6, 15))));
    seed("gunzip", "raw", prefixed(0x02, must(gzip::compress(json, 1, -15))));
    // Mode 0x03 with a gzip stream of noisy text; the name marks it as the case where the format
    // is detected.
    seed("gunzip", "detected", prefixed(0x03, must(gzip::compress(noisyText(500), 9, 31))));
    seed("gunzip", "file", prefixed(0x80, must(gzip::compress(json, -1, 31))));
}

// Archives made by the project's own writer, read back as bytes.
void unzipSeeds() {
    // A small tree in the scratch folder holds a short text file, a 300-byte file in a subfolder
    // and an empty folder. Each ofstream is a temporary closed at the end of its statement, so the
    // files are complete before zipping.
    const auto scratch = fuzz::scratchFolder() / "seeds";
    std::filesystem::create_directories(scratch / "tree" / "sub");
    std::ofstream(scratch / "tree" / "a.txt") << "alpha\n";
    std::ofstream(scratch / "tree" / "sub" / "b.bin") << std::string(300, 'b');
    std::filesystem::create_directories(scratch / "tree" / "empty");
    // Opens a new archive, runs the given writer, closes it, then reads the finished file back and
    // stores it as an unzip seed. Any failed step ends the run with status 1; the bytes are
    // returned so one archive can be placed inside another.
    const auto archive = [&](std::string_view name, const auto& write) {
        const auto path = scratch / name;
        ZAZipArchive zip(path);
        if (!zip.open() || !write(zip) || !zip.close()) {
            std::fprintf(stderr, "fuzz_seeds: the zip writer failed\n");
            std::exit(1);
        }
        const std::string bytes = must(platform::fs::readFile(path));
        seed("unzip", name, bytes);
        return bytes;
    };
    // A span over the string's bytes without copying, valid only while that string lives; inner
    // lives to the end of the function.
    const auto text = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    // The whole tree is zipped by the static helper, which includes the empty folder, then read
    // back as its own seed.
    if (!ZAZipArchive::createZipFileAtPath(scratch / "tree.zip", scratch / "tree")) {
        std::exit(1);
    }
    seed("unzip", "tree.zip", must(platform::fs::readFile(scratch / "tree.zip")));
    // inner.zip is stored inside nested.zip under pkg/, next to the same tree written as a folder,
    // so a reader meets an archive within an archive.
    const std::string inner = archive(
        "inner.zip", [&](ZAZipArchive& zip) { return zip.writeData(text("inside"), "in.txt"); });
    archive("nested.zip", [&](ZAZipArchive& zip) {
        return zip.writeData(text(inner), "pkg/inner.zip") &&
               zip.writeFolderAtPath(scratch / "tree", "folder");
    });
    // Entry names that step out of the archive's folder, one with forward slashes and one with
    // backslashes, next to a plain entry.
    archive("hostile.zip", [&](ZAZipArchive& zip) {
        return zip.writeData(text("ok"), "ok.txt") && zip.writeData(text("x"), "../evil") &&
               zip.writeData(text("y"), "a\\..\\..\\evil");
    });
    // The scratch folder is removed once every archive has been read into the corpus.
    std::filesystem::remove_all(scratch);
}

// Store replies, each after two bytes of options (none: the defaults).
void xmlDictSeeds() {
    // One reply with a comment, a CDATA section, an empty element, repeated elements and text
    // around an element, so the parser meets mixed content.
    const std::string reply =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<result status=\"ok\"><!-- update list -->\n"
        "  <app id=\"com.kavo.clock\"><version>2.1</version><url><![CDATA[https://x/?a=1&b=2]]>"
        "</url></app>\n"
        "  <app id=\"com.kavo.weather\"><version>1.0</version><empty/></app>\n"
        "  text before <note>n</note> text after\n"
        "</result>\n";
    // Each seed puts two option bytes before the XML; two zero bytes select no options.
    seed("xml_dict", "defaults", std::string(2, '\0') + reply);
    seed("xml_dict", "every_option", std::string("\x3F\x05", 2) + reply);
    seed("xml_dict", "attributes_dictionary", std::string("\x10\x01", 2) + reply);
    // The reply is parsed here and written back out, so the "written" seed has the exact shape of
    // the project's own writer; a failed parse ends the run with status 1.
    const XMLDictParser::Parsed parsed = xmldict::dictionaryWithXMLString(reply);
    if (!parsed.dictionary) {
        std::exit(1);
    }
    seed("xml_dict", "written", std::string(2, '\0') + xmldict::XMLString(*parsed.dictionary));
    // Half the reply, cut in the middle of the text, for a parser that must stop on unterminated
    // input.
    seed("xml_dict", "cut_off", std::string(2, '\0') + reply.substr(0, reply.size() / 2));
}

// Image files after a flags byte (0: whole, 1: a prefix).
void imageSeeds() {
    namespace fx = image_fixtures;
    // Takes the file by value and inserts the flags byte at its front.
    const auto image = [](std::uint8_t flags, Bytes file) {
        file.insert(file.begin(), flags);
        return file;
    };
    seed("image_decode", "gif_three_frames", image(0, fx::threeFrameGif()));
    seed("image_decode", "gif_fast_frames",
         image(0, fx::gif(3, 2, {{3, 2, 0, 0}, {2, 1, 1, 1}, {3, 2, 2, std::nullopt}})));
    // Flags 1 on a GIF built with its last argument false, and on the first half of a JPEG, for
    // decoding from a prefix.
    seed("image_decode", "gif_cut", image(1, fx::gif(2, 2, {{2, 2, 0, 10}, {2, 2, 1, 10}}, false)));
    seed("image_decode", "jpeg_orientation_6", image(0, fx::jpegWithOrientation(6)));
    const Bytes gradient = fx::gradientJpeg(32, 24);
    seed("image_decode", "jpeg_gradient", image(0, gradient));
    seed("image_decode", "jpeg_prefix", image(1, fx::prefix(gradient, gradient.size() / 2)));
    seed("image_decode", "png_alpha", image(0, fx::solidPng(5, 3, true)));
    seed("image_decode", "png_grey", image(0, fx::greyPng(4, 4)));
    // A PNG header claiming 100000 by 100000 pixels with nothing after it, so a decoder must
    // handle a large declared size without image data.
    seed("image_decode", "png_huge_header", image(0, fx::pngHeaderOnly(100000, 100000)));
}

}  // namespace

// A device-zone byte, then an iCalendar text.
void icsSeed(std::string_view name, std::string_view zone, std::string_view lines) {
    // The zone text is copied first, then every "\n" in lines becomes "\r\n", since iCalendar
    // lines end with CRLF; the raw strings below stay readable with plain newlines.
    std::string text(zone);
    for (const char c : lines) {
        text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    seed("ics", name, text);
}

// Three track points with elevation, fractional seconds, a repeated timestamp, and optional hdop,
// speed and course on some points only.
void gpxSeeds() {
    seed("gpx", "walk",
         std::string_view("<?xml version=\"1.0\"?><gpx version=\"1.1\"><trk><trkseg>"
                          "<trkpt lat=\"52.5\" lon=\"13.4\"><ele>34</ele>"
                          "<time>2016-03-03T14:05:09Z</time><hdop>1.2</hdop></trkpt>"
                          "<trkpt lat=\"52.5001\" lon=\"13.4002\"><ele>35.5</ele>"
                          "<time>2016-03-03T14:05:11.5Z</time></trkpt>"
                          "<trkpt lat=\"52.5002\" lon=\"13.4004\">"
                          "<time>2016-03-03T14:05:11.5Z</time><speed>1.4</speed>"
                          "<course>90</course></trkpt></trkseg></trk></gpx>\n"));
}

void urlSeeds() {
    // Mixed-case host, a port with a leading zero, dot segments, a percent escape and a fragment,
    // for normalisation.
    seed("url", "store", std::string_view("https://Apps.Example:0443/a/./b/../c?x=1&y=%20#frag"));
    // A relative reference with parent steps and an unescaped space.
    seed("url", "relative", std::string_view("../../g/h?a b#s"));
    // User information, an IPv6 literal with zero runs, an empty path segment and a hex-looking
    // host segment.
    seed("url", "numbers", std::string_view("http://u:p@[0::1]:8080//0x7f.1/p"));
}

void icsSeeds() {
    // Covers zoned times, escaped commas and newlines, all-day dates, weekly rules with excluded
    // and added dates, a recurrence override, a calendar-defined zone, a daily count, a per-second
    // rule, an unknown zone, and a calendar that never ends.
    icsSeed("timed", "\x01",
            "BEGIN:VCALENDAR\nVERSION:2.0\nX-WR-CALNAME:Work\nCOLOR:#FF8000\nBEGIN:VEVENT\n"
            "UID:a\nDTSTART;TZID=Europe/Berlin:20261211T093000\n"
            "DTEND;TZID=Europe/Berlin:20261211T103000\nSUMMARY:Stand-up\\, daily\n"
            "LOCATION:Room 4\nDESCRIPTION:one\\ntwo\nLAST-MODIFIED:20261201T120000Z\n"
            "END:VEVENT\nEND:VCALENDAR\n");
    icsSeed("all_day", "\x02",
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:d\nDTSTART;VALUE=DATE:20261214\n"
            "DTEND;VALUE=DATE:20261216\nSUMMARY:Trip\nEND:VEVENT\nEND:VCALENDAR\n");
    icsSeed("weekly_with_exceptions", "\x00",
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:w\nDTSTART:20261105T150000Z\n"
            "DTEND:20261105T160000Z\nRRULE:FREQ=WEEKLY;BYDAY=TH,SA\nEXDATE:20261217T150000Z\n"
            "RDATE:20261222T090000Z\nEND:VEVENT\nBEGIN:VEVENT\nUID:w\n"
            "RECURRENCE-ID:20261224T150000Z\nDTSTART:20261224T160000Z\nEND:VEVENT\n"
            "END:VCALENDAR\n");
    icsSeed("own_zone", "\x03",
            "BEGIN:VCALENDAR\nBEGIN:VTIMEZONE\nTZID:Office\nBEGIN:STANDARD\n"
            "DTSTART:19700101T000000\nTZOFFSETFROM:+0300\nTZOFFSETTO:+0300\nEND:STANDARD\n"
            "END:VTIMEZONE\nBEGIN:VEVENT\nUID:o\nDTSTART;TZID=Office:20261211T090000\n"
            "DURATION:PT45M\nRRULE:FREQ=DAILY;COUNT=20\nEND:VEVENT\nEND:VCALENDAR\n");
    icsSeed("every_second", "\x00",
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:s\nDTSTART:20200101T000000Z\n"
            "RRULE:FREQ=SECONDLY\nEND:VEVENT\nEND:VCALENDAR\n");
    icsSeed("unknown_zone", "\x01",
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:u\nDTSTART;TZID=Mars/Olympus:20261211T090000\n"
            "END:VEVENT\nEND:VCALENDAR\n");
    icsSeed("unterminated", "\x00",
            "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:x\nDTSTART:20261211T090000Z\n");
}

// Frames from the watch with a well-formed header (flags 4) and the servers' steps between them.
void webProxySeeds() {
    // Record flags that select the step: a frame from the watch, a raw frame, and server open,
    // receive, end and failure events.
    constexpr std::uint8_t kFrame = 4;
    constexpr std::uint8_t kRawFrame = 0;
    constexpr std::uint8_t kOpen = 1;
    constexpr std::uint8_t kReceive = 2;
    constexpr std::uint8_t kEnd = 3;
    constexpr std::uint8_t kFail = 7;
    // A frame is the type byte, the transaction byte, then the payload.
    const auto frame = [](std::uint8_t type, std::uint8_t transaction, std::string_view payload) {
        Bytes bytes{type, transaction};
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    };
    // Both use type 4 on transaction 5 with a one-byte payload; the variable names tell them
    // apart.
    const Bytes ack = frame(4, 5, "\x02");
    const Bytes close = frame(4, 5, "\x01");

    Bytes get;
    // A GET on transaction 5, the server opening, a status line arriving in three pieces each
    // behind a zero byte, the end, and two acks.
    fuzz::Records::append(
        get, kFrame,
        frame(2, 5, "GET http://example.test:8080/a?b HTTP/1.1\r\nHost: example.test\r\n\r\n"));
    fuzz::Records::append(get, kOpen, Bytes{0});
    fuzz::Records::append(get, kReceive, Bytes{0, 'H', 'T', 'T', 'P'});
    fuzz::Records::append(get, kReceive, Bytes{0, '/', '1', '.', '1'});
    fuzz::Records::append(get, kReceive, Bytes{0, ' ', '2', '0', '0'});
    fuzz::Records::append(get, kEnd, Bytes{0});
    fuzz::Records::append(get, kFrame, ack);
    fuzz::Records::append(get, kFrame, ack);
    seed("web_proxy", "get", get);

    Bytes tunnel;
    // A CONNECT, payload sent before the connection opens, a reply, a close, then a POST on
    // transaction 6 that fails.
    fuzz::Records::append(tunnel, kFrame, frame(2, 5, "CONNECT example.test:443 HTTP/1.1\r\n\r\n"));
    fuzz::Records::append(tunnel, kFrame, frame(2, 5, "\x16\x03\x01"));
    fuzz::Records::append(tunnel, kOpen, Bytes{0});
    fuzz::Records::append(tunnel, kReceive, Bytes{0, 0x16, 0x03, 0x03});
    fuzz::Records::append(tunnel, kFrame, close);
    fuzz::Records::append(tunnel, kFrame, frame(2, 6, "POST http://h/ HTTP/1.0\r\n\r\nbody"));
    fuzz::Records::append(tunnel, kFail, Bytes{0});
    seed("web_proxy", "tunnel", tunnel);

    Bytes raw;
    // Frames built by TQWebProxyFrame itself and fed under kRawFrame, including its error packet
    // for transaction 9.
    fuzz::Records::append(raw, kRawFrame, TQWebProxyFrame::make(2, 9, Bytes{'G', 'E', 'T'}));
    fuzz::Records::append(raw, kRawFrame, TQWebProxyFrame::makeErrorAPDUPacket(9));
    seed("web_proxy", "raw", raw);
}

void storeListSeeds() {
    // Every value begins with a newline, so each field is read with surrounding whitespace.
    const std::string item =
        "<item>\n<AppName>\nTimer</AppName>\n<PackageName>\ncom.kavo.timer</PackageName>\n"
        "<ClassName>\nTimerApp</ClassName>\n<PreLoad>\nfalse</PreLoad>\n"
        "<IsRemovable>\ntrue</IsRemovable>\n<Version>\n1.1.0</Version>\n</item>\n";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // The first byte selects the list kind: 0 for the application lists, 1 for the faces list.
    seed("store_lists", "apps",
         std::string(1, '\0') + declaration + "<Wapp>\n" + item + item + "</Wapp>\n");
    seed("store_lists", "one_app",
         std::string(1, '\0') + declaration + "<Wapp>\n" + item + "</Wapp>\n");
    seed("store_lists", "faces",
         std::string(1, '\1') + declaration +
             "<Clock>\n<item><AppName>A &amp; B</AppName>"
             "<PackageName>com.kavo.face</PackageName><PreLoad>true</PreLoad>"
             "<isShown>true</isShown></item>\n</Clock>\n");
    // A different root and element names with no declaration, for a list in another format.
    seed("store_lists", "other_format",
         std::string(1, '\0') +
             std::string("<WappsList><App><PackageName>x</PackageName></App></WappsList>"));
}

void appOrderSeeds() {
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // No leading kind byte here. The list has entities in names, an empty className, an item
    // without className, and a package name with a parent step.
    seed("app_order", "order",
         declaration + "<data><itemperPage>8</itemperPage>"
                       "<item><packageName>com.kavo.weather</packageName><className></className>"
                       "</item><item><packageName>com.kavo.r&amp;d</packageName>"
                       "<className>Lab&quot;Main&quot;</className></item>"
                       "<item><packageName>com.kavo.gone</packageName></item>"
                       "<item><packageName>../up</packageName></item></data>");
    // A package name padded with a space and a newline, without an XML declaration.
    seed("app_order", "one_item",
         "<data><item><packageName> com.kavo.timer\n</packageName></item></data>");
}

// The command listener's input: the stage byte, then each message's application identifier and
// body, the messages separated by NUL bytes.
namespace stage {
// Stage bits ORed into the first byte: kInUse | kModelKnown | kUpdates | kScreenShown gives 0x3C.
constexpr std::uint8_t kBackground = 0x01, kHomeIsRoot = 0x02, kInUse = 0x04, kModelKnown = 0x08,
                       kUpdates = 0x10, kScreenShown = 0x20, kInitStarted = 0x80;
}  // namespace stage

using kavowatch::requests::Request;

// The stage byte comes first; from the second message on a NUL comes before each message, then the
// application identifier as one byte and the body's JSON. For stage 0x3C and two requests on
// application 1: 0x3C, 0x01, json, 0x00, 0x01, json.
std::string watchMessages(std::uint8_t stageFlags, const std::vector<Request>& requests) {
    std::string out(1, static_cast<char>(stageFlags));
    for (const Request& request : requests) {
        // out holds only the stage byte until the first message is added, so no separator comes
        // before the first message.
        if (out.size() > 1) {
            out += '\0';
        }
        out += static_cast<char>(request.appId);
        out += must(platform::json::write(request.body));
    }
    return out;
}

Request general(Value body) {
    // A message on application identifier 1 with the given body.
    return {std::move(body), 1};
}

std::string iconBase64(std::string_view package) {
    // The icon PNG for a package, base64-encoded as the watch's icon messages carry it.
    return platform::base64::encode(kavowatch::appIconPng(package));
}

void commandListenerSeeds() {
    namespace rq = kavowatch::requests;
    // Computed once and reused by several icon messages.
    const std::string clock = iconBase64("com.kavo.clock");
    // The listener's own handlers, on a watch in use with the home screen shown.
    seed(
        "command_listener", "own_handlers",
        watchMessages(
            stage::kInUse | stage::kModelKnown | stage::kUpdates | stage::kScreenShown,
            {rq::watchAppIcons({"com.kavo.clock", "../../evil", "com.kavo.weather"},
                               {clock, clock, "@@@"}),
             rq::launchBuddies(), rq::showGeneralMessages(), rq::dataNetwork(),
             rq::webSearch("news", "https://example.com/?q=1"),
             rq::webSearch("file", "file:///etc/passwd"), rq::powerSaving(1), rq::syncTime(),
             rq::systemTime(1'699'999'999'000), rq::notificationIndicator("true"),
             rq::numberSyncRegisterResult("success"), rq::numberSyncRegistered("true"),
             rq::numberSyncPostSetup("carrier://numbersync/done"), rq::pairCallingProfile(),
             general({{"msgId", "mgr_apps_order_res"}, {"data", kavowatch::defaultAppsOrderXml()}}),
             general({{"msgId", "mgr_wapps_uninstall_req"}, {"packageName", "com.kavo.clock"}}),
             general({{"msgId", "mgr_wapps_uninstall_req"}, {"packageName", ".."}}),
             general({{"msgId", "mgr_install_host_app_req"},
                      {"download_type", "kavo"},
                      {"deeplink_url", " quorvelapps://ProductDetail/000000123\n"}}),
             general({{"msgId", "mgr_app_update_req"}})}));
    // The phone's services and the rows that only pass the message on.
    seed("command_listener", "services",
         watchMessages(
             stage::kInUse | stage::kModelKnown | stage::kScreenShown,
             {rq::phoneAppIcon("com.example.mail"),
              rq::getBuddies(),
              rq::findMyPhoneStart(),
              rq::findMyPhoneStop(),
              rq::blockApplication("Mail", "com.example.mail"),
              rq::weatherSettings(),
              rq::weatherShowOnPhone(),
              rq::musicKey("playpause"),
              general({{"msgId", "lbs-tracking-location-req"}, {"cmd", 1}}),
              general({{"msgId", "calendar-listwithoption-req"},
                       {"starttime", 1},
                       {"maxEventCnt", "20"}}),
              general({{"msgId", "calendar-sequence-req"}}),
              general({{"msgId", "Request_Initial_Sync_Contact"}}),
              general({{"msgId", "mgr_show_on_device_req"}, {"data", "esimactivation_settings"}}),
              general({{"msgId", "mgr_esim_activation_status_ind"},
                       {"result", "added"},
                       {"profile_count", 2}}),
              general({{"msgId", "mgr_hfp_connection_ind"}, {"result", "connected"}}),
              general({{"WEATHER_RESPONSE", Value{{"CURRENT_CITY_NAME", "Oslo"}}}}),
              general({{"WEATHER_RESPONSE", Value{{"ERROR_STATE", "GPS_ERROR"}}}}),
              {Value::array({1, 2}), 6},
              {"not a message", 10}}));
    // In the background the watch's requests become notices.
    seed("command_listener", "background",
         watchMessages(stage::kBackground | stage::kInUse | stage::kModelKnown,
                       {rq::webSearch("news", "https://example.com/"), rq::launchBuddies(),
                        rq::pairCallingProfile(), rq::numberSyncRegisterResult("fail"),
                        rq::weatherShowOnPhone(),
                        general({{"msgId", "mgr_install_host_app_req"},
                                 {"download_type", "kavo"},
                                 {"deeplink_url", "quorvelapps://ProductDetail/1"}})}));
    // A new watch set up from the first answer on, as the simulated watch answers.
    const kavowatch::WatchState watch;
    // Replies come from a default simulated WatchState, so the setup sequence matches what that
    // watch answers, ending with its icon message.
    seed("command_listener", "setup",
         watchMessages(
             stage::kHomeIsRoot | stage::kInitStarted,
             {general(kavowatch::watchInfoReply(watch)),
              general({{"msgId", "mgr_wearable_status_ind"},
                       {"type", "connect"},
                       {"data", kavowatch::statusXml(watch)}}),
              general({{"msgId", "mgr_wapps_list_res"}, {"clocklist", watch.appsListXml}}),
              general({{"msgId", "mgr_clocks_list_res"}, {"clocklist", watch.facesListXml}}),
              general({{"msgId", "mgr_status_exchange_done"}}),
              general(kavowatch::settingsReply(watch)),
              general({{"msgId", "mgr_app_user_agreement_res"}, {"result", "success"}}),
              general({{"msgId", "mgr_setupwizard_eula_finished_res"}, {"result", "success"}}),
              rq::watchAppIcons({"com.kavo.clock"}, {clock})}));
    // The list answers of a locale change while the watch is in use.
    seed("command_listener", "locale_change",
         watchMessages(
             stage::kHomeIsRoot | stage::kInUse | stage::kModelKnown,
             {general({{"msgId", "mgr_wapps_list_res"}, {"clocklist", watch.appsListXml}}),
              general({{"msgId", "mgr_clocks_list_res"}, {"clocklist", watch.facesListXml}})}));
}

// Store answers as the back end writes them.
void storeNameSeeds() {
    // Store answers with a declaration and a result element; featuredApp builds one appInfo
    // element whose icon address ends with the product id.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const auto featuredApp = [](std::string_view id, std::string_view name,
                                std::string_view package, std::string_view cycle) {
        return "<appInfo><productID>" + std::string(id) + "</productID><productName>" +
               std::string(name) + "</productName><kavoAppId>" + std::string(package) +
               "</kavoAppId><hostAppId>com.example.host</hostAppId><productIconImgURL>"
               "http://127.0.0.1:8080/icons/" +
               std::string(id) + ".png</productIconImgURL><listRefreshCycle>" + std::string(cycle) +
               "</listRefreshCycle></appInfo>";
    };
    // Two featured applications, one name with an escaped ampersand and non-ASCII bytes, one
    // padded with whitespace.
    seed("store_names", "featured_page",
         declaration + "<result><resultCode>0</resultCode><totalCount>30</totalCount>" +
             "<hashValue>list-1</hashValue>" +
             featuredApp("000000123", "Caf\xC3\xA9 &amp; Co", "com.kavo.cafe", "24") +
             featuredApp("000000124", " Timer\n", "com.kavo.timer", "24") + "</result>");
    // One application is no list; its cycle, far past any clock, still counts.
    seed("store_names", "featured_single",
         declaration + "<result><resultCode>0</resultCode><totalCount>1</totalCount>" +
             featuredApp("1", "&#x1F600;", "com.kavo.smile", "99999999999999999") + "</result>");
    // Download addresses with percent escapes, and one whose escaped backslash sits behind a
    // parent step.
    seed("store_names", "update_download",
         declaration +
             "<result><resultCode>0</resultCode><resultMsg>success</resultMsg>"
             "<appInfo><appId>com.kavo.weather</appId><resultCode>1</resultCode>"
             "<downloadURI>https://cdn.test/files/Weather%20Plus%2F2.wgt?sig=1</downloadURI>"
             "<productName>Weather Plus</productName></appInfo>"
             "<appInfo><appId>com.kavo.timer</appId><resultCode>1</resultCode>"
             "<downloadURI>https://cdn.test/a.npk/..%5Cevil.wgt</downloadURI></appInfo>"
             "</result>");
}

int main(int argc, char** argv) {
    // Exactly one argument, the corpus folder, is accepted; anything else prints the usage and
    // returns 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // root must be set before any seed call. Each seed function writes its own subfolders, so
    // their order does not change the corpus, and any writer failure ends the run early with
    // status 1.
    root = argv[1];
    jsonSeeds();
    plistSeeds();
    xmlSeeds();
    gpxSeeds();
    urlSeeds();
    advertisementSeeds();
    protocolSeeds();
    handshakeSeeds();
    fileSegmentSeeds();
    attServerSeeds();
    attClientSeeds();
    socketSeeds();
    inflateSeeds();
    gunzipSeeds();
    unzipSeeds();
    xmlDictSeeds();
    storeListSeeds();
    appOrderSeeds();
    icsSeeds();
    imageSeeds();
    webProxySeeds();
    commandListenerSeeds();
    storeNameSeeds();
    return 0;
}
