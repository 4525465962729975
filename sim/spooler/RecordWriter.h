// Records as the spooler hands them out: the fixed parts at the start of the caller's buffer, the
// texts they point to packed behind them. Every query runs its fill twice, once to measure and
// once to write, so the size it reports is exactly the size it needs.
#pragma once

#include "SpoolerModel.h"

#include <cstring>
#include <string>
#include <vector>

namespace simspooler
{

class RecordWriter
{
public:
    // Measures only when buffer is null.
    RecordWriter(BYTE* buffer, DWORD fixedBytes) noexcept
        : m_buffer(buffer)
        , m_used(fixedBytes)
    {
    }

    // Copies the fixed part of record number index into place.
    void Place(const void* record, DWORD bytes, DWORD index) const
    {
        if (m_buffer != nullptr)
            std::memcpy(m_buffer + static_cast<size_t>(bytes) * index, record, bytes);
    }

    // An empty text is left out, as a null field.
    wchar_t* Text(const std::wstring& text)
    {
        return Units(text.c_str(), text.size() + 1, text.empty());
    }

    // Zero-terminated entries followed by an empty one.
    wchar_t* MultiText(const std::vector<std::wstring>& entries)
    {
        std::wstring joined;
        for (const std::wstring& entry : entries)
            joined.append(entry).push_back(L'\0');
        return Units(joined.c_str(), joined.size() + 1, entries.empty());
    }

    DWORD Used() const noexcept { return m_used; }

private:
    wchar_t* Units(const wchar_t* units, size_t count, bool omit)
    {
        if (omit)
            return nullptr;
        const DWORD bytes = static_cast<DWORD>(count * sizeof(wchar_t));
        wchar_t* place =
            m_buffer != nullptr ? reinterpret_cast<wchar_t*>(m_buffer + m_used) : nullptr;
        if (place != nullptr)
            std::memcpy(place, units, bytes);
        m_used += bytes;
        return place;
    }

    BYTE* m_buffer;
    DWORD m_used;
};

// Runs fill(writer) to measure and, when the caller's buffer holds the result, to write it.
// The spooler's convention: too small a buffer fails with ERROR_INSUFFICIENT_BUFFER and the
// needed size.
template <typename Fill>
BOOL WriteRecords(BYTE* buffer, DWORD size, DWORD* needed, DWORD fixedBytes, Fill fill)
{
    if (needed == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    RecordWriter measure(nullptr, fixedBytes);
    fill(measure);
    *needed = measure.Used();
    if (buffer == nullptr || size < *needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memset(buffer, 0, *needed);
    RecordWriter write(buffer, fixedBytes);
    fill(write);
    return TRUE;
}

} // namespace simspooler
