/*
 * Turns a result code and a printf-style message into one line, then sends it to the log and the
 * debugger output. The message is formatted first, and the code then decides what surrounds it: a
 * fixed hint, nothing, or the system's error text.
 */
#include "report_error.h"

#include <cstdarg>

#include "log_file.h"
#include "prt_api.h"
#include "qtl/debug_output.h"
#include "qtl/error_text.h"
#include "qtl/format.h"
#include "qtl/text.h"

namespace carrow {

namespace {

// Codes with this bit set are not looked up as system errors.
constexpr DWORD kOwnCodeBit = 0x20000000u;
constexpr DWORD kOpenFileFailed = 0x20000101u;

}  // namespace

void ComposeReportLine(char* out, std::size_t outSize, DWORD code, const char* message) {
    switch (code) {
        case PRT_NOT_OPENED:
            qtl::FormatTo(out, outSize, "0x%x: %s: PrtOpen() not executed", code, message);
            return;
        case PRT_NOT_CLAIMED:
            qtl::FormatTo(out, outSize, "0x%x: %s: PrtClaim() not executed", code, message);
            return;
        case PRT_COMMUNICATION_BROKEN:
            qtl::FormatTo(out, outSize,
                          "0x%x: %s: \nCommunication with printer broken (printer offline?)", code,
                          message);
            return;
        // This code contains kOwnCodeBit, so without its own case the test below would print the
        // bare message and lose the hint.
        case kOpenFileFailed:
            qtl::FormatTo(out, outSize, "0x%x: %s:(check the file exists in the path?)", code,
                          message);
            return;
        default:
            break;
    }
    if (code == 0 || (code & kOwnCodeBit) != 0) {
        qtl::FormatTo(out, outSize, "%s", message);
        return;
    }
    const std::string systemText = qtl::SystemErrorText(code);
    // The code is shown as a signed number: 5 prints as 5, while 0x80004005 prints as -2147467259.
    qtl::FormatTo(out, outSize, "%ld: %s: %s", static_cast<long>(static_cast<LONG>(code)), message,
                  systemText.c_str());
}

void ReportError(char* outBuffer, DWORD code, const char* format, ...) {
    char message[kReportBufferSize];
    va_list args;
    va_start(args, format);
    qtl::FormatToV(message, sizeof message, format, args);
    va_end(args);

    char ownLine[kReportBufferSize];
    const bool systemCode = code != 0 && (code & kOwnCodeBit) == 0;
    // The caller's buffer is filled only for system codes; for 0 and codes with kOwnCodeBit it
    // stays untouched.
    char* line = (systemCode && outBuffer != nullptr) ? outBuffer : ownLine;
    ComposeReportLine(line, kReportBufferSize, code, message);

    LogLine(line);
    OutputDebugStringW(qtl::Utf8ToUtf16(line).c_str());
}

}  // namespace carrow
