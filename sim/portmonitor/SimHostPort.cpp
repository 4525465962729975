/*
 * Static entry points in a MONITOR2 table turn the handle they are given back into the SimHostPort
 * object and run its Write, Read or Control, or merely note the call. One lock guards the
 * settings, the byte queues, the engine and the call list, so a test thread can change or inspect
 * them while another thread is in the table. Bytes that a write takes pass through the printer
 * engine, whose answers join the queue that later reads drain. Each recorded call also signals an
 * event, on which WaitForCalls sleeps.
 */
#include "SimHostPort.h"

#include "core/sync/OSynchronizer.h"

#include <algorithm>

namespace sim
{
namespace
{

using Lock = OScopedLock<OCriticalSection>;

std::wstring TextOf(const wchar_t* text)
{
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// A null pointer gives an empty vector whatever the size says; otherwise size bytes must be
// readable at data.
std::vector<BYTE> BytesOf(const void* data, DWORD size)
{
    const auto* bytes = static_cast<const BYTE*>(data);
    return bytes != nullptr ? std::vector<BYTE>(bytes, bytes + size) : std::vector<BYTE>();
}

HostPortCall Call(const char* name, std::wstring text = {}, DWORD number = 0,
                  std::vector<BYTE> bytes = {})
{
    HostPortCall call;
    call.name = name;
    call.text = std::move(text);
    call.number = number;
    call.bytes = std::move(bytes);
    return call;
}

} // namespace

// The event is auto-reset and starts unsignalled. Several calls before a wait leave just one
// signal, so a waiter has to count the records, not the wake-ups.
SimHostPort::SimHostPort()
    : m_called(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    m_table.cbSize = sizeof(m_table);
    m_table.pfnOpenPort = OpenPort;
    m_table.pfnStartDocPort = StartDocPort;
    m_table.pfnWritePort = WritePort;
    m_table.pfnReadPort = ReadPort;
    m_table.pfnEndDocPort = EndDocPort;
    m_table.pfnClosePort = ClosePort;
    m_table.pfnSetPortTimeOuts = SetPortTimeOuts;
    m_table.pfnGetPrinterDataFromPort = GetPrinterDataFromPort;
}

// Stays in force for later opens until it is called again; 0 lets them succeed.
void SimHostPort::FailOpen(DWORD error)
{
    const Lock lock(m_lock);
    m_openError = error;
}

void SimHostPort::SetWriteMode(WriteMode mode, DWORD failError, uint32_t cutSeed)
{
    const Lock lock(m_lock);
    m_writeMode = mode;
    m_writeError = failError;
    // Seeding restarts the sequence, so the same seed and the same write sizes give the same cuts
    // again.
    m_cut.seed(cutSeed);
}

// Appends, so these bytes come out after whatever is already waiting, engine answers included.
void SimHostPort::QueueRead(const std::vector<BYTE>& bytes)
{
    const Lock lock(m_lock);
    m_toRead.insert(m_toRead.end(), bytes.begin(), bytes.end());
}

// Replaces an earlier answer for the same code. An empty answer is still an answer: the call then
// succeeds with 0 bytes.
void SimHostPort::AnswerControl(DWORD controlCode, const std::vector<BYTE>& answer)
{
    const Lock lock(m_lock);
    m_answers[controlCode] = answer;
}

std::vector<BYTE> SimHostPort::Written() const
{
    const Lock lock(m_lock);
    return m_written;
}

std::vector<HostPortCall> SimHostPort::Calls() const
{
    const Lock lock(m_lock);
    return m_calls;
}

std::vector<std::string> SimHostPort::CallNames() const
{
    const Lock lock(m_lock);
    std::vector<std::string> names;
    for (const HostPortCall& call : m_calls)
        names.push_back(call.name);
    return names;
}

size_t SimHostPort::CountOf(const char* name) const
{
    const Lock lock(m_lock);
    return static_cast<size_t>(
        std::count_if(m_calls.begin(), m_calls.end(),
                      [&](const HostPortCall& call) { return call.name == name; }));
}

// The lock is held just while counting, never while sleeping, or Record could not get in. The wait
// shrinks towards a fixed deadline: with 5000 ms from tick 1000, a wake at tick 4000 for some
// other call leaves 2000 ms.
bool SimHostPort::WaitForCalls(const char* name, size_t count, DWORD timeoutMs) const
{
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    while (CountOf(name) < count)
    {
        const ULONGLONG now = ::GetTickCount64();
        // Testing the deadline first keeps the unsigned subtraction from wrapping round. The last
        // count catches a call recorded just as the time ran out.
        if (now >= deadline ||
            ::WaitForSingleObject(m_called.get(), static_cast<DWORD>(deadline - now)) !=
                WAIT_OBJECT_0)
            return CountOf(name) >= count;
    }
    return true;
}

void SimHostPort::Record(HostPortCall call)
{
    const Lock lock(m_lock);
    // Stored before the event is set, so that the waiter it wakes finds the call in the list.
    m_calls.push_back(std::move(call));
    ::SetEvent(m_called.get());
}

BOOL SimHostPort::Write(const BYTE* buffer, DWORD size, DWORD* written)
{
    const Lock lock(m_lock);
    DWORD taken = size;
    // A failing write returns before the engine sees a byte, so it leaves no print data and no
    // answers.
    if (m_writeMode == WriteMode::Fail)
    {
        *written = 0;
        ::SetLastError(m_writeError);
        return FALSE;
    }
    if (m_writeMode == WriteMode::Stall)
        taken = 0;
    else if (m_writeMode == WriteMode::Cut && size > 1)
        taken = 1 + static_cast<DWORD>(m_cut() % size);
    m_engine.Receive(buffer, taken, m_written);
    // Collected under the same lock as the write, so a read that follows finds the answers to the
    // commands just written.
    const std::vector<BYTE> answers = m_engine.TakeAnswers();
    m_toRead.insert(m_toRead.end(), answers.begin(), answers.end());
    *written = taken;
    return TRUE;
}

BOOL SimHostPort::Read(BYTE* buffer, DWORD size, DWORD* read)
{
    // With nothing queued the read ends as a port's read time-out does: success, no bytes.
    const Lock lock(m_lock);
    const std::vector<BYTE> answers = m_engine.TakeAnswers(); // released since the last write
    m_toRead.insert(m_toRead.end(), answers.begin(), answers.end());
    // With 10 bytes queued and room for 4, the read gives 4 and leaves 6 for the next one.
    const DWORD count = std::min<DWORD>(size, static_cast<DWORD>(m_toRead.size()));
    std::copy_n(m_toRead.begin(), count, buffer);
    m_toRead.erase(m_toRead.begin(), m_toRead.begin() + count);
    *read = count;
    return TRUE;
}

BOOL SimHostPort::Control(DWORD controlCode, BYTE* out, DWORD outSize, DWORD* returned)
{
    const Lock lock(m_lock);
    *returned = 0;
    const auto answer = m_answers.find(controlCode);
    if (answer == m_answers.end())
    {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // An answer that does not fit is refused whole, with the returned size left at 0, rather than
    // cut short.
    if (answer->second.size() > outSize)
    {
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(answer->second.begin(), answer->second.end(), out);
    *returned = static_cast<DWORD>(answer->second.size());
    return TRUE;
}

BOOL WINAPI SimHostPort::OpenPort(HANDLE monitor, LPWSTR portName, PHANDLE port)
{
    SimHostPort* self = Of(monitor);
    // Recorded ahead of the failure check, so refused opens count as calls too.
    self->Record(Call("OpenPort", TextOf(portName)));
    const Lock lock(self->m_lock);
    if (self->m_openError != 0)
    {
        ::SetLastError(self->m_openError);
        return FALSE;
    }
    *port = self;
    return TRUE;
}

BOOL WINAPI SimHostPort::StartDocPort(HANDLE port, LPWSTR printerName, DWORD jobId, DWORD /*level*/,
                                      LPBYTE /*docInfo*/)
{
    Of(port)->Record(Call("StartDocPort", TextOf(printerName), jobId));
    return TRUE;
}

BOOL WINAPI SimHostPort::WritePort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD written)
{
    SimHostPort* self = Of(port);
    const BOOL result = self->Write(buffer, size, written);
    // Recorded after the sink, so that a test that waits for the call also sees its bytes.
    self->Record(Call("WritePort", {}, size, BytesOf(buffer, *written)));
    return result;
}

BOOL WINAPI SimHostPort::ReadPort(HANDLE port, LPBYTE buffer, DWORD size, LPDWORD read)
{
    SimHostPort* self = Of(port);
    const BOOL result = self->Read(buffer, size, read);
    // Here the recorded bytes are the ones handed to the caller, while the number is the room it
    // offered.
    self->Record(Call("ReadPort", {}, size, BytesOf(buffer, *read)));
    return result;
}

BOOL WINAPI SimHostPort::EndDocPort(HANDLE port)
{
    Of(port)->Record(Call("EndDocPort"));
    return TRUE;
}

BOOL WINAPI SimHostPort::ClosePort(HANDLE port)
{
    Of(port)->Record(Call("ClosePort"));
    return TRUE;
}

// The time-outs are kept in the record alone; Read returns at once whatever they say. A null
// pointer leaves them zero in the record.
BOOL WINAPI SimHostPort::SetPortTimeOuts(HANDLE port, LPCOMMTIMEOUTS timeouts, DWORD /*reserved*/)
{
    HostPortCall call = Call("SetPortTimeOuts");
    if (timeouts != nullptr)
        call.timeouts = *timeouts;
    Of(port)->Record(std::move(call));
    return TRUE;
}

BOOL WINAPI SimHostPort::GetPrinterDataFromPort(HANDLE port, DWORD controlCode, LPWSTR valueName,
                                                LPWSTR inBuffer, DWORD inSize, LPWSTR outBuffer,
                                                DWORD outSize, LPDWORD returned)
{
    SimHostPort* self = Of(port);
    // The buffers are typed as text but handled as raw bytes, so both sizes count bytes, not
    // characters.
    const BOOL result =
        self->Control(controlCode, reinterpret_cast<BYTE*>(outBuffer), outSize, returned);
    self->Record(
        Call("GetPrinterDataFromPort", TextOf(valueName), controlCode, BytesOf(inBuffer, inSize)));
    return result;
}

} // namespace sim
