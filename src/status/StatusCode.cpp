#include "status/StatusCode.h"

#include "status/StatusTextSource.h"

#include <algorithm>
#include <array>

namespace
{

// A run of consecutive codes: each names the message that follows the previous one's, or, when
// shared, every code of the run names the one message.
struct MessageRun
{
    uint32_t first;
    uint32_t last;
    uint32_t firstId;
    bool shared = false;
};

constexpr MessageRun Single(uint32_t code, uint32_t id)
{
    return {code, code, id};
}

// Sorted by code, so that a lookup can search it.
constexpr std::array MessageRuns{
    // Ordinary device states
    MessageRun{1, 6, 14000},
    Single(7, 14158),
    Single(8, 14057),
    Single(9, 14063),
    Single(10, 14060),
    Single(11, 14064),
    Single(12, 14066),
    Single(13, 14035),
    Single(14, 14117),
    MessageRun{15, 18, 14142},
    Single(19, 14159),
    Single(20, 14004),
    Single(21, 14173),
    Single(22, 14175),
    Single(23, 14177),
    Single(24, 14183),
    Single(25, 14190),
    Single(26, 14193),
    Single(27, 14195),
    Single(28, 14197),
    Single(29, 14200),
    // Device errors
    MessageRun{0x10000, 0x10005, 14006},
    Single(0x10006, 14138),
    Single(0x10007, 14140),
    Single(0x10008, 14146),
    Single(0x10009, 14073),
    Single(0x1000A, 14188),
    Single(0x1000B, 14212),
    Single(0x1000C, 14206),
    Single(0x1000D, 14309),
    Single(0x1000E, 14311),
    MessageRun{0x10010, 0x10012, 14012},
    Single(0x10013, 14034),
    Single(0x10014, 14029),
    Single(0x10015, 14036),
    Single(0x10016, 14033),
    Single(0x10017, 14032),
    Single(0x10018, 14096),
    Single(0x10019, 14104),
    Single(0x1001A, 14151),
    Single(0x1001B, 14147),
    Single(0x1001C, 14157),
    Single(0x1001D, 14305),
    Single(0x1001E, 14207),
    Single(0x1001F, 14308),
    MessageRun{0x10020, 0x10022, 14015},
    Single(0x10023, 14053),
    Single(0x10024, 14058),
    MessageRun{0x10025, 0x10026, 14068},
    Single(0x10027, 14078),
    Single(0x10028, 14085),
    Single(0x10029, 14097),
    Single(0x1002A, 14105),
    Single(0x1002B, 14108),
    MessageRun{0x10030, 0x10031, 14018},
    Single(0x10032, 14080),
    Single(0x10033, 14062),
    MessageRun{0x10034, 0x10037, 14022},
    MessageRun{0x10038, 0x1003A, 14054},
    Single(0x1003B, 14059),
    Single(0x1003C, 14061),
    Single(0x1003D, 14077),
    Single(0x1003E, 14065),
    MessageRun{0x1003F, 0x10040, 14030},
    Single(0x10041, 14037),
    Single(0x10042, 14020),
    Single(0x10043, 14079),
    Single(0x10044, 14089),
    Single(0x10045, 14082),
    Single(0x10046, 14081),
    Single(0x10047, 14060),
    Single(0x10048, 14084),
    MessageRun{0x10049, 0x1004C, 14090},
    Single(0x1004D, 14083),
    Single(0x1004E, 14086),
    Single(0x1004F, 14088),
    Single(0x10050, 14103),
    MessageRun{0x10051, 0x10053, 14109},
    Single(0x10054, 14118),
    MessageRun{0x10055, 0x10059, 14132},
    Single(0x1005A, 14119),
    Single(0x1005B, 14141),
    Single(0x1005C, 14148),
    MessageRun{0x1005D, 0x1005F, 14163},
    Single(0x10060, 14162),
    Single(0x10061, 14161),
    Single(0x10062, 14160),
    Single(0x10063, 14205),
    Single(0x10064, 14182),
    Single(0x10065, 14172),
    Single(0x10066, 14174),
    Single(0x10067, 14213),
    Single(0x10068, 14201),
    Single(0x10069, 14209),
    Single(0x1006A, 14310),
    MessageRun{0x10070, 0x1007B, 14120},
    Single(0x1007C, 14149),
    MessageRun{0x10080, 0x10081, 14094},
    MessageRun{0x10090, 0x10091, 14051},
    Single(0x10092, 14087),
    MessageRun{0x100A0, 0x100A2, 14067, true},
    Single(0x100B0, 14208),
    MessageRun{0x100B1, 0x100B2, 14306},
    // Device warnings
    MessageRun{0x20000, 0x20004, 14070},
    Single(0x20005, 14137),
    Single(0x20006, 14139),
    Single(0x20007, 14150),
    MessageRun{0x20008, 0x2000B, 14166},
    Single(0x2000C, 14196),
    MessageRun{0x2000D, 0x2000E, 14198},
    Single(0x2000F, 14176),
    Single(0x20010, 14194),
    MessageRun{0x20011, 0x20012, 14191},
    MessageRun{0x20013, 0x20014, 14186},
    Single(0x20015, 14189),
    Single(0x20016, 14077),
    Single(0x20017, 14203),
    Single(0x20040, 14102),
    MessageRun{0x20041, 0x20044, 14098},
    MessageRun{0x20045, 0x20046, 14106},
    MessageRun{0x20047, 0x2004B, 14112},
    Single(0x20050, 14171),
    MessageRun{0x20051, 0x20054, 14178},
    Single(0x20055, 14210),
    Single(0x20056, 14185),
    Single(0x20057, 14202),
    Single(0x20058, 14204),
    Single(0x20059, 14211),
    // Monitor and cleaning states
    Single(StatusCode::NotMonitoring, 14026),
    Single(StatusCode::CommunicationError, 14027),
    Single(StatusCode::Cleaned, 14152),
    Single(StatusCode::NeverCleaned, 14154),
    Single(StatusCode::CleaningReported, 14155),
    Single(StatusCode::CleaningDue, 14153),
};

static_assert(std::ranges::is_sorted(MessageRuns, {}, &MessageRun::first));

constexpr uint32_t ParameterisedErrorMessage = 14075;
constexpr uint32_t ParameterisedWarningMessage = 14076;

constexpr bool IsParameterised(uint32_t code) noexcept
{
    const uint32_t family = StatusCode::FamilyOf(code);
    return family == StatusCode::NumberedFamily || family == StatusCode::HexFamily ||
           family == StatusCode::DeviceEventFamily;
}

// The second hexadecimal digit: 1 error, 2 warning.
constexpr uint32_t KindOf(uint32_t code) noexcept
{
    return (code >> 24) & 0xF;
}
constexpr uint32_t UpperWord(uint32_t code) noexcept
{
    return code >> 16;
}

// The severities that the ordinary states and the monitor words take, ahead of the rules by
// range.
struct SeverityOf
{
    uint32_t value;
    StatusSeverity severity;
};

constexpr std::array OrdinaryExceptions{
    SeverityOf{StatusCode::NoResponse, StatusSeverity::Error},
    SeverityOf{20, StatusSeverity::Error},
    SeverityOf{10, StatusSeverity::Warning},
    SeverityOf{11, StatusSeverity::Warning},
};

constexpr std::array DeviceWords{
    SeverityOf{0x0001, StatusSeverity::Error},
    SeverityOf{0x0002, StatusSeverity::Warning},
};

constexpr std::array MonitorWords{
    SeverityOf{0x1000, StatusSeverity::Error},
    SeverityOf{0x2001, StatusSeverity::Error},
    SeverityOf{0x2000, StatusSeverity::Ok},
    SeverityOf{0x2002, StatusSeverity::Warning},
};

template <size_t N>
const SeverityOf* Find(const std::array<SeverityOf, N>& table, uint32_t value) noexcept
{
    const auto found = std::ranges::find(table, value, &SeverityOf::value);
    return found == table.end() ? nullptr : &*found;
}

} // namespace

StatusSeverity GetStatusCodeSeverity(uint32_t code) noexcept
{
    if (const auto* exception = Find(OrdinaryExceptions, code))
        return exception->severity;
    if (UpperWord(code) == 0)
        return StatusSeverity::Ok;
    if (const auto* device = Find(DeviceWords, UpperWord(code)))
        return device->severity;
    // Any code with 1 or 2 here, not only the parameterised families, takes its severity from it.
    if (KindOf(code) == 1)
        return StatusSeverity::Error;
    if (KindOf(code) == 2)
        return StatusSeverity::Warning;
    if (const auto* monitor = Find(MonitorWords, UpperWord(code)))
        return monitor->severity;
    return StatusSeverity::Ok;
}

uint32_t GetStatusCodeMessageId(uint32_t code) noexcept
{
    if (IsParameterised(code))
    {
        switch (KindOf(code))
        {
        case 1:
            return ParameterisedErrorMessage;
        case 2:
            return ParameterisedWarningMessage;
        default:
            return 0;
        }
    }
    const auto after = std::ranges::upper_bound(MessageRuns, code, {}, &MessageRun::first);
    if (after == MessageRuns.begin())
        return 0;
    const MessageRun& run = *std::prev(after);
    if (code > run.last)
        return 0;
    return run.shared ? run.firstId : run.firstId + (code - run.first);
}

OString GetStatusCodeMessage(StatusTextSource& texts, uint32_t code)
{
    const uint32_t id = GetStatusCodeMessageId(code);
    return id == 0 ? OString() : texts.GetString(id);
}
