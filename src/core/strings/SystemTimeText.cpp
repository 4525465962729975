#include "core/strings/Codecs.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace
{

// What the caller's text may take: 127 characters and the terminator.
constexpr size_t ResultBufferSize = 128;
// Formats come from outside; one this long cannot be meant for 127 characters.
constexpr size_t MaxFormatLength = 512;
// Generous room for one conversion, locale names and the date formats of %c and %x included,
// so that strftime never meets a buffer too small (newer runtimes treat that as a fault).
constexpr size_t RoomPerConversion = 1024;

// The conversions that msvcrt's strftime knows. Anything else makes newer runtimes call the
// invalid-parameter handler, which ends the spooler, so such formats are refused beforehand.
constexpr std::string_view KnownConversions = "aAbBcdHIjmMpSUwWxXyYzZ%";
constexpr char AlternateFlag = '#'; // "%#d" drops leading zeros; ignored where meaningless

// The number of conversions in the format, or -1 when the runtime would reject it.
int CountConversions(std::string_view format) noexcept
{
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        const bool flagged = i + 1 < format.size() && format[i + 1] == AlternateFlag;
        i += flagged ? 2 : 1;
        if (i >= format.size() || KnownConversions.find(format[i]) == std::string_view::npos)
            return -1;
        ++conversions;
    }
    return conversions;
}

// msvcrt checks the calendar fields too, with the same handler; the SYSTEMTIME of the clock
// element comes from the printer.
bool IsInRuntimeRange(const SYSTEMTIME& time) noexcept
{
    return time.wYear <= 9999 && time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
           time.wDay <= 31 && time.wHour <= 23 && time.wMinute <= 59 && time.wSecond <= 59 &&
           time.wDayOfWeek <= 6;
}

std::tm ToCalendarTime(const SYSTEMTIME& time) noexcept
{
    std::tm calendar{};
    calendar.tm_sec = time.wSecond;
    calendar.tm_min = time.wMinute;
    calendar.tm_hour = time.wHour;
    calendar.tm_mday = time.wDay;
    calendar.tm_mon = time.wMonth - 1;
    calendar.tm_year = time.wYear - 1900;
    calendar.tm_wday = time.wDayOfWeek;
    calendar.tm_yday = 0;
    calendar.tm_isdst = -1; // no daylight-saving information
    return calendar;
}

} // namespace

OString FormatSystemTime(const SYSTEMTIME& time, const OString& format)
{
    const char* narrow = format.GetNarrowText();
    const std::string_view text = narrow != nullptr ? narrow : "";
    const int conversions = CountConversions(text);
    if (text.empty() || text.size() > MaxFormatLength || conversions < 0 || !IsInRuntimeRange(time))
        return {};
    const std::tm calendar = ToCalendarTime(time);
    std::vector<char> buffer(text.size() + RoomPerConversion * static_cast<size_t>(conversions) +
                             1);
    const size_t length = std::strftime(buffer.data(), buffer.size(), narrow, &calendar);
    if (length == 0 || length >= ResultBufferSize)
        return {};
    OString result;
    result.AssignNarrowN(buffer.data(), static_cast<int>(length));
    result.SetCodePage(CodePage::Ansi);
    return result;
}

std::optional<SYSTEMTIME> SystemTimeFromFileTimeText(const char* text) noexcept
{
    // strtoll saturates, and a saturated negative number is refused like any other.
    const auto bits = static_cast<uint64_t>(std::strtoll(text != nullptr ? text : "", nullptr, 10));
    const FILETIME time{static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32)};
    SYSTEMTIME fields{};
    if (!::FileTimeToSystemTime(&time, &fields))
        return std::nullopt;
    return fields;
}

OString FileTimeText(const SYSTEMTIME& time)
{
    FILETIME fileTime{};
    ::SystemTimeToFileTime(&time, &fileTime);
    const uint64_t value =
        (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    return OString(std::to_string(value).c_str());
}
