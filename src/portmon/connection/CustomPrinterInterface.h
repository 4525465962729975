// A driver's own protocol for its printers: the driver's configuration module may export
// InitializeProtocolInterface, fill a table of entry points and take over the print data (and,
// when it says so, the status traffic) of every port of its printers. The module reaches the
// printer through callbacks into the port's connection, which it finds again through the
// context block that the port hands to every entry.
//
// The module is another compiler's code: every call into it goes through CallForeignCode, and
// nothing that our callbacks throw may unwind through its frames.
#pragma once

#include "core/base/UniqueHandle.h"
#include "core/diag/ForeignCallFaults.h"
#include "core/strings/OString.h"
#include "core/sync/OCriticalSection.h"
#include "interface/VuzOvuInterface.h"

#include <windows.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Connection;
template <typename Owner>
class ContextBlockCallbacks;
class PrinterPortEventLog;

class CustomPrinterInterface
{
public:
    // Results of Initialize.
    static constexpr uint32_t Initialized = 1; // done, or nothing to do (no module)
    static constexpr uint32_t PrinterNotOpened = 2;

    CustomPrinterInterface();
    // Frees the table and the block and unloads the module; the module hears nothing of it.
    ~CustomPrinterInterface();
    CustomPrinterInterface(const CustomPrinterInterface&) = delete;
    CustomPrinterInterface& operator=(const CustomPrinterInterface&) = delete;

    // Loads the printer's configuration module and sets its protocol interface up. A module,
    // export or set-up that fails leaves the holder without a table (and so inactive) after an
    // error-level report; the result is still Initialized. For the printer already set up it
    // does nothing; for another printer the old module is released first.
    uint32_t Initialize(const OString& printerName, const OString& portName,
                        Connection* connection);
    // Notify 2, then frees the block and the table, forgets the names and the connection and
    // unloads the module.
    void Uninitialize();

    // A table that the module filled; one of another version than 1 is never called.
    bool HasTable() const noexcept { return static_cast<bool>(m_table); }
    bool IsCallable() const noexcept;
    const InterfaceContextBlock* GetContextBlock() const noexcept { return m_block.get(); }
    // The connection that the module's callbacks reach; null while the port has none.
    Connection* GetConnection() const noexcept { return m_connection; }

    // The entries, each called only in a table of version 1 that has it. GetCapabilities gives
    // the first word of the record, 0 without the entry; Write and Read are false without theirs;
    // the smart-card and extension entries give no value without theirs.
    DWORD GetCapabilities();
    void Notify(ProtocolNotify code);
    bool Write(const BYTE* data, DWORD length, DWORD& written);
    bool Read(BYTE* buffer, DWORD size, DWORD& read);
    std::optional<DWORD> EncodeSmartCard(const wchar_t* reader, const wchar_t* type, DWORD copies,
                                         const void* data, DWORD length);
    std::optional<DWORD> CallExtension(const char* command, const void* input, DWORD size,
                                       void* output);

private:
    // The context block's callbacks keep what they throw here, for the calling thread; the
    // module gets 0.
    friend class ContextBlockCallbacks<CustomPrinterInterface>;
    ForeignCallFaults& CallbackFaults() noexcept { return m_faults; }
    // Calls into the module; an exception that a callback kept on this thread leaves from here.
    template <typename Call>
    auto CallModule(Call&& call);

    // A zero-filled table that the module filled; null when its set-up failed.
    std::unique_ptr<ProtocolInterfaceTable> FillTable(
        InitializeProtocolInterfaceFunction initialize);
    void MakeContextBlock();
    void ReleaseTable() noexcept;

    std::unique_ptr<ProtocolInterfaceTable> m_table;
    UniqueModule m_module;
    std::unique_ptr<InterfaceContextBlock> m_block;
    OString m_printerName;
    OString m_portName;
    Connection* m_connection = nullptr;
    std::shared_ptr<PrinterPortEventLog> m_log;
    ForeignCallFaults m_faults;
};
