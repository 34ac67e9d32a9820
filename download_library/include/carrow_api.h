// Carrow: the download library. Three operations, each one complete dialogue
// with the printer from connection to close:
//
//   Download       sends one loadable file (.MOD .FRM .FNT .TBF .PGA .MSR)
//   GetQTLVersion  reads the identifiers of all modules loaded in the printer
//   LoadSettings   reads the printer's settings into an INI file, or writes one
//
// While an operation runs the library publishes its status text and progress
// in the two exported variables. Only one operation may run at a time in a
// process. The calls block their thread for up to several minutes; they
// cannot be cancelled.
#ifndef CARROW_API_H
#define CARROW_API_H

#include <atomic>
#include <cstdint>

#if defined(CARROW_BUILDING)
#define CARROW_API __attribute__((visibility("default")))
#else
#define CARROW_API
#endif

using DWORD = std::uint32_t;

// The file type of an operation; the values are fixed.
enum DLFileType : std::int32_t {
    DL_MOD = 1,  // firmware module (.MOD)
    DL_FRM = 2,  // loader (.FRM)
    DL_FNT = 3,  // character font (.FNT)
    DL_TBF = 4,  // Asian font (.TBF)
    DL_BST = 5,  // .BST module: refused
    DL_PGA = 6,  // FPGA image (.PGA)
    DL_INI = 7,  // printer settings (INI file)
    DL_MSR = 8,  // magnetic-stripe-reader firmware (.MSR)
};

// Texts for the header block of a settings file; each a zero-terminated
// 8-bit text or null. Passed by value; the texts stay the caller's.
struct IniHeader {
    const char* ModName;
    const char* BestTxt;
    const char* ModFile;
    const char* FntFile;
    const char* FrmFile;
    const char* TbfFile;
    const char* PgaFile;
    const char* MsrFile;
    const char* MicFile;
};

// Result codes of the library (bit 29 set); other non-zero results are the
// codes of the device handler (prt_api.h) or system error codes.
inline constexpr DWORD LDR_OPEN_FILE_FAILED = 0x20000101u;
inline constexpr DWORD LDR_INVALID_TYPE = 0x20000102u;
inline constexpr DWORD LDR_WRITE_FAILED = 0x20000103u;
inline constexpr DWORD LDR_LOAD_MODE_FAILED = 0x20000104u;
// A settings transfer that ran to its end but left parameters out: a read
// that got no value for some of them (the settings file is written all the
// same, with those values empty), or a write that skipped some (no value, a
// value that is not a whole number or out of range, a code that is no number).
// Carrow.log names each of them.
inline constexpr DWORD LDR_SETTINGS_INCOMPLETE = 0x20000105u;
// The file is larger than the load command's three size bytes can announce.
inline constexpr DWORD LDR_FILE_TOO_LARGE = 0x20000106u;

// The largest file that can be downloaded: its announced size (cut to a
// multiple of 32) must fit in three bytes.
inline constexpr long long LDR_MAX_FILE_SIZE = 0xFFFFFF;

// Size of the module identifiers buffer that Download and GetQTLVersion fill:
// at most 299 characters and a terminating zero.
inline constexpr int QTL_VERSION_BUFFER_SIZE = 300;

extern "C" {

CARROW_API DWORD Download(char16_t* printerName, const char16_t* filePath, DLFileType type,
                          char* moduleIdentifiers);
CARROW_API DWORD GetQTLVersion(char16_t* printerName, char* moduleIdentifiers);
CARROW_API DWORD LoadSettings(char16_t* printerName, const char16_t* settingsFileToSend,
                              const char16_t* referenceFile, const char16_t* settingsFileToCreate,
                              DLFileType type, char* moduleIdentifiers, IniHeader header);
CARROW_API int fnQTLCarrow(void);

// Progress of the running operation in percent; may pass 100 (readers treat
// anything above 100 as finished and clamp it when they show it).
CARROW_API extern std::atomic<float> nDownloadProgress;
// The current status text: a constant UTF-16 text that lives as long as the
// library (or the program that stored it), or null before the first store.
CARROW_API extern std::atomic<const char16_t*> m_sStaticSTS;
}

#endif  // CARROW_API_H
