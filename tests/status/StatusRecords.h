// Status answers of the simulated printer's language, as a test hands them to the port.
#pragma once

#include "SimStatusLanguage.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace statustest
{

using Bytes = std::vector<BYTE>;

// What the test family's module makes of the printer's state bits.
inline constexpr uint32_t PaperOutCode = 0x10001;
inline constexpr uint32_t HeadOpenCode = 0x10042;

inline Bytes Record(uint32_t state, uint32_t bufferFree = 4096)
{
    simlanguage::StatusRecord record;
    record.state = state;
    record.bufferSize = 8192;
    record.bufferFree = bufferFree;
    const auto* bytes = reinterpret_cast<const BYTE*>(&record);
    return Bytes(bytes, bytes + sizeof record);
}

} // namespace statustest
