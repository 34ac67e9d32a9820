/*
 * Holds the base loader's do-nothing defaults and its printer connection. Connecting has two
 * stages with separate retries: the open fills the handle, then the claim uses it. Either failure
 * is reported and its code returned.
 */
#include "loader.h"

#include "dialogue_timings.h"
#include "download_stream.h"
#include "qtl/kernel.h"
#include "report_error.h"

namespace carrow {

CQTLLoader::CQTLLoader() = default;

CQTLLoader::~CQTLLoader() {
    DownloadFile().Close();
}

DWORD CQTLLoader::WriteINI(const char16_t*, const char16_t*) {
    return 0;
}

DWORD CQTLLoader::ReadINI(const char16_t*, IniHeader, const char16_t*) {
    return 1;
}

void CQTLLoader::BuildLoadHeader(LoadCommand&, DWORD& length, BYTE, BYTE, BYTE) {
    length = 0;
}

DWORD CQTLLoader::ConnectPrinter(const char16_t* printerName) {
    DWORD result = 0;
    // Only ERROR_NOT_READY leads to another try; success or a different error ends the loop at
    // once, and the last code decides what follows.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        result = PrtOpenW(&m_PrtHandle, printerName);
        if (result != ERROR_NOT_READY) {
            break;
        }
        Sleep(kOpenRetryPauseMs);
    }
    if (result != 0) {
        ReportError(nullptr, result, "Open Printer failed");
        return result;
    }
    for (int attempt = 1; attempt <= kClaimAttempts; ++attempt) {
        result = PrtClaim(m_PrtHandle, kClaimTimeoutMs);
        if (result == 0) {
            return 0;
        }
        if (result != WAIT_TIMEOUT || attempt == kClaimAttempts) {
            break;
        }
    }
    // The destructor closes the download file but not the printer handle, so a failed claim has to
    // close it here.
    PrtClose(&m_PrtHandle);
    ReportError(nullptr, result, "Clain Printer failed");
    return result;
}

// A loader whose connection failed has no handle; closing nothing would only
// leave a misleading "invalid handle" error in the device handler's trace.
DWORD CQTLLoader::DisconnectPrinter() {
    if (m_PrtHandle != nullptr) {
        PrtClose(&m_PrtHandle);
    }
    return 0;
}

}  // namespace carrow
