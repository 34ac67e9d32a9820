// The rules of the settings transfer that need no printer: how code texts of
// the reference file and value texts of a settings file are read, which codes
// the settings write never sends, and which parameters it skips and why.
// Shared by the library's settings write and by the front ends, which name
// the skipped parameters to the user and compare settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conf/conf.h"

namespace carrow {

// A number read from a code or value text.
struct IniNumber {
    enum class Status {
        kOk,
        kNoDigits,    // no digit of the base after the optional sign and prefix
        kOutOfRange,  // beyond the range of the kind of number
        kNotWhole,    // (values only) text other than white space follows the digits
    };
    Status status = Status::kNoDigits;
    std::int64_t value = 0;
};

// A code text as hexadecimal: leading white space, an optional sign and an
// optional 0x are skipped, the number ends at the first character that is no
// hexadecimal digit. Codes from -0x80000000 to 0xFFFFFFFF are in range.
IniNumber ParseIniCode(std::u16string_view text);
// A value text as a whole decimal number: leading white space, an optional
// sign, decimal digits and nothing but white space after them ("0x10" and
// "7abc" are kNotWhole). Signed 32-bit values are in range.
IniNumber ParseIniValue(std::u16string_view text);

// True when the reference file's code text names one of the parameters that
// the settings write never sends ("0072" "0073" "0074" "0075" "007A",
// compared exactly).
bool IsExcludedIniCode(std::u16string_view codeText);

// One parameter of the reference file as the settings write treats it.
struct SettingsWriteStep {
    std::u16string fullKey;    // "[SECTION]NAME"
    std::u16string codeText;   // from the reference file
    std::u16string valueText;  // from the settings file ("" when it lacks the key)
    bool excluded = false;     // one of the codes that are never sent
    // Why it is not sent (8-bit text, ends with what to do), "" when it is
    // sent or excluded.
    std::string skipReason;
    std::int64_t code = 0;   // valid when sent
    std::int64_t value = 0;  // valid when sent
    bool Sent() const { return !excluded && skipReason.empty(); }
};

// The steps of a settings write, in the reference table's order.
std::vector<SettingsWriteStep> PlanSettingsWrite(const CConf& reference, const CConf& settings);

}  // namespace carrow
