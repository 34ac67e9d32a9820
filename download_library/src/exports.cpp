// The exported functions of libcarrow.so.
#include "carrow_api.h"
#include "operations.h"

extern "C" {

// C linkage keeps the exported name unmangled; the result of the run goes back to the caller
// unchanged.
DWORD Download(char16_t* printerName, const char16_t* filePath, DLFileType type,
               char* moduleIdentifiers) {
    return carrow::RunDownload(printerName, filePath, type, moduleIdentifiers);
}

DWORD GetQTLVersion(char16_t* printerName, char* moduleIdentifiers) {
    return carrow::RunVersionQuery(printerName, moduleIdentifiers);
}

// The unused identifiers argument keeps its place so that `header` stays the seventh argument; the
// caller's buffer is left untouched.
DWORD LoadSettings(char16_t* printerName, const char16_t* settingsFileToSend,
                   const char16_t* referenceFile, const char16_t* settingsFileToCreate,
                   DLFileType type, char* /*moduleIdentifiers: not used*/, IniHeader header) {
    return carrow::RunLoadSettings(printerName, settingsFileToSend, referenceFile,
                                   settingsFileToCreate, type, header);
}

// Returns a constant and reaches no printer or shared state.
int fnQTLCarrow(void) {
    return 42;
}

}  // extern "C"
