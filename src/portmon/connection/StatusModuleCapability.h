// Bits of the status module's capability word 0 that decide where a network port's status
// traffic goes.
#pragma once

#include <cstdint>

namespace StatusModuleCapability
{
inline constexpr uint32_t StatusPortPlusOne = 0x2; // the status port is the print port + 1
inline constexpr uint32_t StatusPortPlusTwo = 0x4; // the status port is the print port + 2
inline constexpr uint32_t SeparateStatusConnection = 0x8;
} // namespace StatusModuleCapability
