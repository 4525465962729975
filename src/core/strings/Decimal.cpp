#include "core/strings/Codecs.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

int32_t DecimalValue(const char* text) noexcept
{
    // strtol saturates at long's range, which the clamp keeps at 32 bits on any platform.
    const long value = std::strtol(text != nullptr ? text : "", nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}
