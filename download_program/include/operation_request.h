// Everything a download or settings operation reads from the dialog, copied
// when it starts, so that choices made while it runs (file type, paths,
// printer, a later query's module strings) neither change nor invalidate it.
#pragma once

#include <optional>
#include <string>

#include "carrow_api.h"
#include "version_info.h"

namespace qtlloader {

struct OperationRequest {
    DLFileType type = DL_MOD;
    std::u16string printer;         // the chosen printer-list entry
    std::u16string filePath;        // file to download, or settings file to send
    std::u16string iniOutPath;      // settings file to create (a settings read)
    std::u16string basePath;        // folder searched for the reference file
    bool hasLoaderVersion = false;  // the loader's version field is not empty
    ModuleStrings modules;          // for a settings read's header
    std::string deviceNode;         // the printer's device node, for access advice
    bool usbPort = false;           // the printer's port is a USB port
    std::string logFolder;          // the folder of Carrow.log
    unsigned serial = 0;            // the dialog's number of the operation
    // The printer's identifiers before a download (the last query's or
    // download's); none when not known. The verdict compares with them.
    std::optional<std::string> identifiersBefore;
};

}  // namespace qtlloader
