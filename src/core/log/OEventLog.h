// Tagged event logs: what the whole system writes to. A log is a list of tags (short texts such
// as the port and the printer name, made when a message is written) over the shared source of
// its name, so that one source serves many ports and each line still says which one it is.
//
// Log with one line at the call site; the level is tested first and the text, which begins with
// the calling function's qualified name and ": ", is built only when the level is enabled:
//
//     LOG_DETAIL(m_log, "job id = 0x%08X", jobId);
//     LOG_ERROR(GetModuleEventLog(), "cannot open " + path);   // an OString goes as it is
//     LOG_AT(m_log, EventLogLevel::DetailInfoE, "sent 0x%X bytes", count);
//
// The log may be a std::shared_ptr or a plain pointer; an empty one logs nothing. A format goes
// through OString::Format (wvsprintf syntax, no floating point, cut at 1024 characters); OString
// arguments are passed as their narrow text. A message without arguments is taken literally.
#pragma once

#include "core/log/EventLogLevel.h"
#include "core/log/OEventLogBase.h"
#include "core/strings/OString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <vector>

// Tag ids in use; the message itself is the last.
namespace EventLogTag
{
inline constexpr int Port = 30;
inline constexpr int Printer = 40;
inline constexpr int Message = 100;
} // namespace EventLogTag

class OEventLogTagList
{
public:
    using TagFunction = std::function<OString()>;

    OEventLogTagList() = default;
    OEventLogTagList(const OEventLogTagList&) = delete;
    OEventLogTagList& operator=(const OEventLogTagList&) = delete;

    // Replaces an earlier tag of the same id.
    void AddTag(int id, TagFunction function);

    // Sorts the tags by id (stably) and joins their texts: ": " after a tag below 100,
    // " - " after one of 100 or more; empty texts are left out.
    OString BuildText();

protected:
    struct Entry
    {
        int id;
        TagFunction function;
    };

    void AppendCopiesTo(OEventLogTagList& other);

    std::vector<Entry> m_entries;
    std::mutex m_lock;
};

class OEventLog : public OEventLogTagList
{
public:
    explicit OEventLog(const OString& sourceName);
    virtual ~OEventLog() = default;

    bool IsEnabled(uint32_t levelMask) const;

    // Tests the level again, then writes the message led by the log's tags.
    void Log(const OString& text, uint32_t levelMask);

protected:
    void Write(uint32_t levelMask, OEventLogTagList& message);

private:
    std::shared_ptr<OEventLogBase> m_base;
    std::shared_ptr<OEventLog> m_parent; // consulted only by a log without a source
};

// The log of one port: "Port: " and the port name, then "Printer: " and the printer name.
class PrinterPortEventLog : public OEventLog
{
public:
    explicit PrinterPortEventLog(const OString& portName);

    // The port context learns the printer's name later, while other threads may be logging.
    void SetPrinterName(const OString& printerName);

    OString PortTagText() const;
    OString PrinterTagText() const;

private:
    const OString m_portName;
    OString m_printerName;
    mutable std::mutex m_nameLock;
};

// The log of one printer: "Printer: " and the printer name.
class PrinterEventLog : public OEventLog
{
public:
    explicit PrinterEventLog(const OString& printerName);

    OString PrinterTagText() const;

private:
    const OString m_printerName;
};

namespace EventLogSource
{
inline constexpr char Module[] = "Tarnvik_V3_Vuzovu";
inline constexpr char PrinterPort[] = "Tarnvik Print Port Monitor V3";
inline constexpr char StatusWindow[] = "Tarnvik Print Status Window V3";
inline constexpr char Printer[] = "Tarnvik Printer Driver V3";
} // namespace EventLogSource

std::shared_ptr<OEventLog> MakeOEventLog(const OString& sourceName);
std::shared_ptr<PrinterPortEventLog> MakePrinterPortEventLog(const OString& portName);
std::shared_ptr<PrinterEventLog> MakePrinterEventLog(); // its printer name is empty

// What the logging macros expand to; not for direct use.
namespace EventLogText
{
// "bool PortContext::StartJob(DWORD)" gives "PortContext::StartJob".
std::string_view QualifiedName(std::string_view prettyFunction) noexcept;

OString Prefix(const char* prettyFunction);

inline OString Make(const char* prettyFunction, const OString& text)
{
    return Prefix(prettyFunction) + text;
}

inline OString Make(const char* prettyFunction, const char* text)
{
    return Prefix(prettyFunction) + text;
}

template <typename T>
decltype(auto) FormatArgument(const T& value)
{
    if constexpr (std::is_same_v<T, OString>)
        return value.GetNarrowText();
    else
        return value;
}

template <typename... Args>
requires(sizeof...(Args) > 0) OString
    Make(const char* prettyFunction, const char* format, const Args&... args)
{
    OString body;
    body.Format(format, FormatArgument(args)...);
    return Prefix(prettyFunction) + body;
}

template <typename Log>
bool IsEnabled(const Log& log, uint32_t levelMask)
{
    return log && log->IsEnabled(levelMask);
}
} // namespace EventLogText

#define LOG_AT(log, levelMask, ...)                                                                \
    do                                                                                             \
    {                                                                                              \
        const auto& eventLog_ = (log);                                                             \
        if (::EventLogText::IsEnabled(eventLog_, (levelMask)))                                     \
            eventLog_->Log(::EventLogText::Make(__PRETTY_FUNCTION__, __VA_ARGS__), (levelMask));   \
    } while (false)

#define LOG_ERROR(log, ...) LOG_AT(log, ::EventLogLevel::Error, __VA_ARGS__)
#define LOG_WARNING(log, ...) LOG_AT(log, ::EventLogLevel::Warning, __VA_ARGS__)
#define LOG_INFO(log, ...) LOG_AT(log, ::EventLogLevel::Info, __VA_ARGS__)
#define LOG_DETAIL(log, ...) LOG_AT(log, ::EventLogLevel::DetailInfo, __VA_ARGS__)
