// The print spooler: the printer table kept in the registry file, one key per
// printer under
//   HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Print\Printers\<name>
// with the values Port (text, e.g. "USB001", "COM1:"), Device (text: the
// device node the port monitor opens), Attributes (dword; 0x400 = work
// offline), Status (dword) and Model (text). The default printer is the
// Default value (text) of the Printers key. Printers enumerate in file order.
// The calls keep the Windows names, results and error codes: a failing call
// returns 0 (FALSE) and sets the thread's last-error code (1801 for an
// unknown printer, 122 for a buffer that is too small), except
// GetPrinterDataW, which returns its code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "qtl/win_types.h"

using HANDLE = void*;

inline constexpr DWORD PRINTER_ATTRIBUTE_WORK_OFFLINE = 0x00000400;
inline constexpr DWORD PRINTER_ENUM_LOCAL = 0x00000002;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 0x00000004;
inline constexpr DWORD PRINTER_ALL_ACCESS = 0x000F000C;

struct PRINTER_DEFAULTSW {
    char16_t* pDatatype;
    void* pDevMode;
    DWORD DesiredAccess;
};

struct PRINTER_INFO_2W {
    char16_t* pServerName;
    char16_t* pPrinterName;
    char16_t* pShareName;
    char16_t* pPortName;
    char16_t* pDriverName;
    char16_t* pComment;
    char16_t* pLocation;
    void* pDevMode;
    char16_t* pSepFile;
    char16_t* pPrintProcessor;
    char16_t* pDatatype;
    char16_t* pParameters;
    void* pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
};

struct PRINTER_INFO_4W {
    char16_t* pPrinterName;
    char16_t* pServerName;
    DWORD Attributes;
};

BOOL OpenPrinterW(const char16_t* printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only. With a buffer too small (or null), fails with 122 and sets
// `needed`; the texts are stored in the buffer behind the record.
BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed);
// Returns 0 or an error code: 2 for a value the printer does not have, 234
// (with `needed` set) when the buffer is too small. Asking for "Model" makes
// sure the port monitor runs: when nothing listens at its socket, qtl-monitor
// is started (QTL_MONITOR, else beside libnorvik.so, else on PATH), detached,
// and the call waits until it listens; not when the monitor key
// HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Print\Monitors\Quintal Monitor
// has AutoStart = dword:0.
DWORD GetPrinterDataW(HANDLE printer, const char16_t* valueName, DWORD* type, BYTE* data,
                      DWORD size, DWORD* needed);
// Levels 2 and 4, flags PRINTER_ENUM_LOCAL and/or PRINTER_ENUM_CONNECTIONS
// (all printers of the table are local). Fails with 122 and sets `needed`
// when the buffer is too small.
BOOL EnumPrintersW(DWORD flags, char16_t* name, DWORD level, BYTE* buffer, DWORD bufferSize,
                   DWORD* needed, DWORD* returned);
// The default printer's name; fails with 2 when there is none (or when the
// Default value names no printer of the table), with 122 when `size` (in
// characters, with the terminator) is too small, and sets `size` to the need.
BOOL GetDefaultPrinterW(char16_t* buffer, DWORD* size);

namespace qtl::spooler {

// A printer of the table, as the port monitor and the tools see it.
struct PrinterRecord {
    std::u16string name;
    std::u16string port;
    std::u16string device;
    DWORD attributes = 0;
    DWORD status = 0;
    std::u16string model;
};

// All printers in file order.
std::vector<PrinterRecord> ListPrinters();
// The printer of that name (compared without regard to case), if any.
std::optional<PrinterRecord> FindPrinter(std::u16string_view name);
// The error for a printer that FindPrinter did not find: 4
// (ERROR_TOO_MANY_OPEN_FILES) when the table could not be opened for want of
// file descriptors, else 1801 (ERROR_INVALID_PRINTER_NAME).
DWORD MissingPrinterError();
// The Default value of the Printers key, if set.
std::optional<std::u16string> DefaultPrinterName();
// The longest printer name, in bytes of UTF-8: with the batch's "<n>-"
// before it and ".ini" after it, it still fits one file name (255 bytes).
inline constexpr std::size_t kMaxPrinterNameBytes = 200;

// Empty when `name` can be a printer's name; else why not: empty, longer
// than kMaxPrinterNameBytes, holding a backslash (it separates keys in the
// table) or a control character (a line break would split the table's line).
std::string PrinterNameProblem(std::u16string_view name);

// Adds or replaces a printer, and optionally makes it the default. Returns 0
// or a system error code (5 when the registry file cannot be written, 1801
// for a name that PrinterNameProblem refuses).
DWORD AddPrinter(const PrinterRecord& printer, bool makeDefault);
// Removes a printer (and the Default value when it named it): 0, or 1801.
DWORD RemovePrinter(std::u16string_view name);

}  // namespace qtl::spooler
