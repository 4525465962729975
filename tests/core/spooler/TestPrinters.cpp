#include "TestPrinters.h"

#include "core/base/UniqueHandle.h"

#include <gmock/gmock.h>

#include <winspool.h>

namespace testsupport
{
namespace
{

constexpr const wchar_t* kDriverFiles[] = {L"TstDrv.dll", L"TstOE.ini", L"VjtOE.ini", L"TstUI.dll",
                                           L"Tarnvik_V3_PrintDispatcher.dll"};

std::wstring DriverFolder()
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + UniqueName(L"TarnvikTestDrivers") + L"\\";
}

// The data file's name begins with the driver's family code.
void AddDriver(const std::wstring& name, const wchar_t* driverFile,
               const wchar_t* dataFileName = L"TstOE.ini")
{
    const std::wstring folder = DriverFolder();
    const std::wstring driverPath = folder + driverFile;
    const std::wstring dataFile = folder + dataFileName;
    const std::wstring configFile = folder + L"TstUI.dll";
    wchar_t dependents[] = L"TstOE.ini\0TstUI.dll\0";
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = const_cast<wchar_t*>(name.c_str());
    info.pDriverPath = const_cast<wchar_t*>(driverPath.c_str());
    info.pDataFile = const_cast<wchar_t*>(dataFile.c_str());
    info.pConfigFile = const_cast<wchar_t*>(configFile.c_str());
    info.pDependentFiles = dependents;
    ASSERT_TRUE(
        ::AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&info), APD_COPY_ALL_FILES))
        << "AddPrinterDriverExW failed: " << ::GetLastError();
}

} // namespace

std::wstring UniqueName(const wchar_t* name)
{
    return std::wstring(name) + L" " + std::to_wstring(::GetCurrentProcessId());
}

void TestDrivers::Install()
{
    const std::wstring folder = DriverFolder();
    ::CreateDirectoryW(folder.c_str(), nullptr);
    for (const wchar_t* file : kDriverFiles)
    {
        const UniqueFileHandle handle(::CreateFileW((folder + file).c_str(), GENERIC_WRITE, 0,
                                                    nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(handle);
    }
    AddDriver(Plain(), L"TstDrv.dll");
    AddDriver(Dispatcher(), L"Tarnvik_V3_PrintDispatcher.dll");
    AddDriver(EventNamingFamily(), L"TstDrv.dll", L"VjtOE.ini");
}

void TestDrivers::Remove()
{
    for (const std::wstring& driver : {Plain(), Dispatcher(), EventNamingFamily()})
        ::DeletePrinterDriverW(nullptr, nullptr, const_cast<wchar_t*>(driver.c_str()));
    const std::wstring folder = DriverFolder();
    for (const wchar_t* file : kDriverFiles)
        ::DeleteFileW((folder + file).c_str());
    ::RemoveDirectoryW(folder.c_str());
}

std::wstring TestDrivers::Plain()
{
    return UniqueName(L"Tarnvik Test Driver");
}

std::wstring TestDrivers::Dispatcher()
{
    return UniqueName(L"Tarnvik Test Dispatcher");
}

std::wstring TestDrivers::EventNamingFamily()
{
    return UniqueName(L"Tarnvik Test Event Driver");
}

TestPrinters::~TestPrinters()
{
    for (const OString& name : m_names)
    {
        if (const Printer printer = OpenForAdministration(name))
            ::DeletePrinter(printer.Handle());
    }
}

OString TestPrinters::Add(const wchar_t* name, const wchar_t* port, const std::wstring& driver)
{
    const std::wstring printerName = UniqueName(name);
    PRINTER_INFO_2W info{};
    info.pPrinterName = const_cast<wchar_t*>(printerName.c_str());
    info.pPortName = const_cast<wchar_t*>(port);
    info.pDriverName = const_cast<wchar_t*>(driver.c_str());
    info.pPrintProcessor = const_cast<wchar_t*>(L"WinPrint");
    info.pDatatype = const_cast<wchar_t*>(L"RAW");
    info.pComment = const_cast<wchar_t*>(L"first");
    info.Attributes = PRINTER_ATTRIBUTE_ENABLE_BIDI;
    const Printer added = Printer::Adopt(::AddPrinterW(nullptr, 2, reinterpret_cast<BYTE*>(&info)));
    EXPECT_TRUE(added) << "AddPrinterW failed: " << ::GetLastError();
    m_names.emplace_back(printerName.c_str());
    return m_names.back();
}

Printer TestPrinters::OpenForAdministration(const OString& name)
{
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE handle = nullptr;
    ::OpenPrinterW(const_cast<wchar_t*>(name.GetWideText()), &handle, &defaults);
    return Printer::Adopt(handle);
}

namespace
{

// The printer's record, changed and written back.
template <typename Change>
bool ChangeRecord(const OString& name, Change&& change)
{
    const Printer printer = TestPrinters::OpenForAdministration(name);
    const auto record = printer.GetPrinter<PRINTER_INFO_2W>();
    if (!record)
        return false;
    PRINTER_INFO_2W changed = *record;
    change(changed);
    return ::SetPrinterW(printer.Handle(), 2, reinterpret_cast<BYTE*>(&changed), 0) != FALSE;
}

} // namespace

bool TestPrinters::SetComment(const OString& name, const wchar_t* comment)
{
    return ChangeRecord(
        name, [&](PRINTER_INFO_2W& record) { record.pComment = const_cast<wchar_t*>(comment); });
}

bool TestPrinters::Share(const OString& name, const wchar_t* shareName)
{
    return ChangeRecord(name, [&](PRINTER_INFO_2W& record) {
        record.pShareName = const_cast<wchar_t*>(shareName);
        record.Attributes |= PRINTER_ATTRIBUTE_SHARED;
    });
}

bool TestPrinters::Rename(const OString& name, const OString& newName)
{
    const bool renamed = ChangeRecord(name, [&](PRINTER_INFO_2W& record) {
        record.pPrinterName = const_cast<wchar_t*>(newName.GetWideText());
    });
    if (renamed)
    {
        for (OString& kept : m_names)
        {
            if (kept.Compare(name) == 0)
                kept = newName;
        }
    }
    return renamed;
}

} // namespace testsupport
