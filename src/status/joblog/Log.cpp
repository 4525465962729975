#include "status/joblog/Log.h"

#include "core/base/Clock.h"
#include "core/io/OFile.h"
#include "core/io/SafeFileName.h"
#include "core/registry/PrinterRegistry.h"
#include "core/strings/OStringArray.h"

#include <algorithm>

namespace
{

constexpr const char* LoggingKey = "Settings:Logging/";

// A flag counts only when stored in exactly one byte and a number only in exactly four; a value
// of another size is read as missing, so a REG_DWORD "Enabled" of 1 leaves the log disabled.
template <typename Value>
void ReadSized(ORegistry& registry, const char* name, Value& value)
{
    uint32_t buffer = 0;
    if (registry.QueryValue(name, &buffer, sizeof(buffer)) == static_cast<int>(sizeof(Value)))
        value = static_cast<Value>(buffer);
}

void WriteFlag(ORegistry& registry, const char* name, uint8_t value)
{
    registry.SetValue(name, &value, sizeof(value), REG_BINARY);
}

void WriteNumber(ORegistry& registry, const char* name, uint32_t value)
{
    registry.SetValue(name, &value, sizeof(value), REG_DWORD);
}

// The date in UTC as month, day and year: 19 December 2026 gives 12192026.
OString UtcDateName()
{
    const FILETIME now = Clock::SystemTimeAsFileTime();
    SYSTEMTIME date{};
    ::FileTimeToSystemTime(&now, &date);
    OString name;
    name.Format("%02u%02u%u", date.wMonth, date.wDay, date.wYear);
    return name;
}

} // namespace

Log::Log(const OString& printerName, const OString& name)
    : m_printerName(printerName)
    , m_name(name)
{
    PrinterRegistry registry(m_printerName);
    registry.SetBasePath(KeyPath());
    ReadSettings(registry);

    OStringArray keys;
    registry.EnumKeys(KeyPath() + "/Fields", keys);
    LoadFields(keys);
}

Log::~Log() = default;

// Every name read from outside stays one component of the path.
OString Log::KeyPath() const
{
    return LoggingKey + EscapePathComponent(m_name);
}

OString Log::FieldKeyPath(const OString& fieldKey) const
{
    return KeyPath() + "/Fields/" + EscapePathComponent(fieldKey);
}

void Log::ReadSettings(PrinterRegistry& registry)
{
    ReadSized(registry, "Enabled", m_enabled);
    ReadSized(registry, "Format", m_format);
    ReadSized(registry, "LogType", m_logType);
    m_documentName = registry.GetString("DocumentName", OString());
    m_loggingDirectory = registry.GetString("LoggingDirectory", OString());
    ReadSized(registry, "LogOrganization", m_logOrganization);
    ReadSized(registry, "PadName", m_padName);
    ReadSized(registry, "DataOffset", m_dataOffset);
    ReadSized(registry, "EventsFilter", m_eventsFilter);
    ReadSized(registry, "DisplayEmptyFields", m_displayEmptyFields);
    ReadSized(registry, "IncludeHeaderRecord", m_includeHeaderRecord);
    ReadSized(registry, "FirstWrite", m_firstWrite);
}

void Log::LoadFields(const OStringArray& keys)
{
    DeleteFields();
    PrinterRegistry registry(m_printerName);
    for (const OString& key : keys)
    {
        registry.SetBasePath(FieldKeyPath(key));
        const OString name = registry.GetString("Name", OString());
        const OString parameters = registry.GetString("Parameters", OString());
        uint32_t order = 0;
        uint32_t format = 0;
        ReadSized(registry, "Order", order);
        ReadSized(registry, "Format", format);
        AddField(key, name, parameters, format, static_cast<int32_t>(order));
    }
}

void Log::AddField(const OString& key, const OString& name, const OString& parameters,
                   uint32_t format, int32_t order)
{
    auto field = std::make_unique<logField>(logField{key, name, format, order, parameters});
    const auto position = std::find_if(m_fields.begin(), m_fields.end(),
                                       [order](const auto& f) { return f->Order >= order; });
    m_fields.insert(position, std::move(field));
}

void Log::DeleteFields()
{
    m_fields.clear();
}

const logField* Log::FindField(const OString& key) const
{
    for (const auto& field : m_fields)
    {
        if (field->Key.Compare(key) == 0)
            return field.get();
    }
    return nullptr;
}

void Log::Save()
{
    PrinterRegistry registry(m_printerName);
    registry.Delete(KeyPath(), true);

    registry.SetBasePath(KeyPath());
    WriteFlag(registry, "Enabled", m_enabled);
    WriteNumber(registry, "Format", m_format);
    WriteNumber(registry, "LogType", m_logType);
    registry.SetString("DocumentName", m_documentName);
    registry.SetString("LoggingDirectory", m_loggingDirectory);
    WriteNumber(registry, "LogOrganization", m_logOrganization);
    WriteNumber(registry, "DataOffset", m_dataOffset);
    WriteNumber(registry, "EventsFilter", m_eventsFilter);
    WriteFlag(registry, "PadName", m_padName);
    WriteFlag(registry, "DisplayEmptyFields", m_displayEmptyFields);
    WriteFlag(registry, "IncludeHeaderRecord", m_includeHeaderRecord);
    WriteFlag(registry, "FirstWrite", m_firstWrite);

    for (const auto& field : m_fields)
    {
        registry.SetBasePath(FieldKeyPath(field->Key));
        WriteNumber(registry, "Format", field->Format);
        WriteNumber(registry, "Order", static_cast<uint32_t>(field->Order));
        registry.SetString("Parameters", field->Parameters);
        registry.SetString("Name", field->Name);
    }
}

OString Log::GetFileExtension() const
{
    switch (static_cast<LogFormat>(m_format))
    {
    case LogFormat::Csv:
        return ".csv";
    case LogFormat::Linear:
    case LogFormat::LinearAlias:
        return ".txt";
    default:
        return OString();
    }
}

OString Log::GetFileName(uint32_t organization) const
{
    OString name;
    switch (static_cast<LogOrganization>(organization))
    {
    case LogOrganization::ByLogName:
        name = m_name;
        break;
    case LogOrganization::ByDocumentName:
        // Any user names the document; it must stay one plain file in the log folder.
        name = MakeSafeFileName(m_documentName);
        break;
    case LogOrganization::ByDate:
        name = UtcDateName();
        break;
    case LogOrganization::Numbered:
        GetSequentialName(name);
        break;
    }
    if (!name.IsEmpty())
        name += GetFileExtension();
    return name;
}

bool Log::GetSequentialName(OString& name) const
{
    const OString prefix = m_name + "_";
    const OString folder = m_loggingDirectory + "\\";
    const OString extension = GetFileExtension();
    for (int32_t n = 1; n < INT32_MAX; ++n)
    {
        const OString candidate = prefix + OStringFromInt(n);
        if (!FileExists(folder + candidate + extension))
        {
            name = candidate;
            return true;
        }
    }
    name = OString();
    return false;
}

OString Log::GetFilePath() const
{
    return m_loggingDirectory + "\\" + GetFileName(m_logOrganization);
}
