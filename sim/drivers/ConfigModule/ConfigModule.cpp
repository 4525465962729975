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
//   TARNVIK_CONFIG_MONITOR   the status interface: "version=V caps0=C caps1=D omit=M fault=F
//                            direct=1 overclaim=N unterminated=1 statusport=P rating=R"
//                            (defaults 2, 0x1, 0xF, 0, 0, 0, 0, 0, 0, 0): the highest table
//                            version it accepts (2 takes both, 1 refuses 2, 0 refuses both), the
//                            two capability words, a mask of table words left null, a mask of
//                            table words that fault when called, a GetStatus entry that asks the
//                            printer itself through the callbacks, bytes that ParseStatus claims
//                            beyond what it was given, texts filled to the end of their areas
//                            without a terminator, the status port that GetStatusPort gives (0:
//                            the print port + 1), and the rating that CheckQueryResponse gives
//                            every answer (0: rated by the end mark).
//   TARNVIK_CONFIG_RFID_<F>  the RFID data field F that the printer read, which an extension
//                            call named F answers (cut to the size it is given).
//   TARNVIK_CONFIG_LOG       what the module saw, appended as blank-separated words: "load",
//                            "unload", "init:V", "notify:N", and at Notify 1
//                            "block:<printer>|<port>|<connection type>"; of the status
//                            interface "monitor:V" (a table asked for), "open:<printer>",
//                            "close:<handle>", "caps", "mnotify:N" and at its Notify 1
//                            "mblock:<printer>|<port>|<connection type>".
//
// The status language is the simulated printer's (SimStatusLanguage.h). Besides its records,
// ParseStatus takes a raw block: the byte RawBlockMark followed by a whole status block of the
// table's version, copied as it stands, so that a test can hand the system any block it likes.
#include "SimStatusLanguage.h"
#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>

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

// A field of the RFID data that the printer read: the text of the environment variable
// TARNVIK_CONFIG_RFID_<field>, cut to the size; 0 when there is none.
DWORD ReadRfidField(const char* field, DWORD size, void* output)
{
    char name[128];
    std::snprintf(name, sizeof name, "TARNVIK_CONFIG_RFID_%s", field);
    char value[512];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value || output == nullptr)
        return 0;
    const DWORD copied = length < size ? length : size;
    std::memcpy(output, value, copied);
    return copied;
}

// "query" runs the port query 301 (a ZARP request) with the input as its text, "status" asks
// the connection's status for the flags given as size, "queryex" a named query 1001; any other
// command asks for a field of the RFID data.
DWORD WINAPI CallExtension(InterfaceContextBlock* block, const char* command, const void* input,
                           DWORD size, void* output)
{
    if (std::strcmp(command, "query") == 0)
        return block->query(block, 301, input, output, size);
    if (std::strcmp(command, "status") == 0)
        return block->getStatus(block, size);
    if (std::strcmp(command, "queryex") == 0)
        return block->queryEx(block, 1001, L"name", input, size, output, size);
    return ReadRfidField(command, size, output);
}

template <typename Entry>
Entry Unless(int word, Entry entry)
{
    return (g_settings.omit & (1u << word)) != 0 ? nullptr : entry;
}

// ---------------------------------------------------------------------------------------------
// The status interface

struct MonitorSettings
{
    DWORD version = 2;
    DWORD capabilities0 = 0x1;
    DWORD capabilities1 = 0xF;
    DWORD omit = 0;
    DWORD fault = 0;
    DWORD direct = 0;
    DWORD overclaim = 0;
    DWORD unterminated = 0;
    DWORD statusPort = 0;
    DWORD rating = 0;
};

MonitorSettings g_monitor;
constexpr uint8_t RawBlockMark = 0x04;
// The handle that Open gives a version 1 caller.
constexpr uint32_t PrinterHandle = 0x5157;

void ReadMonitorSettings()
{
    wchar_t text[256] = L"";
    ::GetEnvironmentVariableW(L"TARNVIK_CONFIG_MONITOR", text, 256);
    const MonitorSettings defaults;
    g_monitor.version = ReadNumber(text, L"version=", defaults.version);
    g_monitor.capabilities0 = ReadNumber(text, L"caps0=", defaults.capabilities0);
    g_monitor.capabilities1 = ReadNumber(text, L"caps1=", defaults.capabilities1);
    g_monitor.omit = ReadNumber(text, L"omit=", defaults.omit);
    g_monitor.fault = ReadNumber(text, L"fault=", defaults.fault);
    g_monitor.direct = ReadNumber(text, L"direct=", defaults.direct);
    g_monitor.overclaim = ReadNumber(text, L"overclaim=", defaults.overclaim);
    g_monitor.unterminated = ReadNumber(text, L"unterminated=", defaults.unterminated);
    g_monitor.statusPort = ReadNumber(text, L"statusport=", defaults.statusPort);
    g_monitor.rating = ReadNumber(text, L"rating=", defaults.rating);
}

void AppendNumber(const wchar_t* name, unsigned long value)
{
    wchar_t word[64];
    std::swprintf(word, 64, L"%ls:%lu", name, value);
    Append(word);
}

volatile int* volatile g_nowhere = nullptr;

// A word of the table that the settings make fault: a read of address 0, as a broken module's.
void FaultIf(int word)
{
    if ((g_monitor.fault & (1u << word)) != 0)
        *g_nowhere = word;
}

template <typename Entry>
Entry UnlessOmitted(int word, Entry entry)
{
    return (g_monitor.omit & (1u << word)) != 0 ? nullptr : entry;
}

// The system's codes for the printer's state bits, in the order the block reports them. Paper
// out is the code that the spooler shows as the printer and the job out of paper.
struct StateCode
{
    uint32_t state;
    uint32_t code;
};
constexpr StateCode StateCodes[] = {
    {simlanguage::State::PaperOut, 0x10001},
    {simlanguage::State::HeadOpen, 0x10042},
    {simlanguage::State::RibbonOut, 0x10002},
    {simlanguage::State::InkLow, 0x20000},
};
constexpr uint32_t ReadyCode = 1;

template <size_t Size>
void FillArea(char (&area)[Size], const char* text)
{
    if (g_monitor.unterminated != 0)
    {
        // A module that trusts the area's size and writes no terminator.
        for (size_t i = 0; i < Size; ++i)
            area[i] = text[0] != '\0' ? text[i % std::strlen(text)] : 'x';
        return;
    }
    std::memset(area, 0, Size);
    std::strncpy(area, text, Size - 1);
}

// Parses one record into a version 2 block; what it consumed, 0 for a record not yet complete.
int32_t ParseRecord(const BYTE* bytes, DWORD length, MonitorStatusBlockV2* block)
{
    if (length < sizeof(simlanguage::StatusRecord))
        return 0;
    simlanguage::StatusRecord record;
    std::memcpy(&record, bytes, sizeof(record));
    block->flags = MonitorStatusFlag::StatusCode | MonitorStatusFlag::InputBufferSize |
                   MonitorStatusFlag::InputBufferFree | MonitorStatusFlag::Counter1;
    block->statusCode = ReadyCode;
    size_t further = 0;
    bool first = true;
    for (const StateCode& entry : StateCodes)
    {
        if ((record.state & entry.state) == 0)
            continue;
        if (first)
            block->statusCode = entry.code;
        else if (further < std::size(MonitorStatusFlag::FurtherCodes))
        {
            block->furtherCodes[further] = entry.code;
            block->flags |= MonitorStatusFlag::FurtherCodes[further++];
        }
        first = false;
    }
    block->inputBufferSize = record.bufferSize;
    block->inputBufferFree = record.bufferFree;
    block->counter1 = record.labelsPrinted;
    char name[simlanguage::EventNameBytes + 1] = {};
    std::memcpy(name, record.eventName, simlanguage::EventNameBytes);
    if (name[0] != '\0' || g_monitor.unterminated != 0)
    {
        FillArea(block->eventName, name);
        block->flags |= MonitorStatusFlag::EventName;
    }
    if (g_monitor.unterminated != 0)
    {
        FillArea(block->text, "selected");
        block->flags |= MonitorStatusFlag::SecondText;
    }
    return static_cast<int32_t>(sizeof(record));
}

// The bytes before the next record's start are line noise: consumed, with no status.
DWORD NoiseBefore(const BYTE* bytes, DWORD length)
{
    DWORD skip = 0;
    while (skip < length && bytes[skip] != simlanguage::StartOfRecord &&
           bytes[skip] != RawBlockMark)
        ++skip;
    return skip;
}

int32_t Claimed(int32_t consumed)
{
    return consumed > 0 ? consumed + static_cast<int32_t>(g_monitor.overclaim) : consumed;
}

template <typename Block>
int32_t ParseInto(const BYTE* bytes, DWORD length, Block* block,
                  int32_t (*parseRecord)(const BYTE*, DWORD, Block*))
{
    if (length == 0)
        return 0;
    if (const DWORD noise = NoiseBefore(bytes, length); noise != 0)
    {
        block->flags = 0;
        return static_cast<int32_t>(noise);
    }
    if (bytes[0] == RawBlockMark)
    {
        if (length < 1 + sizeof(Block))
            return 0;
        std::memcpy(block, bytes + 1, sizeof(Block));
        return Claimed(static_cast<int32_t>(1 + sizeof(Block)));
    }
    return Claimed(parseRecord(bytes, length, block));
}

DWORD WINAPI BuildStatusRequestInto(BYTE* buffer, DWORD size)
{
    constexpr DWORD length = sizeof(simlanguage::StatusRequest);
    if (buffer != nullptr && size >= length)
        std::memcpy(buffer, simlanguage::StatusRequest, length);
    return length;
}

// Version 2 entries.

void WINAPI MonitorNotify(InterfaceContextBlock* block, uint32_t code)
{
    FaultIf(1);
    AppendNumber(L"mnotify", code);
    if (code == 1) // the block has been filled
    {
        wchar_t word[600];
        std::swprintf(word, 600, L"mblock:%ls|%ls|%u", block->printerName, block->portName,
                      static_cast<unsigned>(block->connectionType));
        Append(word);
    }
}

BOOL WINAPI MonitorGetCapabilities(InterfaceContextBlock*, uint32_t* capabilities)
{
    FaultIf(2);
    Append(L"caps");
    capabilities[0] = g_monitor.capabilities0;
    capabilities[1] = g_monitor.capabilities1;
    return TRUE;
}

uint32_t WINAPI MonitorBuildStatusRequest(InterfaceContextBlock*, BYTE* buffer, uint32_t size)
{
    FaultIf(3);
    return BuildStatusRequestInto(buffer, size);
}

int32_t ParseRecordV2(const BYTE* bytes, DWORD length, MonitorStatusBlockV2* block)
{
    return ParseRecord(bytes, length, block);
}

int32_t WINAPI MonitorParseStatus(InterfaceContextBlock*, const BYTE* bytes, uint32_t length,
                                  void* statusBlock)
{
    FaultIf(4);
    return ParseInto(bytes, length, static_cast<MonitorStatusBlockV2*>(statusBlock),
                     &ParseRecordV2);
}

// An answer is complete at its end mark; the printer's "?" says it did not know the query.
uint32_t WINAPI MonitorCheckQueryResponse(InterfaceContextBlock*, const BYTE* bytes,
                                          uint32_t length)
{
    FaultIf(5);
    if (g_monitor.rating != 0)
        return g_monitor.rating;
    if (length == 0 || bytes[length - 1] != simlanguage::EndOfAnswer)
        return 2;
    if (length == sizeof(simlanguage::UnknownQueryAnswer) &&
        std::memcmp(bytes, simlanguage::UnknownQueryAnswer, length) == 0)
        return 3;
    return 1;
}

// The direct status: the module asks the printer itself, through the port's callbacks.
BOOL WINAPI MonitorGetStatus(InterfaceContextBlock* block, void* statusBlock)
{
    FaultIf(6);
    DWORD written = 0;
    if (block->write(block, simlanguage::StatusRequest, sizeof(simlanguage::StatusRequest),
                     &written) == 0)
        return FALSE;
    BYTE answer[sizeof(simlanguage::StatusRecord)];
    DWORD received = 0;
    // A bounded number of reads: each of the port's reads waits for the printer a while.
    for (int attempt = 0; attempt < 50 && received < sizeof(answer); ++attempt)
    {
        DWORD read = 0;
        if (block->read(block, answer + received, sizeof(answer) - received, &read) == 0)
            return FALSE;
        received += read;
    }
    auto* target = static_cast<MonitorStatusBlockV2*>(statusBlock);
    return received == sizeof(answer) && ParseRecord(answer, received, target) > 0;
}

uint32_t WINAPI MonitorSmartCardRequest(InterfaceContextBlock*, const wchar_t* reader,
                                        const wchar_t*, uint32_t, const BYTE*, uint32_t)
{
    FaultIf(7);
    return std::wcscmp(reader, L"fail") == 0 ? 0x10071 : 0;
}

// "hold" takes two events: it sets the first and returns once the second is set, so that a test
// knows a call is inside the module for as long as it likes. "status" asks the connection's
// status for the flags given as size. Anything else answers 0x55.
uint32_t WINAPI MonitorExtensionCall(InterfaceContextBlock* block, const char* command,
                                     const void* input, int32_t size, void*)
{
    FaultIf(8);
    if (std::strcmp(command, "hold") == 0)
    {
        const HANDLE* events = static_cast<const HANDLE*>(input);
        ::SetEvent(events[0]);
        ::WaitForSingleObject(events[1], INFINITE);
        return 0x48;
    }
    if (std::strcmp(command, "status") == 0)
        return block->getStatus(block, static_cast<DWORD>(size));
    return 0x55;
}

uint32_t WINAPI MonitorGetStatusPort(InterfaceContextBlock*, uint32_t printPort)
{
    FaultIf(9);
    return g_monitor.statusPort != 0 ? g_monitor.statusPort : printPort + 1;
}

// Version 1 entries.

uint32_t WINAPI OpenV1(const wchar_t* printerName)
{
    wchar_t word[600];
    std::swprintf(word, 600, L"open:%ls", printerName);
    Append(word);
    return PrinterHandle;
}

void WINAPI CloseV1(uint32_t printer)
{
    AppendNumber(L"close", printer);
}

BOOL WINAPI GetCapabilitiesV1(uint32_t, uint32_t* capabilities)
{
    Append(L"caps");
    capabilities[0] = g_monitor.capabilities0;
    capabilities[1] = g_monitor.capabilities1;
    return TRUE;
}

uint32_t WINAPI BuildStatusRequestV1(uint32_t, uint32_t, BYTE* buffer, uint32_t size)
{
    return BuildStatusRequestInto(buffer, size);
}

int32_t ParseRecordV1(const BYTE* bytes, DWORD length, MonitorStatusBlockV1* block)
{
    MonitorStatusBlockV2 full{};
    const int32_t consumed = ParseRecord(bytes, length, &full);
    if (consumed > 0)
    {
        block->flags =
            full.flags & (MonitorStatusFlag::StatusCode | MonitorStatusFlag::InputBufferSize |
                          MonitorStatusFlag::InputBufferFree);
        block->statusCode = full.statusCode;
        block->inputBufferSize = full.inputBufferSize;
        block->inputBufferFree = full.inputBufferFree;
    }
    return consumed;
}

int32_t WINAPI ParseStatusV1(uint32_t, uint32_t, const BYTE* bytes, uint32_t length,
                             void* statusBlock)
{
    return ParseInto(bytes, length, static_cast<MonitorStatusBlockV1*>(statusBlock),
                     &ParseRecordV1);
}

void FillV2(MonitorInterfaceFunctionsV2* table)
{
    table->version = 2;
    table->Notify = UnlessOmitted(1, &MonitorNotify);
    table->GetCapabilities = UnlessOmitted(2, &MonitorGetCapabilities);
    table->BuildStatusRequest = UnlessOmitted(3, &MonitorBuildStatusRequest);
    table->ParseStatus = UnlessOmitted(4, &MonitorParseStatus);
    table->CheckQueryResponse = UnlessOmitted(5, &MonitorCheckQueryResponse);
    table->GetStatus = g_monitor.direct != 0 ? UnlessOmitted(6, &MonitorGetStatus) : nullptr;
    table->SmartCardRequest = UnlessOmitted(7, &MonitorSmartCardRequest);
    table->ExtensionCall = UnlessOmitted(8, &MonitorExtensionCall);
    table->GetStatusPort = UnlessOmitted(9, &MonitorGetStatusPort);
}

void FillV1(MonitorInterfaceFunctionsV1* table)
{
    table->version = 1;
    table->Open = UnlessOmitted(3, &OpenV1);
    table->Close = UnlessOmitted(4, &CloseV1);
    table->GetCapabilities = UnlessOmitted(7, &GetCapabilitiesV1);
    table->BuildStatusRequest = UnlessOmitted(8, &BuildStatusRequestV1);
    table->ParseStatus = UnlessOmitted(9, &ParseStatusV1);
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

    BOOL WINAPI MonitorInterface(uint32_t version, void* table)
    {
        AppendNumber(L"monitor", version);
        ReadMonitorSettings();
        if (version > g_monitor.version)
            return FALSE;
        if (version == 2)
            FillV2(static_cast<MonitorInterfaceFunctionsV2*>(table));
        else if (version == 1)
            FillV1(static_cast<MonitorInterfaceFunctionsV1*>(table));
        else
            return FALSE;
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
