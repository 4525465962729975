// Lengths given as text with a unit ("1.5in", "25.4 mm", "72pt"), in units of 1/254000 inch: an
// inch is 254000, a millimetre 10000, a mil 254. Whole numbers and numbers with a point take
// different roads, each with its own precision and clamp.
#pragma once

#include "core/strings/OString.h"

#include <cstdint>

// False, with length 0, when the number or the unit is missing or the unit is unknown. Lengths
// beyond 32 bits are clamped to INT32_MAX or INT32_MIN.
bool ParseMeasurement(int32_t& length, const OString& text);

// The leading run of "+", "-", "." and digits of the trimmed text, and what follows it after
// white space. Both outputs are emptied first.
void SplitNumberAndUnit(const OString& text, OString& number, OString& unit);

// The number times 10 to the power digits, keeping at most that many fraction digits (dropped,
// not rounded). "-0.5" keeps its sign. Saturates instead of overflowing.
int64_t ParseScaledDecimal(const OString& number, int digits);

bool IsUnitMillimetres(const OString& unit);
bool IsUnitCentimetres(const OString& unit);
bool IsUnitMils(const OString& unit);
bool IsUnitPoints(const OString& unit);
