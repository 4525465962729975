#include "PrinterKey.h"

#include "SpoolerModel.h"

namespace simspooler
{
namespace
{

constexpr wchar_t kPrintersKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
constexpr wchar_t kDataKey[] = L"PrinterDriverData";

std::wstring DataKeyPath(const std::wstring& printerName, const wchar_t* keyName)
{
    std::wstring path = PrinterKeyPath(printerName) + L"\\" + kDataKey;
    // The Ex calls name PrinterDriverData itself by its own name.
    if (keyName != nullptr && !SameName(keyName, kDataKey))
        path.append(L"\\").append(keyName);
    return path;
}

} // namespace

std::wstring PrinterKeyPath(const std::wstring& printerName)
{
    // A backslash would split the name into keys; Windows stores it as a comma.
    std::wstring keyName = printerName;
    for (wchar_t& unit : keyName)
    {
        if (unit == L'\\')
            unit = L',';
    }
    return kPrintersKey + keyName;
}

void RecreatePrinterKey(const std::wstring& printerName)
{
    RemovePrinterKey(printerName);
    OpenDataKey(printerName, nullptr, true);
}

void RemovePrinterKey(const std::wstring& printerName)
{
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, PrinterKeyPath(printerName).c_str());
}

bool MovePrinterKey(const std::wstring& oldName, const std::wstring& newName)
{
    RemovePrinterKey(newName);
    HKEY source = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, PrinterKeyPath(oldName).c_str(), 0, KEY_READ,
                        &source) != ERROR_SUCCESS)
        return false;
    const UniqueRegKey from(source);
    HKEY target = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, PrinterKeyPath(newName).c_str(), 0, nullptr, 0,
                          KEY_ALL_ACCESS, nullptr, &target, nullptr) != ERROR_SUCCESS)
        return false;
    const UniqueRegKey to(target);
    if (::RegCopyTreeW(from.get(), nullptr, to.get()) != ERROR_SUCCESS)
        return false;
    RemovePrinterKey(oldName);
    return true;
}

UniqueRegKey OpenDataKey(const std::wstring& printerName, const wchar_t* keyName, bool create)
{
    const std::wstring path = DataKeyPath(printerName, keyName);
    HKEY key = nullptr;
    const LSTATUS status =
        create ? ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr)
               : ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    return status == ERROR_SUCCESS ? UniqueRegKey(key) : UniqueRegKey();
}

} // namespace simspooler
