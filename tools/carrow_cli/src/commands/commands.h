// The commands of carrow; each returns the tool's exit status.
#pragma once

#include "command_line.h"

namespace carrow_cli {

int RunPrintersList(const CommandLine& line);
int RunPrintersAdd(const CommandLine& line);
int RunPrintersRemove(const CommandLine& line);
int RunVersion(const CommandLine& line);
int RunDownload(const CommandLine& line);
int RunSettingsRead(const CommandLine& line);
int RunSettingsWrite(const CommandLine& line);
int RunSettingsDiff(const CommandLine& line);
int RunHistory(const CommandLine& line);
int RunPorts(const CommandLine& line);
int RunBatch(const CommandLine& line);

}  // namespace carrow_cli
