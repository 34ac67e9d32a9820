/*
 * Settles on one printer name from a table already in memory, or explains in an error what the
 * user can do next. ChoosePrinter tries its sources in a fixed order and returns at the first that
 * decides; a requested name missing from the table ends the search instead of falling through to
 * the default. The family filter feeds the single-printer fallback as well as the lists in the
 * messages.
 */
#include "printer_choice.h"

#include "printer_list.h"
#include "qtl/text.h"

namespace carrow_cli {

namespace {

std::string NameList(const std::vector<qtl::spooler::PrinterRecord>& printers) {
    std::string list;
    for (const auto& printer : printers) {
        list += "\n  " + qtl::Utf16ToUtf8(printer.name);
    }
    return list;
}

// The result points into the table, so it is valid while the table lives and is not changed. Of
// names that differ in case alone the first in table order wins; null means no match.
const qtl::spooler::PrinterRecord* Find(const std::vector<qtl::spooler::PrinterRecord>& table,
                                        std::u16string_view name) {
    for (const auto& printer : table) {
        if (qtl::EqualsIgnoreCaseUnicode(printer.name, name)) {
            return &printer;
        }
    }
    return nullptr;
}

std::string AddHint() {
    return "Add one with: carrow printers add \"Talvik NAME\" --device PATH --default "
           "(carrow ports lists the nodes), or name the node with --device PATH";
}

}  // namespace

bool IsFamilyPrinter(std::u16string_view name) {
    return name.starts_with(qtlloader::kFamilyPrefix);
}

std::vector<qtl::spooler::PrinterRecord> FamilyPrinters(
    const std::vector<qtl::spooler::PrinterRecord>& table) {
    std::vector<qtl::spooler::PrinterRecord> family;
    for (const auto& printer : table) {
        if (IsFamilyPrinter(printer.name)) {
            family.push_back(printer);
        }
    }
    return family;
}

PrinterChoice ChoosePrinter(const std::optional<std::string>& requested,
                            const std::vector<qtl::spooler::PrinterRecord>& table,
                            const std::optional<std::u16string>& defaultName,
                            const std::string& tablePath) {
    PrinterChoice choice;
    const std::vector<qtl::spooler::PrinterRecord> family = FamilyPrinters(table);
    if (requested) {
        // A printer outside the family is accepted when it is named outright; the family test
        // applies to the default printer and the fallback.
        if (const auto* printer = Find(table, qtl::Utf8ToUtf16(*requested))) {
            choice.name = printer->name;
            return choice;
        }
        choice.error = "there is no printer named \"" + *requested + "\" in the printer table " +
                       tablePath + ".";
        choice.error += family.empty() ? "\n" + AddHint()
                                       : "\nThe printers of the family are:" + NameList(family);
        return choice;
    }
    if (defaultName) {
        const auto* printer = Find(table, *defaultName);
        // A default that is missing from the table or belongs to another family is no error: the
        // choice falls through to the family count below.
        if (printer != nullptr && IsFamilyPrinter(printer->name)) {
            choice.name = printer->name;
            return choice;
        }
    }
    if (family.size() == 1) {
        choice.name = family.front().name;
        return choice;
    }
    if (family.empty()) {
        choice.error =
            "there is no printer of the family (names beginning with \"Talvik\") in "
            "the printer table " +
            tablePath + ".\n" + AddHint();
        return choice;
    }
    // Reached with two or more family printers. The two earlier errors leave usageError false,
    // because there the table lacks the printer.
    choice.usageError = true;
    choice.error =
        "there are several printers of the family and none is the default: name one with "
        "--printer NAME, or make one the default (carrow printers add NAME ... --default).\n"
        "The printers of the family are:" +
        NameList(family);
    return choice;
}

}  // namespace carrow_cli
