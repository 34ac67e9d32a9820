// Opening a handle: name checks, the record, the port monitor's start, the
// binding and the port connection (retried while the port is being opened,
// and once after a monitor that ended on its idle time is started again).
#include <memory>
#include <new>

#include "api/handle_list.h"
#include "api/prt_operations.h"
#include "api/state_checks.h"
#include "monitor_client/lm_client.h"
#include "printer_status.h"
#include "prt_api.h"
#include "qtl/kernel.h"
#include "qtl/lm_first_connect.h"
#include "qtl/text.h"
#include "trace.h"

namespace norvik {

namespace {

constexpr const char* kLabel = "PrtOpen";
// Five attempts have four pauses between them, so a port that stays not ready delays the open by
// about 2 seconds plus the time of the calls themselves.
constexpr int kConnectAttempts = 5;
constexpr DWORD kConnectPauseMs = 500;

// For records that were never put in the handle list: it deletes without unlinking, so a listed
// record must go through HandleUse::LeaveAndUnlink instead.
void FreeRecord(PRT* prt) {
    NORVIK_TRACE(4, kTracePlain, kLabel, "Free struct PRT (address 0x%x)", AddressText(prt));
    delete prt;
}

// Marks an open as under way for its whole stay, so that a close of the last
// handle on another thread leaves the binding and the pooled connections
// alone until the new record is listed (or the open has failed).
class OpeningMark {
  public:
    OpeningMark() { BeginOpening(); }
    ~OpeningMark() { EndOpening(); }
    OpeningMark(const OpeningMark&) = delete;
    OpeningMark& operator=(const OpeningMark&) = delete;
};

// The port monitor started (when nothing listened) and the binding made.
DWORD StartAndBind(PRT* prt) {
    const DWORD result = StartLanguageMonitor(prt);
    return result != 0 ? result : BindingToLM(prt);
}

// The last portConnect's outcome, tried again while the port is being opened.
RpcOutcome ConnectPort(PRT* prt) {
    for (int attempt = 1;; ++attempt) {
        const RpcOutcome outcome =
            portConnect(&prt->hPort, prt->wszPrinterName, static_cast<LONG>(GetCurrentProcessId()));
        if (outcome.code != ERROR_NOT_READY || attempt == kConnectAttempts) {
            return outcome;
        }
        NORVIK_TRACE(3, kTracePlain, kLabel, "Open port not yet finished");
        Sleep(kConnectPauseMs);
    }
}

// What the last round's connect gave, when that round got to connect.
struct LastConnect {
    bool ran = false;
    RpcOutcome outcome{0, false};
};

// Starts the monitor, binds and connects; a monitor that ended on its idle
// time right after the start check is started again for one more connect.
DWORD StartAndConnect(PRT* prt, LastConnect& connected) {
    return qtl::lm::ConnectToRunningMonitor(
        [&] {
            connected.ran = false;
            return StartAndBind(prt);
        },
        [&] {
            connected.ran = true;
            connected.outcome = ConnectPort(prt);
            const RpcOutcome& outcome = connected.outcome;
            return qtl::lm::ConnectAttempt{
                outcome.code, outcome.raised && outcome.code == RPC_S_SERVER_UNAVAILABLE};
        },
        [] {
            NORVIK_TRACE(2, kTracePlain, kLabel,
                         "Nothing listens at the port monitor's endpoint: it may have ended on "
                         "its idle time after the start check; starting it again");
        });
}

}  // namespace

DWORD OpenPrinterHandle(PRT** pHandle, const char16_t* printerName) {
    if (pHandle == nullptr) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "No address for the handle (NULL)");
        return ERROR_INVALID_PARAMETER;
    }
    *pHandle = nullptr;
    const std::size_t length = qtl::U16Length(printerName);
    if (length == 0) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "No printer name");
        return ERROR_BAD_LENGTH;
    }
    if (length > kMaxPrinterName) {
        NORVIK_TRACE(1, kTracePlain, kLabel, "Length of printer name (%zu) greater than %zu",
                     length, kMaxPrinterName);
        return ERROR_BAD_LENGTH;
    }
    NORVIK_TRACE(3, kTracePlain, kLabel, "Start (Printer name: %s)",
                 Utf8ForTrace(printerName, 64).c_str());

    PRT* prt = new (std::nothrow) PRT();
    if (prt == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        NORVIK_TRACE(1, kTraceSystemError, kLabel, "Not enough memory (%zu)", sizeof(PRT));
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    NORVIK_TRACE(4, kTracePlain, kLabel, "%zu bytes allocated for struct PRT (address 0x%x).",
                 sizeof(PRT), AddressText(prt));
    *pHandle = prt;
    qtl::CopyU16(prt->wszPrinterName, kMaxPrinterName + 1, qtl::U16View(printerName));

    const OpeningMark opening;
    LastConnect connected;
    const DWORD result = StartAndConnect(prt, connected);
    if (connected.ran) {
        if (connected.outcome.raised) {
            NORVIK_TRACE(1, kTracePlain, kLabel, "portConnect failed (0x%x, %u)", result, result);
        }
        NORVIK_TRACE(3, kTracePlain, kLabel, "End (return value: 0x%x, %u)", result, result);
    }
    if (result != 0) {
        FreeRecord(prt);
        *pHandle = nullptr;
        return result;
    }

    prt->dwFlags |= kFlagOpened;
    InsertHandle(prt);
    NORVIK_TRACE(2, kTracePlain, kLabel,
                 "End (Printer name: %s, Handle: 0x%x, return value: 0x%x, %u)",
                 Utf8ForTrace(prt->wszPrinterName).c_str(), AddressText(prt), 0u, 0u);
    return 0;
}

// Makes its own name checks before converting, as the length of a null string cannot be taken. The
// name therefore comes first here: with both arguments null the result is ERROR_BAD_LENGTH, where
// OpenPrinterHandle gives ERROR_INVALID_PARAMETER.
DWORD OpenPrinterHandleA(PRT** pHandle, const char* printerName) {
    if (printerName == nullptr || *printerName == '\0') {
        if (pHandle != nullptr) {
            *pHandle = nullptr;
        }
        NORVIK_TRACE(1, kTracePlain, kLabel, "No printer name");
        return ERROR_BAD_LENGTH;
    }
    // Counts UTF-8 bytes, not characters. Valid UTF-8 never yields more UTF-16 units than it has
    // bytes (a 4-byte character becomes 2 units), so a name that passes fits the buffer below.
    const std::size_t length = std::char_traits<char>::length(printerName);
    if (length > kMaxPrinterName) {
        if (pHandle != nullptr) {
            *pHandle = nullptr;
        }
        NORVIK_TRACE(1, kTracePlain, kLabel, "Length of printer name (%zu) greater than %zu",
                     length, kMaxPrinterName);
        return ERROR_BAD_LENGTH;
    }
    // Printer names come from the user: UTF-8, converted into at most 256 characters.
    char16_t wide[kMaxPrinterName + 1];
    qtl::CopyU16(wide, kMaxPrinterName + 1, qtl::Utf8ToUtf16(printerName));
    // The stack buffer is enough, since OpenPrinterHandle copies the name into the record.
    return OpenPrinterHandle(pHandle, wide);
}

}  // namespace norvik
