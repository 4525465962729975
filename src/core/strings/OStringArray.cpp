#include "core/strings/OStringArray.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <string_view>
#include <type_traits>
#include <vector>

namespace
{

void ThrowUnless(bool succeeded)
{
    if (!succeeded)
        throw std::bad_alloc();
}

// A stable bottom-up merge sort. Written out rather than std::stable_sort: OString::Compare
// compares narrow texts as signed bytes and wide texts as unsigned units, so for a mix of both
// it is not a strict weak order, and the standard algorithms promise nothing for such an order.
// This one only ever compares within its bounds and always ends.
void MergeRuns(OString* from, OString* to, int count, int width)
{
    for (int left = 0; left < count; left += 2 * width)
    {
        const int middle = std::min(left + width, count);
        const int right = std::min(left + 2 * width, count);
        int a = left;
        int b = middle;
        int out = left;
        while (a < middle && b < right)
        {
            // The right one goes first only when it is strictly smaller: equal strings keep
            // their order.
            if (from[a].Compare(from[b]) > 0)
                to[out++] = std::move(from[b++]);
            else
                to[out++] = std::move(from[a++]);
        }
        while (a < middle)
            to[out++] = std::move(from[a++]);
        while (b < right)
            to[out++] = std::move(from[b++]);
    }
}

void SortStrings(OString* strings, int count)
{
    if (count < 2)
        return;
    std::vector<OString> scratch(count);
    OString* from = strings;
    OString* to = scratch.data();
    for (int width = 1; width < count; width *= 2)
    {
        MergeRuns(from, to, count, width);
        std::swap(from, to);
    }
    if (from != strings)
        std::move(from, from + count, strings);
}

// The bytes of a string as UTF-8, through a private copy so that the element keeps its own
// code page.
OString Utf8Copy(const OString& s)
{
    OString copy = s;
    copy.SetCodePage(CodePage::Utf8);
    return copy;
}

// Empty strings may have no block at all; their texts are empty, never null.
const char* NarrowText(const OString& s)
{
    const char* text = s.GetNarrowText();
    return text != nullptr ? text : "";
}

const wchar_t* WideText(const OString& s)
{
    const wchar_t* text = s.GetWideText();
    return text != nullptr ? text : L"";
}

// A piece of a text, in the text's code page, as OString::Mid makes it.
template <typename Unit>
OString MakePiece(std::basic_string_view<Unit> text, UINT codePage)
{
    OString piece;
    if (codePage != CodePage::Ansi)
        piece.SetCodePage(codePage);
    if constexpr (std::is_same_v<Unit, char>)
        piece.AssignNarrowN(text.data(), static_cast<int>(text.size()));
    else
        piece.AssignWideN(text.data(), static_cast<int>(text.size()));
    return piece;
}

constexpr char LineEnd[] = "\r\n";
constexpr uint32_t LineEndBytes = 2;

} // namespace

OStringArray::OStringArray(std::initializer_list<OString> strings)
{
    Reserve(static_cast<int>(strings.size()));
    for (const OString& s : strings)
        Add(s);
}

void OStringArray::SetSize(int n)
{
    ThrowUnless(m_strings.SetSize(n));
}

void OStringArray::Reserve(int n)
{
    ThrowUnless(m_strings.Reserve(n));
}

int OStringArray::Add(const OString& s)
{
    const int index = m_strings.Add(s);
    ThrowUnless(index >= 0);
    return index;
}

void OStringArray::InsertAt(int index, const OString& s)
{
    ThrowUnless(m_strings.InsertAt(index, s));
}

void OStringArray::Sort()
{
    SortStrings(m_strings.GetData(), m_strings.GetCount());
}

void OStringArray::Split(const OString& text, const char* separator)
{
    // A share of the text, since emptying the array would release a text that is one of its
    // own elements.
    const OString source = text; // NOLINT(performance-unnecessary-copy-initialization)
    RemoveAll();
    if (source.IsEmpty())
        return;
    if (separator == nullptr || *separator == '\0')
    {
        Add(source);
        return;
    }
    // Searched in the form that OString::Find would search, but over views taken once: a
    // search that measures the whole text on every call would make the split quadratic.
    if (source.IsWideMode())
        SplitForm<wchar_t>(source.GetWideText(), OString(separator).GetWideText(),
                           source.GetCodePage());
    else
        SplitForm<char>(source.GetNarrowText(), separator, source.GetCodePage());
}

template <typename Unit>
void OStringArray::SplitForm(std::basic_string_view<Unit> text,
                             std::basic_string_view<Unit> separator, UINT codePage)
{
    // Counted first so that the array grows once: beyond 8192 elements the growth step is
    // linear, and growing piece by piece would copy the array over and over.
    int pieces = 1;
    for (size_t at = text.find(separator); at != text.npos;
         at = text.find(separator, at + separator.size()))
        ++pieces;
    Reserve(pieces);
    size_t start = 0;
    for (int piece = 0; piece < pieces; ++piece)
    {
        const size_t at = std::min(text.find(separator, start), text.size());
        Add(MakePiece(text.substr(start, at - start), codePage));
        start = at + separator.size();
    }
}

int OStringArray::ToUtf8Lines(ByteBuffer& bytes) const
{
    std::vector<OString> lines;
    lines.reserve(GetCount());
    uint32_t total = 0;
    for (const OString& s : *this)
    {
        lines.push_back(Utf8Copy(s));
        total += static_cast<uint32_t>(std::strlen(NarrowText(lines.back()))) + LineEndBytes;
    }
    ThrowUnless(bytes.Resize(total));
    uint8_t* out = bytes.data();
    for (const OString& line : lines)
    {
        const char* text = NarrowText(line);
        out = std::copy_n(text, std::strlen(text), out);
        out = std::copy_n(LineEnd, LineEndBytes, out);
    }
    return static_cast<int>(total);
}

int OStringArray::ToMultiStringW(ByteBuffer& units) const
{
    int total = 1; // the zero unit that ends the list
    for (const OString& s : *this)
    {
        const int length = static_cast<int>(std::wcslen(WideText(s)));
        if (length > 0)
            total += length + 1;
    }
    ByteBuffer result;
    ThrowUnless(result.Resize(static_cast<uint32_t>(total) * sizeof(wchar_t)));
    auto* out = reinterpret_cast<wchar_t*>(result.data());
    for (const OString& s : *this)
    {
        const wchar_t* wide = WideText(s);
        const size_t length = std::wcslen(wide);
        if (length == 0)
            continue;
        out = std::copy_n(wide, length + 1, out);
    }
    *out = L'\0';
    units = std::move(result);
    return total;
}

void OStringArray::FromMultiStringW(const wchar_t* units, int count)
{
    if (units == nullptr)
        return;
    int at = 0;
    while (at < count && units[at] != L'\0')
    {
        // A value read from the registry need not end with its terminators: a last string
        // without one ends at the end of the units, never beyond.
        const wchar_t* end = std::wmemchr(units + at, L'\0', static_cast<size_t>(count - at));
        const int length = end != nullptr ? static_cast<int>(end - (units + at)) : count - at;
        OString s;
        s.AssignWideN(units + at, length);
        Add(s);
        at += length + 1;
    }
}

void OStringArray::FromMultiStringW(const ByteBuffer& units)
{
    FromMultiStringW(reinterpret_cast<const wchar_t*>(units.data()),
                     static_cast<int>(units.size() / sizeof(wchar_t)));
}

void DestroyOStringRange(OString* first, int n)
{
    for (int i = 0; i < n; ++i)
        first[i] = OString();
}

void CopyOStringRange(OString* destination, const OString* source, int n)
{
    for (int i = 0; i < n; ++i)
        if (&destination[i] != &source[i])
            destination[i] = source[i];
}
