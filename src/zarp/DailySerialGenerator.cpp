#include "zarp/DailySerialGenerator.h"

#include "core/base/Clock.h"
#include "core/strings/Codecs.h"

namespace
{

constexpr char SystemTimePath[] = "SETTINGS:SerialNumber/System Time";
constexpr char PrevJobIdPath[] = "SETTINGS:SerialNumber/Prev Job Id";
constexpr char SerialBeginPath[] = "SETTINGS:SerialNumber/Serial Begin";
constexpr char SerialEndPath[] = "SETTINGS:SerialNumber/Serial End";

bool IsSameDay(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// A value that is not exactly four bytes leaves the field as it was.
void LoadNumber(ORegistry& registry, const char* path, DWORD& field)
{
    DWORD value = 0;
    if (registry.QueryValue(OString(path), &value, sizeof value) == sizeof value)
        field = value;
}

} // namespace

DailySerialGenerator::DailySerialGenerator(const OString& printerName)
    : m_printerName(printerName)
{
}

DailySerialGenerator::~DailySerialGenerator() = default;

void DailySerialGenerator::BeginJob(DWORD jobId)
{
    OScopedLock lock(m_lock);
    if (!m_registry)
        m_registry = std::make_unique<PrinterRegistry>(m_printerName);
    m_jobId = jobId;
    m_storedTime = m_registry->GetString(OString(SystemTimePath), m_storedTime);
    LoadNumber(*m_registry, PrevJobIdPath, m_previousJobId);
    LoadNumber(*m_registry, SerialBeginPath, m_serialBegin);
    LoadNumber(*m_registry, SerialEndPath, m_serialEnd);
    m_current = m_jobId == m_previousJobId ? m_serialBegin : m_serialEnd;
}

void DailySerialGenerator::EndJob(DWORD /*jobId*/)
{
    OScopedLock lock(m_lock);
    if (!m_registry)
        return;
    m_registry->SetString(OString(SystemTimePath), m_storedTime);
    StoreNumber(PrevJobIdPath, m_jobId);
    StoreNumber(SerialBeginPath, m_jobId == m_previousJobId ? m_serialBegin : m_serialEnd);
    StoreNumber(SerialEndPath, m_current);
}

DWORD DailySerialGenerator::Next()
{
    OScopedLock lock(m_lock);
    CheckDailyReset();
    const DWORD number = m_current;
    m_current = (number + 1) % Modulus;
    if (m_current == 0)
        m_current = 1;
    return number;
}

void DailySerialGenerator::CheckDailyReset()
{
    // An empty stored time reads as 1 January 1601; one that Windows cannot convert (a negative
    // number) has no day at all, and counts as another day too.
    const auto stored = SystemTimeFromFileTimeText(m_storedTime.GetNarrowText());
    const SYSTEMTIME now = Clock::LocalTime();
    // The local time, not converted to UTC, as the stored time has always been.
    m_storedTime = FileTimeText(now);
    // A clock set back to an earlier day starts again as well.
    if (stored && IsSameDay(*stored, now))
        return;
    m_current = 1;
    m_serialBegin = 1;
    m_serialEnd = 1;
    if (!m_registry)
        return;
    m_registry->SetString(OString(SystemTimePath), m_storedTime);
    StoreNumber(SerialBeginPath, 1);
    StoreNumber(SerialEndPath, 1);
}

void DailySerialGenerator::StoreNumber(const char* path, DWORD value)
{
    m_registry->SetValue(OString(path), &value, sizeof value, REG_DWORD);
}
