// The class library's buffered byte stream and its one kind, a Win32 file opened by path, with
// the two free functions of the file layer. A stream belongs to one thread at a time; the system
// makes its files on the stack of the function that writes or reads them.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"

#include <windows.h>

#include <cstdint>

namespace OCore
{

// Writes are collected in a buffer and reach the underlying writer in whole buffers; a writer
// that wants its bytes out closes or flushes.
class OStream
{
public:
    static constexpr uint32_t BufferSize = 1024;

    // In GrowBuffer mode the buffer grows instead of being flushed while writing.
    enum class Mode : uint32_t
    {
        FlushWhenFull = 0,
        GrowBuffer = 1,
    };

    OStream();
    virtual ~OStream() = default;
    OStream(const OStream&) = delete;
    OStream& operator=(const OStream&) = delete;

    virtual uint32_t WriteRaw(const void* data, uint32_t count) = 0;

    // The count, or 0 when a flush wrote short (the bytes of that buffer are then dropped).
    virtual uint32_t Write(const void* data, uint32_t count);
    // The bytes the underlying writer took; the buffer is empty afterwards even when it wrote
    // fewer.
    virtual uint32_t Flush();

    // The text converted to the stream's code page, without a terminating zero.
    uint32_t WriteString(const OString& text);
    // Text of the system's ANSI code page; a null text writes nothing.
    OStream& WriteText(const char* text);

    UINT GetCodePage() const noexcept { return m_codePage; }
    void SetCodePage(UINT codePage) noexcept { m_codePage = codePage; }
    void SetMode(Mode mode) noexcept { m_mode = mode; }

    uint32_t GetBufferCapacity() const noexcept { return m_buffer.size(); }
    uint32_t GetBufferedCount() const noexcept { return m_buffered; }

private:
    bool GrowToTake(uint32_t count);

    ByteBuffer m_buffer;
    uint32_t m_buffered = 0;
    UINT m_codePage = CodePage::Ansi;
    Mode m_mode = Mode::FlushWhenFull;
};

} // namespace OCore

namespace OpenFlag
{
inline constexpr uint32_t Write = 0x0001; // reading and writing; else reading only
inline constexpr uint32_t ShareMask = 0x00F0;
inline constexpr uint32_t ShareNone = 0x0010;
inline constexpr uint32_t ShareRead = 0x0020;
inline constexpr uint32_t ShareWrite = 0x0030;
inline constexpr uint32_t ShareReadWrite = 0x0040; // also any other value of the share bits
inline constexpr uint32_t OpenAlways = 0x1000;     // create the file when it does not exist
inline constexpr uint32_t Append = 0x2000;         // a writer starts at the end; else empties it
} // namespace OpenFlag

class OFile : public OCore::OStream
{
public:
    enum SeekOrigin : uint32_t
    {
        FromStart = FILE_BEGIN,
        FromCurrent = FILE_CURRENT,
        FromEnd = FILE_END,
    };

    OFile() = default;
    ~OFile() override;

    uint32_t WriteRaw(const void* data, uint32_t count) override;

    virtual bool Open(const OString& path, uint32_t flags);
    virtual void Close();
    // The new position, or 0xFFFFFFFF when the move fails; what is buffered is written first.
    virtual uint32_t Seek(int32_t offset, uint32_t origin);
    // Bytes still in the buffer are not counted.
    virtual uint32_t GetSize();
    // Reading does not flush what is buffered for writing.
    virtual uint32_t Read(void* buffer, uint32_t count);

    // One line without its line ends, in the code page of the string that receives it; false at
    // the end of the file, the line then unchanged. Reads byte by byte: for small text files.
    bool ReadLine(OString& line);

    bool IsOpen() const noexcept { return static_cast<bool>(m_handle); }
    const OString& GetPath() const noexcept { return m_path; }

private:
    UniqueFileHandle m_handle;
    OString m_path;
};

// Creates the folder and every missing parent; an existing folder counts as made.
bool CreateDirectoryTree(const OString& path);

// Whether the file can be opened for reading. A folder, or a file that another process holds
// without sharing, counts as absent.
bool FileExists(const OString& path);
