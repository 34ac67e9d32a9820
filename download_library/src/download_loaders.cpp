/*
 * Builds the font load command: the base writes seven bytes and sets the length to 7, then the
 * flag goes in at index 7, making 8.
 */
#include "download_loaders.h"

namespace carrow {

void CQTLFNTLoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                    BYTE high) {
    CQTLLettersLoader::BuildLoadHeader(command, length, low, middle, high);
    command[length++] = m_bAsian != 0 ? kAsianFontFlag : kOtherFontFlag;
}

}  // namespace carrow
