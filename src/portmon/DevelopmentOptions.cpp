/*
 * Loads four on/off switches from the registry and writes trace lines and read dumps to fixed
 * paths on drive C. Neither writer looks at its switch, so the decision to call it rests with the
 * caller. A file that cannot be opened is skipped without any report.
 */
#include "portmon/DevelopmentOptions.h"

#include "core/base/UniqueHandle.h"
#include "core/registry/ORegistry.h"
#include "core/strings/OString.h"

#include <algorithm>
#include <cstdio>

namespace
{

// A switch is on when its value is exactly one byte that is not 0.
bool ReadSwitch(ORegistry& registry, const char* name)
{
    BYTE value = 0;
    return registry.QueryValue(OString(name), &value, 1) == 1 && value != 0;
}

void WriteAll(HANDLE file, const void* data, DWORD size)
{
    DWORD written = 0;
    ::WriteFile(file, data, size, &written, nullptr);
}

} // namespace

void DevelopmentOptions::Read()
{
    ORegistry registry;
    registry.SetBasePath(OString("Global:Development"));
    m_logApiCalls = ReadSwitch(registry, "Monitor Log API Calls");
    m_saveWriteData = ReadSwitch(registry, "Monitor Save Write Data");
    m_saveReadData = ReadSwitch(registry, "Monitor Save Read Data");
    m_saveStatusCommand = ReadSwitch(registry, "Monitor Save Status Command");
}

void DevelopmentOptions::LogApiCall(const char* traceName)
{
    const uint32_t count = ++m_apiTraceCounter;
    // FILE_APPEND_DATA without general write access puts each write at the current end of the
    // file, so ports that share the log do not overwrite one another's lines.
    UniqueFileHandle file(::CreateFileW(L"C:\\MonitorLog.txt", FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    char line[16000];
    const int length = std::snprintf(line, sizeof line, "%04lu\t%s\tEntry\r\n",
                                     static_cast<unsigned long>(count), traceName);
    // snprintf returns the length the full line would have had: a name of 20000 characters gives
    // 20013, and the cap writes the 15999 that the buffer holds.
    if (length > 0)
        WriteAll(file.get(), line, static_cast<DWORD>(std::min<int>(length, sizeof line - 1)));
}

void DevelopmentOptions::SaveReadData(const void* data, DWORD size)
{
    // CreateDirectoryW adds one level at a time, so the parent comes first; an existing directory
    // just makes the call fail.
    const uint32_t count = ++m_readDataCounter;
    ::CreateDirectoryW(L"C:\\Monitor", nullptr);
    ::CreateDirectoryW(L"C:\\Monitor\\Read", nullptr);
    wchar_t path[MAX_PATH];
    std::swprintf(path, MAX_PATH, L"C:\\Monitor\\Read\\Data%04lu.txt",
                  static_cast<unsigned long>(count));
    UniqueFileHandle file(::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file)
        WriteAll(file.get(), data, size);
}
