// The printer table: one registry key per printer below the Printers key,
// enumerated in file order, and the Default value of the Printers key.
#include "spooler_table.h"

#include <new>

#include "qtl/spooler.h"
#include "qtl/text.h"

namespace qtl::spooler {

namespace {

using detail::kPrintersKey;
using registry::Hive;
using registry::Key;

std::u16string PrinterKeyPath(std::u16string_view keyName) {
    std::u16string path(kPrintersKey);
    path += u'\\';
    path += keyName;
    return path;
}

// The printer's key name as written in the file, found without regard to case.
std::optional<std::u16string> KeyNameOf(const Hive& hive, std::u16string_view name) {
    for (std::u16string& keyName : hive.SubkeyNames(kPrintersKey)) {
        if (EqualsIgnoreCaseUnicode(keyName, name)) {
            return std::move(keyName);
        }
    }
    return std::nullopt;
}

std::u16string TextOf(const Key* key, std::u16string_view valueName) {
    const registry::Value* value = key != nullptr ? key->FindValue(valueName) : nullptr;
    if (value == nullptr) {
        return {};
    }
    return registry::AsString(*value).value_or(std::u16string{});
}

DWORD DwordOf(const Key* key, std::u16string_view valueName) {
    const registry::Value* value = key != nullptr ? key->FindValue(valueName) : nullptr;
    if (value == nullptr) {
        return 0;
    }
    return registry::AsDword(*value).value_or(0);
}

PrinterRecord ReadRecord(const Hive& hive, std::u16string keyName) {
    // A printer key that only exists as the parent of other keys has no values.
    const Key* key = hive.FindKey(PrinterKeyPath(keyName));
    PrinterRecord record;
    record.name = std::move(keyName);
    record.port = TextOf(key, u"Port");
    record.device = TextOf(key, u"Device");
    record.attributes = DwordOf(key, u"Attributes");
    record.status = DwordOf(key, u"Status");
    record.model = TextOf(key, u"Model");
    return record;
}

std::optional<std::u16string> DefaultOf(const Hive& hive) {
    const Key* printers = hive.FindKey(kPrintersKey);
    const registry::Value* value = printers != nullptr ? printers->FindValue(u"Default") : nullptr;
    if (value == nullptr) {
        return std::nullopt;
    }
    return registry::AsString(*value);
}

// A text field is stored when it has a text; an empty field is no value, so
// that a record reads back exactly as it was written.
void StoreText(Key& key, std::u16string_view valueName, std::u16string_view text) {
    if (text.empty()) {
        key.DeleteValue(valueName);
    } else {
        key.SetValue(registry::StringValue(std::u16string(valueName), text));
    }
}

// Key names cannot hold a backslash (it separates the path's parts).
bool IsValidPrinterName(std::u16string_view name) {
    return PrinterNameProblem(name).empty();
}

}  // namespace

std::string PrinterNameProblem(std::u16string_view name) {
    if (name.empty()) {
        return "a printer's name cannot be empty";
    }
    const std::size_t bytes = Utf16ToUtf8(name).size();
    if (bytes > kMaxPrinterNameBytes) {
        return "a printer's name may have at most " + std::to_string(kMaxPrinterNameBytes) +
               " bytes (this one has " + std::to_string(bytes) +
               "), so that it fits the batch's file and folder names";
    }
    if (name.find(u'\\') != std::u16string_view::npos) {
        return "a printer's name cannot hold a backslash";
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] < 0x20 || name[i] == 0x7F || (name[i] >= 0x80 && name[i] <= 0x9F)) {
            return "a printer's name cannot hold a line break or another control character "
                   "(character " +
                   std::to_string(i + 1) + ")";
        }
    }
    return {};
}

std::vector<PrinterRecord> ListPrinters() {
    const Hive hive = registry::Load();
    std::vector<PrinterRecord> printers;
    for (std::u16string& keyName : hive.SubkeyNames(kPrintersKey)) {
        printers.push_back(ReadRecord(hive, std::move(keyName)));
    }
    return printers;
}

std::optional<PrinterRecord> FindPrinter(std::u16string_view name) {
    const Hive hive = registry::Load();
    std::optional<std::u16string> keyName = KeyNameOf(hive, name);
    if (!keyName) {
        return std::nullopt;
    }
    return ReadRecord(hive, std::move(*keyName));
}

DWORD MissingPrinterError() {
    Hive hive;
    std::string why;
    return registry::LoadChecked(hive, why) == ERROR_TOO_MANY_OPEN_FILES
               ? ERROR_TOO_MANY_OPEN_FILES
               : ERROR_INVALID_PRINTER_NAME;
}

std::optional<std::u16string> DefaultPrinterName() {
    return DefaultOf(registry::Load());
}

DWORD AddPrinter(const PrinterRecord& printer, bool makeDefault) {
    if (!IsValidPrinterName(printer.name)) {
        return ERROR_INVALID_PRINTER_NAME;
    }
    try {
        return registry::Update([&](Hive& hive) {
            // Replacing a printer keeps its key (its place in the file and the
            // spelling of its name) and values other than the table's own.
            const std::u16string keyName = KeyNameOf(hive, printer.name).value_or(printer.name);
            Key& key = hive.CreateKey(PrinterKeyPath(keyName));
            StoreText(key, u"Port", printer.port);
            StoreText(key, u"Device", printer.device);
            key.SetValue(registry::DwordValue(u"Attributes", printer.attributes));
            key.SetValue(registry::DwordValue(u"Status", printer.status));
            StoreText(key, u"Model", printer.model);
            if (makeDefault) {
                hive.CreateKey(kPrintersKey).SetValue(registry::StringValue(u"Default", keyName));
            }
        });
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD RemovePrinter(std::u16string_view name) {
    if (!KeyNameOf(registry::Load(), name)) {
        return ERROR_INVALID_PRINTER_NAME;
    }
    bool found = false;
    DWORD result = ERROR_SUCCESS;
    try {
        result = registry::Update([&](Hive& hive) {
            // Looked up again under the file's lock: another process may have
            // removed it in the meantime.
            const std::optional<std::u16string> keyName = KeyNameOf(hive, name);
            if (!keyName) {
                return;
            }
            found = true;
            hive.DeleteTree(PrinterKeyPath(*keyName));
            const std::optional<std::u16string> defaultName = DefaultOf(hive);
            if (defaultName && EqualsIgnoreCaseUnicode(*defaultName, name)) {
                if (Key* printers = hive.FindKey(kPrintersKey)) {
                    printers->DeleteValue(u"Default");
                }
            }
        });
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (result != ERROR_SUCCESS) {
        return result;
    }
    return found ? ERROR_SUCCESS : ERROR_INVALID_PRINTER_NAME;
}

namespace detail {

DWORD ReadPrinterValue(std::u16string_view printerName, std::u16string_view valueName,
                       registry::Value& value) {
    const Hive hive = registry::Load();
    const std::optional<std::u16string> keyName = KeyNameOf(hive, printerName);
    if (!keyName) {
        return MissingPrinterError();
    }
    const Key* key = hive.FindKey(PrinterKeyPath(*keyName));
    const registry::Value* found = key != nullptr ? key->FindValue(valueName) : nullptr;
    if (found == nullptr) {
        return ERROR_FILE_NOT_FOUND;
    }
    value = *found;
    return ERROR_SUCCESS;
}

}  // namespace detail

}  // namespace qtl::spooler
