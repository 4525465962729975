// Everything that crosses the DLL's boundary: the exports that the host print monitor and the
// host web server call, and the tables and blocks exchanged with the driver's modules. Pointers are
// pointers; structure sizes are pinned where they are declared.
#pragma once

#include <windows.h>
#include <winspool.h>

// After winspool.h, whose types it uses.
#include <winsplp.h>

#include <cstddef>
#include <cstdint>

extern "C"
{

    // Port calls of the host print monitor. The port handle is the port's own address.
    BOOL WINAPI PMIE_TarnvikPrintMonitorInitialize();
    BOOL WINAPI PMIE_OpenPortEx(HANDLE monitor, HANDLE monitorPort, LPWSTR portName,
                                LPWSTR printerName, HANDLE* port, MONITOR2* hostTable);
    BOOL WINAPI PMIE_StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD level,
                                  BYTE* docInfo);
    BOOL WINAPI PMIE_WritePort(HANDLE port, BYTE* buffer, DWORD size, DWORD* written);
    BOOL WINAPI PMIE_ReadPort(HANDLE port, BYTE* buffer, DWORD size, DWORD* read);
    BOOL WINAPI PMIE_EndDocPort(HANDLE port);
    BOOL WINAPI PMIE_GetPrinterDataFromPort(HANDLE port, DWORD controlId, LPWSTR valueName,
                                            void* inBuffer, DWORD inSize, void* outBuffer,
                                            DWORD outSize, DWORD* returned);
    BOOL WINAPI PMIE_ClosePort(HANDLE port);
    void WINAPI PMIE_Shutdown(HANDLE monitor);

    // Calls of the host web server. Handlers and responses cross as 64-bit ids of the process's
    // handle table, never as pointers; interface version 1 is the only one.
    using ZarpServerRestartRoutine = void(WINAPI*)();

    void WINAPI WSIE_GetInterfaceVersionsSupported(uint32_t* versions, uint32_t count);
    uint64_t WINAPI WSIE_WebServerInitialize();
    uint64_t WINAPI WSIE_HandleServerRequest(uint64_t server, const char* request, uint32_t length,
                                             const wchar_t* client, void* hostPointer,
                                             BOOL* persist);
    uint32_t WINAPI WSIE_GetResponseLength(uint64_t server, uint64_t response);
    BOOL WINAPI WSIE_GetResponse(uint64_t server, uint64_t response, void* buffer, uint32_t size);
    BOOL WINAPI WSIE_ReleaseResponse(uint64_t server, uint64_t response);
    void WINAPI WSIE_SetZARPServerRestartRoutine(ZarpServerRestartRoutine routine);

} // extern "C"

// ---------------------------------------------------------------------------------------------
// The driver's configuration module: its protocol interface.
//
// The module's entries and our callbacks all take the context block first. The block is ours:
// allocated zero-filled, filled once, handed to every call and given back by the module on every
// callback. The same layout goes to the driver's status module.

struct InterfaceContextBlock;

// Callbacks from the module into the port's connection; each returns the connection's result.
using InterfaceWriteCallback = DWORD(WINAPI*)(InterfaceContextBlock* block, const BYTE* buffer,
                                              DWORD size, DWORD* written);
using InterfaceReadCallback = DWORD(WINAPI*)(InterfaceContextBlock* block, BYTE* buffer, DWORD size,
                                             DWORD* read);
using InterfaceQueryCallback = DWORD(WINAPI*)(InterfaceContextBlock* block, DWORD code,
                                              const void* in, void* out, DWORD outSize);
using InterfaceGetStatusCallback = DWORD(WINAPI*)(InterfaceContextBlock* block, DWORD requested);
using InterfaceQueryExCallback = DWORD(WINAPI*)(InterfaceContextBlock* block, DWORD code,
                                                const void* name, const void* in, DWORD inSize,
                                                void* out, DWORD outSize);

struct InterfaceContextBlock
{
    const wchar_t* printerName; // the holder's copies, valid while the module is loaded
    const wchar_t* portName;
    uint16_t connectionType;
    uint16_t reserved10;
    uint32_t reserved12;
    uint32_t reserved16;
    // The status module's block: a copy of the last command sent to the printer, and the narrow
    // text that accompanies a query. The protocol module's block leaves them null. A copy still
    // held at release is freed by the system.
    void* data;
    uint32_t dataLength;
    const char* queryText;
    uint32_t reserved32[10];
    InterfaceWriteCallback write;
    InterfaceReadCallback read;
    InterfaceQueryCallback query;
    InterfaceGetStatusCallback getStatus;
    InterfaceQueryExCallback queryEx;
    uint32_t reserved92[9];
    void* owner; // the system's own back pointer; opaque to the module
};

// The first word of the record that GetCapabilities fills (the second word is not read).
namespace ProtocolCapability
{
inline constexpr DWORD Active = 0x1;        // without it only GetCapabilities and Notify 1 and 2
inline constexpr DWORD PrintData = 0x2;     // the print data go through the module's Write
inline constexpr DWORD StatusTraffic = 0x4; // with PrintData: status and queries as well
} // namespace ProtocolCapability

struct ProtocolCapabilities
{
    DWORD flags;
    DWORD reserved;
};

// Codes of the protocol module's Notify.
enum class ProtocolNotify : DWORD
{
    Attached = 1,
    Detaching = 2,
    JobStart = 11,
    JobEnd = 12,
    QuerySending = 16,
    QueryComplete = 17,
    QuerySent = 18,
    StatusRequestSending = 19,
    StatusAnswerComplete = 20,
};

// Only the record counts; what the entry returns is not read.
using ProtocolGetCapabilitiesFunction = void(WINAPI*)(InterfaceContextBlock* block,
                                                      ProtocolCapabilities* capabilities);
using ProtocolNotifyFunction = void(WINAPI*)(InterfaceContextBlock* block, DWORD code);
using ProtocolWriteFunction = BOOL(WINAPI*)(InterfaceContextBlock* block, const BYTE* buffer,
                                            DWORD length, DWORD* written);
using ProtocolReadFunction = BOOL(WINAPI*)(InterfaceContextBlock* block, BYTE* buffer, DWORD size,
                                           DWORD* read);
using ProtocolSmartCardFunction = DWORD(WINAPI*)(InterfaceContextBlock* block,
                                                 const wchar_t* reader, const wchar_t* type,
                                                 DWORD copies, const void* data, DWORD length);
using ProtocolExtensionFunction = DWORD(WINAPI*)(InterfaceContextBlock* block, const char* command,
                                                 const void* input, DWORD size, void* output);

// Allocated zero-filled by the system and filled by the module. Only a table of version 1 is
// ever called; an entry left null is not called.
struct ProtocolInterfaceTable
{
    DWORD version;
    ProtocolGetCapabilitiesFunction getCapabilities;
    ProtocolNotifyFunction notify;
    ProtocolWriteFunction write;
    ProtocolReadFunction read;
    ProtocolSmartCardFunction smartCard;
    ProtocolExtensionFunction extension;
    void* reserved[8];
};

inline constexpr DWORD kProtocolInterfaceVersion = 1;

// The module's export "InitializeProtocolInterface"; the system asks for version 1.
using InitializeProtocolInterfaceFunction = BOOL(WINAPI*)(DWORD version,
                                                          ProtocolInterfaceTable* table);

#if !defined(_WIN64)
static_assert(sizeof(InterfaceContextBlock) == 132);
static_assert(offsetof(InterfaceContextBlock, printerName) == 0);
static_assert(offsetof(InterfaceContextBlock, portName) == 4);
static_assert(offsetof(InterfaceContextBlock, connectionType) == 8);
static_assert(offsetof(InterfaceContextBlock, reserved10) == 10);
static_assert(offsetof(InterfaceContextBlock, reserved12) == 12);
static_assert(offsetof(InterfaceContextBlock, reserved16) == 16);
static_assert(offsetof(InterfaceContextBlock, data) == 20);
static_assert(offsetof(InterfaceContextBlock, dataLength) == 24);
static_assert(offsetof(InterfaceContextBlock, queryText) == 28);
static_assert(offsetof(InterfaceContextBlock, reserved32) == 32);
static_assert(offsetof(InterfaceContextBlock, write) == 72);
static_assert(offsetof(InterfaceContextBlock, read) == 76);
static_assert(offsetof(InterfaceContextBlock, query) == 80);
static_assert(offsetof(InterfaceContextBlock, getStatus) == 84);
static_assert(offsetof(InterfaceContextBlock, queryEx) == 88);
static_assert(offsetof(InterfaceContextBlock, reserved92) == 92);
static_assert(offsetof(InterfaceContextBlock, owner) == 128);

static_assert(sizeof(ProtocolInterfaceTable) == 60);
static_assert(offsetof(ProtocolInterfaceTable, getCapabilities) == 4);
static_assert(offsetof(ProtocolInterfaceTable, notify) == 8);
static_assert(offsetof(ProtocolInterfaceTable, write) == 12);
static_assert(offsetof(ProtocolInterfaceTable, read) == 16);
static_assert(offsetof(ProtocolInterfaceTable, smartCard) == 20);
static_assert(offsetof(ProtocolInterfaceTable, extension) == 24);
static_assert(offsetof(ProtocolInterfaceTable, reserved) == 28);
#endif
static_assert(sizeof(ProtocolCapabilities) == 8);

// ---------------------------------------------------------------------------------------------
// The driver family's status-text module "Tarnvik_V3_Status.dll": localised texts by message id
// through a locale context. A context of 0 is none.

using CreateStatusLocaleContextFunction = DWORD(WINAPI*)(const wchar_t* language);
using DeleteStatusLocaleContextFunction = void(WINAPI*)(DWORD context);
// Non-zero with a NUL-terminated text in the buffer (size in characters); on failure the
// needed size in characters may be set.
using StatusGetStringFunction = BOOL(WINAPI*)(DWORD context, DWORD messageId, wchar_t* buffer,
                                              DWORD size, DWORD* needed);

// ---------------------------------------------------------------------------------------------
// The driver's configuration module: its status interface, table version 2 (the
// "MonitorInterface" export fills it). Every entry takes the context block first; an entry the
// module leaves null is not called.

struct MonitorInterfaceFunctionsV2
{
    uint32_t version; // 2
    void(WINAPI* Notify)(InterfaceContextBlock* block, uint32_t code);
    BOOL(WINAPI* GetCapabilities)(InterfaceContextBlock* block, uint32_t* capabilities);
    uint32_t(WINAPI* BuildStatusRequest)(InterfaceContextBlock* block, BYTE* buffer, uint32_t size);
    int32_t(WINAPI* ParseStatus)(InterfaceContextBlock* block, const BYTE* bytes, uint32_t length,
                                 void* statusBlock);
    uint32_t(WINAPI* CheckQueryResponse)(InterfaceContextBlock* block, const BYTE* bytes,
                                         uint32_t length);
    BOOL(WINAPI* GetStatus)(InterfaceContextBlock* block, void* statusBlock);
    uint32_t(WINAPI* SmartCardRequest)(InterfaceContextBlock* block, const wchar_t* reader,
                                       const wchar_t* type, uint32_t copies, const BYTE* data,
                                       uint32_t length);
    uint32_t(WINAPI* ExtensionCall)(InterfaceContextBlock* block, const char* command,
                                    const void* input, int32_t size, void* output);
    uint32_t(WINAPI* GetStatusPort)(InterfaceContextBlock* block, uint32_t printPort);
    void* reserved[7];
};

#if !defined(_WIN64)
static_assert(sizeof(MonitorInterfaceFunctionsV2) == 68);
static_assert(offsetof(MonitorInterfaceFunctionsV2, Notify) == 4);
static_assert(offsetof(MonitorInterfaceFunctionsV2, SmartCardRequest) == 28);
static_assert(offsetof(MonitorInterfaceFunctionsV2, ExtensionCall) == 32);
static_assert(offsetof(MonitorInterfaceFunctionsV2, GetStatusPort) == 36);
#endif

// Table version 1: a printer handle from the module's own Open in place of the context block;
// no notifications, no query rating, no direct status.
struct MonitorInterfaceFunctionsV1
{
    uint32_t version; // 1
    void* reserved1[2];
    uint32_t(WINAPI* Open)(const wchar_t* printerName);
    void(WINAPI* Close)(uint32_t printer);
    void* reserved5[2];
    BOOL(WINAPI* GetCapabilities)(uint32_t printer, uint32_t* capabilities);
    uint32_t(WINAPI* BuildStatusRequest)(uint32_t printer, uint32_t second, BYTE* buffer,
                                         uint32_t size);
    int32_t(WINAPI* ParseStatus)(uint32_t printer, uint32_t second, const BYTE* bytes,
                                 uint32_t length, void* statusBlock);
};

// The module's export "MonitorInterface": fills the table for the version asked for.
using MonitorInterfaceFunction = BOOL(WINAPI*)(uint32_t version, void* table);

// What ParseStatus and GetStatus fill; flags tell which fields are valid.
namespace MonitorStatusFlag
{
inline constexpr uint32_t StatusCode = 0x1;
inline constexpr uint32_t InputBufferSize = 0x4;
inline constexpr uint32_t InputBufferFree = 0x8;
inline constexpr uint32_t FurtherCodes[] = {0x10, 0x20, 0x40, 0x80, 0x100};
inline constexpr uint32_t Counter1 = 0x200;
inline constexpr uint32_t Counter2 = 0x400;
inline constexpr uint32_t BatchCount = 0x800;
inline constexpr uint32_t TotalCount = 0x1000;
inline constexpr uint32_t EventName = 0x2000;
inline constexpr uint32_t SecondText = 0x4000;
// Set before ParseStatus of version 2.
inline constexpr uint32_t ParseRequest = 0x7FF;
} // namespace MonitorStatusFlag

struct MonitorStatusBlockV2
{
    uint32_t flags;
    uint32_t statusCode;
    uint32_t reserved8;
    uint32_t inputBufferSize;
    uint32_t inputBufferFree;
    uint32_t furtherCodes[5];
    uint32_t counter1;
    uint32_t counter2;
    uint32_t batchCount;
    uint32_t totalCount;
    uint32_t reserved56;
    char eventName[132]; // UTF-8, zero-terminated
    char text[128];      // UTF-8, zero-terminated
};

struct MonitorStatusBlockV1
{
    uint32_t flags;
    uint32_t statusCode;
    uint32_t reserved8;
    uint32_t inputBufferSize;
    uint32_t inputBufferFree;
};

static_assert(sizeof(MonitorStatusBlockV2) == 320);
static_assert(offsetof(MonitorStatusBlockV2, inputBufferSize) == 12);
static_assert(offsetof(MonitorStatusBlockV2, furtherCodes) == 20);
static_assert(offsetof(MonitorStatusBlockV2, counter1) == 40);
static_assert(offsetof(MonitorStatusBlockV2, totalCount) == 52);
static_assert(offsetof(MonitorStatusBlockV2, eventName) == 60);
static_assert(offsetof(MonitorStatusBlockV2, text) == 192);
static_assert(sizeof(MonitorStatusBlockV1) == 20);

#if !defined(_WIN64)
static_assert(sizeof(MonitorInterfaceFunctionsV1) == 40);
static_assert(offsetof(MonitorInterfaceFunctionsV1, Open) == 12);
static_assert(offsetof(MonitorInterfaceFunctionsV1, Close) == 16);
static_assert(offsetof(MonitorInterfaceFunctionsV1, GetCapabilities) == 28);
static_assert(offsetof(MonitorInterfaceFunctionsV1, BuildStatusRequest) == 32);
static_assert(offsetof(MonitorInterfaceFunctionsV1, ParseStatus) == 36);
static_assert(offsetof(MonitorInterfaceFunctionsV2, BuildStatusRequest) == 12);
static_assert(offsetof(MonitorInterfaceFunctionsV2, ParseStatus) == 16);
static_assert(offsetof(MonitorInterfaceFunctionsV2, CheckQueryResponse) == 20);
static_assert(offsetof(MonitorInterfaceFunctionsV2, GetStatus) == 24);
#endif
