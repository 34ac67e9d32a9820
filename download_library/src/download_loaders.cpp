#include "download_loaders.h"

namespace carrow {

void CQTLLettersLoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                        BYTE high) {
    command = LoadCommand{kLoadCommandIntroducer,
                          static_cast<BYTE>(m_letters[0]),
                          static_cast<BYTE>(m_letters[1]),
                          static_cast<BYTE>(m_letters[2]),
                          low,
                          middle,
                          high,
                          0};
    length = 7;
}

void CQTLFNTLoader::BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                                    BYTE high) {
    CQTLLettersLoader::BuildLoadHeader(command, length, low, middle, high);
    command[length++] = m_bAsian != 0 ? kAsianFontFlag : kOtherFontFlag;
}

}  // namespace carrow
