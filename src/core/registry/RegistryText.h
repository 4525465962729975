// Registry text: the syntax of Windows registry files, one line per element. Export writes
// key headers "[HKEY_...\Key]", one line per value and byte lists wrapped over continuation
// lines; import reads the same lines back into sections. The registry side of both is in
// ORegistry (ExportText, ImportText); this header holds the text side, which needs no registry.
#pragma once

#include "core/strings/OString.h"

#include <windows.h>

#include <optional>
#include <vector>

namespace RegText
{

// One value as the text carries it.
struct Value
{
    OString name;
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

// Names and string data stand between double quotes: a backslash is written as two, then a
// double quote as a backslash and a double quote. UnescapeQuoted undoes an escaped quote, then
// a doubled backslash, the exact way back; any other backslash stays as it is written.
OString EscapeQuoted(const OString& text);
OString UnescapeQuoted(const OString& text);

// The lines of one value: the value line and, for byte lists that grow past 76 characters,
// continuation lines of two spaces and further bytes. Every wrapped line but the last ends
// with a backslash.
std::vector<OString> FormatValue(const Value& value);

// The strings of REG_MULTI_SZ data up to the first empty one, in the stored form again: each
// string and a zero unit, then one more zero unit.
std::vector<BYTE> NormalizeMultiString(const std::vector<BYTE>& bytes);

// Leading blanks and tabs, trailing blanks, tabs, line ends and backslashes removed. The
// backslash that ends a wrapped line goes with them.
OString NormalizeLine(const OString& line);

// The value of one complete value line (continuations joined); nothing for a line that is no
// value line or whose data has no known form.
std::optional<Value> ParseValueLine(const OString& line);

// A header of the text and the value lines of its section, continuations joined.
struct Section
{
    OString keyName; // as written between the brackets, without a deletion's '-'
    bool deletion = false;
    std::vector<OString> valueLines;
};

// Splits lines into sections by the rules both import passes share (each line normalised
// first): outside a section a line beginning with '[' is a header; a key header opens a section,
// which the next empty line closes; a value still waiting for a continuation when its section ends
// is dropped.
std::vector<Section> SplitSections(const std::vector<OString>& lines);

} // namespace RegText
