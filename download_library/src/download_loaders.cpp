/*
 * Turns a module type's table row and the size bytes from AnnounceFile into the load command that
 * precedes the file's pages.
 */
#include "download_loaders.h"

namespace carrow {

// The type must have a row: for DL_INI the lookup gives null.
const ModuleType& ModuleTypeRow(DLFileType type) {
    return *FindModuleType(type);
}

void CQTLLettersLoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                        BYTE high) {
    const std::string_view letters = m_row.loadLetters;
    command = LoadCommand{kLoadCommandIntroducer,
                          static_cast<BYTE>(letters[0]),
                          static_cast<BYTE>(letters[1]),
                          static_cast<BYTE>(letters[2]),
                          low,
                          middle,
                          high,
                          0};
    length = 7;
    // 0 is a real flag: .FNT sends 8 bytes ending in 00, .MOD (-1) only 7.
    if (m_row.fontFlag >= 0) {
        command[length++] = static_cast<BYTE>(m_row.fontFlag);
    }
}

}  // namespace carrow
