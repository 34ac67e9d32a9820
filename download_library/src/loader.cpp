#include "loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "dialogue_timings.h"
#include "download_stream.h"
#include "qtl/kernel.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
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

namespace {

// The device node of the printer table's entry for `printerName` when it is
// not there (no such file, or a link to none); empty when it is there, or
// when the table names none (the port monitor then tells what is wrong).
std::string MissingNode(const char16_t* printerName) {
    const auto printer = qtl::spooler::FindPrinter(qtl::U16View(printerName));
    if (!printer || printer->device.empty()) {
        return {};
    }
    const std::string node = qtl::Utf16ToUtf8(printer->device);
    struct stat facts {};
    if (::stat(node.c_str(), &facts) == 0 || (errno != ENOENT && errno != ENOTDIR)) {
        return {};
    }
    return node;
}

}  // namespace

DWORD CQTLLoader::ConnectPrinter(const char16_t* printerName, NodeWait wait) {
    // Retries are for a port another client is opening, or for a node that
    // comes back after a USB restart; a node that is simply not there is
    // said at once.
    if (wait == NodeWait::No) {
        if (const std::string node = MissingNode(printerName); !node.empty()) {
            ReportError(nullptr, ERROR_NOT_READY,
                        "Open Printer failed: the printer's device node %s is not there \n",
                        node.c_str());
            return ERROR_NOT_READY;
        }
    }
    DWORD result = 0;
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
