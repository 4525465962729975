// A queued query's response pattern: the Perl regular expression that tells when the printer's
// answer is complete.
#pragma once

#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"

#include <string>

class ResponsePattern
{
public:
    explicit ResponsePattern(const OString& pattern);

    bool IsEmpty() const noexcept { return m_pattern.empty(); }
    // Whether the pattern matches anywhere in the bytes read as narrow text, which a zero byte
    // ends. A pattern that does not compile, or runs away, does not match.
    bool Matches(const ByteBuffer& collected) const;

private:
    std::string m_pattern; // UTF-8
};
