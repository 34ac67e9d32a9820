// The status texts that the library publishes through m_sStaticSTS while an
// operation runs: constants that live as long as the library. The front ends
// compare the published pointer's text with them to tell which step runs.
#ifndef CARROW_STATUS_TEXTS_H
#define CARROW_STATUS_TEXTS_H

namespace carrow {

inline constexpr char16_t kStatusSwitchToLoader[] = u"Switch to loader mode";
inline constexpr char16_t kStatusReadingFile[] = u"Reading binary file ... ";
inline constexpr char16_t kStatusDownloading[] = u"Downloading ...";
inline constexpr char16_t kStatusCompleting[] = u"Completing .....";
inline constexpr char16_t kStatusDownloadCompleted[] = u"Download completed";
inline constexpr char16_t kStatusExitLoader[] = u"Exit loader mode";
inline constexpr char16_t kStatusAwaitingUsbRestart[] =
    u"Waiting for the printer to come back after its USB restart ...";
inline constexpr char16_t kStatusAccessingPrinter[] = u"Accessing Printer ...";
inline constexpr char16_t kStatusReadSuccess[] = u"Printer Setting Read Success!!";
inline constexpr char16_t kStatusWriting[] = u"Writing to printer ...";
inline constexpr char16_t kStatusWriteSuccess[] = u"Printer Setting Write Success!!";
// After a settings transfer that ended with LDR_SETTINGS_INCOMPLETE.
inline constexpr char16_t kStatusReadIncomplete[] =
    u"Printer Setting Read Incomplete: some values were not read (see Carrow.log)";
inline constexpr char16_t kStatusWriteIncomplete[] =
    u"Printer Setting Write Incomplete: some values were not sent (see Carrow.log)";

}  // namespace carrow

#endif  // CARROW_STATUS_TEXTS_H
