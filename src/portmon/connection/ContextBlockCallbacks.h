// The five callbacks of the context block that a driver module gets from the port's protocol
// interface and from its status interface, in the block's order: write, read, query, status,
// extended query. Each finds the block's owner again through the block's back reference and
// passes its other arguments unchanged to the owner's connection. The module's frames cannot be
// unwound, so what a callback throws is kept by the owner's fault keeper until the module's call
// returns, and the module gets 0.
#pragma once

#include "core/diag/ForeignCallFaults.h"
#include "interface/VuzOvuInterface.h"
#include "portmon/connection/Connection.h"

#include <windows.h>

// Owner gives its connection through GetConnection (null: every callback answers 0) and its
// fault keeper through CallbackFaults, which it lets this class reach.
template <typename Owner>
class ContextBlockCallbacks
{
public:
    // Points the block's callbacks here and its back reference at the owner.
    static void Install(InterfaceContextBlock& block, Owner* owner) noexcept
    {
        block.write = &Write;
        block.read = &Read;
        block.query = &Query;
        block.getStatus = &GetPortStatus;
        block.queryEx = &QueryEx;
        block.owner = owner;
    }

private:
    template <typename Body>
    static DWORD Run(InterfaceContextBlock* block, Body&& body) noexcept
    {
        auto* owner = block != nullptr ? static_cast<Owner*>(block->owner) : nullptr;
        Connection* connection = owner != nullptr ? owner->GetConnection() : nullptr;
        if (connection == nullptr)
            return 0;
        return owner->CallbackFaults().Catch(DWORD{0}, [&] { return body(*connection); });
    }

    static DWORD WINAPI Write(InterfaceContextBlock* block, const BYTE* buffer, DWORD size,
                              DWORD* written)
    {
        return Run(block, [&](Connection& connection) -> DWORD {
            return connection.Write(buffer, size, written) ? 1 : 0;
        });
    }

    static DWORD WINAPI Read(InterfaceContextBlock* block, BYTE* buffer, DWORD size, DWORD* read)
    {
        return Run(block, [&](Connection& connection) -> DWORD {
            return connection.Read(buffer, size, read) ? 1 : 0;
        });
    }

    static DWORD WINAPI Query(InterfaceContextBlock* block, DWORD code, const void* in, void* out,
                              DWORD outSize)
    {
        return Run(block, [&](Connection& connection) -> DWORD {
            return connection.Query(code, in, out, outSize);
        });
    }

    static DWORD WINAPI GetPortStatus(InterfaceContextBlock* block, DWORD mask)
    {
        return Run(block,
                   [&](Connection& connection) -> DWORD { return connection.GetStatus(mask); });
    }

    static DWORD WINAPI QueryEx(InterfaceContextBlock* block, DWORD code, const void* name,
                                const void* in, DWORD inSize, void* out, DWORD outSize)
    {
        return Run(block, [&](Connection& connection) -> DWORD {
            return connection.QueryEx(code, name, in, inSize, out, outSize);
        });
    }
};
