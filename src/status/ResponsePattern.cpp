#include "status/ResponsePattern.h"

#include "core/strings/TextUtilities.h"

#include <algorithm>

ResponsePattern::ResponsePattern(const OString& pattern)
{
    OString copy = pattern;
    copy.SetCodePage(CodePage::Utf8);
    m_pattern = copy.GetNarrowText();
}

bool ResponsePattern::Matches(const ByteBuffer& collected) const
{
    const auto* begin = reinterpret_cast<const char*>(collected.data());
    const std::string text(begin, std::find(begin, begin + collected.size(), '\0'));
    return RegexMatch(text.c_str(), m_pattern.c_str());
}
