// The three operations behind the exports, each one complete dialogue with
// the printer from connection to close. They catch every exception, so none
// crosses the library boundary, and they flush the log before they return so
// that it is complete after every operation.
#pragma once

#include "carrow_api.h"

namespace carrow {

DWORD RunDownload(const char16_t* printerName, const char16_t* filePath, DLFileType type,
                  char* moduleIdentifiers);
DWORD RunVersionQuery(const char16_t* printerName, char* moduleIdentifiers);
DWORD RunLoadSettings(const char16_t* printerName, const char16_t* settingsFileToSend,
                      const char16_t* referenceFile, const char16_t* settingsFileToCreate,
                      DLFileType type, IniHeader header);

}  // namespace carrow
