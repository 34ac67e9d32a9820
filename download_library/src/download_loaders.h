// The loaders of the file download: each differs from CQTLLoader only in the
// load command that announces the file (ESC, three command letters, then the
// announced size low byte first; the font command ends with its Asian flag).
#pragma once

#include "loader.h"
#include "printer_commands.h"

namespace carrow {

// A loader whose load command is ESC, `letters` and the three size bytes
// (7 bytes).
class CQTLLettersLoader : public CQTLLoader {
  public:
    explicit CQTLLettersLoader(const char (&letters)[4]) : m_letters(letters) {}
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;

  private:
    const char* m_letters;
};

// Firmware module: ESC 'M' 'o' 'd' size.
class CQTLModLoader : public CQTLLettersLoader {
  public:
    CQTLModLoader() : CQTLLettersLoader(kLoadModuleLetters) {}
};

// Loader: ESC 'F' 'r' 'm' size.
class CQTLFRMLoader : public CQTLLettersLoader {
  public:
    CQTLFRMLoader() : CQTLLettersLoader(kLoadLoaderLetters) {}
};

// FPGA image: ESC 'P' 'G' 'A' size.
class CQTLFPGALoader : public CQTLLettersLoader {
  public:
    CQTLFPGALoader() : CQTLLettersLoader(kLoadFpgaLetters) {}
};

// Magnetic-stripe-reader firmware: ESC 'M' 'S' 'R' size.
class CQTLMSRLoader : public CQTLLettersLoader {
  public:
    CQTLMSRLoader() : CQTLLettersLoader(kLoadMsrLetters) {}
};

// Font: ESC 'F' 'N' 'T' size, then 01 for an Asian font or 00 (8 bytes).
class CQTLFNTLoader : public CQTLLettersLoader {
  public:
    explicit CQTLFNTLoader(int asian) : CQTLLettersLoader(kLoadFontLetters), m_bAsian(asian) {}
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;

    int m_bAsian;
};

}  // namespace carrow
