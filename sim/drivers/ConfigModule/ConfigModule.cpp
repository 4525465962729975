// A printer driver's configuration module, written small, for the test family "TST". Built as
// another compiler would leave it: without exceptions and without unwind tables.
//
// Its protocol interface is steered through the process environment, which outlives the module
// between loads:
//   TARNVIK_CONFIG_PROTOCOL  "version=V caps=C limit=L fail=F omit=M" (decimal, or hexadecimal
//                            after 0x; defaults 1, 0x3, 0, 0, 0): the table version, the
//                            capability word, the most bytes one Write passes on (0: all),
//                            whether the set-up fails, and a mask of table words (bit n = word n)
//                            left null.
//   TARNVIK_CONFIG_LOG       what the module saw, appended as blank-separated words: "load",
//                            "unload", "init:V", "notify:N", and at Notify 1
//                            "block:<printer>|<port>|<connection type>".
#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace
{

constexpr wchar_t kLogVariable[] = L"TARNVIK_CONFIG_LOG";
constexpr DWORD kLogSize = 8192;

struct Settings
{
    DWORD version = 1;
    DWORD capabilities = 0x3;
    DWORD limit = 0;
    DWORD fail = 0;
    DWORD omit = 0;
};

Settings g_settings;
wchar_t g_log[kLogSize];

void Append(const wchar_t* word)
{
    DWORD length = ::GetEnvironmentVariableW(kLogVariable, g_log, kLogSize);
    if (length >= kLogSize)
        length = 0;
    g_log[length] = L'\0';
    if (length + std::wcslen(word) + 2 >= kLogSize)
        return;
    if (length > 0)
        std::wcscat(g_log, L" ");
    std::wcscat(g_log, word);
    ::SetEnvironmentVariableW(kLogVariable, g_log);
}

DWORD ReadNumber(const wchar_t* text, const wchar_t* key, DWORD otherwise)
{
    const wchar_t* found = std::wcsstr(text, key);
    if (found == nullptr)
        return otherwise;
    return static_cast<DWORD>(std::wcstoul(found + std::wcslen(key), nullptr, 0));
}

void ReadSettings()
{
    wchar_t text[256] = L"";
    ::GetEnvironmentVariableW(L"TARNVIK_CONFIG_PROTOCOL", text, 256);
    const Settings defaults;
    g_settings.version = ReadNumber(text, L"version=", defaults.version);
    g_settings.capabilities = ReadNumber(text, L"caps=", defaults.capabilities);
    g_settings.limit = ReadNumber(text, L"limit=", defaults.limit);
    g_settings.fail = ReadNumber(text, L"fail=", defaults.fail);
    g_settings.omit = ReadNumber(text, L"omit=", defaults.omit);
}

void WINAPI GetCapabilities(InterfaceContextBlock*, ProtocolCapabilities* capabilities)
{
    capabilities->flags = g_settings.capabilities;
}

void WINAPI Notify(InterfaceContextBlock* block, DWORD code)
{
    wchar_t word[600];
    std::swprintf(word, 600, L"notify:%lu", static_cast<unsigned long>(code));
    Append(word);
    if (code == static_cast<DWORD>(ProtocolNotify::Attached))
    {
        std::swprintf(word, 600, L"block:%ls|%ls|%u", block->printerName, block->portName,
                      static_cast<unsigned>(block->connectionType));
        Append(word);
    }
}

// The print data go on to the port's connection, at most limit bytes a call.
BOOL WINAPI Write(InterfaceContextBlock* block, const BYTE* buffer, DWORD length, DWORD* written)
{
    const DWORD part =
        g_settings.limit != 0 && g_settings.limit < length ? g_settings.limit : length;
    return block->write(block, buffer, part, written) != 0;
}

BOOL WINAPI Read(InterfaceContextBlock* block, BYTE* buffer, DWORD size, DWORD* read)
{
    return block->read(block, buffer, size, read) != 0;
}

// A reader named "fail" refuses with a status code; any other encodes.
DWORD WINAPI EncodeSmartCard(InterfaceContextBlock*, const wchar_t* reader, const wchar_t*, DWORD,
                             const void*, DWORD)
{
    return std::wcscmp(reader, L"fail") == 0 ? 0x10071 : 0;
}

// "query" runs the port query 301 (a ZARP request) with the input as its text, "status" asks
// the connection's status for the flags given as size, "queryex" a named query 1001.
DWORD WINAPI CallExtension(InterfaceContextBlock* block, const char* command, const void* input,
                           DWORD size, void* output)
{
    if (std::strcmp(command, "query") == 0)
        return block->query(block, 301, input, output, size);
    if (std::strcmp(command, "status") == 0)
        return block->getStatus(block, size);
    if (std::strcmp(command, "queryex") == 0)
        return block->queryEx(block, 1001, L"name", input, size, output, size);
    return 0;
}

template <typename Entry>
Entry Unless(int word, Entry entry)
{
    return (g_settings.omit & (1u << word)) != 0 ? nullptr : entry;
}

} // namespace

extern "C"
{

    BOOL WINAPI InitializeProtocolInterface(DWORD version, ProtocolInterfaceTable* table)
    {
        wchar_t word[32];
        std::swprintf(word, 32, L"init:%lu", static_cast<unsigned long>(version));
        Append(word);
        ReadSettings();
        if (g_settings.fail != 0)
            return FALSE;
        table->version = g_settings.version;
        table->getCapabilities = Unless(1, &GetCapabilities);
        table->notify = Unless(2, &Notify);
        table->write = Unless(3, &Write);
        table->read = Unless(4, &Read);
        table->smartCard = Unless(5, &EncodeSmartCard);
        table->extension = Unless(6, &CallExtension);
        return TRUE;
    }

    BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
    {
        if (reason == DLL_PROCESS_ATTACH)
            Append(L"load");
        else if (reason == DLL_PROCESS_DETACH)
            Append(L"unload");
        return TRUE;
    }

} // extern "C"
