// Level masks of the event logs. An event carries the bit of its level; a source carries the
// levels it lets through plus two control bits that choose extra destinations.
#pragma once

#include <cstdint>

namespace EventLogLevel
{
inline constexpr uint32_t Error = 0x80000000;
inline constexpr uint32_t Warning = 0x40000000;
inline constexpr uint32_t Info = 0x20000000;
inline constexpr uint32_t DetailInfo = 0x10000000;

// Control bits of a source, never the level of an event.
inline constexpr uint32_t InfoToDebugger = 0x08000000; // errors and warnings always go there
inline constexpr uint32_t ToTextFile = 0x04000000;

// Sixteen further detail levels, A for the lowest bit up to P.
inline constexpr uint32_t DetailInfoA = 0x00000001;
inline constexpr uint32_t DetailInfoB = 0x00000002;
inline constexpr uint32_t DetailInfoC = 0x00000004;
inline constexpr uint32_t DetailInfoD = 0x00000008;
inline constexpr uint32_t DetailInfoE = 0x00000010;
inline constexpr uint32_t DetailInfoF = 0x00000020;
inline constexpr uint32_t DetailInfoG = 0x00000040;
inline constexpr uint32_t DetailInfoH = 0x00000080;
inline constexpr uint32_t DetailInfoI = 0x00000100;
inline constexpr uint32_t DetailInfoJ = 0x00000200;
inline constexpr uint32_t DetailInfoK = 0x00000400;
inline constexpr uint32_t DetailInfoL = 0x00000800;
inline constexpr uint32_t DetailInfoM = 0x00001000;
inline constexpr uint32_t DetailInfoN = 0x00002000;
inline constexpr uint32_t DetailInfoO = 0x00004000;
inline constexpr uint32_t DetailInfoP = 0x00008000;

// What a source lets through until its registry value says otherwise.
inline constexpr uint32_t Default = Error | Warning | Info;
} // namespace EventLogLevel
