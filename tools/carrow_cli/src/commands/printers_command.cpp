// carrow printers: the printer table of the registry file.
#include <sys/stat.h>

#include <algorithm>

#include "add_device.h"
#include "command_report.h"
#include "commands.h"
#include "cups_hold.h"
#include "printer_choice.h"
#include "printer_operation.h"
#include "qtl/line_settings.h"
#include "qtl/registry.h"
#include "qtl/spooler.h"
#include "qtl/text.h"
#include "result_report.h"
#include "shown_text.h"

namespace carrow_cli {

using qtlops::IsFamilyPrinter;

using qtl::json::JsonObject;

namespace {

std::string Padded(std::string text, std::size_t width) {
    // Padded by characters, not bytes, so that columns stay aligned.
    const std::size_t characters = qtl::Utf8ToUtf16(text).size();
    if (characters < width) {
        text.append(width - characters, ' ');
    }
    return text;
}

std::string TableError(const char* what, DWORD code) {
    return qtlops::TableWriteFailure(code, what, qtlloader::Audience::CommandLine);
}

}  // namespace

int RunPrintersList(const CommandLine& line) {
    CommandReport report(line);
    // A table that cannot be read must not look like an empty one.
    qtl::registry::Hive table;
    std::string why;
    if (qtl::registry::LoadChecked(table, why) != ERROR_SUCCESS) {
        return report.Fail(UnreadableTable(why));
    }
    // Lines that could not be understood are only warned of; the printers that were read are still
    // listed.
    WarnOfUnreadTableLines(report, table);
    const std::vector<qtlops::FamilyTablePrinter> family = qtlops::ListFamilyTable();
    const std::string tablePath = qtl::registry::FilePath();
    std::vector<JsonObject> entries;
    // The lengths of the headings NAME and PORT, so that a column is never narrower than its
    // heading.
    std::size_t nameWidth = 4;
    std::size_t portWidth = 4;
    for (const auto& [printer, isDefault, queues] : family) {
        // Measured on the shown form, since that is what the rows print; the stored name may
        // differ in length. Names of 10 and 13 characters make the column 13 wide.
        nameWidth = std::max(nameWidth, qtl::Utf8ToUtf16(Shown(printer.name)).size());
        portWidth = std::max(portWidth, qtl::Utf8ToUtf16(Shown(printer.port)).size());
        JsonObject entry;
        // The JSON carries the names as stored, so that a script can pass them back to other
        // commands.
        entry.Text("name", qtl::Utf16ToUtf8(printer.name))
            .Text("port", qtl::Utf16ToUtf8(printer.port))
            .Text("device", qtl::Utf16ToUtf8(printer.device))
            .Bool("default", isDefault)
            .Array("print_queues", QueuesJson(queues));
        entries.push_back(entry);
    }
    // Filled before the test for an empty family, so that case reports an empty "printers" array
    // together with the table's path.
    report.json().Text("printer_table", tablePath).Array("printers", entries);

    if (family.empty()) {
        report.Hint(
            "No printer of the family (names beginning with \"Talvik\") in the printer "
            "table " +
            tablePath +
            ".\nAdd one with: carrow printers add \"Talvik NAME\" --device PATH --default "
            "(carrow ports lists the nodes)\n");
        return report.Succeed();
    }
    std::string text =
        "  " + Padded("NAME", nameWidth) + "  " + Padded("PORT", portWidth) + "  DEVICE\n";
    bool anyDefault = false;
    for (const auto& [printer, isDefault, queues] : family) {
        anyDefault = anyDefault || isDefault;
        // The star and its space take the same two columns as the two spaces in front of the
        // heading.
        text += std::string(isDefault ? "* " : "  ") + Padded(Shown(printer.name), nameWidth) +
                "  " + Padded(Shown(printer.port), portWidth) + "  " + Shown(printer.device) + "\n";
        if (!queues.empty()) {
            text += "    print queue: " + QueuesText(queues) + "\n";
        }
    }
    // The star is explained only if a row has one; the default may be unset or be a printer
    // outside the family, which is not listed.
    if (anyDefault) {
        text += "(* the default printer)\n";
    }
    report.Result(text);
    return report.Succeed();
}

// Everything that can be refused is checked before the table is written: first the name, then the
// table itself, then the device. Only then come the writes, and the report and its hints follow
// once these have succeeded.
int RunPrintersAdd(const CommandLine& line) {
    CommandReport report(line);
    const std::u16string printerName = qtl::Utf8ToUtf16(line.operand);
    report.json()
        .Text("printer", line.operand)
        .Bool("default", line.makeDefault)
        .Text("printer_table", qtl::registry::FilePath());
    // An unusable name is a mistake in the command line, hence the usage exit status, unlike the
    // failures to write further down.
    if (const std::string problem = qtl::spooler::PrinterNameProblem(printerName);
        !problem.empty()) {
        return report.Fail(kExitUsage, problem + ": '" + Shown(line.operand) +
                                           "'.\nChoose a name of at most " +
                                           std::to_string(qtl::spooler::kMaxPrinterNameBytes) +
                                           " bytes on one line, without a backslash.");
    }
    if (const Status table = CheckPrinterTable(report, true); !table) {
        return report.Fail(table.error());
    }
    const Expected<AddDevice> choice = ChooseAddDevice(line, printerName);
    if (!choice) {
        return report.Fail(choice.error());
    }
    const AddDevice& chosen = *choice;
    AddDeviceJson(report.json(), chosen);
    // Must be looked up before the write; afterwards the printer would be found in either case and
    // "Added" could not be told from "Replaced".
    const auto existing = qtl::spooler::FindPrinter(printerName);
    const DWORD code =
        qtlops::WriteFamilyPrinter(printerName, chosen.port, chosen.device, line.makeDefault);
    if (code != 0) {
        return report.Fail(kExitFailure, TableError("write", code));
    }
    // The line settings belong to the port and are a second write, made after the printer's. If it
    // fails the command fails, with the printer already entered.
    if (!line.lineSettings.empty()) {
        const DWORD lineCode =
            qtl::WritePortLineSettings(qtl::Utf8ToUtf16(chosen.port), line.lineSettings);
        if (lineCode != 0) {
            return report.Fail(kExitFailure, TableError("write", lineCode));
        }
        // Parsed and formatted again, so the report gives the settings in the formatter's
        // spelling, not as they were typed.
        report.json().Text("line",
                           qtl::FormatLineSettings(*qtl::ParseLineSettings(line.lineSettings)));
    }
    // A replaced printer keeps the spelling of its name in the table.
    const std::string name = existing ? Shown(existing->name) : Shown(line.operand);
    report.json().Bool("replaced", existing.has_value());
    std::string text = std::string(existing ? "Replaced" : "Added") + " printer \"" + name +
                       "\" (port " + Shown(chosen.port) + ", device " + Shown(chosen.device) +
                       ") in " + qtl::registry::FilePath() + ".\n";
    if (!line.lineSettings.empty()) {
        text += "Its port " + chosen.port + " is set to the line " +
                qtl::FormatLineSettings(*qtl::ParseLineSettings(line.lineSettings)) + ".\n";
    }
    if (line.makeDefault) {
        text += "It is the default printer.\n";
    }
    report.Result(text);
    // Such a printer is added all the same; the hint explains why the user will not find it in the
    // list of carrow printers.
    if (!IsFamilyPrinter(printerName)) {
        report.Hint(
            "Note: its name does not begin with \"Talvik\", so the printer lists of carrow "
            "and QTLLoader leave it out.\n");
    }
    report.Hint(chosen.notes);
    struct stat info {};
    // Only a note and not a failure, because a printer may be entered before its device is plugged
    // in; the exit status stays that of success.
    if (::stat(chosen.device.c_str(), &info) != 0) {
        report.Hint("Note: " + chosen.device +
                    " does not exist (yet); the printer can be used once it is there.\n");
    }
    return report.Succeed();
}

int RunPrintersRemove(const CommandLine& line) {
    CommandReport report(line);
    report.json().Text("printer", line.operand).Text("printer_table", qtl::registry::FilePath());
    // Looked up first to give a missing printer its own message, and to have the name as the table
    // spells it for the removal and the report.
    const auto existing = qtl::spooler::FindPrinter(qtl::Utf8ToUtf16(line.operand));
    if (!existing) {
        return report.Fail(kExitFailure, "there is no printer named \"" + Shown(line.operand) +
                                             "\" in the printer table " +
                                             qtl::registry::FilePath() +
                                             "; carrow printers lists the family's printers.");
    }
    const DWORD code = qtl::spooler::RemovePrinter(existing->name);
    if (code != 0) {
        return report.Fail(kExitFailure, TableError("change", code));
    }
    report.Result("Removed printer \"" + Shown(existing->name) + "\" from " +
                  qtl::registry::FilePath() + ".\n");
    return report.Succeed();
}

}  // namespace carrow_cli
