// What the fault-frame and dump tests share: the event-log fixture with its recorded events and
// hand-moved clock, a folder of their own, and a fault to report without raising one.
#pragma once

#include "core/log/EventLogFixture.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace diagtest
{

// A new folder under the temporary folder, removed with its files at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // With a trailing backslash.
    const std::wstring& Path() const { return m_path; }
    std::vector<std::wstring> Files() const;

private:
    std::wstring m_path;
};

// The names of the dump files in the folder (with a trailing backslash).
std::vector<std::wstring> DumpFiles(const std::wstring& folder);

// A record of the code at an address of its own, with the current thread's context.
struct FakeFault
{
    explicit FakeFault(DWORD code);

    EXCEPTION_RECORD record{};
    CONTEXT context{};
    EXCEPTION_POINTERS pointers{&record, &context};
};

// A log of a source of its own, and the texts that reached the event log, in narrow form.
class ReportTest : public testsupport::EventLogTest
{
protected:
    std::shared_ptr<OEventLog> NewLog();
    std::vector<std::string> Texts();
};

} // namespace diagtest
