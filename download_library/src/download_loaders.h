// The loaders of the file download: each differs from CQTLLoader only in the
// load command that announces the file (ESC, three command letters, then the
// announced size low byte first; the font command ends with its Asian flag).
#pragma once

#include "loader.h"
#include "printer_commands.h"

namespace carrow {

// A loader whose load command is ESC, the three `Letters` and the three size
// bytes (7 bytes).
template <const char* Letters>
class CQTLLettersLoader : public CQTLLoader {
  public:
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override {
        command = LoadCommand{kLoadCommandIntroducer,
                              static_cast<BYTE>(Letters[0]),
                              static_cast<BYTE>(Letters[1]),
                              static_cast<BYTE>(Letters[2]),
                              low,
                              middle,
                              high,
                              0};
        length = 7;
    }
};

using CQTLModLoader = CQTLLettersLoader<kLoadModuleLetters>;  // ESC 'M' 'o' 'd' size
using CQTLFRMLoader = CQTLLettersLoader<kLoadLoaderLetters>;  // ESC 'F' 'r' 'm' size
using CQTLFPGALoader = CQTLLettersLoader<kLoadFpgaLetters>;   // ESC 'P' 'G' 'A' size
using CQTLMSRLoader = CQTLLettersLoader<kLoadMsrLetters>;     // ESC 'M' 'S' 'R' size

// Font: ESC 'F' 'N' 'T' size, then 01 for an Asian font or 00 (8 bytes).
class CQTLFNTLoader : public CQTLLettersLoader<kLoadFontLetters> {
  public:
    explicit CQTLFNTLoader(int asian) : m_bAsian(asian) {}
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;

    int m_bAsian;
};

}  // namespace carrow
