// CQTLLoader: the loader of one library call. It owns the call's printer
// handle and carries out the printer operations that every loader shares;
// subclasses supply the per-type load command (download_loaders.*) and the
// settings transfer (ini_loader*). Which file holds which group:
//   loader.cpp           construction, the do-nothing defaults, ConnectPrinter
//                        and DisconnectPrinter
//   port_kind.cpp        GetPortKind
//   load_mode.cpp        SwitchLoad and its steps, ExitLoadMode, GetRelease
//   call_prt_read.cpp    CallPrtRead (the wait for one wanted answer; reading
//                        one answer and judging it are in answer_read.*)
//   write_to_printer.cpp WriteToPrinter and SendCommand
//   file_transfer.cpp    OpenFile, SendFileToPrn and its steps
// Every wait of these dialogues is named in dialogue_timings.h, every command
// byte sequence in printer_commands.h.
#pragma once

#include <array>
#include <cstddef>

#include "carrow_api.h"
#include "dialogue_timings.h"
#include "prt_api.h"
#include "qtl/win_types.h"

namespace carrow {

// Port kinds of the printer's port name.
inline constexpr DWORD PORT_USB = 101;    // begins with "USB"
inline constexpr DWORD PORT_COM = 102;    // begins with "COM"
inline constexpr DWORD PORT_OTHER = 103;  // anything else

// Room for the longest load command (the font command, 8 bytes).
inline constexpr std::size_t kLoadCommandCapacity = 8;
using LoadCommand = std::array<BYTE, kLoadCommandCapacity>;

// Bytes of one data page of a file transfer.
inline constexpr LONG kPageSize = static_cast<LONG>(kTransferPageBytes);

// CallPrtRead's `found` for identifiers that a zero byte cut short.
inline constexpr BYTE kFoundCutShort = 2;

class CQTLLoader {
  public:
    CQTLLoader();
    virtual ~CQTLLoader();
    CQTLLoader(const CQTLLoader&) = delete;
    CQTLLoader& operator=(const CQTLLoader&) = delete;

    // Settings transfer; the base versions do nothing (write 0, read 1).
    virtual DWORD WriteINI(const char16_t* settingsFile, const char16_t* referenceFile);
    virtual DWORD ReadINI(const char16_t* referenceFile, IniHeader header,
                          const char16_t* settingsFile);
    // The per-type load command with the announced size (low byte first).
    // The base version builds nothing (length 0).
    virtual void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                 BYTE high);

    // Whether a connection waits for the printer's node to appear: only
    // after a USB restart, when the printer drops off the bus and comes back.
    enum class NodeWait { No, UntilBack };
    // Opens and claims the printer; on failure no handle is left open. A
    // printer whose node is not there fails at once unless `wait` says the
    // node is coming back.
    DWORD ConnectPrinter(const char16_t* printerName, NodeWait wait = NodeWait::No);
    // Closes the handle; always 0.
    DWORD DisconnectPrinter();
    // PORT_USB, PORT_COM or PORT_OTHER from the printer's port name. A printer
    // that cannot be looked up, or has no port name, counts as PORT_OTHER.
    DWORD GetPortKind(const char16_t* printerName);
    // Switches the printer into (enter) or out of load mode and waits for its
    // acknowledgement.
    DWORD SwitchLoad(bool enter, const char16_t* printerName);
    // Sends the leave command without waiting for an answer.
    DWORD ExitLoadMode();
    // Asks for the module identifiers and copies them into `identifiers`
    // (QTL_VERSION_BUFFER_SIZE bytes, may be null). Non-zero when they did not
    // come.
    DWORD GetRelease(char* identifiers);
    // Waits up to `firstWait` ms for a first answer, then polls without
    // waiting until an answer of `wantedType` came or `count` reads were made.
    // Reads that deliver an answer that cannot be the wanted one (status
    // answers and other dropped answers) do not count; the whole wait then
    // ends at the latest `firstWait` + `count` × 100 ms after it began.
    // `found` becomes 1 when the wanted answer came, kFoundCutShort when it
    // was identifiers with a zero byte inside (`data` is then empty). `data` (may be null) of
    // `dataSize` bytes receives the identifiers text of a PRT_MOD_ID answer
    // or the value of a settings-value answer as decimal text, cut to fit;
    // `settingCode` (may be null) receives the code that a settings-value
    // answer names. Returns the status of the last read.
    DWORD CallPrtRead(DWORD firstWait, int count, DWORD wantedType, BYTE& found, char* data,
                      const char* tag, std::size_t dataSize = QTL_VERSION_BUFFER_SIZE,
                      LONG* settingCode = nullptr);
    // Writes all `length` bytes (in); `length` (out) is the count written.
    DWORD WriteToPrinter(const char* data, DWORD& length);

    // Opens the file to download and notes its size.
    DWORD OpenFile(const char16_t* filePath);
    // Sends the open file: load command, readiness, pages, identifiers, leave
    // command. The printer must be connected and in load mode.
    DWORD SendFileToPrn(char* identifiers, const char16_t* printerName);

    LONG m_nFileSize = 0;
    PRTHANDLE m_PrtHandle = nullptr;
    DLFileType m_eType{};

  protected:
    // One PrtWrite of `length` bytes; its result (the count written is not
    // looked at). The array form sends all bytes of a command array of
    // printer_commands.h (these have no terminator).
    DWORD SendCommand(const char* bytes, std::size_t length);
    template <std::size_t N>
    DWORD SendCommand(const char (&bytes)[N]) {
        return SendCommand(bytes, N);
    }

  private:
    // The steps of SwitchLoad: the enter command and what the printer's
    // restart asks of the line, then the printer's acknowledgement.
    DWORD EnterLoadMode(const char16_t* printerName);
    DWORD ReconnectAfterRestart(const char16_t* printerName);
    void FollowLoadModeLineSpeed();
    DWORD AwaitLoadModeAcknowledged();

    // The steps of SendFileToPrn, in order.
    DWORD AnnounceFile();
    DWORD AwaitReadyToLoad();
    DWORD SendPages(char* page);
    DWORD AwaitIdentifiers(char* identifiers, const char16_t* printerName);
    DWORD LeaveLoadMode(DWORD result);
};

}  // namespace carrow
