#include "status/joblog/LogFormatter.h"

#include "core/io/OFile.h"
#include "core/log/EventLogLevel.h"
#include "core/log/OEventLog.h"
#include "status/joblog/Log.h"
#include "status/joblog/LogData.h"

#include <array>
#include <utility>

namespace
{

constexpr const char* LineEnd = "\r\n";
constexpr int DashLineLength = 59;

// The record's "Category" text decides the event's level; any other category writes nothing.
struct CategoryLevel
{
    int category;
    uint32_t level;
};
constexpr std::array<CategoryLevel, 3> CategoryLevels = {{
    {0, EventLogLevel::Info},
    {300, EventLogLevel::Warning},
    {900, EventLogLevel::Error},
}};

// The field's label padded with blanks to the width, with at least one blank after the colon.
OString PaddedLabel(const OString& name, int32_t padWidth)
{
    OString label = name + ":";
    const int width = std::max(padWidth, label.GetLength() + 1);
    while (label.GetLength() < width)
        label += ' ';
    return label;
}

} // namespace

void LogFormatterFile::SetPath(const OString& path)
{
    const int separator = path.ReverseFindChar('\\');
    if (separator < 0)
        return;
    m_path = path;
    m_directory = path.Left(separator);
}

void LogFormatterFile::Open(Log& log, OFile& file) const
{
    CreateDirectoryTree(m_directory);
    uint32_t flags = OpenFlag::Write | OpenFlag::ShareReadWrite | OpenFlag::OpenAlways;
    if (log.IsFirstWrite())
    {
        // The definition is saved before the file is emptied, so a second port that loads it
        // now appends instead of emptying the file once more.
        log.ClearFirstWrite();
        log.Save();
    }
    else
    {
        flags |= OpenFlag::Append;
    }
    file.SetCodePage(CodePage::Ansi);
    file.Open(m_path, flags);
}

void LogFormatterLinear::Format(Log& log, const LogData& record)
{
    OFile file;
    Open(log, file);
    file.WriteString(OString(std::string(DashLineLength, '-').c_str()) + LineEnd);
    for (const auto& field : log.GetFields())
    {
        const OString value = record.GetText(field->Key);
        if (!m_displayEmptyFields && value.IsEmpty())
            continue;
        OString line = PaddedLabel(field->Name, m_padWidth) + value;
        if (field->Key == "Size")
            line += " bytes";
        file.WriteString(line + LineEnd);
    }
    file.Flush();
    file.Close();
}

void LogFormatterCSV::Format(Log& log, const LogData& record)
{
    OFile file;
    Open(log, file);
    if (m_includeHeaderRecord && file.GetSize() == 0)
        WriteHeader(log.GetFields(), file);
    WriteRecord(log.GetFields(), record, file);
    file.Close();
}

namespace
{

template <typename TextOf>
void WriteCsvLine(const std::vector<std::unique_ptr<logField>>& fields, OCore::OStream& stream,
                  TextOf textOf)
{
    if (fields.empty())
        return;
    OString line;
    for (const auto& field : fields)
    {
        if (field != fields.front())
            line += ",";
        line += QuoteCsvField(textOf(*field));
    }
    stream.WriteString(line + LineEnd);
    stream.Flush();
}

} // namespace

void LogFormatterCSV::WriteHeader(const std::vector<std::unique_ptr<logField>>& fields,
                                  OCore::OStream& stream)
{
    WriteCsvLine(fields, stream, [](const logField& field) { return field.Name; });
}

void LogFormatterCSV::WriteRecord(const std::vector<std::unique_ptr<logField>>& fields,
                                  const LogData& record, OCore::OStream& stream)
{
    WriteCsvLine(fields, stream,
                 [&record](const logField& field) { return record.GetText(field.Key); });
}

OString QuoteCsvField(const OString& text)
{
    const int length = text.GetLength();
    const bool needsQuotes =
        text.FindOneOf("\",\r\n\t") >= 0 ||
        (length > 0 && (text.GetAtWide(0) == L' ' || text.GetAtWide(length - 1) == L' '));
    OString quoted = text;
    quoted.Replace(OString("\""), OString("\"\""));
    if (needsQuotes)
        quoted = "\"" + quoted + "\"";
    return quoted;
}

LogFormatterSystemEvent::LogFormatterSystemEvent()
    : m_eventLog(MakePrinterEventLog())
{
}

LogFormatterSystemEvent::LogFormatterSystemEvent(std::shared_ptr<OEventLog> eventLog)
    : m_eventLog(std::move(eventLog))
{
}

void LogFormatterSystemEvent::Format(Log& log, const LogData& record)
{
    OString message;
    for (const auto& field : log.GetFields())
    {
        // A field at Order 0 or below stays out of the text, but its value still counts.
        if (field->Order >= 1)
            message += field->Name + ": " + record.GetText(field->Key) + "\r";
    }
    const int category = record.GetInt("Category", -1);
    for (const auto& entry : CategoryLevels)
    {
        if (entry.category == category)
        {
            m_eventLog->Log(message, entry.level);
            return;
        }
    }
}
