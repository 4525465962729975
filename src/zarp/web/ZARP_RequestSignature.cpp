#include "zarp/web/ZARP_RequestSignature.h"

#include "core/base/TlsSlot.h"

#include <utility>

namespace
{

// Holds a heap copy of the thread's shared pointer, or null.
const TlsSlot g_lastSignatureSlot;

using SignatureReference = std::shared_ptr<ZARP_RequestSignature>;

SignatureReference* ThreadReference() noexcept
{
    return static_cast<SignatureReference*>(g_lastSignatureSlot.Get());
}

} // namespace

ZARP_RequestSignature::ZARP_RequestSignature(uint64_t id, const OString& text)
    : transactionId(id)
    , textLength(static_cast<uint32_t>(text.GetLength()))
{
}

void ZARP_RequestSignature::CopyKey(const ZARP_RequestSignature& other)
{
    transactionId = other.transactionId;
    textLength = other.textLength;
    cachedResponse.Clear();
}

void ZARP_RequestSignature::SetResponse(const ByteBuffer& response)
{
    cachedResponse = ByteBuffer(response.data(), response.size());
}

namespace ThreadRequestSignature
{

std::shared_ptr<ZARP_RequestSignature> Get()
{
    const SignatureReference* reference = ThreadReference();
    return reference != nullptr ? *reference : nullptr;
}

void Set(std::shared_ptr<ZARP_RequestSignature> signature)
{
    if (!signature)
    {
        Release();
        return;
    }
    if (SignatureReference* reference = ThreadReference())
    {
        *reference = std::move(signature);
        return;
    }
    g_lastSignatureSlot.Set(new SignatureReference(std::move(signature)));
}

void Release() noexcept
{
    delete ThreadReference();
    g_lastSignatureSlot.Set(nullptr);
}

} // namespace ThreadRequestSignature
