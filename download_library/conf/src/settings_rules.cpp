#include "conf/settings_rules.h"

#include "qtl/format.h"
#include "qtl/text.h"

namespace carrow {

namespace {

// Past this magnitude a number is out of every range; digits beyond it are
// read but no longer added, so that no text can overflow the arithmetic.
constexpr std::int64_t kMagnitudeCap = std::int64_t{1} << 40;

constexpr std::int64_t kLowestCode = -(std::int64_t{1} << 31);
constexpr std::int64_t kHighestCode = (std::int64_t{1} << 32) - 1;
constexpr std::int64_t kLowestValue = -(std::int64_t{1} << 31);
constexpr std::int64_t kHighestValue = (std::int64_t{1} << 31) - 1;

bool IsCSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

int DigitValue(char16_t c, int base) {
    int digit = base;
    if (c >= u'0' && c <= u'9') {
        digit = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
        digit = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
        digit = c - u'A' + 10;
    }
    return digit < base ? digit : -1;
}

// `whole`: only white space may follow the digits.
IniNumber ParseNumber(std::u16string_view text, int base, std::int64_t lowest, std::int64_t highest,
                      bool whole) {
    std::size_t at = 0;
    while (at < text.size() && IsCSpace(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
        negative = text[at] == u'-';
        ++at;
    }
    // "0x" counts as a prefix only when a hexadecimal digit follows it;
    // otherwise the number is the 0 in front of the x.
    if (base == 16 && at + 2 < text.size() && text[at] == u'0' &&
        (text[at + 1] == u'x' || text[at + 1] == u'X') && DigitValue(text[at + 2], 16) >= 0) {
        at += 2;
    }
    IniNumber number;
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        const int digit = DigitValue(text[at], base);
        if (digit < 0) {
            break;
        }
        number.status = IniNumber::Status::kOk;
        if (magnitude < kMagnitudeCap) {
            magnitude = magnitude * base + digit;
        }
    }
    if (number.status == IniNumber::Status::kNoDigits) {
        return number;
    }
    number.value = negative ? -magnitude : magnitude;
    if (whole) {
        while (at < text.size() && IsCSpace(text[at])) {
            ++at;
        }
        if (at < text.size()) {
            number.status = IniNumber::Status::kNotWhole;
            return number;
        }
    }
    if (number.value < lowest || number.value > highest) {
        number.status = IniNumber::Status::kOutOfRange;
    }
    return number;
}

std::string Narrow(std::u16string_view text) {
    return qtl::Utf16ToLatin1(text);
}

std::string SkipReason(const SettingsWriteStep& step, const IniNumber& code,
                       const IniNumber& value) {
    if (code.status == IniNumber::Status::kOutOfRange) {
        return qtl::Format("its code %s does not fit 32 bits; correct it in the reference file",
                           Narrow(step.codeText).c_str());
    }
    if (code.status == IniNumber::Status::kNoDigits) {
        // Sending it as code 0 would set another parameter of the printer.
        return qtl::Format(
            "its code \"%s\" in the reference file is no hexadecimal number; correct the "
            "reference file",
            Narrow(step.codeText).c_str());
    }
    if (step.valueText.empty()) {
        return "the settings file holds no value for it; read the settings again or add the "
               "value";
    }
    if (value.status == IniNumber::Status::kNoDigits ||
        value.status == IniNumber::Status::kNotWhole) {
        return qtl::Format(
            "its value \"%s\" is not a whole decimal number; correct it in the settings file",
            Narrow(step.valueText).c_str());
    }
    if (value.status == IniNumber::Status::kOutOfRange) {
        return qtl::Format(
            "its value %s lies beyond -2147483648 to 2147483647; correct it in the settings file",
            Narrow(step.valueText).c_str());
    }
    return {};
}

}  // namespace

IniNumber ParseIniCode(std::u16string_view text) {
    return ParseNumber(text, 16, kLowestCode, kHighestCode, false);
}

IniNumber ParseIniValue(std::u16string_view text) {
    return ParseNumber(text, 10, kLowestValue, kHighestValue, true);
}

bool IsExcludedIniCode(std::u16string_view codeText) {
    for (const std::u16string_view excluded : {u"0072", u"0073", u"0074", u"0075", u"007A"}) {
        if (codeText == excluded) {
            return true;
        }
    }
    return false;
}

std::vector<SettingsWriteStep> PlanSettingsWrite(const CConf& reference, const CConf& settings) {
    std::vector<SettingsWriteStep> steps;
    steps.reserve(reference.GetCount());
    for (const auto& [fullKey, codeText] : reference) {
        SettingsWriteStep step;
        step.fullKey = fullKey;
        step.codeText = codeText;
        step.excluded = IsExcludedIniCode(codeText);
        if (!step.excluded) {
            step.valueText = settings.GetValue(fullKey);
            const IniNumber code = ParseIniCode(codeText);
            const IniNumber value = ParseIniValue(step.valueText);
            step.skipReason = SkipReason(step, code, value);
            step.code = code.value;
            step.value = value.value;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

}  // namespace carrow
