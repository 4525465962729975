#include "core/strings/Measurement.h"

#include <cstdint>
#include <cwctype>
#include <limits>
#include <optional>
#include <string_view>

namespace
{

constexpr int64_t Int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t NoClamp = 0;
constexpr std::wstring_view TrimmedAround = L" \t\r\n";

// One unit's road for whole numbers: value = n x scale; clamped from clampAt on (the largest
// value whose length surely fits); length = value x numerator / denominator, rounded.
struct WholeRoad
{
    int64_t scale;
    int64_t clampAt;
    int64_t numerator;
    int64_t denominator;
};

// The road for numbers with a point: value = the number with digits fraction digits kept.
struct DecimalRoad
{
    int digits;
    int64_t clampAt;
    int64_t numerator;
    int64_t denominator;
};

bool IsUnitInches(const OString& unit)
{
    // "in", "inch", "inches" and anything else that starts so.
    return CompareNoCaseNarrowN(unit.GetNarrowText(), "in", 2) == 0;
}

struct UnitRules
{
    bool (*matches)(const OString& unit);
    WholeRoad whole;
    DecimalRoad decimal;
};

// Tested in this order. Whole points clamp at 8454 inches' worth (8454 x 72).
constexpr UnitRules Units[] = {
    {IsUnitInches, {1, 8454, 254000, 1}, {3, 8454660, 254, 1}},
    {IsUnitMillimetres, {1, 214748, 10000, 1}, {3, 214748364, 10, 1}},
    {IsUnitCentimetres, {10, 214748, 10000, 1}, {4, 214748364, 10, 1}},
    {IsUnitMils, {1, 8454660, 254, 1}, {0, 8454660, 254, 1}},
    {IsUnitPoints, {1, 608688, 254000, 72}, {3, NoClamp, 254, 72}},
};

bool IsDigit(wchar_t c) noexcept
{
    return c >= L'0' && c <= L'9';
}

int64_t Saturate(bool negative) noexcept
{
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// a x b + c without wrapping round: saturates instead (the clamps then decide).
int64_t MulAdd(int64_t a, int64_t b, int64_t c) noexcept
{
    int64_t product = 0;
    int64_t sum = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return Saturate((a < 0) != (b < 0));
    if (__builtin_add_overflow(product, c, &sum))
        return Saturate(c < 0);
    return sum;
}

// The runtime's atoi (white space, one sign, digits), saturated to 32 bits as strtol does
// rather than wrapped, so that a huge number clamps instead of changing its sign.
int64_t ReadInteger(std::wstring_view text) noexcept
{
    size_t at = 0;
    while (at < text.size() && std::iswspace(text[at]))
        ++at;
    const bool negative = at < text.size() && text[at] == L'-';
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+'))
        ++at;
    int64_t value = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at)
    {
        value = value * 10 + (text[at] - L'0');
        if (value > Int32Max + 1)
            value = Int32Max + 1;
    }
    return negative ? -value : (value > Int32Max ? Int32Max : value);
}

std::wstring_view WideView(const OString& text)
{
    const wchar_t* wide = text.GetWideText();
    return wide != nullptr ? std::wstring_view(wide) : std::wstring_view();
}

OString FromWide(std::wstring_view text)
{
    OString result;
    if (!text.empty())
        result.AssignWideN(text.data(), static_cast<int>(text.size()));
    return result;
}

// value x numerator / denominator, rounded half away from zero as MulDiv does; nothing when
// the result does not fit 32 bits.
std::optional<int32_t> ScaleRounded(int64_t value, int64_t numerator, int64_t denominator)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(value, numerator, &product))
        return std::nullopt;
    const int64_t half = denominator / 2;
    const int64_t scaled =
        product < 0 ? -((-product + half) / denominator) : (product + half) / denominator;
    if (scaled < Int32Min || scaled > Int32Max)
        return std::nullopt;
    return static_cast<int32_t>(scaled);
}

int32_t LengthOf(int64_t value, int64_t clampAt, int64_t numerator, int64_t denominator)
{
    if (value == 0)
        return 0;
    if (clampAt != NoClamp && (value >= clampAt || value <= -clampAt))
        return value > 0 ? static_cast<int32_t>(Int32Max) : static_cast<int32_t>(Int32Min);
    // Only unclamped points can miss 32 bits; MulDiv's -1 is what they give then.
    return ScaleRounded(value, numerator, denominator).value_or(-1);
}

} // namespace

void SplitNumberAndUnit(const OString& text, OString& number, OString& unit)
{
    number = OString();
    unit = OString();
    std::wstring_view rest = WideView(text);
    const size_t first = rest.find_first_not_of(TrimmedAround);
    if (first == std::wstring_view::npos)
        return;
    rest = rest.substr(first, rest.find_last_not_of(TrimmedAround) - first + 1);

    size_t end = 0;
    while (end < rest.size() && (IsDigit(rest[end]) || std::wstring_view(L"+-.").find(rest[end]) !=
                                                           std::wstring_view::npos))
        ++end;
    number = FromWide(rest.substr(0, end));
    while (end < rest.size() && std::iswspace(rest[end]))
        ++end;
    unit = FromWide(rest.substr(end));
}

int64_t ParseScaledDecimal(const OString& number, int digits)
{
    const std::wstring_view text = WideView(number);
    const size_t point = text.find(L'.');
    const std::wstring_view whole = text.substr(0, point);
    std::wstring_view fraction =
        point == std::wstring_view::npos ? std::wstring_view() : text.substr(point + 1);
    fraction = fraction.substr(0, fraction.find(L'.'));

    const int64_t wholeValue = ReadInteger(whole);
    // The sign is read apart: "-0.5" has the whole part 0.
    const size_t signAt = whole.find_first_not_of(L" \t\r\n\v\f");
    const bool negative = signAt != std::wstring_view::npos && whole[signAt] == L'-';

    int64_t result = wholeValue < 0 ? -wholeValue : wholeValue;
    for (int place = 0; place < digits; ++place)
    {
        const bool isDigit =
            static_cast<size_t>(place) < fraction.size() && IsDigit(fraction[place]);
        if (!isDigit)
            fraction = {}; // the first other character ends the fraction
        result = MulAdd(result, 10, isDigit ? fraction[place] - L'0' : 0);
    }
    return negative ? -result : result;
}

bool IsUnitMillimetres(const OString& unit)
{
    return unit.CompareNoCase("mm") == 0;
}

bool IsUnitCentimetres(const OString& unit)
{
    return unit.CompareNoCase("cm") == 0;
}

bool IsUnitMils(const OString& unit)
{
    return unit.CompareNoCase("mils") == 0;
}

bool IsUnitPoints(const OString& unit)
{
    for (const char* name : {"pt", "pts", "point", "points"})
    {
        if (unit.CompareNoCase(name) == 0)
            return true;
    }
    return false;
}

bool ParseMeasurement(int32_t& length, const OString& text)
{
    length = 0;
    OString number;
    OString unit;
    SplitNumberAndUnit(text, number, unit);
    if (number.IsEmpty() || unit.IsEmpty())
        return false;
    const bool hasPoint = number.FindChar('.') >= 0;
    for (const UnitRules& rules : Units)
    {
        if (!rules.matches(unit))
            continue;
        if (hasPoint)
        {
            const DecimalRoad& road = rules.decimal;
            const int64_t value = ParseScaledDecimal(number, road.digits);
            length = LengthOf(value, road.clampAt, road.numerator, road.denominator);
        }
        else
        {
            const WholeRoad& road = rules.whole;
            const int64_t value = ReadInteger(WideView(number)) * road.scale;
            length = LengthOf(value, road.clampAt, road.numerator, road.denominator);
        }
        return true;
    }
    return false;
}
