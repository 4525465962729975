#include "status/PrinterStatus.h"

#include "status/StatusTextSource.h"

#include <algorithm>
#include <array>

namespace
{

// Ordinary states that a status text leaves out when it is asked to; the printer shows them
// itself, so they add nothing beside the states that need attention.
constexpr std::array<uint32_t, 17> OrdinaryStates{
    StatusCode::Ready,
    2,
    3,
    StatusCode::NoResponse,
    6,
    7,
    12,
    20,
    0x10001,
    0x10003,
    0x10011,
    0x10013,
    0x10021,
    0x10031,
    0x10042,
    0x10059,
    0x20002,
};

constexpr std::array CleaningStates{
    StatusCode::Cleaned,
    StatusCode::NeverCleaned,
    StatusCode::CleaningReported,
    StatusCode::CleaningDue,
};

template <typename Table>
constexpr bool Contains(const Table& table, uint32_t code) noexcept
{
    return std::ranges::find(table, code) != table.end();
}

bool IsShown(uint32_t code, uint32_t flags) noexcept
{
    if ((flags & StatusTextFlag::SkipOrdinaryStates) && Contains(OrdinaryStates, code))
        return false;
    if (flags & StatusTextFlag::OnlyCleaningStates)
        return Contains(CleaningStates, code);
    // The plain cleaned states are news only to the cleaning page.
    return code != StatusCode::Cleaned && code != StatusCode::NeverCleaned;
}

const char* SeparatorFor(uint32_t flags) noexcept
{
    if (flags & StatusTextFlag::DashList)
        return " - ";
    if (flags & StatusTextFlag::CommaList)
        return ", ";
    return "";
}

OString NumberParameter(uint32_t code)
{
    return OStringFromUInt(code & StatusCode::NumberMask);
}

OString HexParameter(uint32_t code)
{
    OString text;
    text.Format("%04X", static_cast<unsigned>(code & StatusCode::HexMask));
    return text;
}

} // namespace

PrinterStatus::PrinterStatus(uint32_t code)
{
    codes.Add(code);
}

PrinterStatus::PrinterStatus(const PrinterStatus& other)
{
    OScopedLock otherLock(other.m_lock);
    CopyFieldsFrom(other);
}

PrinterStatus& PrinterStatus::operator=(const PrinterStatus& other)
{
    if (this == &other)
        return *this;
    // Never both locks at once: two threads assigning a and b in opposite directions would
    // each hold one and wait for the other. The copy is taken under the source's lock alone.
    const PrinterStatus copy(other);
    OScopedLock lock(m_lock);
    CopyFieldsFrom(copy);
    return *this;
}

void PrinterStatus::CopyFieldsFrom(const PrinterStatus& other)
{
    codes = other.codes;
    counter1 = other.counter1;
    counter2 = other.counter2;
    batchCount = other.batchCount;
    totalCount = other.totalCount;
    customText = other.customText;
    customMessageId = other.customMessageId;
    secondText = other.secondText;
}

bool PrinterStatus::operator!=(const PrinterStatus& other) const
{
    if (this == &other)
        return false;
    // As in the assignment: the other status is compared through a copy of its own.
    const PrinterStatus copy(other);
    OScopedLock lock(m_lock);
    return !std::ranges::equal(codes, copy.codes) || batchCount != copy.batchCount ||
           totalCount != copy.totalCount || customText.Compare(copy.customText) != 0 ||
           customMessageId != copy.customMessageId || secondText.Compare(copy.secondText) != 0;
}

bool PrinterStatus::AddCode(uint32_t code)
{
    OScopedLock lock(m_lock);
    if (std::ranges::find(codes, code) != codes.end())
        return false;
    return codes.Add(code) >= 0;
}

void PrinterStatus::SetCode(uint32_t code)
{
    OScopedLock lock(m_lock);
    codes.RemoveAll();
    codes.Add(code);
}

void PrinterStatus::Reset()
{
    OScopedLock lock(m_lock);
    codes.RemoveAll();
    codes.Add(StatusCode::Unknown);
    counter1 = counter2 = batchCount = totalCount = NotReported;
    customText = OString();
    customMessageId = 0;
    secondText = OString();
}

StatusSeverity PrinterStatus::GetSeverity() const
{
    OScopedLock lock(m_lock);
    StatusSeverity result = StatusSeverity::Ok;
    for (const unsigned long code : codes)
    {
        const StatusSeverity severity = GetStatusCodeSeverity(code);
        if (severity == StatusSeverity::Error)
            result = StatusSeverity::Error;
        else if (severity == StatusSeverity::Warning && result == StatusSeverity::Ok)
            result = StatusSeverity::Warning;
    }
    return result;
}

bool PrinterStatus::IsReady() const
{
    OScopedLock lock(m_lock);
    return codes.IsEmpty() || codes[0] == StatusCode::Ready;
}

bool PrinterStatus::IsNoResponse() const
{
    OScopedLock lock(m_lock);
    return !codes.IsEmpty() && codes[0] == StatusCode::NoResponse;
}

OString PrinterStatus::GetCustomText() const
{
    OScopedLock lock(m_lock);
    return customText;
}

OString PrinterStatus::GetStatusText(StatusTextSource& texts, uint32_t flags) const
{
    OScopedLock lock(m_lock);
    OString text;
    for (const unsigned long code : codes)
    {
        if (!IsShown(code, flags) || GetStatusCodeMessageId(code) == 0)
            continue;
        if (!text.IsEmpty())
            text += SeparatorFor(flags);
        AppendMessage(text, texts, code);
    }
    return text;
}

// The parameter fills every "%1" in the text built so far, so a "%1" that an earlier message left
// open is filled with this code's parameter.
void PrinterStatus::AppendMessage(OString& text, StatusTextSource& texts, uint32_t code) const
{
    const uint32_t family = StatusCode::FamilyOf(code);
    if (family == StatusCode::DeviceEventFamily && customMessageId != 0)
    {
        text += texts.GetString(customMessageId);
        return;
    }
    text += texts.GetString(GetStatusCodeMessageId(code));
    if (family == StatusCode::NumberedFamily)
        text.Replace("%1", NumberParameter(code));
    else if (family == StatusCode::HexFamily)
        text.Replace("%1", HexParameter(code));
    else if (family == StatusCode::DeviceEventFamily)
    {
        text.SetCodePage(CodePage::Utf8);
        text.Replace("%1", customText);
    }
}
