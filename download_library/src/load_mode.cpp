#include <cstdint>

#include "loader.h"
#include "log_file.h"
#include "qtl/kernel.h"
#include "report_error.h"
#include "status_texts.h"

namespace carrow {

namespace {

// ESC BEL 'L' and the port digit: '0' for USB, '7' for every other port.
constexpr char kEnterLoadModeUsb[] = {0x1B, 0x07, 'L', '0'};
constexpr char kEnterLoadModeOther[] = {0x1B, 0x07, 'L', '7'};
// ESC BEL 'E'.
constexpr char kLeaveLoadMode[] = {0x1B, 0x07, 'E'};
// ESC 'I' 'D'.
constexpr char kReportIdentifiers[] = {0x1B, 'I', 'D'};

constexpr std::uint32_t kLoadModeBaudRate = 115200;

DWORD WriteCommand(PRTHANDLE handle, const char* bytes, LONG length) {
    DWORD written = 0;
    return PrtWrite(handle, bytes, length, &written);
}

}  // namespace

DWORD CQTLLoader::SwitchLoad(bool enter, const char16_t* printerName) {
    if (enter) {
        const DWORD portKind = GetPortKind(printerName);
        SetStatus(kStatusSwitchToLoader);
        const DWORD written = WriteCommand(
            m_PrtHandle, portKind == PORT_USB ? kEnterLoadModeUsb : kEnterLoadModeOther,
            sizeof kEnterLoadModeUsb);
        if (written != 0) {
            return written;
        }
        if (GetPortKind(printerName) == PORT_USB) {
            // The printer drops off the bus and comes back in load mode.
            Sleep(3500);
            if (m_PrtHandle != nullptr) {
                PrtClose(&m_PrtHandle);
            }
            Sleep(3000);
            const DWORD connected = ConnectPrinter(printerName);
            if (connected != 0) {
                ReportError(nullptr, connected, "SwitchLoad error in opening printer \n");
                return connected;
            }
        } else {
            Sleep(2000);
            std::uint32_t baudRate = kLoadModeBaudRate;
            DWORD outLength = 0;
            PrtIoCtlW(m_PrtHandle, IOCTL_SERIAL_SET_BAUD_RATE, u"", &baudRate, sizeof baudRate,
                      nullptr, &outLength);
        }
    } else {
        SetStatus(kStatusExitLoader);
        const DWORD written = WriteCommand(m_PrtHandle, kLeaveLoadMode, sizeof kLeaveLoadMode);
        if (written != 0) {
            return written;
        }
    }

    Sleep(2000);
    BYTE found = 0;
    const DWORD result = CallPrtRead(20000, 80, PRT_BEL_L, found, nullptr, "SwitchLoad:PRT_BEL_L");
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
    return WriteCommand(m_PrtHandle, kLeaveLoadMode, sizeof kLeaveLoadMode);
}

DWORD CQTLLoader::GetRelease(char* identifiers) {
    if (identifiers == nullptr) {
        LogLine("GetRelease Error pVerion == NULL \n");
    }
    const DWORD written = WriteCommand(m_PrtHandle, kReportIdentifiers, sizeof kReportIdentifiers);
    if (written != 0) {
        ReportError(nullptr, written, "GetRelease PrtWrite return: dwRet =  %d \n", written);
        return written;
    }
    Sleep(3000);
    BYTE found = 0;
    const DWORD result = CallPrtRead(10000, 50, PRT_MOD_ID, found, identifiers, "GetRelease");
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
