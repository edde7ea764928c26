#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// Unpredictable bits from the system, for seeds, keys and random identifiers. The standard
// random_device asks the processor, which a virtual machine may make cost tens of
// microseconds a call; the system's generator answers in one.
void fillRandom(std::span<std::uint8_t> bytes);
[[nodiscard]] std::uint64_t randomWord();
// A random (version 4) UUID in the upper-case text the platform writes.
[[nodiscard]] std::string randomUuidText();

}  // namespace platform
