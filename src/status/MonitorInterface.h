// The port's way to the driver's status module: its table, its two capability words, the status
// blocks and the context block that goes with every call. The port builds it empty; the
// status-monitor thread loads the module and unloads it when it stops. Every call into the
// module goes through here, guarded against faults and against a module that misreports what
// it consumed or leaves a text without its terminator.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/diag/ForeignCallFaults.h"
#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "core/sync/UseGate.h"
#include "interface/VuzOvuInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Connection;
template <typename Owner>
class ContextBlockCallbacks;
class PrinterEventCodeMapper;
class PrinterPortEventLog;
class PrinterStatus;
enum class MonitorInitResult : int;

// Bits of the status module's capability word 0.
namespace StatusModuleCapability
{
inline constexpr uint32_t ReportsInputBufferSpace = 0x1;
inline constexpr uint32_t StatusPortPlusOne = 0x2;
inline constexpr uint32_t StatusPortPlusTwo = 0x4;
inline constexpr uint32_t SeparateStatusConnection = 0x8;
inline constexpr uint32_t DisconnectAfterPoll = 0x10;
inline constexpr uint32_t VerifyJobOnlyForErrors = 0x20;
inline constexpr uint32_t VerifyJobWhenQueueHoldsOne = 0x40;
} // namespace StatusModuleCapability

// Bits of capability word 1 beyond the connection kinds and the verification switches.
namespace StatusModuleCapability1
{
inline constexpr uint32_t CleaningSupportOnly = 0x80;
inline constexpr uint32_t CleaningFeatures = 0x8000;
} // namespace StatusModuleCapability1

// What the port tells the status module.
enum class StatusModuleNotification : uint32_t
{
    Attached = 1,
    Detaching = 2,
    FirstWrite = 11,
    JobEnd = 12,
    QueueNearlyEmpty = 13, // at most one job left in the printer's queue
    PageStart = 14,
    PageEnd = 15,
    StatusRequestBuilt = 21,
    StatusAnswerComplete = 22,
    QueryCommandSending = 23,
    QueryAnswerComplete = 24,
    QueryCommandSent = 25,
    NothingReceived = 31,
};

// How the module rates a query answer; 0 gives no rating.
enum class QueryRating : uint32_t
{
    None = 0,
    Complete = 1,
    MoreToCome = 2,
    Failed = 3,
};

class MonitorInterface
{
public:
    MonitorInterface() = default;
    ~MonitorInterface();
    MonitorInterface(const MonitorInterface&) = delete;
    MonitorInterface& operator=(const MonitorInterface&) = delete;

    // --- Loading, on the status-monitor thread --------------------------------------------------

    // Loads the printer's configuration module and takes its table (version 2, else 1).
    // PrinterNotOpened when the printer cannot be opened; otherwise Initialized, with or
    // without a table.
    MonitorInitResult Initialize(const OString& printerName, const OString& portName,
                                 Connection* connection);
    // Ends the module's use. Waits for calls of other threads into the module to return; the
    // calling thread must not be inside one.
    void Uninitialize();

    // The port's main connection, once made; its type decides what the module can watch.
    void SetConnection(Connection* connection) noexcept { m_connection = connection; }
    Connection* GetConnection() const noexcept { return m_connection; }
    void SetPrinterName(const OString& name);
    OString GetPrinterName() const;

    // 0 while no table is in use, else the table's version.
    uint32_t GetVersion() const noexcept { return m_version; }
    // The block handed to a version 2 module; null while none exists.
    const InterfaceContextBlock* GetContextBlock() const noexcept { return m_contextBlock.get(); }
    uint32_t GetCapabilities() const noexcept { return m_capabilities[0]; }
    uint32_t GetCapabilities1() const noexcept { return m_capabilities[1]; }

    // Whether the module watches the connection's kind (bits 0 to 3 of capability word 1).
    bool SupportsConnectionType() const noexcept;
    // Bits 8 to 11 of capability word 1 switch job and page verification off for the
    // connection's kind.
    bool IsVerificationSwitchedOff() const noexcept;

    // --- Calls into the module; a missing entry acts as described -------------------------------

    // Sent only through a version 2 table with a Notify entry.
    void Notify(StatusModuleNotification code);
    // The request's bytes; empty when the module builds none.
    ByteBuffer BuildStatusRequest();
    // Parses into the version's status block; the bytes consumed, never more than given.
    // 0 without a table or entry.
    int32_t ParseStatus(const BYTE* bytes, uint32_t length);
    // The flags word of the status block that the last parse or direct status filled.
    uint32_t GetStatusFlags() const noexcept;
    // Version 2 GetStatus into the status block; true when it answered true.
    bool GetDirectStatus();
    bool HasDirectStatus() const noexcept;
    bool HasCheckQueryResponse() const noexcept;
    // None without the entry; a value the module should not give counts as more to come.
    QueryRating CheckQueryResponse(const BYTE* bytes, uint32_t length);
    // Version 2 entries for the port's elements; no value without the entry.
    std::optional<uint32_t> SmartCardRequest(const wchar_t* reader, const wchar_t* type,
                                             uint32_t copies, const BYTE* data, uint32_t length);
    std::optional<uint32_t> ExtensionCall(const char* command, const void* input, int32_t size,
                                          void* output);
    // The status port for a print port, as the module's GetStatusPort gives it.
    std::optional<uint32_t> GetStatusPort(uint32_t printPort);
    // Input-buffer words of the last status block: size (-1 when not reported or 0) and free
    // space (0 when not reported).
    void GetInputBufferReport(int32_t& size, uint32_t& freeSpace) const noexcept;

    // The context block's copy of the bytes last sent on the module's behalf (version 2 only):
    // replaced by a copy of these bytes with the options text (null for status requests and
    // interactive query commands; the caller keeps it alive while the command is out).
    void SetLastSent(const BYTE* bytes, uint32_t length, const char* optionsText);
    void ClearLastSent();

    // The module's last status block as a PrinterStatus; false, out unchanged, when there is
    // nothing to take.
    bool GetPrinterStatus(PrinterStatus& out);

private:
    // The context block's callbacks keep what they throw here.
    friend class ContextBlockCallbacks<MonitorInterface>;
    ForeignCallFaults& CallbackFaults() noexcept { return m_faults; }

    // The module's export fills a table for version 2, else for version 1: the version it
    // accepted, 0 when it refused both.
    uint32_t TakeTable(MonitorInterfaceFunction entry);
    void AttachModule();
    void MakeContextBlock();
    void FreeContextBlock() noexcept;
    // Frees what the module was given and unloads it; the gate must be closed.
    void ReleaseModule() noexcept;

    const MonitorInterfaceFunctionsV1* TableV1() const noexcept;
    const MonitorInterfaceFunctionsV2* TableV2() const noexcept;
    MonitorStatusBlockV1& StatusBlockV1();
    MonitorStatusBlockV2& StatusBlockV2();

    // Bit of capability word 1 for the connection's kind, or 0 for a kind the module never
    // watches; the verification switch is this bit shifted by 8.
    uint32_t ConnectionTypeBit() const noexcept;

    std::shared_ptr<PrinterPortEventLog> m_log;
    uint32_t m_printerHandle = 0; // version 1: what the module's Open gave
    uint32_t m_secondHandleWord = 0;
    UniqueModule m_module;
    // The table's words; the first is its version. Changed only while the gate is closed.
    std::unique_ptr<uint32_t[]> m_table;
    std::atomic<uint32_t> m_version{0};
    std::atomic<uint32_t> m_capabilities[2] = {0, 0};
    std::unique_ptr<MonitorStatusBlockV1> m_statusBlockV1;
    std::unique_ptr<MonitorStatusBlockV2> m_statusBlockV2;
    std::unique_ptr<InterfaceContextBlock> m_contextBlock;
    // The names the context block points to, fixed while it lives.
    std::wstring m_blockPrinterName;
    std::wstring m_blockPortName;

    std::atomic<Connection*> m_connection{nullptr};
    mutable OCriticalSection m_nameLock; // guards the names, which the port may set meanwhile
    OString m_printerName;
    OString m_portName;
    OString m_familyCode;
    std::shared_ptr<PrinterEventCodeMapper> m_mapper;

    // Passed by every call into the module; closed while the table is set up or taken down.
    UseGate m_gate;
    ForeignCallFaults m_faults;
};
