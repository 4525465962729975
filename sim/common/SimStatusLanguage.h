// The status language that the simulated printer speaks and the test family's configuration
// module knows: a few bytes ask, a fixed record answers. The printer reports its own state
// bits; turning them into the system's status codes is the module's work, as with a real
// driver.
//
//   status request  ESC '?' 'S' 'T'
//   status answer   a StatusRecord of 40 bytes, starting with STX
//   query command   ESC '?' 'Q', a name, CR
//   query answer    the printer's answer for the name, then ETX; an unknown name gives "?" ETX
#pragma once

#include <cstddef>
#include <cstdint>

namespace simlanguage
{

inline constexpr uint8_t Escape = 0x1B;
inline constexpr uint8_t StartOfRecord = 0x02;
inline constexpr uint8_t EndOfAnswer = 0x03;
inline constexpr uint8_t EndOfCommand = '\r';

inline constexpr uint8_t StatusRequest[] = {Escape, '?', 'S', 'T'};
inline constexpr uint8_t QueryPrefix[] = {Escape, '?', 'Q'};
inline constexpr uint8_t UnknownQueryAnswer[] = {'?', EndOfAnswer};

// The printer's own state bits.
namespace State
{
inline constexpr uint32_t PaperOut = 0x1;
inline constexpr uint32_t HeadOpen = 0x2;
inline constexpr uint32_t RibbonOut = 0x4;
inline constexpr uint32_t InkLow = 0x8; // a warning: the printer goes on printing
} // namespace State

inline constexpr size_t EventNameBytes = 20;

#pragma pack(push, 1)
struct StatusRecord
{
    uint8_t start = StartOfRecord;
    uint8_t reserved = 0;
    uint16_t length = sizeof(StatusRecord);
    uint32_t state = 0;
    uint32_t bufferSize = 0; // the printer's input buffer, in bytes
    uint32_t bufferFree = 0;
    uint32_t labelsPrinted = 0;
    char eventName[EventNameBytes] = {}; // ASCII, zero-padded; the latest device event
};
#pragma pack(pop)

static_assert(sizeof(StatusRecord) == 40);

} // namespace simlanguage
