// A test printer whose driver package folder is a folder of the test's own, holding copies of
// the driver-module stand-ins that the build puts beside the test program. The test suite
// installs the test drivers (TestDrivers::Install) first.
#pragma once

#include "core/io/TempFolder.h"
#include "core/spooler/TestPrinters.h"
#include "core/strings/OString.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace testsupport
{

class PackagedPrinter
{
public:
    explicit PackagedPrinter(const wchar_t* name, const std::wstring& driver = TestDrivers::Plain(),
                             const wchar_t* port = L"LPT1:")
        : m_name(m_printers.Add(name, port, driver))
    {
        RegisterDriverPackage();
    }

    // Names the package folder in the printer data, as the spooler does once it knows it.
    void RegisterDriverPackage() const
    {
        const std::wstring folder = m_folder.Path(L"");
        const OString package(folder.substr(0, folder.size() - 1).c_str());
        EXPECT_TRUE(TestPrinters::OpenForAdministration(m_name).SetText(L"DriverPackage", package));
    }

    // Copies a module built beside the test program into the package folder.
    void AddModule(const wchar_t* builtName, const wchar_t* packagedName = nullptr) const
    {
        wchar_t program[MAX_PATH];
        ::GetModuleFileNameW(nullptr, program, MAX_PATH);
        std::wstring source = program;
        source = source.substr(0, source.rfind(L'\\') + 1) + builtName;
        ASSERT_TRUE(::CopyFileW(
            source.c_str(), ModulePath(packagedName != nullptr ? packagedName : builtName).c_str(),
            FALSE))
            << "cannot copy " << std::string(source.begin(), source.end());
    }

    const OString& Name() const noexcept { return m_name; }
    bool Rename(const OString& newName)
    {
        if (!m_printers.Rename(m_name, newName))
            return false;
        m_name = newName;
        return true;
    }
    std::wstring ModulePath(const wchar_t* name) const { return m_folder.Path(name); }

private:
    TempFolder m_folder{L"TarnvikPackage"};
    TestPrinters m_printers;
    OString m_name;
};

} // namespace testsupport
