#include "portmon/connection/CustomPrinterInterface.h"

#include "core/base/CHeap.h"
#include "core/base/ModuleFunction.h"
#include "core/diag/FaultGuard.h"
#include "core/log/OEventLog.h"
#include "core/spooler/Printer.h"
#include "core/spooler/PrinterInfo.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/connection/Connection.h"
#include "portmon/connection/ContextBlockCallbacks.h"

#include <algorithm>
#include <cstdlib>

namespace
{

constexpr char kInitializeExport[] = "InitializeProtocolInterface";

} // namespace

// ---------------------------------------------------------------------------------------------
// Crossing into the module and back

template <typename Call>
auto CustomPrinterInterface::CallModule(Call&& call)
{
    return m_faults.Call(call);
}

CustomPrinterInterface::CustomPrinterInterface() = default;

CustomPrinterInterface::~CustomPrinterInterface()
{
    ReleaseTable();
}

// ---------------------------------------------------------------------------------------------
// Set-up and release

uint32_t CustomPrinterInterface::Initialize(const OString& printerName, const OString& portName,
                                            Connection* connection)
{
    m_log = MakePrinterPortEventLog(portName);
    if (m_table)
    {
        if (m_printerName.Compare(printerName) == 0)
            return Initialized;
        Uninitialize();
    }

    m_printerName = printerName;
    m_portName = portName;
    m_connection = connection;
    if (!Printer::Open(printerName))
        return PrinterNotOpened;

    const PrinterInfo info(printerName);
    const OString path = info.GetDriverDirectory() + "\\" + info.GetConfigModule();
    m_module.reset(::LoadLibraryW(path.GetWideText()));
    if (!m_module)
    {
        LOG_ERROR(m_log, "LoadLibrary failed loading: " + path);
        return Initialized;
    }
    const auto initialize =
        GetModuleFunction<InitializeProtocolInterfaceFunction>(m_module.get(), kInitializeExport);
    if (initialize == nullptr)
    {
        LOG_ERROR(m_log, "GetProcAddress failed for InitializeProtocolInterface in: " + path);
        return Initialized;
    }
    m_table = FillTable(initialize);
    if (!m_table)
    {
        LOG_ERROR(m_log, "InitializeProtocolInterface in: " + path + " returned failure");
        return Initialized;
    }
    LOG_DETAIL(m_log, "InitializeProtocolInterface succeeded for: " + path);
    if (IsCallable())
    {
        MakeContextBlock();
        Notify(ProtocolNotify::Attached);
    }
    return Initialized;
}

std::unique_ptr<ProtocolInterfaceTable> CustomPrinterInterface::FillTable(
    InitializeProtocolInterfaceFunction initialize)
{
    auto table = std::make_unique<ProtocolInterfaceTable>();
    ProtocolInterfaceTable* filled = table.get();
    if (!CallModule([&] { return initialize(kProtocolInterfaceVersion, filled); }))
        table.reset();
    return table;
}

void CustomPrinterInterface::MakeContextBlock()
{
    if (m_block)
        return;
    m_block = std::make_unique<InterfaceContextBlock>();
    m_block->printerName = m_printerName.GetWideText();
    m_block->portName = m_portName.GetWideText();
    m_block->connectionType =
        m_connection != nullptr ? static_cast<uint16_t>(m_connection->GetType()) : 0;
    ContextBlockCallbacks<CustomPrinterInterface>::Install(*m_block, this);
}

void CustomPrinterInterface::Uninitialize()
{
    if (IsCallable())
        Notify(ProtocolNotify::Detaching);
    ReleaseTable();
    m_printerName = OString();
    m_portName = OString();
    m_connection = nullptr;
}

void CustomPrinterInterface::ReleaseTable() noexcept
{
    if (m_block)
        CHeap::Free(m_block->data); // a command copy, made with malloc by whoever set it
    m_block.reset();
    m_table.reset();
    m_module.reset();
}

// ---------------------------------------------------------------------------------------------
// Calls into the module

bool CustomPrinterInterface::IsCallable() const noexcept
{
    return m_table && m_table->version == kProtocolInterfaceVersion;
}

DWORD CustomPrinterInterface::GetCapabilities()
{
    ProtocolCapabilities capabilities{};
    if (IsCallable() && m_table->getCapabilities != nullptr)
    {
        const auto entry = m_table->getCapabilities;
        CallModule([&] {
            entry(m_block.get(), &capabilities);
            return true;
        });
    }
    return capabilities.flags;
}

void CustomPrinterInterface::Notify(ProtocolNotify code)
{
    if (!IsCallable() || m_table->notify == nullptr)
        return;
    const auto entry = m_table->notify;
    CallModule([&] {
        entry(m_block.get(), static_cast<DWORD>(code));
        return true;
    });
}

bool CustomPrinterInterface::Write(const BYTE* data, DWORD length, DWORD& written)
{
    written = 0;
    if (!IsCallable() || m_table->write == nullptr)
        return false;
    const auto entry = m_table->write;
    return CallModule([&] { return entry(m_block.get(), data, length, &written); }) != FALSE;
}

bool CustomPrinterInterface::Read(BYTE* buffer, DWORD size, DWORD& read)
{
    read = 0;
    if (!IsCallable() || m_table->read == nullptr)
        return false;
    const auto entry = m_table->read;
    return CallModule([&] { return entry(m_block.get(), buffer, size, &read); }) != FALSE;
}

std::optional<DWORD> CustomPrinterInterface::EncodeSmartCard(const wchar_t* reader,
                                                             const wchar_t* type, DWORD copies,
                                                             const void* data, DWORD length)
{
    if (!IsCallable() || m_table->smartCard == nullptr)
        return std::nullopt;
    const auto entry = m_table->smartCard;
    return CallModule([&] { return entry(m_block.get(), reader, type, copies, data, length); });
}

std::optional<DWORD> CustomPrinterInterface::CallExtension(const char* command, const void* input,
                                                           DWORD size, void* output)
{
    if (!IsCallable() || m_table->extension == nullptr)
        return std::nullopt;
    const auto entry = m_table->extension;
    return CallModule([&] { return entry(m_block.get(), command, input, size, output); });
}
