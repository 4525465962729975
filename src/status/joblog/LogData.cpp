#include "status/joblog/LogData.h"

#include "core/strings/Codecs.h"
#include "status/joblog/Log.h"

#include <optional>

namespace
{

std::optional<OString> Render(const logField& field, const LogValue& value)
{
    switch (static_cast<LogFieldFormat>(field.Format))
    {
    case LogFieldFormat::Text:
        if (const auto* text = std::get_if<OString>(&value))
            return *text;
        return OString();
    case LogFieldFormat::Number:
        if (const auto* number = std::get_if<uint32_t>(&value))
            return OStringFromUInt(*number);
        return OString();
    case LogFieldFormat::YesNo:
        // Only the lowest byte counts: 256 is "0".
        if (const auto* number = std::get_if<uint32_t>(&value))
            return OString((*number & 0xFF) != 0 ? "1" : "0");
        return OString();
    case LogFieldFormat::Time:
        if (const auto* time = std::get_if<SYSTEMTIME>(&value); time && !field.Parameters.IsEmpty())
            return FormatSystemTime(*time, field.Parameters);
        return OString();
    }
    return std::nullopt;
}

} // namespace

void LogData::SetField(const logField& field, const LogValue& value)
{
    if (auto text = Render(field, value))
        SetString(field.Key, *text);
}
