// Owners of the sockets layer's handles, beside the other handle kinds.
#pragma once

#include "core/base/UniqueHandle.h"

#include <winsock2.h>

namespace HandleTraits
{
struct Socket
{
    using Type = SOCKET;
    static Type Invalid() noexcept { return INVALID_SOCKET; }
    static void Close(Type s) noexcept { ::closesocket(s); }
};
struct SocketEvent
{
    using Type = WSAEVENT;
    static Type Invalid() noexcept { return WSA_INVALID_EVENT; }
    static void Close(Type e) noexcept { ::WSACloseEvent(e); }
};
} // namespace HandleTraits

using UniqueSocket = UniqueHandle<HandleTraits::Socket>;
using UniqueSocketEvent = UniqueHandle<HandleTraits::SocketEvent>;
