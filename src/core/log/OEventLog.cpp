#include "core/log/OEventLog.h"

#include "core/diag/LastError.h"

#include <algorithm>

void OEventLogTagList::AddTag(int id, TagFunction function)
{
    const std::lock_guard lock(m_lock);
    const auto same = std::find_if(m_entries.begin(), m_entries.end(),
                                   [id](const Entry& entry) { return entry.id == id; });
    if (same != m_entries.end())
        m_entries.erase(same);
    m_entries.push_back({id, std::move(function)});
}

OString OEventLogTagList::BuildText()
{
    const std::lock_guard lock(m_lock);
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.id < b.id; });
    OString result;
    const char* separator = "";
    for (const Entry& entry : m_entries)
    {
        const OString text = entry.function();
        if (text.IsEmpty())
            continue;
        result += separator;
        result += text;
        separator = entry.id < EventLogTag::Message ? ": " : " - ";
    }
    return result;
}

// Lock order: the message's list, then the log's.
void OEventLogTagList::AppendCopiesTo(OEventLogTagList& other)
{
    const std::lock_guard messageLock(other.m_lock);
    const std::lock_guard lock(m_lock);
    other.m_entries.insert(other.m_entries.end(), m_entries.begin(), m_entries.end());
}

OEventLog::OEventLog(const OString& sourceName)
    : m_base(OEventLogBase::GetInstance(sourceName))
{
}

bool OEventLog::IsEnabled(uint32_t levelMask) const
{
    for (const OEventLog* log = this; log; log = log->m_parent.get())
    {
        if (log->m_base)
            return log->m_base->IsEnabled(levelMask);
    }
    return false;
}

void OEventLog::Log(const OString& text, uint32_t levelMask)
{
    const LastErrorPreserver keep;
    if (!IsEnabled(levelMask))
        return;
    OEventLogTagList message;
    message.AddTag(EventLogTag::Message, [text] { return text; });
    Write(levelMask, message);
}

void OEventLog::Write(uint32_t levelMask, OEventLogTagList& message)
{
    for (OEventLog* log = this; log; log = log->m_parent.get())
    {
        log->AppendCopiesTo(message);
        if (log->m_base)
        {
            const OString text = message.BuildText();
            if (!text.IsEmpty())
                log->m_base->Log(text, levelMask);
            return;
        }
    }
}

PrinterPortEventLog::PrinterPortEventLog(const OString& portName)
    : OEventLog(EventLogSource::PrinterPort)
    , m_portName(portName)
{
    AddTag(EventLogTag::Port, [this] { return PortTagText(); });
    AddTag(EventLogTag::Printer, [this] { return PrinterTagText(); });
}

void PrinterPortEventLog::SetPrinterName(const OString& printerName)
{
    const std::lock_guard lock(m_nameLock);
    m_printerName = printerName;
}

OString PrinterPortEventLog::PortTagText() const
{
    return m_portName.IsEmpty() ? OString() : "Port: " + m_portName;
}

OString PrinterPortEventLog::PrinterTagText() const
{
    const std::lock_guard lock(m_nameLock);
    return m_printerName.IsEmpty() ? OString() : "Printer: " + m_printerName;
}

PrinterEventLog::PrinterEventLog(const OString& printerName)
    : OEventLog(EventLogSource::Printer)
    , m_printerName(printerName)
{
    AddTag(EventLogTag::Printer, [this] { return PrinterTagText(); });
}

OString PrinterEventLog::PrinterTagText() const
{
    return m_printerName.IsEmpty() ? OString() : "Printer: " + m_printerName;
}

std::shared_ptr<OEventLog> MakeOEventLog(const OString& sourceName)
{
    return std::make_shared<OEventLog>(sourceName);
}

std::shared_ptr<PrinterPortEventLog> MakePrinterPortEventLog(const OString& portName)
{
    return std::make_shared<PrinterPortEventLog>(portName);
}

std::shared_ptr<PrinterEventLog> MakePrinterEventLog()
{
    return std::make_shared<PrinterEventLog>(OString());
}

namespace EventLogText
{

std::string_view QualifiedName(std::string_view prettyFunction) noexcept
{
    // The parameter list opens at the first '(' outside template arguments and outside a call
    // operator's own name; the name runs back from there to the blank after the return type.
    constexpr std::string_view callOperator = "operator()";
    int depth = 0;
    size_t open = std::string_view::npos;
    for (size_t i = 0; i < prettyFunction.size() && open == std::string_view::npos; ++i)
    {
        const char c = prettyFunction[i];
        if (c == '<')
            ++depth;
        else if (c == '>')
            --depth;
        else if (prettyFunction.substr(i).starts_with(callOperator))
            i += callOperator.size() - 1;
        else if (c == '(' && depth == 0)
            open = i;
    }
    if (open == std::string_view::npos)
        return prettyFunction;
    size_t start = open;
    depth = 0;
    while (start > 0)
    {
        const char c = prettyFunction[start - 1];
        if (c == '>')
            ++depth;
        else if (c == '<')
            --depth;
        else if (c == ' ' && depth == 0)
            break;
        --start;
    }
    std::string_view name = prettyFunction.substr(start, open - start);
    // A class of a file's own keeps its plain name.
    constexpr std::string_view anonymous = "{anonymous}::";
    while (name.starts_with(anonymous))
        name.remove_prefix(anonymous.size());
    return name;
}

OString Prefix(const char* prettyFunction)
{
    const std::string_view name = QualifiedName(prettyFunction);
    OString prefix;
    prefix.AssignNarrowN(name.data(), static_cast<int>(name.size()));
    prefix += ": ";
    return prefix;
}

} // namespace EventLogText
