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
    header.ModFile = ModuleFileOf(modules, DL_MOD).c_str();
    header.FntFile = ModuleFileOf(modules, DL_FNT).c_str();
    header.FrmFile = ModuleFileOf(modules, DL_FRM).c_str();
    header.TbfFile = ModuleFileOf(modules, DL_TBF).c_str();
    header.PgaFile = ModuleFileOf(modules, DL_PGA).c_str();
    header.MsrFile = ModuleFileOf(modules, DL_MSR).c_str();
    header.MicFile = nullptr;
    return true;
}

}  // namespace qtlloader
