// What the dialog hands the operation layer: the library as the program
// links it.
#pragma once

#include "carrow_api.h"
#include "printer_operation_run.h"

namespace qtlloader {

// The library as this program links it.
class LinkedCarrow final : public qtlops::CarrowExports {
  public:
    DWORD Download(char16_t* printer, const char16_t* file, DLFileType type,
                   char* identifiers) override {
        return ::Download(printer, file, type, identifiers);
    }
    DWORD GetQTLVersion(char16_t* printer, char* identifiers) override {
        return ::GetQTLVersion(printer, identifiers);
    }
    DWORD LoadSettings(char16_t* printer, const char16_t* send, const char16_t* reference,
                       const char16_t* create, DLFileType type, char* identifiers,
                       IniHeader header) override {
        return ::LoadSettings(printer, send, reference, create, type, identifiers, header);
    }
    float Progress() override { return nDownloadProgress.load(); }
    const char16_t* Status() override { return m_sStaticSTS.load(); }
};

}  // namespace qtlloader
