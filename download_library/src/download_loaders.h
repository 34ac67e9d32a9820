// The loaders of the file download: each differs from CQTLLoader only in the
// load command that announces the file (ESC, three command letters, then the
// announced size low byte first; the font command ends with its Asian flag).
// The letters and the flag are the module type's row in carrow_module_types.h.
#pragma once

#include "carrow_module_types.h"
#include "loader.h"
#include "printer_commands.h"

namespace carrow {

// A loader whose load command is ESC, the row's three letters and the three
// size bytes (7 bytes), then the row's font flag where it has one (8 bytes).
class CQTLLettersLoader : public CQTLLoader {
  public:
    explicit CQTLLettersLoader(const ModuleType& row) : m_row(row) {}
    void BuildLoadHeader(LoadCommand& command, DWORD& length, BYTE low, BYTE middle,
                         BYTE high) override;

  private:
    const ModuleType& m_row;
};

// The row of a type that has one; the loaders below name theirs.
const ModuleType& ModuleTypeRow(DLFileType type);

class CQTLModLoader : public CQTLLettersLoader {  // ESC 'M' 'o' 'd' size
  public:
    CQTLModLoader() : CQTLLettersLoader(ModuleTypeRow(DL_MOD)) {}
};

class CQTLFRMLoader : public CQTLLettersLoader {  // ESC 'F' 'r' 'm' size
  public:
    CQTLFRMLoader() : CQTLLettersLoader(ModuleTypeRow(DL_FRM)) {}
};

class CQTLFPGALoader : public CQTLLettersLoader {  // ESC 'P' 'G' 'A' size
  public:
    CQTLFPGALoader() : CQTLLettersLoader(ModuleTypeRow(DL_PGA)) {}
};

class CQTLMSRLoader : public CQTLLettersLoader {  // ESC 'M' 'S' 'R' size
  public:
    CQTLMSRLoader() : CQTLLettersLoader(ModuleTypeRow(DL_MSR)) {}
};

// Font: ESC 'F' 'N' 'T' size, then 01 for an Asian font or 00 (8 bytes).
class CQTLFNTLoader : public CQTLLettersLoader {
  public:
    explicit CQTLFNTLoader(int asian)
        : CQTLLettersLoader(ModuleTypeRow(asian != 0 ? DL_TBF : DL_FNT)), m_bAsian(asian) {}

    int m_bAsian;
};

}  // namespace carrow
