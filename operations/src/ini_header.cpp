#include "ini_header.h"

#include "program_texts.h"

namespace qtlloader {

IniHeader EmptyIniHeader() {
    return IniHeader{nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr};
}

bool BuildIniHeader(bool hasLoaderVersion, ModuleStrings& modules, IniHeader& header) {
    if (!hasLoaderVersion) {
        return false;
    }
    modules.printerType = kPrinterType;
    header.ModName = modules.modRevision.c_str();
    header.BestTxt = modules.printerType.c_str();
    header.ModFile = modules.modFile.c_str();
    header.FntFile = modules.fntFile.c_str();
    header.FrmFile = modules.frmFile.c_str();
    header.TbfFile = modules.tbfFile.c_str();
    header.PgaFile = modules.pgaFile.c_str();
    header.MsrFile = modules.msrFile.c_str();
    header.MicFile = nullptr;
    return true;
}

}  // namespace qtlloader
