// The spooler's Windows calls on top of the printer table. A printer handle
// holds the printer's name; every call reads the table anew, so a change of the
// registry file (a printer set to work offline) shows at the next call.
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <unordered_set>

#include "qtl/kernel.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
#include "spooler_info.h"
#include "spooler_monitor_start.h"
#include "spooler_table.h"

namespace {

using qtl::spooler::PrinterRecord;

constexpr DWORD kErrorInvalidLevel = 124;

struct PrinterHandle {
    std::u16string name;  // as the table spells it
};

// The handles this process has open, so that a stale or foreign handle is
// refused with 6 instead of being followed.
class HandleTable {
  public:
    HANDLE Add(std::u16string name) {
        auto* handle = new PrinterHandle{std::move(name)};
        const std::lock_guard<std::mutex> hold(lock_);
        open_.insert(handle);
        return handle;
    }

    std::optional<std::u16string> NameOf(HANDLE handle) {
        const std::lock_guard<std::mutex> hold(lock_);
        const auto it = open_.find(static_cast<PrinterHandle*>(handle));
        if (it == open_.end()) {
            return std::nullopt;
        }
        return (*it)->name;
    }

    bool Remove(HANDLE handle) {
        PrinterHandle* printer = static_cast<PrinterHandle*>(handle);
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (open_.erase(printer) == 0) {
                return false;
            }
        }
        delete printer;
        return true;
    }

  private:
    std::mutex lock_;
    std::unordered_set<PrinterHandle*> open_;
};

HandleTable& Handles() {
    static HandleTable table;
    return table;
}

BOOL Fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// Byte counts handed to callers are DWORDs; a table too big for one cannot be
// handed out.
bool FitsDword(std::size_t bytes) {
    return bytes <= std::numeric_limits<DWORD>::max();
}

}  // namespace

BOOL OpenPrinterW(const char16_t* printerName, HANDLE* printer, PRINTER_DEFAULTSW* /*defaults*/) {
    // Access rights are not checked: the table belongs to the one user who
    // runs the tools.
    try {
        if (printer == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        *printer = nullptr;
        const std::u16string_view name = qtl::U16View(printerName);
        const std::optional<PrinterRecord> record =
            name.empty() ? std::nullopt : qtl::spooler::FindPrinter(name);
        if (!record) {
            return Fail(name.empty() ? ERROR_INVALID_PRINTER_NAME
                                     : qtl::spooler::MissingPrinterError());
        }
        *printer = Handles().Add(record->name);
        return 1;
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL ClosePrinter(HANDLE printer) {
    if (!Handles().Remove(printer)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    return 1;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed) {
    try {
        const std::optional<std::u16string> name = Handles().NameOf(printer);
        if (!name) {
            return Fail(ERROR_INVALID_HANDLE);
        }
        if (level != 2) {
            return Fail(kErrorInvalidLevel);
        }
        if (needed == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        std::optional<PrinterRecord> record = qtl::spooler::FindPrinter(*name);
        if (!record) {
            return Fail(ERROR_INVALID_PRINTER_NAME);  // removed since it was opened
        }
        const std::vector<PrinterRecord> printers{std::move(*record)};
        const std::size_t bytes = qtl::spooler::detail::InfoBytes(level, printers);
        if (!FitsDword(bytes)) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        *needed = static_cast<DWORD>(bytes);
        if (buffer == nullptr || bufferSize < bytes) {
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        qtl::spooler::detail::WriteInfo(level, printers, buffer);
        return 1;
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

DWORD GetPrinterDataW(HANDLE printer, const char16_t* valueName, DWORD* type, BYTE* data,
                      DWORD size, DWORD* needed) {
    try {
        const std::optional<std::u16string> name = Handles().NameOf(printer);
        if (!name) {
            return ERROR_INVALID_HANDLE;
        }
        if (valueName == nullptr || needed == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        const std::u16string_view wanted = qtl::U16View(valueName);
        if (qtl::EqualsIgnoreCase(wanted, u"Model")) {
            // Whatever the outcome, the query goes on: a monitor that is not
            // there shows as 1722 when the caller connects.
            qtl::spooler::detail::EnsureMonitorRunning();
        }
        qtl::registry::Value value;
        const DWORD found = qtl::spooler::detail::ReadPrinterValue(*name, wanted, value);
        if (found != ERROR_SUCCESS) {
            return found;
        }
        if (!FitsDword(value.data.size())) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (type != nullptr) {
            *type = value.type;
        }
        *needed = static_cast<DWORD>(value.data.size());
        // A null buffer has room for nothing, whatever size it is said to have.
        if (data == nullptr ? !value.data.empty() : size < value.data.size()) {
            return ERROR_MORE_DATA;
        }
        if (!value.data.empty()) {
            std::memcpy(data, value.data.data(), value.data.size());
        }
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

BOOL EnumPrintersW(DWORD flags, char16_t* name, DWORD level, BYTE* buffer, DWORD bufferSize,
                   DWORD* needed, DWORD* returned) {
    try {
        if (needed == nullptr || returned == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        *needed = 0;
        *returned = 0;
        if (!qtl::spooler::detail::IsSupportedInfoLevel(level)) {
            return Fail(kErrorInvalidLevel);
        }
        // Only this computer's printers can be listed; there is no print server
        // to ask for its own.
        if (!qtl::U16View(name).empty()) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        // All printers of the table are local; there are no connections.
        std::vector<PrinterRecord> printers;
        if ((flags & PRINTER_ENUM_LOCAL) != 0) {
            printers = qtl::spooler::ListPrinters();
        }
        const std::size_t bytes = qtl::spooler::detail::InfoBytes(level, printers);
        if (!FitsDword(bytes)) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        *needed = static_cast<DWORD>(bytes);
        if (bytes > 0 && (buffer == nullptr || bufferSize < bytes)) {
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        if (bytes > 0) {
            qtl::spooler::detail::WriteInfo(level, printers, buffer);
        }
        *returned = static_cast<DWORD>(printers.size());
        return 1;
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL GetDefaultPrinterW(char16_t* buffer, DWORD* size) {
    try {
        if (size == nullptr) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        const std::optional<std::u16string> defaultName = qtl::spooler::DefaultPrinterName();
        // The printer's name as the table spells it, so that it matches the
        // enumeration.
        const std::optional<PrinterRecord> printer = defaultName && !defaultName->empty()
                                                         ? qtl::spooler::FindPrinter(*defaultName)
                                                         : std::nullopt;
        if (!printer) {
            return Fail(ERROR_FILE_NOT_FOUND);
        }
        const std::size_t chars = printer->name.size() + 1;
        if (!FitsDword(chars)) {
            return Fail(ERROR_NOT_ENOUGH_MEMORY);
        }
        const DWORD capacity = *size;
        *size = static_cast<DWORD>(chars);
        if (buffer == nullptr || capacity < chars) {
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        qtl::CopyU16(buffer, capacity, printer->name);
        return 1;
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}
