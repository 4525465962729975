// Small services on text: the language abbreviation that names a status-text resource, wildcard
// and regular-expression matching, and the typed records of one registry setting with its key.
#pragma once

#include "core/strings/OString.h"

#include <cstdint>
#include <utility>

// The three-letter abbreviation for a language code such as "en-US" or "DEU"; "enu" for every
// code it does not know (so "ja" gives "enu": only "jpn" stands for Japanese).
const char* LanguageCodeToAbbreviation(const char* code) noexcept;

// Whole-text, case-sensitive match: '?' is any one unit, '*' any run of units. Null counts as
// empty.
bool WildcardMatch(const wchar_t* pattern, const wchar_t* text) noexcept;

// Whether the Perl pattern matches anywhere in the text, "." matching line breaks too. A pattern
// that does not compile, or a match too costly to finish, gives false. Null counts as empty.
bool RegexMatch(const char* text, const char* pattern);
bool RegexMatch(const OString& text, const OString& pattern);

// One registry setting with its path in the registry path language, such as
// "Settings:Cleaning/Reminders Enabled". Its owner loads it; a setting without a key is not loaded.
template <typename T>
struct TypedSetting
{
    T value{};
    bool defaulted = false; // the loader found no value and the default stands
    bool keySet = false;
    OString key;

    void SetKey(OString newKey)
    {
        key = std::move(newKey);
        keySet = true;
    }
};

using BoolSetting = TypedSetting<bool>;
using DwordSetting = TypedSetting<uint32_t>;
