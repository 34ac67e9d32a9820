/*
 * Lets an operation run on a device path instead of a configured printer. It chooses a port,
 * prepares a temporary printer entry and calls `dispatch` with a copy of the command line that
 * names this entry. Other commands, and operations without a device, reach `dispatch` unchanged.
 */
#include "one_off_device.h"

#include "add_device.h"
#include "command_report.h"
#include "one_off_printer.h"
#include "qtl/text.h"

namespace carrow_cli {

int RunWithOneOffDevice(const CommandLine& line,
                        const std::function<int(const CommandLine&)>& dispatch) {
    const bool operation = line.command == Command::Version || line.command == Command::Download ||
                           line.command == Command::SettingsRead ||
                           line.command == Command::SettingsWrite ||
                           line.command == Command::SettingsDiff;
    if (!operation || line.device.empty()) {
        return dispatch(line);
    }
    CommandLine forPort = line;
    forPort.detect = false;
    // Without --detect the choice names the port and cannot fail.
    const Expected<AddDevice> chosen =
        ChooseAddDevice(forPort, qtl::Utf8ToUtf16(qtlops::OneOffPrinterName(line.device)));
    // Declared in this scope so that it outlives the call of `dispatch` at the end, which works on
    // the entry prepared here. If no port was chosen, Prepare gets an empty one.
    qtlops::OneOffPrinter table;
    const qtlops::OneOffPrinter::Prepared prepared =
        table.Prepare(line.device, chosen ? chosen->port : std::string());
    if (prepared.problem != qtlops::OneOffPrinter::Problem::None) {
        // The report is made on the failure path only; after a good preparation the dispatched
        // command does its own reporting.
        CommandReport report(line);
        report.json().Text("device", line.device);
        std::string message = prepared.message;
        if (prepared.problem == qtlops::OneOffPrinter::Problem::NoDevice) {
            message +=
                "\nCheck that the printer is plugged in and switched on; carrow ports lists the "
                "serial lines and USB printer nodes of this machine.";
        }
        return report.Fail(Failure{kExitFailure, message});
    }
    CommandLine oneOff = line;
    oneOff.printer = prepared.printer;
    return dispatch(oneOff);
}

}  // namespace carrow_cli
