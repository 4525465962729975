#include "core/containers/OStringMap.h"

#include <zlib.h>

#include <cstring>

uint32_t HashStringKey(const OString& key)
{
    const char* text = key.GetNarrowText();
    if (text == nullptr)
        text = "";
    const auto* bytes = reinterpret_cast<const Bytef*>(text);
    return static_cast<uint32_t>(::crc32(0, bytes, static_cast<uInt>(std::strlen(text) + 1)));
}
