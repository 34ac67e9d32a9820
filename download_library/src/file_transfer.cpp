#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "carrow_module_types.h"
#include "dialogue_timings.h"
#include "download_stream.h"
#include "loader.h"
#include "log_file.h"
#include "printer_commands.h"
#include "qtl/format.h"
#include "qtl/kernel.h"
#include "qtl/regular_file.h"
#include "qtl/text.h"
#include "report_error.h"
#include "status_texts.h"

namespace carrow {

namespace {

// Percent per full page. A file of fewer than 128 bytes counts as one page,
// so the step stays finite.
float ProgressStep(LONG fileSize) {
    const LONG pages = fileSize / kPageSize;
    return 100.0f / static_cast<float>(pages > 0 ? pages : 1);
}

void AddProgress(float step) {
    nDownloadProgress.store(nDownloadProgress.load() + step);
}

}  // namespace

DWORD CQTLLoader::OpenFile(const char16_t* filePath) {
    const std::string path = qtl::Utf16ToUtf8(qtl::U16View(filePath));
    DownloadFileStream& file = DownloadFile();
    file.Close();
    // The whole file is read now: the printer gets exactly these bytes even
    // if the file is changed while the transfer runs. Only a regular file is
    // opened (a FIFO or device could block or never end).
    qtl::FileSnapshot snapshot = qtl::ReadFileSnapshot(path, LDR_MAX_FILE_SIZE);
    switch (snapshot.status) {
        case qtl::FileSnapshot::Status::kOk:
            file.bytes = std::move(snapshot.bytes);
            file.position = 0;
            file.open = true;
            m_nFileSize = static_cast<LONG>(file.bytes.size());
            return 0;
        case qtl::FileSnapshot::Status::kTooLarge:
            // Its size does not fit the load command's three size bytes.
            ReportError(nullptr, LDR_FILE_TOO_LARGE,
                        "OpenFile: the file %s has %lld bytes; a download file holds at most "
                        "%lld bytes \n",
                        path.c_str(), static_cast<long long>(snapshot.size), LDR_MAX_FILE_SIZE);
            return LDR_FILE_TOO_LARGE;
        default:
            break;
    }
    LogLine(qtl::Format("OpenFile: %s: %s \n", path.c_str(), snapshot.why.c_str()).c_str());
    ReportError(nullptr, LDR_OPEN_FILE_FAILED, "OpenFile unable to open file  %s \n", path.c_str());
    return LDR_OPEN_FILE_FAILED;
}

DWORD CQTLLoader::SendFileToPrn(char* identifiers, const char16_t* printerName) {
    SetStatus(kStatusReadingFile);
    std::unique_ptr<char[]> page;
    try {
        page = std::make_unique<char[]>(kPageSize);
    } catch (const std::bad_alloc& error) {
        ReportError(nullptr, ERROR_OUTOFMEMORY, "SendFileToPrn: Memory exception, pPage %s",
                    error.what());
        return ERROR_OUTOFMEMORY;
    }
    DWORD result = AnnounceFile();
    if (result != 0) {
        return result;
    }
    result = AwaitReadyToLoad();
    // The progress starts anew even when a font is not sent.
    nDownloadProgress.store(0.0f);
    if (result == 0) {
        result = SendPages(page.get());
    }
    page.reset();
    // After a failed or refused transfer the status keeps the last step that
    // was reached ("Downloading ...").
    if (result == 0) {
        SetStatus(kStatusCompleting);
        result = AwaitIdentifiers(identifiers, printerName);
    }
    return LeaveLoadMode(result);
}

// Writes the load command with the size cut to a multiple of 32; the pages
// carry all of the file.
DWORD CQTLLoader::AnnounceFile() {
    const LONG announced = m_nFileSize / 32 * 32;
    LoadCommand command{};
    DWORD commandLength = 0;
    BuildLoadHeader(command, commandLength, static_cast<BYTE>(announced % 256),
                    static_cast<BYTE>(announced / 256 % 256), static_cast<BYTE>(announced / 65536));
    const DWORD result =
        WriteToPrinter(reinterpret_cast<const char*>(command.data()), commandLength);
    if (result != 0) {
        ReportError(nullptr, result, "SendFileToPrn WriteToPrinter ChrGenerator failed");
        return result;
    }
    Sleep(kAfterLoadCommandPauseMs);
    return 0;
}

// Any one answer within the window counts as readiness. Without it a font is
// not sent (its result is the read's); every other file goes on (0).
DWORD CQTLLoader::AwaitReadyToLoad() {
    SetStatus(kStatusDownloading);
    Sleep(kBeforeReadinessPauseMs);
    BYTE found = 0;
    const DWORD ready = CallPrtRead(kReadyToLoadFirstWaitMs, kReadyToLoadReads, PRT_READY_TO_LOAD,
                                    found, nullptr, "SendFileToPrn:PRT_READY_TO_LOAD");
    if (ready == 0) {
        LogLine("SendFileToPrn: Printer is ready for download successfully \n");
        return 0;
    }
    ReportError(nullptr, ready,
                "SendFileToPrn, Printer is ready for download failed bResult = %d \n", found);
    return NeedsAnswers(m_eType) ? ready : 0;
}

// Sends the file in pages of kPageSize bytes through `page`, advancing the
// progress after each; 0, or LDR_WRITE_FAILED at the first page that could
// not be read or written.
DWORD CQTLLoader::SendPages(char* page) {
    const float step = ProgressStep(m_nFileSize);
    DownloadFileStream& source = DownloadFile();
    for (LONG offset = 0; offset < m_nFileSize; offset += kPageSize) {
        const LONG length = m_nFileSize - offset < kPageSize ? m_nFileSize - offset : kPageSize;
        // The snapshot holds the whole file; a transfer without one ends here.
        if (!source.IsOpen() || source.Read(page, static_cast<std::size_t>(length)) !=
                                    static_cast<std::size_t>(length)) {
            ReportError(nullptr, LDR_WRITE_FAILED,
                        "SendFileToPrn: the file could not be read at offset %ld; it may have "
                        "changed or become unreadable\n",
                        static_cast<long>(offset));
            return LDR_WRITE_FAILED;
        }
        DWORD written = static_cast<DWORD>(length);
        const DWORD pageResult = WriteToPrinter(page, written);
        if (pageResult != 0) {
            ReportError(nullptr, pageResult,
                        "SendFileToPrn: WriteToPrinter (sending data to printer) failed\n");
            return LDR_WRITE_FAILED;
        }
        if (offset == 0) {
            Sleep(kAfterFirstPagePauseMs);
        }
        AddProgress(step);
    }
    return 0;
}

// Waits while the printer stores the file, then for the identifiers of all
// its modules. Without them a font fails (with the read's status, or
// WAIT_TIMEOUT when the reads ran out on other answers); every other file
// succeeds (0).
DWORD CQTLLoader::AwaitIdentifiers(char* identifiers, const char16_t* printerName) {
    const bool usb = GetPortKind(printerName) == PORT_USB;
    if (RestartsPrinter(m_eType)) {
        Sleep(usb ? kStoreLoaderPauseUsbMs : kStoreLoaderPauseOtherMs);
    } else {
        Sleep(usb ? kStoreFilePauseUsbMs : kStoreFilePauseOtherMs);
    }
    BYTE found = 0;
    const DWORD status = CallPrtRead(kTransferIdentifiersFirstWaitMs, kTransferIdentifiersReads,
                                     PRT_MOD_ID, found, identifiers, "SendFileToPrn:PRT_MOD_ID");
    if (status != 0 || !found) {
        ReportError(nullptr, status,
                    "SendFileToPrn: return for version string failed dwRet = 0x%x\n", status);
        if (NeedsAnswers(m_eType)) {
            return status != 0 ? status : WAIT_TIMEOUT;
        }
        return 0;
    }
    nDownloadProgress.store(100.0f);
    ReportError(nullptr, 0,
                "The printer returned the identifiers of all loadware modules successfully dwRet "
                "= 0x%x \n",
                0u);
    return 0;
}

// Tells the printer to leave load mode (not after the loader, which restarts
// the printer itself), even after a failed transfer, and closes the file.
// Returns `result`, or the leave command's failure when `result` is 0; a
// failed leave command skips the final pause and leaves the file open.
DWORD CQTLLoader::LeaveLoadMode(DWORD result) {
    if (!RestartsPrinter(m_eType)) {
        const DWORD left = SendCommand(kLeaveLoadMode);
        if (left != 0) {
            return result != 0 ? result : left;
        }
    }
    Sleep(kAfterLeavePauseMs);
    DownloadFile().Close();
    return result;
}

}  // namespace carrow
