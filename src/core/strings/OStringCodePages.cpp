// Conversions between the narrow and the wide form of a string: the string's own UTF-8 coder,
// the one-byte-per-character page, and Windows' code-page conversions for every other page.
#include "core/strings/OStringData.h"

#include <algorithm>
#include <array>
#include <new>

namespace
{

constexpr wchar_t ReplacementCharacter = 0xFFFD;

// How a lead byte of the string's UTF-8 is read. Continuation bytes are taken without testing
// them, and every byte that does not lead a one-, two- or four-byte form leads a three-byte
// form: text stored by earlier versions of the system is read back that way.
struct Utf8Lead
{
    unsigned char first;
    unsigned char last;
    int continuations;
    unsigned char valueMask;
};
constexpr std::array<Utf8Lead, 4> Utf8Leads{{
    {0x00, 0x7F, 0, 0x7F},
    {0xC0, 0xDF, 1, 0x1F},
    {0xF0, 0xF7, 3, 0x07},
    {0x00, 0xFF, 2, 0x0F}, // the rest
}};

const Utf8Lead& LeadOf(unsigned char b)
{
    return *std::find_if(Utf8Leads.begin(), Utf8Leads.end(),
                         [b](const Utf8Lead& lead) { return b >= lead.first && b <= lead.last; });
}

// A four-byte form gives its surrogate pair; one that names no supplementary code point
// (an overlong form, or beyond U+10FFFF) gives U+FFFD.
void AppendCodePoint(std::wstring& out, uint32_t value)
{
    constexpr uint32_t FirstSupplementary = 0x10000;
    constexpr uint32_t LastCodePoint = 0x10FFFF;
    if (value < FirstSupplementary || value > LastCodePoint)
    {
        out += ReplacementCharacter;
        return;
    }
    value -= FirstSupplementary;
    out += static_cast<wchar_t>(0xD800 | (value >> 10));
    out += static_cast<wchar_t>(0xDC00 | (value & 0x3FF));
}

// Never reads past the terminating zero: a form cut short by it gives U+FFFD and ends the text.
std::wstring DecodeUtf8(const char* text)
{
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0)
    {
        const Utf8Lead& lead = LeadOf(*p);
        uint32_t value = *p++ & lead.valueMask;
        for (int i = 0; i < lead.continuations; ++i)
        {
            if (*p == 0)
            {
                out += ReplacementCharacter;
                return out;
            }
            value = value << 6 | (*p++ & 0x3F);
        }
        if (lead.continuations == 3)
            AppendCodePoint(out, value);
        else if (value == 0)
            return out; // a form that reads as zero ends the wide text, and so its length
        else
            out += static_cast<wchar_t>(value);
    }
    return out;
}

// Each unit by itself, so a surrogate pair becomes two three-byte forms; peers and stored data
// expect exactly these six bytes, and the decoder above reads them back to the same two units.
std::string EncodeUtf8(const wchar_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
    {
        const unsigned u = static_cast<uint16_t>(*text);
        if (u < 0x80)
            out += static_cast<char>(u);
        else if (u <= 0x7FF)
        {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::wstring BytesToUnits(const char* text)
{
    std::wstring out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p)
        out += static_cast<wchar_t>(*p);
    return out;
}

// Each unit gives its low byte; the first unit whose low byte is zero ends the text.
std::string UnitsToBytes(const wchar_t* text)
{
    std::string out;
    for (; (*text & 0xFF) != 0; ++text)
        out += static_cast<char>(*text & 0xFF);
    return out;
}

std::wstring WindowsNarrowToWide(const char* text, UINT codePage, size_t room)
{
    std::wstring out(room, L'\0');
    const int written =
        ::MultiByteToWideChar(codePage, 0, text, -1, out.data(), static_cast<int>(room));
    out.resize(written > 0 ? written - 1 : 0);
    return out;
}

std::string WindowsWideToNarrow(const wchar_t* text, UINT codePage, size_t room)
{
    std::string out(room, '\0');
    const int written = ::WideCharToMultiByte(codePage, 0, text, -1, out.data(),
                                              static_cast<int>(room), nullptr, nullptr);
    out.resize(written > 0 ? written - 1 : 0);
    return out;
}

template <typename Text>
Text CutToRoom(Text text, size_t room)
{
    if (text.size() >= room)
        text.resize(room == 0 ? 0 : room - 1);
    return text;
}

constexpr std::array<UINT, 7> MultiByteCodePages{CodePage::Utf8, 932, 936, 949, 950, 1361, 54936};

} // namespace

namespace StringForm
{

bool IsMultiByteCodePage(UINT codePage) noexcept
{
    if (codePage == CodePage::Ansi)
        codePage = ::GetACP();
    return std::find(MultiByteCodePages.begin(), MultiByteCodePages.end(), codePage) !=
           MultiByteCodePages.end();
}

std::wstring NarrowToWide(const char* text, UINT codePage, size_t room)
{
    switch (codePage)
    {
    case CodePage::Utf8:
        return CutToRoom(DecodeUtf8(text), room);
    case CodePage::Bytes:
        return CutToRoom(BytesToUnits(text), room);
    default:
        return WindowsNarrowToWide(text, codePage, room);
    }
}

std::string WideToNarrow(const wchar_t* text, UINT codePage, size_t room)
{
    switch (codePage)
    {
    case CodePage::Utf8:
        return CutToRoom(EncodeUtf8(text), room);
    case CodePage::Bytes:
        return CutToRoom(UnitsToBytes(text), room);
    default:
        return WindowsWideToNarrow(text, codePage, room);
    }
}

uint32_t CapacityFor(int64_t characters)
{
    if (characters < 0)
        characters = 0;
    if (characters > MaxCharacters)
        throw std::bad_alloc();
    return static_cast<uint32_t>((characters + 32) & ~int64_t{31});
}

} // namespace StringForm
