#include "zarp/web/SpoolerRelay.h"

#include "core/registry/ORegistry.h"
#include "core/spooler/Printer.h"
#include "core/strings/ByteBuffer.h"

#include <windows.h>
#include <winspool.h>
#include <zlib.h>

#include <array>
#include <string_view>

namespace
{

constexpr const char* RequestKey = "LOCAL:ZARP/";
constexpr const char* PrinterDataPrefix = "ZARP:";
constexpr std::string_view StartRequest = "<network action='start'/>";

void PutLittleEndian(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Deletes the request value when the relay is done with it, whichever way it ends.
class StoredRequest
{
public:
    explicit StoredRequest(const OString& path)
        : m_path(path)
    {
    }
    ~StoredRequest()
    {
        if (m_stored)
            m_registry.Delete(m_path, false);
    }
    StoredRequest(const StoredRequest&) = delete;
    StoredRequest& operator=(const StoredRequest&) = delete;

    bool Store(std::string_view request)
    {
        m_stored = m_registry.SetValue(m_path, request.data(), static_cast<DWORD>(request.size()),
                                       REG_BINARY) > 0;
        return m_stored;
    }

    // The answer that the port left in the value; empty when it cannot be read whole.
    ByteBuffer ReadAnswer(uint32_t count)
    {
        ByteBuffer answer;
        if (!answer.Resize(count) || m_registry.QueryValue(m_path, answer.data(), count) <= 0)
            return ByteBuffer();
        return answer;
    }

private:
    OString m_path;
    ORegistry m_registry;
    bool m_stored = false;
};

// The answer's byte count, as the port reports it through the spooler; nothing when the
// spooler's call fails or reports no size.
bool AskSpoolerForAnswer(const Printer& printer, const OString& dataName, uint32_t* count)
{
    DWORD type = REG_NONE;
    DWORD needed = 0;
    *count = 0;
    const DWORD result =
        ::GetPrinterDataA(printer.Handle(), const_cast<char*>(dataName.GetNarrowText()), &type,
                          reinterpret_cast<BYTE*>(count), sizeof *count, &needed);
    return result == ERROR_SUCCESS && needed > 0;
}

} // namespace

uint64_t MakeRequestId()
{
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    std::array<uint8_t, 12> seed{};
    PutLittleEndian(&seed[0], static_cast<uint32_t>(counter.HighPart));
    PutLittleEndian(&seed[4], ::GetCurrentProcessId());
    PutLittleEndian(&seed[8], ::GetCurrentThreadId());
    const auto crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(seed.data()), static_cast<uInt>(seed.size())));
    return (static_cast<uint64_t>(crc) << 32) | counter.LowPart;
}

std::unique_ptr<HttpResponse> StartNetworkThroughSpooler(const OString& printerName)
{
    const OString id = OString::HexFromUInt64(MakeRequestId());
    StoredRequest request(OString(RequestKey) + id);
    if (!request.Store(StartRequest))
        return nullptr;
    const Printer printer = Printer::Open(printerName, PRINTER_ACCESS_ADMINISTER);
    if (!printer)
        return nullptr;
    uint32_t count = 0;
    if (!AskSpoolerForAnswer(printer, OString(PrinterDataPrefix) + printerName + "," + id, &count))
        return nullptr;

    auto response = std::make_unique<HttpResponse>();
    response->SetStatus(200);
    if (count > 0)
    {
        const ByteBuffer answer = request.ReadAnswer(count);
        if (!answer.empty())
        {
            response->SetContentLength(static_cast<int32_t>(answer.size()));
            response->SetBinaryBody(answer);
        }
    }
    return response;
}
