// One serialised HTTP response, kept for the host's web server under a 64-bit handle of its own
// until the host releases it. The host reads a response from one thread at a time and releases
// it after its last read, so the container has no lock.
#pragma once

#include "core/containers/OHandle.h"
#include "core/strings/ByteBuffer.h"

#include <cstdint>

class ResponseContainer
{
public:
    ResponseContainer() = default;
    ResponseContainer(const ResponseContainer&) = delete;
    ResponseContainer& operator=(const ResponseContainer&) = delete;

    ByteBuffer bytes;
    // Declared last, so that the handle leaves the table before the bytes are freed.
    OHandle<uint64_t, ResponseContainer> handle;
};
