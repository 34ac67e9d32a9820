// The parameter commands of the settings transfer: reading codes and values,
// building the command bytes, and writing them.
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "conf/text_file.h"
#include "ini_loader.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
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

IniNumber ParseNumber(std::u16string_view text, int base, std::int64_t lowest,
                      std::int64_t highest) {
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
    if (number.value < lowest || number.value > highest) {
        number.status = IniNumber::Status::kOutOfRange;
    }
    return number;
}

}  // namespace

IniNumber ParseIniCode(std::u16string_view text) {
    return ParseNumber(text, 16, kLowestCode, kHighestCode);
}

IniNumber ParseIniValue(std::u16string_view text) {
    return ParseNumber(text, 10, kLowestValue, kHighestValue);
}

bool IsExcludedIniCode(std::u16string_view codeText) {
    for (const std::u16string_view excluded : {u"0072", u"0073", u"0074", u"0075", u"007A"}) {
        if (codeText == excluded) {
            return true;
        }
    }
    return false;
}

IniCommand BuildQueryCommand(std::int64_t code) {
    IniCommand command{};
    qtl::FormatTo(command.data(), command.size(), "\x1B[%lld%%u", static_cast<long long>(code));
    return command;
}

IniCommand BuildSetCommand(std::int64_t code, std::int64_t value) {
    IniCommand command{};
    qtl::FormatTo(command.data(), command.size(), "\x1B[%lld;%lld%%u", static_cast<long long>(code),
                  static_cast<long long>(value));
    return command;
}

bool IsSameIniFile(const char16_t* first, const char16_t* second) {
    const std::string firstPath = FileSystemPath(qtl::U16View(first));
    const std::string secondPath = FileSystemPath(qtl::U16View(second));
    if (firstPath.empty() || secondPath.empty()) {
        return false;
    }
    std::error_code error;
    const bool same = std::filesystem::equivalent(firstPath, secondPath, error);
    return !error && same;
}

DWORD CQTLINILoader::WriteCommand(const char* command) {
    DWORD written = 0;
    return PrtWrite(m_PrtHandle, command, static_cast<LONG>(std::strlen(command)), &written);
}

DWORD CQTLINILoader::WriteCommandWithTerminator(const char* command) {
    DWORD written = 0;
    return PrtWrite(m_PrtHandle, command, static_cast<LONG>(std::strlen(command) + 1), &written);
}

void CQTLINILoader::SendFinalSequence() {
    WriteCommandWithTerminator(kIniFinalSequence);
    Sleep(2000);
}

}  // namespace carrow
