/*
 * Settles which printer name a command uses, from values the caller has already read.
 * ChoosePrinter filters the table through FamilyPrinters, then tries the request, the default and
 * a lone family printer in that order, and otherwise ends in a failure worded by how many family
 * printers there are. No state is kept between calls, and the table's path serves only the
 * messages.
 */
#include "printer_choice.h"

#include "printer_list.h"
#include "qtl/text.h"
#include "shown_text.h"

namespace carrow_cli {

namespace {

// Each name brings its own line break in front, so the list can follow a colon directly and needs
// no separator handling.
std::string NameList(const std::vector<qtl::spooler::PrinterRecord>& printers) {
    std::string list;
    for (const auto& printer : printers) {
        list += "\n  " + Shown(printer.name);
    }
    return list;
}

// The result points into `table` and is good only while that vector lives unchanged. If two names
// differ only in letter case, the first in table order wins.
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

Expected<std::u16string> ChoosePrinter(const std::optional<std::string>& requested,
                                       const std::vector<qtl::spooler::PrinterRecord>& table,
                                       const std::optional<std::u16string>& defaultName,
                                       const std::string& tablePath) {
    const std::vector<qtl::spooler::PrinterRecord> family = FamilyPrinters(table);
    if (requested) {
        // A request is looked up in the whole table, so a printer outside the family can be used
        // by naming it. A miss ends in a failure; it does not fall through to the default.
        if (const auto* printer = Find(table, qtl::Utf8ToUtf16(*requested))) {
            return printer->name;
        }
        return Failure{kExitFailure, "there is no printer named \"" + *requested +
                                         "\" in the printer table " + tablePath + "." +
                                         (family.empty() ? "\n" + AddHint()
                                                         : "\nThe printers of the family are:" +
                                                               NameList(family))};
    }
    if (defaultName) {
        const auto* printer = Find(table, *defaultName);
        // A default that is absent from the table or outside the family is no error: the choice
        // goes on to a lone family printer.
        if (printer != nullptr && IsFamilyPrinter(printer->name)) {
            return printer->name;
        }
    }
    if (family.size() == 1) {
        return family.front().name;
    }
    if (family.empty()) {
        return Failure{kExitFailure,
                       "there is no printer of the family (names beginning with \"Talvik\") in "
                       "the printer table " +
                           tablePath + ".\n" + AddHint()};
    }
    // Two or more family printers remain here, since one and none have returned above. Only this
    // case is a usage error, because naming a printer on the command line settles it.
    return Failure{
        kExitUsage,
        "there are several printers of the family and none is the default: name one with "
        "--printer NAME, or make one the default (carrow printers add NAME ... --default).\n"
        "The printers of the family are:" +
            NameList(family)};
}

}  // namespace carrow_cli
