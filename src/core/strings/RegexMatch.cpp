// Response patterns are written for Perl, and printers answer in XML. Boost's Perl syntax differs
// from Perl where such patterns meet it, so the pattern is rewritten first: "$" (and "\Z") match
// at the end or before a final line feed, and "\<", "\>", "\'" and "\`" are the plain characters
// that Perl makes of them, not Boost's word and buffer boundaries. Inside "(?m)" Boost's "$" is
// Perl's and stays.
#include "core/strings/TextUtilities.h"

#include <boost/regex.hpp>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace
{

constexpr std::string_view PerlEnd = "(?=\\n?\\z)";
constexpr std::string_view PlainAfterBackslash = "<>'`";
constexpr std::string_view ModifierLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ^-";

class PerlPatternRewriter
{
public:
    explicit PerlPatternRewriter(std::string_view pattern)
        : m_in(pattern)
    {
        m_out.reserve(pattern.size() + 16);
    }

    std::string Rewrite()
    {
        while (m_at < m_in.size())
        {
            if (m_in[m_at] == '\\' && m_at + 1 < m_in.size())
                Escape();
            else if (m_inClass)
                ClassCharacter();
            else
                Character();
        }
        return std::move(m_out);
    }

private:
    void Escape()
    {
        const char next = m_in[m_at + 1];
        if (next == 'Q')
            return Quoted();
        if (PlainAfterBackslash.find(next) != std::string_view::npos)
            m_out += next;
        else if (next == 'Z' && !m_inClass)
            m_out += PerlEnd;
        else
            m_out.append(m_in, m_at, 2);
        m_at += 2;
    }

    // "\Q...\E" is literal in both dialects; copied whole so that nothing inside is rewritten.
    void Quoted()
    {
        const size_t end = m_in.find("\\E", m_at + 2);
        const size_t stop = end == std::string_view::npos ? m_in.size() : end + 2;
        m_out.append(m_in, m_at, stop - m_at);
        m_at = stop;
    }

    void Character()
    {
        if (m_in.compare(m_at, 3, "(?#") == 0)
            return Comment();
        const char c = m_in[m_at++];
        if (c == '$' && !m_multiLine)
        {
            m_out += PerlEnd;
            return;
        }
        m_out += c;
        if (c == '[')
            OpenClass();
        else if (c == '(')
            OpenGroup();
        else if (c == ')' && !m_enclosingMultiLine.empty())
        {
            m_multiLine = m_enclosingMultiLine.back();
            m_enclosingMultiLine.pop_back();
        }
    }

    // "(?m)" and "(?m:" make "$" a line end until their group closes; Boost's own "$" then does
    // what Perl's does. "(?-m)" and "(?-m:" undo it.
    void OpenGroup()
    {
        m_enclosingMultiLine.push_back(m_multiLine);
        if (m_at >= m_in.size() || m_in[m_at] != '?')
            return;
        const size_t flags = m_at + 1;
        const size_t end = m_in.find_first_not_of(ModifierLetters, flags);
        if (end == std::string_view::npos || (m_in[end] != ')' && m_in[end] != ':'))
            return;
        const std::string_view modifiers = m_in.substr(flags, end - flags);
        const size_t m = modifiers.find('m');
        if (m != std::string_view::npos)
            m_multiLine = m < modifiers.find('-');
        if (m_in[end] == ')')
        {
            // A bare modifier group changes the group around it, not one of its own.
            m_enclosingMultiLine.pop_back();
            m_out.append(m_in, m_at, end + 1 - m_at);
            m_at = end + 1;
        }
    }

    // "(?#...)" ends at the first ")"; nothing inside is pattern, nothing may be rewritten.
    void Comment()
    {
        const size_t end = m_in.find(')', m_at);
        const size_t stop = end == std::string_view::npos ? m_in.size() : end + 1;
        m_out.append(m_in, m_at, stop - m_at);
        m_at = stop;
    }

    // A "]" right after "[" or "[^" belongs to the class.
    void OpenClass()
    {
        m_inClass = true;
        if (m_at < m_in.size() && m_in[m_at] == '^')
            m_out += m_in[m_at++];
        if (m_at < m_in.size() && m_in[m_at] == ']')
            m_out += m_in[m_at++];
    }

    void ClassCharacter()
    {
        const char c = m_in[m_at];
        // "[:alpha:]" and its kin close with their own "]", not the class's.
        if (c == '[' && m_at + 1 < m_in.size() && std::strchr(":.=", m_in[m_at + 1]) != nullptr)
        {
            const char kind[] = {m_in[m_at + 1], ']', '\0'};
            const size_t end = m_in.find(kind, m_at + 2);
            if (end != std::string_view::npos)
            {
                m_out.append(m_in, m_at, end + 2 - m_at);
                m_at = end + 2;
                return;
            }
        }
        m_out += c;
        ++m_at;
        if (c == ']')
            m_inClass = false;
    }

    std::string_view m_in;
    std::string m_out;
    size_t m_at = 0;
    bool m_inClass = false;
    bool m_multiLine = false;
    std::vector<bool> m_enclosingMultiLine; // one per open group
};

// Every compile looks its locale up in Boost's process-wide traits cache, which Boost guards
// only when its own configuration says that threads exist, and the standalone build never says
// so. The status threads of several ports read their printers' answers at the same time.
std::mutex g_compileLock;

boost::regex Compile(std::string_view pattern)
{
    const std::string rewritten = PerlPatternRewriter(pattern).Rewrite();
    const std::lock_guard lock(g_compileLock);
    return boost::regex(rewritten,
                        boost::regex::perl | boost::regex::mod_s | boost::regex::no_mod_m);
}

} // namespace

bool RegexMatch(const char* text, const char* pattern)
{
    if (text == nullptr)
        text = "";
    if (pattern == nullptr)
        pattern = "";
    try
    {
        const boost::regex expression = Compile(pattern);
        return boost::regex_search(text, text + std::strlen(text), expression);
    }
    catch (const std::exception&)
    {
        // A rejected pattern, or a search that grew too deep or too costly.
        return false;
    }
}

bool RegexMatch(const OString& text, const OString& pattern)
{
    return RegexMatch(text.GetNarrowText(), pattern.GetNarrowText());
}
