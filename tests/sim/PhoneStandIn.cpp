/*
 * Implements the scripted phone used by the simulator tests. One simulated adapter carries both a
 * peripheral, which publishes and advertises the link service, and a central, which can connect to
 * the watch. A PacketEngine moves packets in both directions. Writes from the subscribed central
 * go into the engine, and the engine's outgoing packets leave through transmit as notifications to
 * that subscriber. Messages the engine delivers are stored, and handshake requests are answered if
 * an answerer is set. transmit only succeeds after a subscribe has recorded the subscriber; an
 * unsubscribe clears it and tells the engine the link is lost.
 */
#include "PhoneStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/foundation/Json.h"

namespace sim_test {

using namespace platform::bluetooth;

// The notify characteristic needs encryption to read, and so does the write characteristic to
// write. The address characteristic is plainly readable and has no fixed value, and its reads are
// answered in didReceiveReadRequest.
MutableService linkService() {
    const auto& uuids = kavowatch::linkUuids();
    MutableService service;
    service.uuid = uuids.service;
    service.characteristics = {
        {uuids.notify, CharacteristicProperties::read | CharacteristicProperties::notify,
         AttributePermissions::readEncryptionRequired, std::nullopt},
        {uuids.write,
         CharacteristicProperties::writeWithoutResponse | CharacteristicProperties::write,
         AttributePermissions::writeEncryptionRequired, std::nullopt},
        {uuids.address, CharacteristicProperties::read, AttributePermissions::readable,
         std::nullopt},
    };
    return service;
}

Bytes phoneResponse(std::string_view phoneName, const std::optional<Uuid>& device,
                    std::string_view tag) {
    // Starts from 148 zero bytes, so a name shorter than 16 bytes, or a missing device, leaves
    // zeros in the unused space; a longer name is cut to 16 bytes.
    Bytes record(148, 0);
    record[0] = 0x40;
    const std::string_view maker = "Apple";
    std::copy(maker.begin(), maker.end(), record.begin() + 17);
    std::copy_n(phoneName.begin(), std::min<std::size_t>(phoneName.size(), 16),
                record.begin() + 33);
    std::copy(tag.begin(), tag.end(), record.begin() + 66);
    if (device) {
        std::copy(device->bytes().begin(), device->bytes().end(), record.begin() + 99);
    }
    return record;
}

// Initialization follows declaration order: adapter_ comes first because both managers use it, and
// the engine gets this object both as its link and as its delegate.
PhoneStandIn::PhoneStandIn(SimulatedAir& air, platform::RunLoop& loop, const Uuid& id)
    : adapter_(air.attach({.identifier = id}), loop),
      peripheral_(adapter_, this),
      central_(adapter_, this),
      engine_(loop, *this, *this) {}

PhoneStandIn::~PhoneStandIn() {
    // The delegates are cleared first, so the managers cannot call back into an object that is
    // being destroyed.
    peripheral_.setDelegate(nullptr);
    central_.setDelegate(nullptr);
}

void PhoneStandIn::note(std::string event) {
    events.push_back(std::move(event));
    eventTimes.push_back(adapter_.loop().now());
}

void PhoneStandIn::connectTo(const Uuid& watch) {
    const Uuid identifiers[] = {watch};
    // Only peripherals the central can retrieve by identifier are connected; if none is known,
    // nothing happens.
    for (RemotePeripheral* found : central_.retrievePeripherals(identifiers)) {
        central_.connect(*found);
    }
}

void PhoneStandIn::peripheralManagerDidUpdateState(PeripheralManager& manager) {
    // The service is added and advertising starts each time the manager reports that it is powered
    // on.
    if (manager.state() == ManagerState::poweredOn) {
        manager.addService(linkService());
        manager.startAdvertising({.serviceUuids = {kavowatch::linkUuids().service}});
    }
}

void PhoneStandIn::centralDidSubscribe(PeripheralManager&, const Central& central, const Uuid&) {
    subscriber = central;
    note("subscribe");
}

void PhoneStandIn::centralDidUnsubscribe(PeripheralManager&, const Central&, const Uuid&) {
    note("unsubscribe");
    subscriber.reset();
    engine_.linkLost();
}

void PhoneStandIn::centralDidConnect(PeripheralManager&, const Central&) {
    note("connect");
}

void PhoneStandIn::centralDidDisconnect(PeripheralManager&, const Central&) {
    note("disconnect");
}

void PhoneStandIn::didReceiveWriteRequests(PeripheralManager& manager,
                                           const std::vector<AttRequest>& requests) {
    for (const AttRequest& request : requests) {
        const bool fromSubscriber =
            subscriber && subscriber->identifier == request.central.identifier;
        // Every write is answered, but only the current subscriber's writes succeed and reach the
        // engine; others get writeNotPermitted and are counted.
        manager.respond(request, fromSubscriber ? AttError::success : AttError::writeNotPermitted);
        if (fromSubscriber) {
            engine_.receive(request.value);
        } else {
            ++writesRefused;
        }
    }
}

void PhoneStandIn::didReceiveReadRequest(PeripheralManager& manager, const AttRequest& request) {
    note("read");
    // With no address set, the read fails with application error 0; otherwise the address text is
    // returned as the value.
    if (!address) {
        manager.respond(request, applicationError(0));
        return;
    }
    AttRequest answer = request;
    answer.value.assign(address->begin(), address->end());
    manager.respond(answer, AttError::success);
}

void PhoneStandIn::isReadyToUpdateSubscribers(PeripheralManager&) {
    // Called when the manager has room again, so the engine can resume sending after transmit
    // reported busy.
    engine_.linkReady();
}

// Maps the manager's result onto the engine's outcome: accepted is sent, a full queue is busy and
// waits for linkReady, and a rejection or a missing subscriber is lost.
kavowatch::PacketLink::Outcome PhoneStandIn::transmit(std::span<const std::uint8_t> packet) {
    if (!subscriber) {
        return Outcome::lost;
    }
    switch (peripheral_.updateValue(packet, kavowatch::linkUuids().notify, *subscriber)) {
        case UpdateResult::accepted:
            return Outcome::sent;
        case UpdateResult::queueFull:
            return Outcome::busy;
        case UpdateResult::rejected:
            break;
    }
    return Outcome::lost;
}

void PhoneStandIn::sendJson(const platform::Value& message, std::uint8_t appId) {
    const std::string text = *platform::json::write(message);
    // The header byte is 0x40 combined with appId, so the default appId of 1 gives 0x41, the
    // header takeJson expects by default.
    Bytes bytes{static_cast<std::uint8_t>(0x40 | appId)};
    bytes.insert(bytes.end(), text.begin(), text.end());
    send(bytes);
}

std::vector<platform::Value> PhoneStandIn::takeJson(std::uint8_t header) {
    std::vector<platform::Value> found;
    // jsonTaken_ advances past each message, so every message is returned once; parse is
    // dereferenced on the assumption that the text is valid JSON.
    for (; jsonTaken_ < messages.size(); ++jsonTaken_) {
        const Bytes& message = messages[jsonTaken_];
        EXPECT_EQ(message.at(0), header);
        found.push_back(*platform::json::parse(std::string_view(
            reinterpret_cast<const char*>(message.data()) + 1, message.size() - 1)));
    }
    return found;
}

void PhoneStandIn::messageReceived(Bytes message, bool /*acknowledged*/) {
    // A message whose first byte is 0x00 counts as a handshake request. The answer is sent
    // acknowledged before the request itself is stored.
    if (!message.empty() && message[0] == 0x00 && answerHandshake) {
        engine_.send(answerHandshake(message), true);
    }
    messages.push_back(std::move(message));
}

}  // namespace sim_test
