#include "dialogue_timings.h"
#include "loader.h"
#include "report_error.h"

namespace carrow {

DWORD CQTLLoader::WriteToPrinter(const char* data, DWORD& length) {
    const DWORD total = length;
    length = 0;
    int attemptsLeft = kWriteAttempts;
    bool reported = false;
    while (length < total) {
        const DWORD remaining = total - length;
        DWORD written = 0;
        DWORD result = PrtWrite(m_PrtHandle, data + length, static_cast<LONG>(remaining), &written);
        // Bytes that went out count even when the write then failed (a write
        // time-out reports a partial count): only the rest is written again,
        // so the printer never receives a byte twice.
        length += written < remaining ? written : remaining;
        if (result == 0 && written > 0) {
            continue;
        }
        if (result == PRT_COMMUNICATION_BROKEN) {
            // The line is gone: give up the claim; writing again cannot help.
            PrtRelease(m_PrtHandle);
        } else if (result == 0) {
            // Accepted nothing without an error: count it as a failed attempt
            // so that a stalled line cannot keep the loop going forever.
            result = ERROR_TIMEOUT;
        }
        if (!reported) {
            ReportError(nullptr, result, "WriteToPrinter dwRet= %d /n", result);
            reported = true;
        }
        if (result == PRT_COMMUNICATION_BROKEN || --attemptsLeft == 0) {
            return result;
        }
    }
    return 0;
}

DWORD CQTLLoader::SendCommand(const char* bytes, std::size_t length) {
    DWORD written = 0;
    return PrtWrite(m_PrtHandle, bytes, static_cast<LONG>(length), &written);
}

}  // namespace carrow
