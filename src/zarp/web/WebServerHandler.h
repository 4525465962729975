// WebServerHandler: what a server handle of the host's web server names. It answers each raw
// HTTP request with a response serialised into a ResponseContainer of its own handle, reads and
// releases those responses for the host, and keeps the signatures of the recent "/zarp" requests
// so that a repeated transaction is answered without running again.
//
// The host calls it from several threads at once, with the same server handle too. A request
// keeps its state on the calling thread's stack; only the signature list is shared, and its lock
// is held inside the three signature operations alone, never across a port lookup or a ZARP run.
// No export destroys a handler: a server handle stays valid for the life of the process.
#pragma once

#include "core/containers/OHandle.h"
#include "core/strings/ByteBuffer.h"
#include "core/sync/OCriticalSection.h"
#include "zarp/web/ZARP_RequestSignature.h"

#include <windows.h>

#include <cstdint>
#include <list>
#include <memory>

class WebServerHandler
{
public:
    // Registers the handler at once under its server handle.
    WebServerHandler();
    virtual ~WebServerHandler();
    WebServerHandler(const WebServerHandler&) = delete;
    WebServerHandler& operator=(const WebServerHandler&) = delete;

    // A handler for the rest of the process, and its server handle.
    static uint64_t Create();

    uint64_t GetHandle() const noexcept { return m_handle.GetId(); }

    // The handle of the answer's response, or 0 (with no answer made, no event written and
    // persist untouched) when the request is null or empty or another pointer is null.
    uint64_t HandleServerRequest(const char* request, uint32_t length, const wchar_t* client,
                                 void* hostPointer, BOOL* persist);

    // Any handler serves any response: a response belongs to no server handle. A handle that
    // does not resolve gives 0 or FALSE with the handle's own error logged.
    uint32_t GetResponseLength(uint64_t response) const;
    // TRUE and the response followed by zeros up to size; FALSE and size zeros when the buffer
    // is too small; FALSE and nothing written for a null buffer that would have to be written.
    BOOL GetResponse(uint64_t response, void* buffer, uint32_t size) const;
    BOOL ReleaseResponse(uint64_t response);

    // Duplicate detection. The newest signature with the key's id and text length gives its
    // answer, whatever its age.
    bool FindDuplicateRequest(const ZARP_RequestSignature& key, ByteBuffer& answer);
    // Lists the signature, newest first, and drops those listed more than 5000 ms ago.
    void AddRequestSignature(const std::shared_ptr<ZARP_RequestSignature>& signature);
    // Takes the signature out of the list when it is marked as listed; another handler's
    // signature loses its mark but stays in that handler's list until it ages out.
    void RemoveRequestSignature(const std::shared_ptr<ZARP_RequestSignature>& signature);

private:
    OCriticalSection m_signatureLock;
    // Newest first; guarded by m_signatureLock, as are the signatures' listed marks.
    std::list<std::shared_ptr<ZARP_RequestSignature>> m_signatures;
    OHandle<uint64_t, WebServerHandler> m_handle;
};
