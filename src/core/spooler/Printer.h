// The spooler's printers through one owner: open by name for use, then read the variable-size
// records and printer data with the spooler's "ask for the size, allocate, ask again", written
// here once.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/OString.h"

#include <windows.h>
#include <winspool.h>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace HandleTraits
{
struct Printer
{
    using Type = HANDLE;
    static Type Invalid() noexcept { return nullptr; }
    static void Close(Type h) noexcept { ::ClosePrinter(h); }
};
} // namespace HandleTraits

using UniquePrinterHandle = UniqueHandle<HandleTraits::Printer>;

// The level that the spooler expects for each record type.
template <typename Record>
struct SpoolerLevel;
template <>
struct SpoolerLevel<PRINTER_INFO_1W> : std::integral_constant<DWORD, 1>
{
};
template <>
struct SpoolerLevel<PRINTER_INFO_2W> : std::integral_constant<DWORD, 2>
{
};
template <>
struct SpoolerLevel<PRINTER_INFO_4W> : std::integral_constant<DWORD, 4>
{
};
template <>
struct SpoolerLevel<PRINTER_INFO_5W> : std::integral_constant<DWORD, 5>
{
};
template <>
struct SpoolerLevel<DRIVER_INFO_6W> : std::integral_constant<DWORD, 6>
{
};
template <>
struct SpoolerLevel<JOB_INFO_1W> : std::integral_constant<DWORD, 1>
{
};
template <>
struct SpoolerLevel<JOB_INFO_2W> : std::integral_constant<DWORD, 2>
{
};

// A record as the spooler returns it: the fixed part at the start of one buffer, the texts it
// points to behind it. Empty when the spooler could not give it.
template <typename Record>
class SpoolerRecord
{
public:
    SpoolerRecord() = default;
    explicit SpoolerRecord(std::vector<BYTE> buffer)
        : m_buffer(std::move(buffer))
    {
    }

    explicit operator bool() const noexcept { return m_buffer.size() >= sizeof(Record); }
    const Record* operator->() const noexcept { return Get(); }
    const Record& operator*() const noexcept { return *Get(); }

private:
    const Record* Get() const noexcept { return reinterpret_cast<const Record*>(m_buffer.data()); }

    std::vector<BYTE> m_buffer;
};

// Records of a list, such as the printers the spooler enumerates, in one buffer as the spooler
// returns them.
template <typename Record>
class SpoolerRecords
{
public:
    SpoolerRecords() = default;
    SpoolerRecords(std::vector<BYTE> buffer, DWORD count)
        : m_buffer(std::move(buffer))
        , m_count(m_buffer.size() >= sizeof(Record) * count ? count : 0)
    {
    }

    const Record* begin() const noexcept
    {
        return reinterpret_cast<const Record*>(m_buffer.data());
    }
    const Record* end() const noexcept { return begin() + m_count; }
    DWORD size() const noexcept { return m_count; }

private:
    std::vector<BYTE> m_buffer;
    DWORD m_count = 0;
};

std::vector<BYTE> EnumeratePrinterBuffer(DWORD flags, DWORD level, DWORD& count);

// The printers that EnumPrintersW lists for the flags, in the spooler's order; none when it
// lists none or cannot give them.
template <typename Record>
SpoolerRecords<Record> EnumeratePrinters(DWORD flags)
{
    DWORD count = 0;
    std::vector<BYTE> buffer = EnumeratePrinterBuffer(flags, SpoolerLevel<Record>::value, count);
    return SpoolerRecords<Record>(std::move(buffer), count);
}

// Printer data as stored: its registry type and bytes.
struct PrinterData
{
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

class Printer
{
public:
    // PRINTER_DEFAULTS without datatype or device mode, asking only for PRINTER_ACCESS_USE, so
    // that a user without rights on the printer can still read it.
    static Printer Open(const OString& printerName);
    // With other rights, such as PRINTER_ALL_ACCESS for setting the printer's status.
    static Printer Open(const OString& printerName, ACCESS_MASK access);
    // Takes over a handle opened elsewhere, with other rights.
    static Printer Adopt(HANDLE handle) noexcept { return Printer(handle); }

    explicit operator bool() const noexcept { return static_cast<bool>(m_handle); }
    HANDLE Handle() const noexcept { return m_handle.get(); }

    template <typename Record>
    SpoolerRecord<Record> GetPrinter() const
    {
        return SpoolerRecord<Record>(QueryPrinter(SpoolerLevel<Record>::value));
    }

    // The driver record for the default environment.
    template <typename Record>
    SpoolerRecord<Record> GetDriver() const
    {
        return SpoolerRecord<Record>(QueryDriver(SpoolerLevel<Record>::value));
    }

    template <typename Record>
    SpoolerRecord<Record> GetJob(DWORD jobId) const
    {
        return SpoolerRecord<Record>(QueryJob(jobId, SpoolerLevel<Record>::value));
    }

    std::optional<PrinterData> GetData(const wchar_t* valueName) const;

    // A value of a known size (such as a DWORD), read in one call; false unless the spooler
    // filled exactly the buffer's size or less without error.
    bool GetDataInto(const wchar_t* valueName, void* buffer, DWORD size) const;

    // Text printer data, written with its terminating zero.
    bool SetText(const wchar_t* valueName, const OString& text) const;

private:
    explicit Printer(HANDLE handle) noexcept
        : m_handle(handle)
    {
    }

    std::vector<BYTE> QueryPrinter(DWORD level) const;
    std::vector<BYTE> QueryDriver(DWORD level) const;
    std::vector<BYTE> QueryJob(DWORD jobId, DWORD level) const;

    UniquePrinterHandle m_handle;
};

// The text of a record's text field; the spooler leaves fields it has nothing for null.
inline OString SpoolerText(const wchar_t* text)
{
    return text != nullptr ? OString(text) : OString();
}
