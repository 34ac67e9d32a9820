// The header block of a settings file read from the printer: the printer
// type and the parts of the module identifiers of the last query.
#pragma once

#include "carrow_api.h"
#include "version_info.h"

namespace qtlloader {

// An IniHeader whose texts all are null (a settings write).
IniHeader EmptyIniHeader();

// Fills `header` from `modules` (whose printer type it sets to "Quintal 7300")
// and returns true, or returns false when there is no version information
// (`hasLoaderVersion` false). The header points into `modules`, which must
// stay unchanged while the header is in use.
bool BuildIniHeader(bool hasLoaderVersion, ModuleStrings& modules, IniHeader& header);

}  // namespace qtlloader
