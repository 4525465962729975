// The signature of one "/zarp" request that ran under a transaction id: the id, the length of
// its ZARP text and a copy of its answer. A client that sends a request again under the same
// id, for instance after it lost the response, is answered from the signature and the request
// does not run a second time.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct ZARP_RequestSignature
{
    ZARP_RequestSignature() = default;
    // The key of a request: its id and its text's length in characters.
    ZARP_RequestSignature(uint64_t id, const OString& text);

    // Takes the other's key and drops the cached answer; the stamp and the mark stay.
    void CopyKey(const ZARP_RequestSignature& other);
    void SetResponse(const ByteBuffer& response);
    // Clients rely on the key being the id and the text's length, nothing else of the request.
    bool HasKeyOf(const ZARP_RequestSignature& key) const noexcept
    {
        return transactionId == key.transactionId && textLength == key.textLength;
    }

    uint64_t timeStamp = 0; // ticks when it was listed
    uint64_t transactionId = 0;
    ByteBuffer cachedResponse;
    uint32_t textLength = 0;
    // Set while a handler's list holds it. A thread that serves two handlers clears it under the
    // lock of the handler that did not list it, hence atomic.
    std::atomic<bool> listed{false};
};

// The signature of the last request that the calling thread ran with duplicate detection,
// whichever handler served it. It sits in a TLS slot, which the module's thread detach empties.
namespace ThreadRequestSignature
{
std::shared_ptr<ZARP_RequestSignature> Get();
// A null signature empties the slot.
void Set(std::shared_ptr<ZARP_RequestSignature> signature);
void Release() noexcept;
} // namespace ThreadRequestSignature
