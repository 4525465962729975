// The three forms a job log's records take: a block of labelled lines in a text file, a line of
// a CSV file, or an event in the printer driver's event log. A formatter is made for one log at
// job start and writes each record it is handed; a failed open or write loses the record
// without a report, since a log must never stop a print job.
#pragma once

#include "core/strings/OString.h"

#include <cstdint>
#include <memory>
#include <vector>

class Log;
class LogData;
class OEventLog;
struct logField;

namespace OCore
{
class OStream;
}

class LogFormatter
{
public:
    LogFormatter() = default;
    virtual ~LogFormatter() = default;
    LogFormatter(const LogFormatter&) = delete;
    LogFormatter& operator=(const LogFormatter&) = delete;

    virtual void Format(Log& log, const LogData& record) = 0;
};

class OFile;

class LogFormatterFile : public LogFormatter
{
public:
    // Takes a path only when it names a folder; a bare name changes nothing.
    void SetPath(const OString& path);
    const OString& GetPath() const noexcept { return m_path; }
    const OString& GetDirectory() const noexcept { return m_directory; }

protected:
    // Opens the file for appending, or afresh at the log's first write, which it then saves as
    // done. Whether the open succeeded is not checked: the writes then go nowhere.
    void Open(Log& log, OFile& file) const;

private:
    OString m_directory;
    OString m_path;
};

class LogFormatterLinear : public LogFormatterFile
{
public:
    LogFormatterLinear() = default;
    LogFormatterLinear(int32_t padWidth, bool padName, bool displayEmptyFields)
        : m_padWidth(padWidth)
        , m_padName(padName)
        , m_displayEmptyFields(displayEmptyFields)
    {
    }

    void Format(Log& log, const LogData& record) override;

private:
    int32_t m_padWidth = 40;
    bool m_padName = true; // kept with the log's settings; the output does not depend on it
    bool m_displayEmptyFields = false;
};

class LogFormatterCSV : public LogFormatterFile
{
public:
    LogFormatterCSV() = default;
    explicit LogFormatterCSV(bool includeHeaderRecord)
        : m_includeHeaderRecord(includeHeaderRecord)
    {
    }

    void Format(Log& log, const LogData& record) override;

    // One line of the record's values in field order; nothing at all for a log without fields.
    static void WriteRecord(const std::vector<std::unique_ptr<logField>>& fields,
                            const LogData& record, OCore::OStream& stream);

private:
    static void WriteHeader(const std::vector<std::unique_ptr<logField>>& fields,
                            OCore::OStream& stream);

    bool m_includeHeaderRecord = true;
};

// A value in CSV form: quoted, with its quotes doubled, when it holds a quote, a comma, a line
// end or a tab, or begins or ends with a blank.
OString QuoteCsvField(const OString& text);

class LogFormatterSystemEvent : public LogFormatter
{
public:
    // The printer driver's event source, without a printer tag.
    LogFormatterSystemEvent();
    explicit LogFormatterSystemEvent(std::shared_ptr<OEventLog> eventLog);

    void Format(Log& log, const LogData& record) override;

private:
    std::shared_ptr<OEventLog> m_eventLog;
};
