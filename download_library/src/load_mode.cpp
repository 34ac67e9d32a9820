#include <cstdint>

#include "dialogue_timings.h"
#include "loader.h"
#include "log_file.h"
#include "printer_commands.h"
#include "qtl/kernel.h"
#include "report_error.h"
#include "status_texts.h"

namespace carrow {

DWORD CQTLLoader::SwitchLoad(bool enter, const char16_t* printerName) {
    const DWORD sent = enter ? EnterLoadMode(printerName) : ExitLoadMode();
    if (sent != 0) {
        return sent;
    }
    return AwaitLoadModeAcknowledged();
}

// Writes the enter command and follows the printer's restart into its loader:
// over USB it comes back as a new device, over other ports at a new speed.
DWORD CQTLLoader::EnterLoadMode(const char16_t* printerName) {
    const DWORD portKind = GetPortKind(printerName);
    SetStatus(kStatusSwitchToLoader);
    const DWORD written =
        portKind == PORT_USB ? SendCommand(kEnterLoadModeUsb) : SendCommand(kEnterLoadModeOther);
    if (written != 0) {
        return written;
    }
    // The spooler is asked for the port kind anew after the command.
    if (GetPortKind(printerName) == PORT_USB) {
        return ReconnectAfterRestart(printerName);
    }
    FollowLoadModeLineSpeed();
    return 0;
}

// The printer drops off the bus and comes back in load mode.
DWORD CQTLLoader::ReconnectAfterRestart(const char16_t* printerName) {
    Sleep(kUsbRestartPauseMs);
    if (m_PrtHandle != nullptr) {
        PrtClose(&m_PrtHandle);
    }
    // The node is gone while the printer restarts: the connection waits for
    // it to come back, and says so.
    SetStatus(kStatusAwaitingUsbRestart);
    LogLine("SwitchLoad: waiting for the printer to come back after its USB restart \n");
    Sleep(kUsbReconnectPauseMs);
    const DWORD connected = ConnectPrinter(printerName, NodeWait::UntilBack);
    if (connected != 0) {
        ReportError(nullptr, connected, "SwitchLoad error in opening printer \n");
        return connected;
    }
    SetStatus(kStatusSwitchToLoader);
    return 0;
}

// Sets the host's side of the line to the load-mode speed; its result does
// not matter (a port without a speed ignores it).
void CQTLLoader::FollowLoadModeLineSpeed() {
    Sleep(kLineSpeedSwitchPauseMs);
    std::uint32_t baudRate = kLoadModeBaudRate;
    DWORD outLength = 0;
    PrtIoCtlW(m_PrtHandle, IOCTL_SERIAL_SET_BAUD_RATE, u"", &baudRate, sizeof baudRate, nullptr,
              &outLength);
}

DWORD CQTLLoader::AwaitLoadModeAcknowledged() {
    Sleep(kLoadModeAnswerPauseMs);
    BYTE found = 0;
    const DWORD result = CallPrtRead(kLoadModeAnswerFirstWaitMs, kLoadModeAnswerReads, PRT_BEL_L,
                                     found, nullptr, "SwitchLoad:PRT_BEL_L");
    if (!found) {
        ReportError(nullptr, result,
                    "SwitchLoad The printer is switched into the load mode failed bResult = %d \n",
                    found);
        ReportError(nullptr, result, "Please off on the printer \n");
        return LDR_LOAD_MODE_FAILED;
    }
    LogLine("SwitchLoad: The printer is switched into the load mode Successfully \n");
    return result;
}

DWORD CQTLLoader::ExitLoadMode() {
    SetStatus(kStatusExitLoader);
    return SendCommand(kLeaveLoadMode);
}

DWORD CQTLLoader::GetRelease(char* identifiers) {
    if (identifiers == nullptr) {
        LogLine("GetRelease Error pVerion == NULL \n");
    }
    const DWORD written = SendCommand(kReportIdentifiers);
    if (written != 0) {
        ReportError(nullptr, written, "GetRelease PrtWrite return: dwRet =  %d \n", written);
        return written;
    }
    Sleep(kIdentifiersRequestPauseMs);
    BYTE found = 0;
    const DWORD result = CallPrtRead(kIdentifiersFirstWaitMs, kIdentifiersReads, PRT_MOD_ID, found,
                                     identifiers, "GetRelease");
    if (found == kFoundCutShort) {
        return ERROR_INVALID_DATA;
    }
    if (result != 0 || !found) {
        ReportError(nullptr, result,
                    "GetRelease The printer returned the identifiers of\t\t\t\t\tall loadware "
                    "modules failed bResult = %d \n",
                    found);
        // The reads may have run out on answers of other types with a last
        // status of 0: the identifiers did not come all the same.
        return result != 0 ? result : WAIT_TIMEOUT;
    }
    LogLine(
        "SwitchLoad: The printer returned the identifiers of all\t\t\t\t\t\t\t\t\tloadware modules "
        "Successfully \n");
    return 0;
}

}  // namespace carrow
