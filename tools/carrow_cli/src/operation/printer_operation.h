// The steps that carrow version, download and settings share before and
// around their work with the printer: choosing the printer and starting its
// history record, recording the files, loading the library and holding the
// print queues, finding the reference file.
#pragma once

#include <string>
#include <string_view>

#include "command_line.h"
#include "command_report.h"
#include "command_status.h"
#include "cups_hold.h"
#include "printer_session.h"
#include "qtl/registry.h"
#include "session_recording.h"
#include "settings_file_check.h"

namespace carrow_cli {

// Chooses the printer and, once it is known, starts the history record of
// `operation` with the printer's port and device.
// Warns (standard error, and "printer_table_warning" in the JSON object)
// that the printer table has lines that cannot be read, naming them: a
// printer written there is missing from the list.
// The same after reading the table; a table that cannot be read at all (no
// registry text, too large, not a file) is a failure that says so, instead
// of looking like an empty one.
// Before a change (`change`), only what the file holds counts: a file that
// cannot be reached is left for the write to report.
Status CheckPrinterTable(CommandReport& report, bool change = false);
// The failure for a table that cannot be read, with `why`.
Failure UnreadableTable(const std::string& why);
void WarnOfUnreadTableLines(CommandReport& report, const qtl::registry::Hive& table);

Expected<std::u16string> ResolvePrinter(const CommandLine& line, CommandReport& report,
                                        std::string_view operation);

// The file and, when it can be read, its size and SHA-256 in the history
// record.
void RecordFile(CommandReport& report, const std::string& path);

// The work of one command with the printer: the session with the download
// library and the hold of the print queues, both for the command's life.
class PrinterWork {
  public:
    explicit PrinterWork(const CommandLine& line) : line_(line), session_(line) {}
    // Ends the recording (--record) and says where it is.
    ~PrinterWork();
    PrinterWork(const PrinterWork&) = delete;
    PrinterWork& operator=(const PrinterWork&) = delete;

    // Loads the download library (its log goes with the record), starts the
    // recording that --record asks for and holds the print queues on the
    // printer: what comes before the first step.
    Status Start(CommandReport& report, const std::u16string& printer);

    // The identifiers before the operation (for --compare, for a settings
    // file's header), with `status` shown: timed, in the JSON object under
    // `jsonKey` and in the history record.
    StepResult QueryIdentifiersBefore(CommandReport& report, const std::u16string& printer,
                                      const std::string& status, std::string_view jsonKey,
                                      qtlops::ModuleIdentifiers& identifiers);

    PrinterSession& session() { return session_; }

  private:
    const CommandLine& line_;
    PrinterSession session_;
    operations::SessionRecording recording_;
    CupsQueueHold queueHold_;
};

// The reference file: --ref, else the first .ref beside the settings file.
// It is named in the JSON object and the history record.
Expected<std::string> FindReference(const CommandLine& line, CommandReport& report);

}  // namespace carrow_cli
