#include "status/MonitorInterface.h"

#include "core/base/CHeap.h"
#include "core/base/ModuleFunction.h"
#include "core/log/OEventLog.h"
#include "core/spooler/Printer.h"
#include "core/spooler/PrinterInfo.h"
#include "core/sync/OSynchronizer.h"
#include "portmon/connection/Connection.h"
#include "portmon/connection/ContextBlockCallbacks.h"
#include "status/PrinterEventCodeMapper.h"
#include "status/PrinterStatus.h"
#include "status/StatusMonitor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr char kExport[] = "MonitorInterface";
// The spooler's PRINTER_ALL_ACCESS: the module is set up only for a printer that can be managed.
constexpr ACCESS_MASK kPrinterAccess = 0xF000C;
// Both tables live in storage of the longer one's size, so that a module that fills more words
// than its version has writes into our memory and not past it.
constexpr size_t kTableWords = sizeof(MonitorInterfaceFunctionsV2) / sizeof(uint32_t);
constexpr size_t kTableBytes = sizeof(MonitorInterfaceFunctionsV2);
constexpr size_t kTableV1Bytes = sizeof(MonitorInterfaceFunctionsV1);

struct ConnectionTypeBit
{
    ConnectionType type;
    uint32_t bit;
};

// The module says per kind of port whether it can watch it; all network kinds share one bit.
constexpr ConnectionTypeBit ConnectionTypeBits[] = {
    {ConnectionType::COM, 0x1}, {ConnectionType::Parallel, 0x2}, {ConnectionType::USB, 0x4},
    {ConnectionType::TCP, 0x8}, {ConnectionType::CNUS, 0x8},     {ConnectionType::CIDC, 0x8},
};

// The verification switch exists for the four kinds that have a bit of their own.
constexpr ConnectionType VerificationSwitchTypes[] = {ConnectionType::COM, ConnectionType::Parallel,
                                                      ConnectionType::USB, ConnectionType::TCP};

constexpr uint32_t VerificationSwitchShift = 8;

// The further status codes of a version 2 block, each with the flag that makes it valid.
constexpr size_t kFurtherCodes = std::size(MonitorStatusFlag::FurtherCodes);

OString ErrorText(DWORD error)
{
    return " GetLastError:" + OString::HexFromUInt32(error);
}

// A text area of a status block: up to its terminator, and never past the area's end when the
// module left it without one.
template <size_t Size>
OString Utf8Area(const char (&area)[Size])
{
    OString text;
    text.SetCodePage(CP_UTF8);
    text.AssignNarrowN(area, static_cast<int>(::strnlen(area, Size)));
    return text;
}

} // namespace

MonitorInterface::~MonitorInterface()
{
    m_gate.Close();
    ReleaseModule();
}

// ---------------------------------------------------------------------------------------------
// Set-up and release

MonitorInitResult MonitorInterface::Initialize(const OString& printerName, const OString& portName,
                                               Connection* connection)
{
    m_log = MakePrinterPortEventLog(portName);
    m_log->SetPrinterName(printerName);
    if (m_table)
    {
        if (GetPrinterName().Compare(printerName) == 0)
            return MonitorInitResult::Initialized;
        Uninitialize();
    }

    {
        const OScopedLock lock(m_nameLock);
        m_printerName = printerName;
        m_portName = portName;
    }
    m_connection = connection;
    if (!Printer::Open(printerName, kPrinterAccess))
        return MonitorInitResult::PrinterNotOpened;

    const PrinterInfo info(printerName);
    m_mapper.reset();
    m_familyCode = info.GetFamilyCode();
    m_mapper = GetPrinterEventCodeMapper(m_familyCode);

    const OString directory = info.GetDriverDirectory();
    const OString path =
        directory.IsEmpty() ? info.GetConfigModule() : directory + "\\" + info.GetConfigModule();
    m_module.reset(::LoadLibraryW(path.GetWideText()));
    if (!m_module)
    {
        LOG_ERROR(m_log, "LoadLibrary failed loading: " + path + ErrorText(::GetLastError()));
        return MonitorInitResult::Initialized;
    }
    const auto entry = GetModuleFunction<MonitorInterfaceFunction>(m_module.get(), kExport);
    if (entry == nullptr)
    {
        LOG_ERROR(m_log, "GetProcAddress failed for MonitorInterface in: " + path +
                             ErrorText(::GetLastError()));
        return MonitorInitResult::Initialized;
    }
    switch (TakeTable(entry))
    {
    case 2:
        LOG_DETAIL(m_log, "Succesfully loaded MonitorInterface in: " + path);
        break;
    case 1:
        LOG_WARNING(m_log, "MonitorInterface in: " + path +
                               " using V2 failed, fell back to V1 successfully");
        break;
    default:
        LOG_ERROR(m_log, "MonitorInterface in: " + path + " returned failure" +
                             ErrorText(::GetLastError()));
        return MonitorInitResult::Initialized;
    }
    try
    {
        AttachModule();
    }
    catch (...)
    {
        ReleaseModule(); // a module that faults while it is set up is not used
        throw;
    }
    m_gate.Open();
    return MonitorInitResult::Initialized;
}

uint32_t MonitorInterface::TakeTable(MonitorInterfaceFunction entry)
{
    auto table = std::make_unique<uint32_t[]>(kTableWords);
    void* words = table.get();
    uint32_t accepted = 2;
    if (m_faults.Call([&] { return entry(2, words); }) == FALSE)
    {
        std::memset(words, 0, kTableBytes);
        if (m_faults.Call([&] { return entry(1, words); }) == FALSE)
            return 0;
        // What a version 1 module wrote past its own table is not ours to read.
        std::memset(static_cast<BYTE*>(words) + kTableV1Bytes, 0, kTableBytes - kTableV1Bytes);
        accepted = 1;
    }
    m_table = std::move(table);
    m_version = m_table[0];
    return accepted;
}

// The module hears of the port, and says what it can do. No other thread reaches the module
// yet: the gate opens afterwards.
void MonitorInterface::AttachModule()
{
    uint32_t capabilities[2] = {0, 0};
    if (const MonitorInterfaceFunctionsV1* table = TableV1())
    {
        const OString printerName = GetPrinterName();
        if (table->Open != nullptr)
            m_printerHandle = m_faults.Call([&] { return table->Open(printerName.GetWideText()); });
        if (table->GetCapabilities != nullptr)
            m_faults.Call([&] { table->GetCapabilities(m_printerHandle, capabilities); });
    }
    else if (const MonitorInterfaceFunctionsV2* table = TableV2())
    {
        if (!m_contextBlock)
        {
            MakeContextBlock();
            if (table->Notify != nullptr)
                m_faults.Call([&] {
                    table->Notify(m_contextBlock.get(),
                                  static_cast<uint32_t>(StatusModuleNotification::Attached));
                });
        }
        if (table->GetCapabilities != nullptr)
            m_faults.Call([&] { table->GetCapabilities(m_contextBlock.get(), capabilities); });
    }
    m_capabilities[0] = capabilities[0];
    m_capabilities[1] = capabilities[1];
}

void MonitorInterface::MakeContextBlock()
{
    {
        const OScopedLock lock(m_nameLock);
        m_blockPrinterName = m_printerName.GetWideText();
        m_blockPortName = m_portName.GetWideText();
    }
    m_contextBlock = std::make_unique<InterfaceContextBlock>();
    InterfaceContextBlock& block = *m_contextBlock;
    block.printerName = m_blockPrinterName.c_str();
    block.portName = m_blockPortName.c_str();
    const Connection* connection = m_connection;
    block.connectionType = connection != nullptr ? static_cast<uint16_t>(connection->GetType()) : 0;
    ContextBlockCallbacks<MonitorInterface>::Install(block, this);
}

void MonitorInterface::FreeContextBlock() noexcept
{
    if (m_contextBlock)
        CHeap::Free(m_contextBlock->data);
    m_contextBlock.reset();
}

void MonitorInterface::Uninitialize()
{
    // From here on no other thread gets into the module, and those inside have left it.
    m_gate.Close();
    const auto forget = [this]() noexcept {
        {
            const OScopedLock lock(m_nameLock);
            m_printerName = OString();
            m_portName = OString();
        }
        m_connection = nullptr;
        ReleaseModule();
    };
    try
    {
        if (const MonitorInterfaceFunctionsV2* table = TableV2(); table && table->Notify)
            m_faults.Call([&] {
                table->Notify(m_contextBlock.get(),
                              static_cast<uint32_t>(StatusModuleNotification::Detaching));
            });
        else if (const MonitorInterfaceFunctionsV1* tableV1 = TableV1(); tableV1 && tableV1->Close)
            m_faults.Call([&] { tableV1->Close(m_printerHandle); });
    }
    catch (...)
    {
        forget(); // the module is let go all the same
        throw;
    }
    forget();
}

void MonitorInterface::ReleaseModule() noexcept
{
    FreeContextBlock();
    m_table.reset();
    m_version = 0;
    m_capabilities[0] = 0;
    m_capabilities[1] = 0;
    m_printerHandle = 0;
    m_module.reset();
    m_mapper.reset();
}

void MonitorInterface::SetPrinterName(const OString& name)
{
    const OScopedLock lock(m_nameLock);
    m_printerName = name;
}

OString MonitorInterface::GetPrinterName() const
{
    const OScopedLock lock(m_nameLock);
    return m_printerName;
}

// ---------------------------------------------------------------------------------------------
// What the module can watch

const MonitorInterfaceFunctionsV1* MonitorInterface::TableV1() const noexcept
{
    if (!m_table || m_table[0] != 1)
        return nullptr;
    return reinterpret_cast<const MonitorInterfaceFunctionsV1*>(m_table.get());
}

const MonitorInterfaceFunctionsV2* MonitorInterface::TableV2() const noexcept
{
    if (!m_table || m_table[0] != 2)
        return nullptr;
    return reinterpret_cast<const MonitorInterfaceFunctionsV2*>(m_table.get());
}

uint32_t MonitorInterface::ConnectionTypeBit() const noexcept
{
    const Connection* connection = m_connection;
    if (connection == nullptr)
        return 0;
    for (const auto& entry : ConnectionTypeBits)
    {
        if (entry.type == connection->GetType())
            return entry.bit;
    }
    return 0;
}

bool MonitorInterface::SupportsConnectionType() const noexcept
{
    return (m_capabilities[1] & ConnectionTypeBit()) != 0;
}

bool MonitorInterface::IsVerificationSwitchedOff() const noexcept
{
    const Connection* connection = m_connection;
    if (connection == nullptr)
        return false;
    for (const ConnectionType type : VerificationSwitchTypes)
    {
        if (type == connection->GetType())
            return (m_capabilities[1] & (ConnectionTypeBit() << VerificationSwitchShift)) != 0;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Calls into the module

void MonitorInterface::Notify(StatusModuleNotification code)
{
    const UseGate::Pass pass(m_gate);
    const MonitorInterfaceFunctionsV2* table = pass ? TableV2() : nullptr;
    if (table == nullptr || table->Notify == nullptr)
        return;
    m_faults.Call([&] { table->Notify(m_contextBlock.get(), static_cast<uint32_t>(code)); });
}

ByteBuffer MonitorInterface::BuildStatusRequest()
{
    ByteBuffer request;
    const UseGate::Pass pass(m_gate);
    if (!pass)
        return request;
    // First the size, then the bytes into a buffer of that size; all of it is sent.
    const auto build = [&](BYTE* buffer, uint32_t size) -> uint32_t {
        if (const MonitorInterfaceFunctionsV2* table = TableV2())
        {
            if (table->BuildStatusRequest == nullptr)
                return 0;
            return m_faults.Call(
                [&] { return table->BuildStatusRequest(m_contextBlock.get(), buffer, size); });
        }
        if (const MonitorInterfaceFunctionsV1* table = TableV1())
        {
            if (table->BuildStatusRequest == nullptr)
                return 0;
            return m_faults.Call([&] {
                return table->BuildStatusRequest(m_printerHandle, m_secondHandleWord, buffer, size);
            });
        }
        return 0;
    };
    const uint32_t size = build(nullptr, 0);
    if (size == 0 || !request.Resize(size))
        return request;
    std::memset(request.data(), 0, size);
    build(request.data(), size);
    return request;
}

int32_t MonitorInterface::ParseStatus(const BYTE* bytes, uint32_t length)
{
    const UseGate::Pass pass(m_gate);
    if (!pass)
        return 0;
    int32_t consumed = 0;
    if (const MonitorInterfaceFunctionsV2* table = TableV2();
        table != nullptr && table->ParseStatus != nullptr)
    {
        MonitorStatusBlockV2& block = StatusBlockV2();
        block.flags = MonitorStatusFlag::ParseRequest;
        consumed = m_faults.Call(
            [&] { return table->ParseStatus(m_contextBlock.get(), bytes, length, &block); });
    }
    else if (const MonitorInterfaceFunctionsV1* tableV1 = TableV1();
             tableV1 != nullptr && tableV1->ParseStatus != nullptr)
    {
        MonitorStatusBlockV1& block = StatusBlockV1();
        block.flags = 0;
        consumed = m_faults.Call([&] {
            return tableV1->ParseStatus(m_printerHandle, m_secondHandleWord, bytes, length, &block);
        });
    }
    // A module that claims more than it was given has taken all of it.
    if (consumed > 0 && static_cast<uint32_t>(consumed) > length)
        consumed = static_cast<int32_t>(length);
    return consumed;
}

uint32_t MonitorInterface::GetStatusFlags() const noexcept
{
    if (m_version == 2 && m_statusBlockV2)
        return m_statusBlockV2->flags;
    if (m_version == 1 && m_statusBlockV1)
        return m_statusBlockV1->flags;
    return 0;
}

bool MonitorInterface::HasDirectStatus() const noexcept
{
    const MonitorInterfaceFunctionsV2* table = m_version == 2 ? TableV2() : nullptr;
    return table != nullptr && table->GetStatus != nullptr;
}

bool MonitorInterface::GetDirectStatus()
{
    const UseGate::Pass pass(m_gate);
    const MonitorInterfaceFunctionsV2* table = pass ? TableV2() : nullptr;
    if (table == nullptr || table->GetStatus == nullptr)
        return false;
    MonitorStatusBlockV2& block = StatusBlockV2();
    block.flags = 0;
    return m_faults.Call([&] { return table->GetStatus(m_contextBlock.get(), &block); }) != FALSE;
}

bool MonitorInterface::HasCheckQueryResponse() const noexcept
{
    const MonitorInterfaceFunctionsV2* table = m_version == 2 ? TableV2() : nullptr;
    return table != nullptr && table->CheckQueryResponse != nullptr;
}

QueryRating MonitorInterface::CheckQueryResponse(const BYTE* bytes, uint32_t length)
{
    const UseGate::Pass pass(m_gate);
    const MonitorInterfaceFunctionsV2* table = pass ? TableV2() : nullptr;
    if (table == nullptr || table->CheckQueryResponse == nullptr)
        return QueryRating::None;
    const uint32_t rating = m_faults.Call(
        [&] { return table->CheckQueryResponse(m_contextBlock.get(), bytes, length); });
    switch (rating)
    {
    case static_cast<uint32_t>(QueryRating::None):
    case static_cast<uint32_t>(QueryRating::Complete):
    case static_cast<uint32_t>(QueryRating::Failed):
        return static_cast<QueryRating>(rating);
    default:
        // Only 0 leaves an answer unrated; any other value the module should not give means
        // that it is still waiting for more, so the answer stays bound by the response time-out.
        return QueryRating::MoreToCome;
    }
}

std::optional<uint32_t> MonitorInterface::SmartCardRequest(const wchar_t* reader,
                                                           const wchar_t* type, uint32_t copies,
                                                           const BYTE* data, uint32_t length)
{
    const UseGate::Pass pass(m_gate);
    const MonitorInterfaceFunctionsV2* table = pass ? TableV2() : nullptr;
    if (table == nullptr || table->SmartCardRequest == nullptr)
        return std::nullopt;
    return m_faults.Call([&] {
        return table->SmartCardRequest(m_contextBlock.get(), reader, type, copies, data, length);
    });
}

std::optional<uint32_t> MonitorInterface::ExtensionCall(const char* command, const void* input,
                                                        int32_t size, void* output)
{
    const UseGate::Pass pass(m_gate);
    const MonitorInterfaceFunctionsV2* table = pass ? TableV2() : nullptr;
    if (table == nullptr || table->ExtensionCall == nullptr)
        return std::nullopt;
    return m_faults.Call(
        [&] { return table->ExtensionCall(m_contextBlock.get(), command, input, size, output); });
}

std::optional<uint32_t> MonitorInterface::GetStatusPort(uint32_t printPort)
{
    const UseGate::Pass pass(m_gate);
    const MonitorInterfaceFunctionsV2* table = pass ? TableV2() : nullptr;
    if (table == nullptr || table->GetStatusPort == nullptr)
        return std::nullopt;
    return m_faults.Call([&] { return table->GetStatusPort(m_contextBlock.get(), printPort); });
}

// ---------------------------------------------------------------------------------------------
// The blocks

MonitorStatusBlockV1& MonitorInterface::StatusBlockV1()
{
    if (!m_statusBlockV1)
        m_statusBlockV1 = std::make_unique<MonitorStatusBlockV1>();
    return *m_statusBlockV1;
}

MonitorStatusBlockV2& MonitorInterface::StatusBlockV2()
{
    if (!m_statusBlockV2)
        m_statusBlockV2 = std::make_unique<MonitorStatusBlockV2>();
    return *m_statusBlockV2;
}

void MonitorInterface::GetInputBufferReport(int32_t& size, uint32_t& freeSpace) const noexcept
{
    size = -1;
    freeSpace = 0;
    uint32_t flags = 0;
    uint32_t reportedSize = 0;
    uint32_t reportedFree = 0;
    if (m_version == 2 && m_statusBlockV2)
    {
        flags = m_statusBlockV2->flags;
        reportedSize = m_statusBlockV2->inputBufferSize;
        reportedFree = m_statusBlockV2->inputBufferFree;
    }
    else if (m_version == 1 && m_statusBlockV1)
    {
        flags = m_statusBlockV1->flags;
        reportedSize = m_statusBlockV1->inputBufferSize;
        reportedFree = m_statusBlockV1->inputBufferFree;
    }
    if ((flags & MonitorStatusFlag::InputBufferSize) != 0 && static_cast<int32_t>(reportedSize) > 0)
        size = static_cast<int32_t>(reportedSize);
    if ((flags & MonitorStatusFlag::InputBufferFree) != 0)
        freeSpace = reportedFree;
}

void MonitorInterface::SetLastSent(const BYTE* bytes, uint32_t length, const char* optionsText)
{
    const UseGate::Pass pass(m_gate);
    if (!pass || !m_contextBlock)
        return;
    InterfaceContextBlock& block = *m_contextBlock;
    CHeap::Free(block.data);
    block.data = nullptr;
    block.dataLength = 0;
    block.queryText = optionsText;
    if (length == 0)
        return;
    // The module may keep reading the copy while we replace it only from this thread, and it
    // frees nothing of ours: malloc, so that every holder of a block frees it the same way.
    block.data = CHeap::Allocate(length);
    if (block.data == nullptr)
        return;
    std::memcpy(block.data, bytes, length);
    block.dataLength = length;
}

void MonitorInterface::ClearLastSent()
{
    const UseGate::Pass pass(m_gate);
    if (!pass || !m_contextBlock)
        return;
    CHeap::Free(m_contextBlock->data);
    m_contextBlock->data = nullptr;
    m_contextBlock->dataLength = 0;
    m_contextBlock->queryText = nullptr;
}

bool MonitorInterface::GetPrinterStatus(PrinterStatus& out)
{
    if (m_version == 1)
    {
        if (!m_statusBlockV1 || (m_statusBlockV1->flags & MonitorStatusFlag::StatusCode) == 0)
            return false;
        out.SetCode(m_statusBlockV1->statusCode);
        return true;
    }
    if (m_version != 2 || !m_statusBlockV2 ||
        (m_statusBlockV2->flags & MonitorStatusFlag::StatusCode) == 0)
        return false;

    const MonitorStatusBlockV2& block = *m_statusBlockV2;
    PrinterStatus parsed(block.statusCode);
    for (size_t i = 0; i < kFurtherCodes; ++i)
    {
        if ((block.flags & MonitorStatusFlag::FurtherCodes[i]) != 0)
            parsed.codes.Add(block.furtherCodes[i]); // duplicates too: the printer said so
    }
    const auto counter = [&](uint32_t flag, uint32_t value) {
        return (block.flags & flag) != 0 ? value : PrinterStatus::NotReported;
    };
    parsed.counter1 = counter(MonitorStatusFlag::Counter1, block.counter1);
    parsed.counter2 = counter(MonitorStatusFlag::Counter2, block.counter2);
    parsed.batchCount = counter(MonitorStatusFlag::BatchCount, block.batchCount);
    parsed.totalCount = counter(MonitorStatusFlag::TotalCount, block.totalCount);
    if ((block.flags & MonitorStatusFlag::EventName) != 0)
    {
        OString name = Utf8Area(block.eventName);
        name.TrimWhitespace();
        uint32_t messageId = 0;
        if (!m_mapper || !m_mapper->GetEventCode(name, &messageId))
            messageId = 0;
        parsed.customText = name;
        parsed.customMessageId = messageId;
    }
    if ((block.flags & MonitorStatusFlag::SecondText) != 0)
        parsed.secondText = Utf8Area(block.text);
    out = parsed;
    return true;
}
