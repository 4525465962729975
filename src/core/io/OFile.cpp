#include "core/io/OFile.h"

#include <array>
#include <cstring>
#include <string>

namespace OCore
{

OStream::OStream()
{
    m_buffer.Resize(BufferSize);
}

// Doubles the buffer until the bytes fit with one to spare; false when it cannot grow.
bool OStream::GrowToTake(uint32_t count)
{
    uint32_t capacity = m_buffer.size();
    while (capacity - m_buffered <= count)
    {
        if (capacity > UINT32_MAX / 2)
            return false;
        capacity *= 2;
    }
    return capacity == m_buffer.size() || m_buffer.Resize(capacity);
}

uint32_t OStream::Write(const void* data, uint32_t count)
{
    if (m_buffer.empty())
        return WriteRaw(data, count);
    if (m_mode == Mode::GrowBuffer && !GrowToTake(count))
        return 0;
    if (count == 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t taken = 0;
    while (taken < count)
    {
        const uint32_t room = m_buffer.size() - m_buffered;
        const uint32_t part = count - taken < room ? count - taken : room;
        std::memcpy(m_buffer.data() + m_buffered, bytes + taken, part);
        m_buffered += part;
        taken += part;
        if (m_buffered == m_buffer.size() && Flush() < m_buffer.size())
            return 0;
    }
    return count;
}

uint32_t OStream::Flush()
{
    if (m_buffered == 0)
        return 0;
    const uint32_t written = WriteRaw(m_buffer.data(), m_buffered);
    m_buffered = 0;
    return written;
}

uint32_t OStream::WriteString(const OString& text)
{
    OString converted = text;
    converted.SetCodePage(m_codePage);
    const char* bytes = converted.GetNarrowText();
    return Write(bytes, static_cast<uint32_t>(std::strlen(bytes)));
}

OStream& OStream::WriteText(const char* text)
{
    if (text != nullptr)
        WriteString(OString(text));
    return *this;
}

} // namespace OCore

namespace
{

struct ShareRule
{
    uint32_t flag;
    DWORD shareMode;
};
constexpr std::array<ShareRule, 3> ShareRules{{
    {OpenFlag::ShareNone, 0},
    {OpenFlag::ShareRead, FILE_SHARE_READ},
    {OpenFlag::ShareWrite, FILE_SHARE_WRITE},
}};

DWORD ShareModeOf(uint32_t flags)
{
    for (const ShareRule& rule : ShareRules)
    {
        if ((flags & OpenFlag::ShareMask) == rule.flag)
            return rule.shareMode;
    }
    return FILE_SHARE_READ | FILE_SHARE_WRITE;
}

bool CreateOneDirectory(const OString& path)
{
    return ::CreateDirectoryW(path, nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace

OFile::~OFile()
{
    Close();
}

bool OFile::Open(const OString& path, uint32_t flags)
{
    Close(); // the system never opens an open file; an earlier file is closed first
    m_path = path;
    const bool write = (flags & OpenFlag::Write) != 0;
    m_handle.reset(::CreateFileW(path, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                 ShareModeOf(flags), nullptr,
                                 (flags & OpenFlag::OpenAlways) ? OPEN_ALWAYS : OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_handle)
        return false;
    if (!write)
        return true;
    if (flags & OpenFlag::Append)
        Seek(0, FromEnd);
    else
        ::SetEndOfFile(m_handle.get()); // a new handle stands at the start: this empties the file
    return true;
}

void OFile::Close()
{
    if (!m_handle)
        return;
    Flush();
    m_handle.reset();
}

uint32_t OFile::Read(void* buffer, uint32_t count)
{
    DWORD read = 0;
    if (!m_handle || !::ReadFile(m_handle.get(), buffer, count, &read, nullptr))
        return 0;
    return read;
}

uint32_t OFile::WriteRaw(const void* data, uint32_t count)
{
    DWORD written = 0;
    if (!m_handle || !::WriteFile(m_handle.get(), data, count, &written, nullptr))
        return 0;
    return written;
}

uint32_t OFile::Seek(int32_t offset, uint32_t origin)
{
    if (!m_handle)
        return 0;
    Flush();
    return ::SetFilePointer(m_handle.get(), offset, nullptr, origin);
}

uint32_t OFile::GetSize()
{
    return m_handle ? ::GetFileSize(m_handle.get(), nullptr) : 0;
}

bool OFile::ReadLine(OString& line)
{
    std::string bytes;
    char byte = 0;
    while (Read(&byte, 1) == 1)
    {
        if (byte != '\0')
            bytes += byte;
        if (byte == '\n')
            break;
    }
    if (bytes.empty())
        return false;
    while (!bytes.empty() && (bytes.back() == '\r' || bytes.back() == '\n'))
        bytes.pop_back();
    OString text;
    text.SetCodePage(GetCodePage());
    text.AssignNarrowN(bytes.data(), static_cast<int>(bytes.size()));
    text.SetCodePage(line.GetCodePage());
    line = text;
    return true;
}

bool CreateDirectoryTree(const OString& path)
{
    if (CreateOneDirectory(path))
        return true;
    // A backslash at index 3 or lower belongs to a drive root such as "C:\": nothing above it
    // can be made.
    const int parentEnd = path.ReverseFindChar('\\');
    if (parentEnd <= 3 || !CreateDirectoryTree(path.Left(parentEnd)))
        return false;
    return CreateOneDirectory(path);
}

bool FileExists(const OString& path)
{
    OFile file;
    const bool opened = file.Open(path, 0);
    file.Close();
    return opened;
}
