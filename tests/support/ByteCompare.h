// Comparing long byte strings, such as a whole job as the printer received it: a failure names
// the first place where they part rather than printing both.
#pragma once

#include <algorithm>
#include <string>

namespace testsupport
{

// The offset of the first byte where the two differ (or where the shorter ends); npos when they
// are equal.
inline size_t FirstDifference(const std::string& got, const std::string& expected)
{
    const auto [a, b] = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
    if (a == got.end() && b == expected.end())
        return std::string::npos;
    return static_cast<size_t>(a - got.begin());
}

} // namespace testsupport
