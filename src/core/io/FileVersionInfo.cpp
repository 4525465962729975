#include "core/io/FileVersionInfo.h"

#include "core/diag/OException.h"

#include <windows.h>

#include <array>
#include <cstdint>

namespace
{

constexpr char LoadFailureText[] = "Internal STOP() issued.";

// Language and code page of the string tables asked, in this order; all of them Unicode (1200).
constexpr std::array<uint32_t, 4> Translations{
    0x000004B0, // language neutral
    0x080004B0, // system default language
    0x040004B0, // user default language
    0x040904B0, // English (United States)
};

[[noreturn]] void ThrowLoadFailure(DWORD code)
{
    throw OException(static_cast<int>(code), LoadFailureText, nullptr);
}

} // namespace

FileVersionInfo::FileVersionInfo(const OString& path)
    : m_path(path)
{
}

void FileVersionInfo::Load()
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(m_path, &ignored);
    if (size == 0)
        ThrowLoadFailure(::GetLastError());
    if (!m_block.Resize(size))
        ThrowLoadFailure(ERROR_OUTOFMEMORY);
    if (!::GetFileVersionInfoW(m_path, 0, size, m_block.data()))
        ThrowLoadFailure(::GetLastError());
}

OString FileVersionInfo::GetString(const OString& name) const
{
    if (m_block.empty())
        return OString();
    for (const uint32_t translation : Translations)
    {
        const OString entry =
            "\\StringFileInfo\\" + OString::HexFromUInt32(translation) + "\\" + name;
        void* value = nullptr;
        UINT length = 0;
        if (::VerQueryValueW(m_block.data(), entry, &value, &length) && value != nullptr)
            return OString(static_cast<const wchar_t*>(value));
    }
    return OString();
}
