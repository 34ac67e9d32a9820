/*
 * Converts serial line settings between a struct and text such as "9600,n,8,1", and keeps that
 * text per port in the registry. Parsing splits the text at commas and checks each field against a
 * fixed set or range, so a struct is returned whole or not at all. Reading a port falls back to
 * default settings and describes a bad value in problem; writing parses first and stores the text
 * formatted anew.
 */
#include "qtl/line_settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "qtl/format.h"
#include "qtl/registry.h"
#include "qtl/text.h"

namespace qtl {

namespace {

// The standard line speeds a serial line can be set to.
constexpr std::array<DWORD, 30> kSpeeds{
    50,     75,     110,     134,     150,     200,     300,     600,     1200,    1800,
    2400,   4800,   9600,    19200,   38400,   57600,   115200,  230400,  460800,  500000,
    576000, 921600, 1000000, 1152000, 1500000, 2000000, 2500000, 3000000, 3500000, 4000000,
};

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// The result has one more field than the text has commas, and empty fields are kept: "9600,,8,1"
// gives four, the second empty, and "" gives one empty field. The views point into the caller's
// text, which must outlive them.
std::vector<std::string_view> Fields(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = text.find(',');
        // Without a comma the position is npos, and substr then takes the whole rest.
        fields.push_back(Trim(text.substr(0, comma)));
        if (comma == std::string_view::npos) {
            return fields;
        }
        text.remove_prefix(comma + 1);
    }
}

// Accepts plain digits without a sign or inner spaces. The limit of 9 digits keeps the value at
// 999999999 or less, so the sum below cannot overflow a DWORD.
std::optional<DWORD> Number(std::string_view field) {
    if (field.empty() || field.size() > 9) {
        return std::nullopt;
    }
    DWORD value = 0;
    for (const char c : field) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<DWORD>(c - '0');
    }
    return value;
}

// Folds to lower case so that "N" and "n" are equal. Any field that is not one character long
// gives '\0', which matches no case in the callers' switches and is refused there.
char Letter(std::string_view field) {
    return field.size() == 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(field[0])))
                             : '\0';
}

}  // namespace

// A flow setting other than the two tested adds no fifth field, so plain settings give
// "9600,n,8,1" and hardware flow gives "9600,n,8,1,p". ParseLineSettings reads both forms back.
std::string FormatLineSettings(const LineSettings& s) {
    const char parity = s.parity == LineSettings::Parity::kEven  ? 'e'
                        : s.parity == LineSettings::Parity::kOdd ? 'o'
                                                                 : 'n';
    std::string text =
        Format("%u,%c,%d,%d", static_cast<unsigned>(s.baud), parity, s.dataBits, s.stopBits);
    if (s.flow == LineSettings::Flow::kXonXoff) {
        text += ",x";
    } else if (s.flow == LineSettings::Flow::kHardware) {
        text += ",p";
    }
    return text;
}

std::optional<LineSettings> ParseLineSettings(std::string_view text) {
    const std::vector<std::string_view> fields = Fields(text);
    // The first four fields are required; the fifth, for flow control, may be absent.
    if (fields.size() < 4 || fields.size() > 5) {
        return std::nullopt;
    }
    LineSettings s;
    const auto baud = Number(fields[0]);
    // A number outside the table is refused even if it is well formed, so 9600 passes and 9601
    // does not.
    if (!baud || std::find(kSpeeds.begin(), kSpeeds.end(), *baud) == kSpeeds.end()) {
        return std::nullopt;
    }
    s.baud = *baud;
    switch (Letter(fields[1])) {
        case 'n':
            s.parity = LineSettings::Parity::kNone;
            break;
        case 'e':
            s.parity = LineSettings::Parity::kEven;
            break;
        case 'o':
            s.parity = LineSettings::Parity::kOdd;
            break;
        default:
            return std::nullopt;
    }
    const auto dataBits = Number(fields[2]);
    const auto stopBits = Number(fields[3]);
    if (!dataBits || *dataBits < 5 || *dataBits > 8 || !stopBits || *stopBits < 1 ||
        *stopBits > 2) {
        return std::nullopt;
    }
    s.dataBits = static_cast<int>(*dataBits);
    s.stopBits = static_cast<int>(*stopBits);
    // With four fields the flow keeps the value a new LineSettings starts with. An empty fifth
    // field, as in "9600,n,8,1,", is an error and not the same as leaving it out.
    if (fields.size() == 5) {
        switch (Letter(fields[4])) {
            case 'x':
                s.flow = LineSettings::Flow::kXonXoff;
                break;
            case 'p':
                s.flow = LineSettings::Flow::kHardware;
                break;
            default:
                return std::nullopt;
        }
    }
    return s;
}

// An empty port name, a missing key and a missing value all give the default settings with no
// problem set. When the value exists but cannot be used, the defaults stay and problem says why,
// so a caller can tell the two apart.
PortLineSettings ReadPortLineSettings(std::u16string_view port) {
    PortLineSettings result;
    if (port.empty()) {
        return result;
    }
    const registry::Hive hive = registry::Load();
    const registry::Key* key = hive.FindKey(kPortsKeyPath);
    const registry::Value* value = key != nullptr ? key->FindValue(port) : nullptr;
    if (value == nullptr) {
        return result;
    }
    const std::string name = Utf16ToUtf8(port);
    const auto text = registry::AsString(*value);
    if (!text) {
        result.problem = Format("the value \"%s\" of the Ports key is not text", name.c_str());
        return result;
    }
    const std::string narrow = Utf16ToUtf8(*text);
    if (const auto parsed = ParseLineSettings(narrow)) {
        result.settings = *parsed;
    } else {
        result.problem = Format(
            "the value \"%s\"=\"%s\" of the Ports key is not a line setting such as 9600,n,8,1",
            name.c_str(), narrow.c_str());
    }
    return result;
}

// Checks both arguments before the registry is touched; otherwise the result is what
// registry::Update returns.
DWORD WritePortLineSettings(std::u16string_view port, std::string_view text) {
    const auto parsed = ParseLineSettings(text);
    if (port.empty() || !parsed) {
        return ERROR_INVALID_PARAMETER;
    }
    // Storing the formatted struct instead of the caller's text gives one spelling: " 9600, N,8,1
    // " is stored as "9600,n,8,1".
    const std::u16string value = Utf8ToUtf16(FormatLineSettings(*parsed));
    return registry::Update([&](registry::Hive& hive) {
        hive.CreateKey(kPortsKeyPath).SetValue(registry::StringValue(std::u16string(port), value));
    });
}

}  // namespace qtl
