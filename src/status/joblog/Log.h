// One job log as a printer's settings define it under "Settings:Logging/" + its name: when it is
// written, in which form, to which file, and its fields in output order.
#pragma once

#include "core/strings/OString.h"

#include <cstdint>
#include <memory>
#include <vector>

class OStringArray;
class PrinterRegistry;

// How a field renders its value into the record.
enum class LogFieldFormat : uint32_t
{
    Text = 0,
    Number = 1,
    YesNo = 2,
    Time = 3,
};

// Where a log's records go. Format 3 is a second name of the linear text form.
enum class LogFormat : uint32_t
{
    Csv = 0,
    Linear = 1,
    SystemEvent = 2,
    LinearAlias = 3,
};

// When a log gets a record.
enum class LogType : uint32_t
{
    Job = 0,
    Page = 1,
    Event = 2,
};

// How a log's file is named.
enum class LogOrganization : uint32_t
{
    ByLogName = 0,
    ByDocumentName = 1,
    ByDate = 2,
    Numbered = 3,
};

struct logField
{
    OString Key;  // the record key whose value the field shows
    OString Name; // the field's label in the output
    uint32_t Format = 0;
    int32_t Order = 0;
    OString Parameters; // the strftime-style format of a time field
};

class Log
{
public:
    // Loads the definition; whatever is missing or stored in another size takes its default.
    Log(const OString& printerName, const OString& name);
    ~Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    // Writes the whole definition back, replacing whatever else stood under the log's key. A
    // failure is not reported.
    void Save();

    void LoadFields(const OStringArray& keys);
    // Inserts before the first field whose Order is not less; equal orders put the later first.
    void AddField(const OString& key, const OString& name, const OString& parameters,
                  uint32_t format, int32_t order);
    void DeleteFields();

    OString GetName() const { return m_name; }
    OString GetLoggingDirectory() const { return m_loggingDirectory; }
    OString GetFileExtension() const;
    // The file name that an organization gives, with the extension; empty when it gives none.
    OString GetFileName(uint32_t organization) const;
    // The first name of the form Name_n whose file does not exist yet, without extension.
    bool GetSequentialName(OString& name) const;
    OString GetFilePath() const;

    const std::vector<std::unique_ptr<logField>>& GetFields() const noexcept { return m_fields; }
    // The first field of the key, compared case-sensitively; null when the log has none.
    const logField* FindField(const OString& key) const;

    bool IsEnabled() const noexcept { return m_enabled != 0; }
    uint32_t GetLogType() const noexcept { return m_logType; }
    uint32_t GetFormat() const noexcept { return m_format; }
    uint32_t GetDataOffset() const noexcept { return m_dataOffset; }
    uint32_t GetEventsFilter() const noexcept { return m_eventsFilter; }
    bool GetPadName() const noexcept { return m_padName != 0; }
    bool GetDisplayEmptyFields() const noexcept { return m_displayEmptyFields != 0; }
    bool GetIncludeHeaderRecord() const noexcept { return m_includeHeaderRecord != 0; }
    bool IsFirstWrite() const noexcept { return m_firstWrite != 0; }
    void ClearFirstWrite() noexcept { m_firstWrite = 0; }
    void SetDocumentName(const OString& documentName) { m_documentName = documentName; }

private:
    OString KeyPath() const;
    OString FieldKeyPath(const OString& fieldKey) const;
    void ReadSettings(PrinterRegistry& registry);

    OString m_printerName;
    OString m_name;
    OString m_loggingDirectory;
    OString m_documentName;
    uint32_t m_logOrganization = 0;
    uint8_t m_enabled = 0;
    uint32_t m_logType = 0;
    uint32_t m_format = 0;
    uint32_t m_dataOffset = 0;
    uint8_t m_padName = 0;
    uint8_t m_displayEmptyFields = 0;
    uint8_t m_includeHeaderRecord = 0;
    uint8_t m_firstWrite = 0;
    uint32_t m_eventsFilter = 0;
    std::vector<std::unique_ptr<logField>> m_fields;
};
