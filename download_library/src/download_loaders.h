// The loaders of the file download: each differs from CQTLLoader only in the
// load command that announces the file (command letters, then the announced
// size low byte first; the font command ends with its Asian flag).
#pragma once

#include "loader.h"

namespace carrow {

// Firmware module: ESC 'M' 'o' 'd' size (7 bytes).
class CQTLModLoader : public CQTLLoader {
  public:
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;
};

// Loader: ESC 'F' 'r' 'm' size (7 bytes).
class CQTLFRMLoader : public CQTLLoader {
  public:
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;
};

// Font: ESC 'F' 'N' 'T' size, then 01 for an Asian font or 00 (8 bytes).
class CQTLFNTLoader : public CQTLLoader {
  public:
    explicit CQTLFNTLoader(int asian) : m_bAsian(asian) {}
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;

    int m_bAsian;
};

// FPGA image: ESC 'P' 'G' 'A' size (7 bytes).
class CQTLFPGALoader : public CQTLLoader {
  public:
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;
};

// Magnetic-stripe-reader firmware: ESC 'M' 'S' 'R' size (7 bytes).
class CQTLMSRLoader : public CQTLLoader {
  public:
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;
};

}  // namespace carrow
