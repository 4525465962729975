// Substring search in time linear in the text and the pattern (Knuth-Morris-Pratt), so that
// Find and Replace stay linear on the long texts of print streams and HTTP bodies.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

template <typename Unit>
class SubstringSearch
{
public:
    static constexpr size_t NotFound = std::basic_string_view<Unit>::npos;

    // The pattern must not be empty and must outlive the search.
    explicit SubstringSearch(std::basic_string_view<Unit> pattern)
        : m_pattern(pattern)
        , m_border(pattern.size(), 0)
    {
        size_t k = 0;
        for (size_t i = 1; i < m_pattern.size(); ++i)
        {
            while (k > 0 && m_pattern[i] != m_pattern[k])
                k = m_border[k - 1];
            if (m_pattern[i] == m_pattern[k])
                ++k;
            m_border[i] = k;
        }
    }

    // The first occurrence that begins at or after `from`, or NotFound.
    size_t FindIn(std::basic_string_view<Unit> text, size_t from) const
    {
        size_t k = 0;
        for (size_t i = from; i < text.size(); ++i)
        {
            while (k > 0 && text[i] != m_pattern[k])
                k = m_border[k - 1];
            if (text[i] == m_pattern[k])
                ++k;
            if (k == m_pattern.size())
                return i + 1 - k;
        }
        return NotFound;
    }

private:
    std::basic_string_view<Unit> m_pattern;
    std::vector<size_t> m_border; // longest proper border of each prefix of the pattern
};
