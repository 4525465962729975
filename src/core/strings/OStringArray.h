// OStringArray: a growable array of OString values that owns its strings, with the text
// operations that the registry and ZARP code need: split, sort, CR LF lines in UTF-8 and the
// REG_MULTI_SZ form. Running out of memory throws std::bad_alloc, which the exception frames
// report; the array is then as it was.
#pragma once

#include "core/containers/OTypedArray.h"
#include "core/strings/ByteBuffer.h"
#include "core/strings/OString.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>

class OStringArray
{
public:
    OStringArray() noexcept = default;
    OStringArray(std::initializer_list<OString> strings);

    int GetCount() const noexcept { return m_strings.GetCount(); }
    bool IsEmpty() const noexcept { return m_strings.IsEmpty(); }
    OString& operator[](int index) noexcept { return m_strings[index]; }
    const OString& operator[](int index) const noexcept { return m_strings[index]; }
    OString* GetData() noexcept { return m_strings.GetData(); }
    const OString* GetData() const noexcept { return m_strings.GetData(); }

    OString* begin() noexcept { return m_strings.begin(); }
    OString* end() noexcept { return m_strings.end(); }
    const OString* begin() const noexcept { return m_strings.begin(); }
    const OString* end() const noexcept { return m_strings.end(); }

    // New slots hold empty strings; shrinking releases the strings cut off; size 0 frees.
    void SetSize(int n);
    void Reserve(int n);

    // Appends a shared copy; returns its index.
    int Add(const OString& s);
    // Below the count the tail moves up; beyond it the gap holds empty strings.
    void InsertAt(int index, const OString& s);
    void RemoveAt(int index, int n = 1) { m_strings.RemoveAt(index, n); }
    void RemoveAll() noexcept { m_strings.RemoveAll(); }

    // Ascending by OString::Compare; strings that compare equal keep their order.
    void Sort();

    // Empties the array, then adds the pieces of text between occurrences of separator, empty
    // pieces included ("a,b,,c" gives a, b, "", c; "a," gives a, ""). An empty text adds
    // nothing; a null or empty separator adds the whole text.
    void Split(const OString& text, const char* separator);

    // Every string in UTF-8 followed by CR LF, empty strings included, with no terminator;
    // returns the byte count.
    int ToUtf8Lines(ByteBuffer& bytes) const;

    // The REG_MULTI_SZ form, as UTF-16 units in the buffer (two bytes each, ready to be
    // written as the value): every non-empty string and a zero unit, then one more zero unit.
    // Empty strings are left out, since they would end the list early. Returns the unit count.
    int ToMultiStringW(ByteBuffer& units) const;

    // Appends each zero-terminated string of the list, up to the first empty one or the end of
    // the units. Does not empty the array first.
    void FromMultiStringW(const wchar_t* units, int count);
    void FromMultiStringW(const ByteBuffer& units);

private:
    template <typename Unit>
    void SplitForm(std::basic_string_view<Unit> text, std::basic_string_view<Unit> separator,
                   UINT codePage);

    OTypedArray<OString> m_strings;
};

// Releases n consecutive strings, leaving them empty; n <= 0 does nothing.
void DestroyOStringRange(OString* first, int n);
// Assigns n strings from source to destination, one by one, first to last.
void CopyOStringRange(OString* destination, const OString* source, int n);
