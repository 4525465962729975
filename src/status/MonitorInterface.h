// The port's way to the driver's status module: its table, its two capability words and the
// context block that goes with every call. The port builds it empty; the status-monitor thread
// loads the module.
#pragma once

#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "interface/VuzOvuInterface.h"

#include <atomic>
#include <cstdint>

class Connection;

// Bits of the status module's capability word 0.
namespace StatusModuleCapability
{
inline constexpr uint32_t ReportsInputBufferSpace = 0x1;
inline constexpr uint32_t StatusPortPlusOne = 0x2;
inline constexpr uint32_t StatusPortPlusTwo = 0x4;
inline constexpr uint32_t SeparateStatusConnection = 0x8;
inline constexpr uint32_t VerifyJobOnlyForErrors = 0x20;
inline constexpr uint32_t VerifyJobWhenQueueHoldsOne = 0x40;
} // namespace StatusModuleCapability

// What the port tells the status module.
enum class StatusModuleNotification : uint32_t
{
    FirstWrite = 11,
    JobEnd = 12,
    QueueNearlyEmpty = 13, // at most one job left in the printer's queue
    PageStart = 14,
    PageEnd = 15,
};

class MonitorInterface
{
public:
    MonitorInterface() = default;
    ~MonitorInterface();
    MonitorInterface(const MonitorInterface&) = delete;
    MonitorInterface& operator=(const MonitorInterface&) = delete;

    // The port's main connection, once made; its type decides what the module can watch.
    void SetConnection(Connection* connection) noexcept { m_connection = connection; }
    Connection* GetConnection() const noexcept { return m_connection; }
    void SetPrinterName(const OString& name);
    OString GetPrinterName() const;

    // Null while no version 2 table is in use.
    const MonitorInterfaceFunctionsV2* GetTableV2() const noexcept;
    InterfaceContextBlock* GetContextBlock() const noexcept { return m_contextBlock; }
    uint32_t GetCapabilities() const noexcept { return m_capabilities[0]; }
    uint32_t GetCapabilities1() const noexcept { return m_capabilities[1]; }

    // Whether the module watches the connection's kind (bits 0 to 3 of capability word 1).
    bool SupportsConnectionType() const noexcept;
    // Bits 8 to 11 of capability word 1 switch job and page verification off for the
    // connection's kind.
    bool IsVerificationSwitchedOff() const noexcept;
    // Sent only through a version 2 table with a Notify entry.
    void Notify(StatusModuleNotification code);

private:
    // Bit of capability word 1 for the connection's kind, or 0 for a kind the module never
    // watches; the verification switch is this bit shifted by 8.
    uint32_t ConnectionTypeBit() const noexcept;

    std::atomic<Connection*> m_connection{nullptr};
    mutable OCriticalSection m_nameLock;
    OString m_printerName;
    const uint32_t* m_table = nullptr; // its first word is its version
    uint32_t m_capabilities[2] = {0, 0};
    InterfaceContextBlock* m_contextBlock = nullptr;
};
