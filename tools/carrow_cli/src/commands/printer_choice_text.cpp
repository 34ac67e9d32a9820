/*
 * Turns the outcome of the printer choice into the chosen printer or a failure that says what to
 * type instead. The choice itself is made by qtlops::ChoosePrinter; the code here only words its
 * problem, with NameList and AddHint supplying the known names and the way to add one. The usage
 * exit status is kept for the case the command line can settle, several printers without a
 * default.
 */
#include "printer_choice_text.h"

#include "printer_choice.h"
#include "qtl/text.h"
#include "shown_text.h"

namespace carrow_cli {

namespace {

std::string NameList(const std::vector<qtl::spooler::PrinterRecord>& printers) {
    std::string list;
    for (const auto& printer : printers) {
        // Each name brings its own line end in front, so the list can follow a colon directly.
        list += "\n  " + Shown(printer.name);
    }
    return list;
}

std::string AddHint() {
    return "Add one with: carrow printers add \"Talvik NAME\" --device PATH --default "
           "(carrow ports lists the nodes), or name the node with --device PATH";
}

}  // namespace

Expected<std::u16string> ChoosePrinter(const std::optional<std::string>& requested,
                                       const std::vector<qtl::spooler::PrinterRecord>& table,
                                       const std::optional<std::u16string>& defaultName,
                                       const std::string& tablePath) {
    // Left unset when no printer was asked for, which the choice must be able to tell from an
    // empty name.
    std::optional<std::u16string> name;
    if (requested) {
        name = qtl::Utf8ToUtf16(*requested);
    }
    const qtlops::PrinterChoice choice = qtlops::ChoosePrinter(name, table, defaultName);
    switch (choice.problem) {
        case qtlops::PrinterChoiceProblem::None:
            return choice.printer;
        case qtlops::PrinterChoiceProblem::NotInTable:
            return Failure{kExitFailure,
                           "there is no printer named \"" + requested.value_or("") +
                               "\" in the printer table " + tablePath + "." +
                               (choice.family.empty() ? "\n" + AddHint()
                                                      : "\nThe printers of the family are:" +
                                                            NameList(choice.family))};
        case qtlops::PrinterChoiceProblem::NoFamilyPrinter:
            return Failure{kExitFailure,
                           "there is no printer of the family (names beginning with \"Talvik\") in "
                           "the printer table " +
                               tablePath + ".\n" + AddHint()};
        case qtlops::PrinterChoiceProblem::SeveralWithoutDefault:
            // Leaves the switch for the return below it, so every path out of the function yields
            // a value.
            break;
    }
    return Failure{
        kExitUsage,
        "there are several printers of the family and none is the default: name one with "
        "--printer NAME, or make one the default (carrow printers add NAME ... --default).\n"
        "The printers of the family are:" +
            NameList(choice.family)};
}

}  // namespace carrow_cli
