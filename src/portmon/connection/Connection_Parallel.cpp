#include "portmon/connection/Connection_Parallel.h"

#include "portmon/connection/ConnectionOwner.h"
#include "portmon/connection/HostPortControl.h"

#include <array>

namespace
{

// Requests of the parallel port driver.
constexpr DWORD kQueryInformation = 0x160004; // IOCTL_PAR_QUERY_INFORMATION: one status byte
constexpr DWORD kQueryDeviceId = 0x16000C;    // IOCTL_PAR_QUERY_DEVICE_ID
constexpr DWORD kStatusWordRequest = 0x160024;
constexpr uint16_t kStatusWordSelector = 0xFFFA;
constexpr uint16_t kStatusWordReportsStatus = 0x4; // clear: the port gives no status back

// Bits of the status byte.
constexpr BYTE kOfflineBit = 0x10;

struct StatusBitFlag
{
    BYTE statusBit;
    uint32_t flag;
};
constexpr std::array<StatusBitFlag, 3> kStatusBitFlags{{
    {0x08, ConnectionStatus::ParallelBit08},
    {0x04, ConnectionStatus::ParallelBit04},
    {0x80, ConnectionStatus::ParallelBit80},
}};

} // namespace

uint32_t Connection_Parallel::Query(uint32_t code, const void* in, void* out, uint32_t outSize)
{
    if (code != ConnectionQuery::DeviceId)
        return Connection::Query(code, in, out, outSize);
    DWORD returned = 0;
    if (!SendHostControl(Owner().GetHostPort(), kQueryDeviceId, nullptr, nullptr, 0, out, outSize,
                         &returned))
        return 0;
    return returned;
}

uint32_t Connection_Parallel::GetStatus(uint32_t requested)
{
    const HostPort& host = Owner().GetHostPort();
    BYTE status = 0;
    // A port that cannot say counts as online with a status byte of 0.
    const bool read =
        SendHostControl(host, kQueryInformation, nullptr, nullptr, 0, &status, 1, nullptr);
    if (!read)
        status = 0;
    if (read && (status & kOfflineBit) != 0)
        return requested & ConnectionStatus::Offline;

    uint32_t result = 0;
    if ((requested & ConnectionStatus::NoStatus) != 0)
    {
        uint16_t word = kStatusWordSelector;
        if (SendHostControl(host, kStatusWordRequest, nullptr, &word, sizeof(word), &word,
                            sizeof(word), nullptr) &&
            (word & kStatusWordReportsStatus) == 0)
            result |= ConnectionStatus::NoStatus;
    }
    for (const StatusBitFlag& bit : kStatusBitFlags)
    {
        if ((requested & bit.flag) != 0 && (status & bit.statusBit) != 0)
            result |= bit.flag;
    }
    return result;
}

void Connection_Parallel::GetDefaultTimeouts(COMMTIMEOUTS& timeouts)
{
    timeouts = COMMTIMEOUTS{100, 0, 250, 0, 0};
}
