#include "download_loaders.h"

namespace carrow {

namespace {

// ESC, three command letters and the three size bytes; returns the length.
DWORD BuildCommand(LoadCommand& command, const char (&letters)[4], BYTE low, BYTE middle,
                   BYTE high) {
    command = LoadCommand{0x1B,
                          static_cast<BYTE>(letters[0]),
                          static_cast<BYTE>(letters[1]),
                          static_cast<BYTE>(letters[2]),
                          low,
                          middle,
                          high,
                          0};
    return 7;
}

}  // namespace

void CQTLModLoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                    BYTE high) {
    length = BuildCommand(command, "Mod", low, middle, high);
}

void CQTLFRMLoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                    BYTE high) {
    length = BuildCommand(command, "Frm", low, middle, high);
}

void CQTLFNTLoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                    BYTE high) {
    length = BuildCommand(command, "FNT", low, middle, high);
    command[length++] = m_bAsian != 0 ? 0x01 : 0x00;
}

void CQTLFPGALoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                     BYTE high) {
    length = BuildCommand(command, "PGA", low, middle, high);
}

void CQTLMSRLoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                    BYTE high) {
    length = BuildCommand(command, "MSR", low, middle, high);
}

}  // namespace carrow
