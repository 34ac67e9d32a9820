// carrow download: the checks of the file before the printer is touched, and
// the verdict after the download (did the printer take the file?).
#pragma once

#include <string>

#include "carrow_api.h"
#include "command_line.h"
#include "command_report.h"
#include "download_verdict.h"
#include "module_identifiers.h"
#include "printer_session.h"

namespace carrow_cli {

// Reads the file to download: refuses an unreadable file (exit 1), and an
// empty file or one whose name does not end with the type's extension (exit
// 2) unless --force; shows the module identification record it carries.
// The facts of the file, or the failure that ends the command.
Expected<carrow_verdict::DownloadFileFacts> CheckDownloadFile(const CommandLine& line,
                                                              DLFileType type,
                                                              CommandReport& report);

// The end of a download (`step`, with the layer's verdict): the verdict on
// the terminal and in the JSON object ("verdict", "verdict_text"), and the
// exit status: 0 for verified and changed, 1 for mismatch, 1 for unconfirmed
// and unchanged unless --allow-unconfirmed, the failure of the library's
// result otherwise. "Download completed" is said only for a confirmed
// download. `failureNote` adds a line to a failure.
int FinishDownload(const CommandLine& line, CommandReport& report, const StepResult& step,
                   const qtlops::ModuleIdentifiers& after, const std::string& failureNote);

}  // namespace carrow_cli
