// The status codes of the whole system: their families, the severity of each code and the
// status-text message that names it.
#pragma once

#include "core/strings/OString.h"

#include <cstdint>

class StatusTextSource;

namespace StatusCode
{
inline constexpr uint32_t Unknown = 0;
inline constexpr uint32_t Ready = 1;
inline constexpr uint32_t NoResponse = 5;
inline constexpr uint32_t NotMonitoring = 0x10000000;
inline constexpr uint32_t CommunicationError = 0x10000001;
inline constexpr uint32_t Cleaned = 0x20000000;
inline constexpr uint32_t NeverCleaned = 0x20000001;
inline constexpr uint32_t CleaningReported = 0x20000003;
inline constexpr uint32_t CleaningDue = 0x20020002;

// The parameterised families carry their kind in the top hexadecimal digit and error (1) or
// warning (2) in the second; the rest of the code is the parameter shown in the message.
inline constexpr uint32_t FamilyShift = 28;
inline constexpr uint32_t NumberedFamily = 0xA;
inline constexpr uint32_t HexFamily = 0xB;
inline constexpr uint32_t DeviceEventFamily = 0xC;
inline constexpr uint32_t NumberMask = 0x00FFFFFF;
inline constexpr uint32_t HexMask = 0x0000FFFF;

constexpr uint32_t FamilyOf(uint32_t code) noexcept
{
    return code >> FamilyShift;
}
} // namespace StatusCode

enum class StatusSeverity : uint32_t
{
    Ok = 1,
    Error = 2,
    Warning = 3,
};

StatusSeverity GetStatusCodeSeverity(uint32_t code) noexcept;
// 0 for a code that no message names.
uint32_t GetStatusCodeMessageId(uint32_t code) noexcept;
// The text as the module gives it: "%1" is not filled. Empty when the code has no message.
OString GetStatusCodeMessage(StatusTextSource& texts, uint32_t code);
