#include "DiagTestSupport.h"

#include "core/base/UniqueHandle.h"

#include <atomic>

namespace diagtest
{

TempFolder::TempFolder()
{
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + L"TarnvikDiag-" + std::to_wstring(::GetCurrentProcessId()) +
             L"-" + std::to_wstring(++counter) + L"\\";
    ::CreateDirectoryW(m_path.c_str(), nullptr);
}

TempFolder::~TempFolder()
{
    for (const std::wstring& name : Files())
        ::DeleteFileW((m_path + name).c_str());
    ::RemoveDirectoryW(m_path.c_str());
}

std::vector<std::wstring> TempFolder::Files() const
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle find(::FindFirstFileW((m_path + L"*").c_str(), &found));
    if (!find)
        return names;
    do
    {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            names.emplace_back(found.cFileName);
    } while (::FindNextFileW(find.get(), &found));
    return names;
}

std::vector<std::wstring> DumpFiles(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const UniqueFindHandle find(::FindFirstFileW((folder + L"qlcrash_*.dmp").c_str(), &found));
    if (!find)
        return names;
    do
        names.emplace_back(found.cFileName);
    while (::FindNextFileW(find.get(), &found));
    return names;
}

FakeFault::FakeFault(DWORD code)
{
    ::RtlCaptureContext(&context);
    record.ExceptionCode = code;
    record.ExceptionAddress = reinterpret_cast<void*>(0x12345678);
}

std::shared_ptr<OEventLog> ReportTest::NewLog()
{
    return MakeOEventLog(OString(NewSourceName().c_str()));
}

std::vector<std::string> ReportTest::Texts()
{
    std::vector<std::string> texts;
    for (const auto& event : outlet.Events())
        texts.emplace_back(OString(event.text.c_str()).GetNarrowText());
    return texts;
}

} // namespace diagtest
