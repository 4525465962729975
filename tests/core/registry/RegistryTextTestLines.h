// Lines of registry text as wide strings, so that tests compare them with gmock's matchers.
#pragma once

#include "core/strings/OString.h"
#include "core/strings/OStringArray.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport
{

inline std::wstring Wide(const OString& text)
{
    return text.IsEmpty() ? std::wstring() : std::wstring(text.GetWideText());
}

template <typename Lines>
std::vector<std::wstring> WideLines(const Lines& lines)
{
    std::vector<std::wstring> result(
        static_cast<size_t>(std::distance(std::begin(lines), std::end(lines))));
    std::transform(std::begin(lines), std::end(lines), result.begin(),
                   [](const OString& line) { return Wide(line); });
    return result;
}

} // namespace testsupport
