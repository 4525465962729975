#include "core/strings/Codecs.h"

#include <zlib.h>

#include <cwchar>

static_assert(sizeof(wchar_t) == 2, "the CRC covers UTF-16LE units");

void UpdateCrc32WithString(uint32_t& crc, const OString& text)
{
    static const wchar_t Empty[] = L"";
    const wchar_t* wide = text.IsEmpty() ? Empty : text.GetWideText();
    if (wide == nullptr)
        wide = Empty;
    // The terminator is part of the text that exported keys are marked with.
    const size_t bytes = (std::wcslen(wide) + 1) * sizeof(wchar_t);
    crc = static_cast<uint32_t>(
        ::crc32(crc, reinterpret_cast<const Bytef*>(wide), static_cast<uInt>(bytes)));
}
